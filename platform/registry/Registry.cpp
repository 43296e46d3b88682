#include "platform/registry/Registry.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace
{
// "PELT" in the file header: this program's registry store.
constexpr int kApplicationId = 0x50454C54;
constexpr int kFormatVersion = 1;
// All waits of one session for the other process's transactions, which last milliseconds,
// together. A user who waits on the window's thread notices more.
constexpr std::chrono::milliseconds kSessionWaitBudget{1000};

constexpr std::int64_t kLocalMachineId = 1;
constexpr std::int64_t kCurrentUserId = 2;

// DELETE, WRITE_DAC and WRITE_OWNER besides the key rights that change something.
constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | 0x00010000 | 0x00040000 | 0x00080000;

constexpr const char* kSchema = R"sql(
CREATE TABLE registry_keys (
    -- Never reused, so that a handle kept on a deleted key cannot reach a newer one.
    id     INTEGER PRIMARY KEY AUTOINCREMENT,
    -- The key this one is a subkey of; NULL for the roots, which have fixed ids:
    -- 1 HKEY_LOCAL_MACHINE, 2 HKEY_CURRENT_USER.
    parent INTEGER REFERENCES registry_keys (id),
    -- One name of a path (no backslash), as the caller's bytes. Names compare as the
    -- registry's do, without regard to the case of ASCII letters.
    name   TEXT NOT NULL COLLATE NOCASE,
    UNIQUE (parent, name)
);
CREATE TABLE registry_values (
    -- The key holding the value; its values go when it is deleted.
    parent INTEGER NOT NULL REFERENCES registry_keys (id),
    -- The caller's bytes; '' is the key's unnamed value.
    name   TEXT NOT NULL COLLATE NOCASE,
    -- The registry type: 0 REG_NONE, 1 REG_SZ, 3 REG_BINARY, 4 REG_DWORD, ...
    type   INTEGER NOT NULL,
    -- The data exactly as stored: a text holds its terminating zero byte only when the
    -- caller stored one.
    data   BLOB NOT NULL,
    UNIQUE (parent, name)
);
INSERT INTO registry_keys (id, parent, name)
    VALUES (1, NULL, 'HKEY_LOCAL_MACHINE'), (2, NULL, 'HKEY_CURRENT_USER');
)sql";

// The store's file, or "" for a user without a home: no store is then better than one in a
// folder of the file system's root.
std::string StorePath()
{
    // Relative values of XDG_CONFIG_HOME are to be ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config != nullptr && config[0] == '/')
        base = config;
    else
    {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0')
        {
            const passwd* user = getpwuid(getuid());
            home = user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
        }
        if (home[0] == '\0')
            return {};
        base = std::string(home) + "/.config";
    }
    return base + "/pelto/registry.db";
}

// Creates the missing folders of `folder` for the owner alone: the store names the user's
// devices. Folders that exist are left as they are.
void MakeFolders(const std::string& folder)
{
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1))
    {
        mkdir(folder.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos)
            return;
    }
}

// Why `file` cannot be written: the file itself or, when it is missing, the nearest folder
// above it that exists.
int WhyUnwritable(const std::string& file)
{
    std::filesystem::path path = file;
    while (access(path.c_str(), W_OK) != 0)
    {
        if (errno != ENOENT || !path.has_relative_path())
            return errno;
        path = path.parent_path();
    }
    if (path == file)
        path = path.parent_path();
    return access(path.c_str(), W_OK) != 0 ? errno : EACCES;
}

bool IsRoot(std::int64_t id)
{
    return id == kLocalMachineId || id == kCurrentUserId;
}

// The names of a path. A leading backslash or an empty name inside is refused.
bool SplitPath(LPCSTR path, std::vector<std::string_view>& names)
{
    names.clear();
    std::string_view rest = path != nullptr ? path : "";
    while (!rest.empty() && rest.back() == '\\')
        rest.remove_suffix(1);
    if (rest.empty())
        return path == nullptr || path[0] != '\\';
    for (;;)
    {
        const std::size_t end = rest.find('\\');
        const std::string_view name = rest.substr(0, end);
        if (name.empty())
            return false;
        names.push_back(name);
        if (end == std::string_view::npos)
            return true;
        rest.remove_prefix(end + 1);
    }
}

// Owns one prepared statement, prepared on first use and finalised with its owner.
class Statement
{
public:
    explicit Statement(const char* sql) : m_sql(sql) {}
    ~Statement() { Finalize(); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int Prepare(sqlite3* db)
    {
        if (m_statement != nullptr)
            return SQLITE_OK;
        return sqlite3_prepare_v3(db, m_sql, -1, SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr);
    }
    void Finalize()
    {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
    sqlite3_stmt* Get() const { return m_statement; }

private:
    const char* m_sql;
    sqlite3_stmt* m_statement = nullptr;
};

// One execution of a statement: binds, steps, reads columns, and resets the statement
// however the caller leaves. The first failure sticks and is what Step returns.
class Run
{
public:
    Run(sqlite3* db, Statement& statement)
        : m_result(statement.Prepare(db)), m_statement(statement.Get())
    {
    }
    ~Run()
    {
        if (m_statement != nullptr)
        {
            sqlite3_reset(m_statement);
            sqlite3_clear_bindings(m_statement);
        }
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    Run& Bind(int index, std::int64_t number)
    {
        if (m_result == SQLITE_OK)
            m_result = sqlite3_bind_int64(m_statement, index, number);
        return *this;
    }
    Run& Bind(int index, std::string_view text)
    {
        if (m_result == SQLITE_OK)
            m_result = sqlite3_bind_text64(m_statement, index, text.data(), text.size(),
                                           SQLITE_STATIC, SQLITE_UTF8);
        return *this;
    }
    Run& BindBytes(int index, const BYTE* bytes, DWORD size)
    {
        if (m_result != SQLITE_OK)
            return *this;
        // A null pointer would bind NULL, and the column holds bytes, never NULL.
        m_result = size == 0 ? sqlite3_bind_zeroblob(m_statement, index, 0)
                             : sqlite3_bind_blob64(m_statement, index, bytes, size, SQLITE_STATIC);
        return *this;
    }
    int Step() { return m_result == SQLITE_OK ? sqlite3_step(m_statement) : m_result; }

    std::int64_t Number(int column) const { return sqlite3_column_int64(m_statement, column); }
    const void* Bytes(int column) const { return sqlite3_column_blob(m_statement, column); }
    int Size(int column) const { return sqlite3_column_bytes(m_statement, column); }

private:
    int m_result;
    sqlite3_stmt* m_statement;
};

// Step result of a statement that returns no rows, as a plain result code.
int Done(int stepResult)
{
    return stepResult == SQLITE_DONE ? SQLITE_OK : stepResult;
}

struct KeyHandle
{
    std::int64_t id;
    std::uint64_t generation;
    REGSAM access;
};

class Store;

// BEGIN (or BEGIN IMMEDIATE for a writer) now, ROLLBACK unless committed.
class Transaction
{
public:
    Transaction(Store& store, bool write);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    int Begun() const { return m_begun; }
    int Commit();

private:
    Store& m_store;
    int m_begun;
    bool m_open;
};

class Store
{
public:
    ~Store() { Close(); }

    std::mutex& Mutex() { return m_mutex; }

    LONG Ready();
    LONG Resolve(HKEY handle, KeyHandle& key) const;
    HKEY NewHandle(std::int64_t id, REGSAM access);
    LONG CloseHandle(HKEY handle);
    std::size_t OpenHandles() const { return m_handles.size(); }
    bool Writable() const { return m_writable; }

    LONG OpenKeyAt(const KeyHandle& parent, const std::vector<std::string_view>& names,
                   std::int64_t& id);
    LONG CreateKeyAt(const KeyHandle& parent, const std::vector<std::string_view>& names,
                     std::int64_t& id, bool& created);
    LONG QueryValue(const KeyHandle& key, std::string_view name, LPDWORD type, LPBYTE data,
                    LPDWORD size);
    LONG SetValue(const KeyHandle& key, std::string_view name, DWORD type, const BYTE* data,
                  DWORD size);
    LONG DeleteValue(const KeyHandle& key, std::string_view name);
    LONG DeleteKeyAt(const KeyHandle& parent, const std::vector<std::string_view>& names);
    LONG Flush(const KeyHandle& key);

    void BeginSession();
    void EndSession();
    void BeginCall();
    void EndCall();
    int SystemError() const { return m_systemError; }

private:
    friend class Transaction;
    // What the file holds, by its marks.
    enum class Kind
    {
        Empty,
        Ours,
        Newer,
        Foreign
    };
    // What the snapshot last read: a value as the size query read it, for the data query
    // that follows, and the last key found by name, for the next lookup of the same name.
    // Their storage is kept from read to read.
    struct ReadValue
    {
        bool valid = false;
        std::int64_t parent = 0;
        std::string name;
        DWORD type = 0;
        std::vector<BYTE> data;
    };
    struct FoundKey
    {
        bool valid = false;
        std::int64_t parent = 0;
        std::string name;
        std::int64_t id = 0;
    };

    static int WaitWhileBusy(void* store, int count);
    LONG Status(int result);
    LONG Refused() const;
    int Snapshot();
    void EndSnapshot();
    int Open();
    int Identify(Kind& kind);
    bool KnowsSchema();
    int Initialise(bool empty);
    int QuickCheck();
    int QueryNumber(const char* sql, std::int64_t& number);
    void Close();
    bool SetAside();
    int SyncLog();
    int Walk(std::int64_t& id, const std::vector<std::string_view>& names, std::size_t& depth);
    int KeyExists(std::int64_t id, bool& exists);
    LONG Missing(std::int64_t parent);

    std::mutex m_mutex;
    std::string m_path;
    sqlite3* m_db = nullptr;
    bool m_writable = false;
    bool m_damaged = false;
    // Commits not yet synced to disk.
    bool m_dirty = false;
    // Counts the stores opened, so that handles of a store set aside go stale.
    std::uint64_t m_generation = 0;
    std::unordered_map<std::uintptr_t, KeyHandle> m_handles;
    std::uintptr_t m_lastHandle = 0;
    // Written by a newer version: read where its tables are ours, never written.
    bool m_newer = false;
    bool m_newerUnknown = false;
    // The system's error behind the last failure that the file system caused.
    int m_systemError = 0;

    // The session: how deeply begun, and how long it may still wait.
    int m_sessionDepth = 0;
    std::chrono::steady_clock::duration m_waitLeft{};
    // The read transaction held from a session's first read to its end, its first write or
    // its first failure (m_failed: the call now running failed), and what it last read.
    bool m_snapshot = false;
    bool m_failed = false;
    ReadValue m_readValue;
    FoundKey m_foundKey;

    Statement m_begin{"BEGIN"};
    Statement m_beginWrite{"BEGIN IMMEDIATE"};
    Statement m_commit{"COMMIT"};
    Statement m_rollback{"ROLLBACK"};
    Statement m_findKey{"SELECT id FROM registry_keys WHERE parent = ?1 AND name = ?2"};
    Statement m_keyExists{"SELECT 1 FROM registry_keys WHERE id = ?1"};
    Statement m_hasSubkey{"SELECT 1 FROM registry_keys WHERE parent = ?1 LIMIT 1"};
    Statement m_insertKey{"INSERT INTO registry_keys (parent, name) VALUES (?1, ?2)"};
    Statement m_deleteKey{"DELETE FROM registry_keys WHERE id = ?1"};
    Statement m_deleteKeyValues{"DELETE FROM registry_values WHERE parent = ?1"};
    Statement m_valueData{"SELECT type, data FROM registry_values WHERE parent = ?1 AND name = ?2"};
    Statement m_setValue{"INSERT INTO registry_values (parent, name, type, data)"
                         " SELECT ?1, ?2, ?3, ?4 WHERE EXISTS"
                         " (SELECT 1 FROM registry_keys WHERE id = ?1)"
                         " ON CONFLICT (parent, name) DO UPDATE"
                         " SET type = excluded.type, data = excluded.data"};
    Statement m_deleteValue{"DELETE FROM registry_values WHERE parent = ?1 AND name = ?2"};

    std::array<Statement*, 13> Statements()
    {
        return {&m_begin,     &m_beginWrite, &m_commit,     &m_rollback,  &m_findKey,
                &m_keyExists, &m_hasSubkey,  &m_insertKey,  &m_deleteKey, &m_deleteKeyValues,
                &m_valueData, &m_setValue,   &m_deleteValue};
    }
};

Transaction::Transaction(Store& store, bool write) : m_store(store)
{
    // A writer starts from the latest state, not from the session's snapshot.
    if (write)
        store.EndSnapshot();
    m_begun = Done(Run(store.m_db, write ? store.m_beginWrite : store.m_begin).Step());
    m_open = m_begun == SQLITE_OK;
}

Transaction::~Transaction()
{
    if (m_open)
        Run(m_store.m_db, m_store.m_rollback).Step();
}

int Transaction::Commit()
{
    const int result = Done(Run(m_store.m_db, m_store.m_commit).Step());
    // A failed COMMIT leaves the transaction open; the destructor rolls it back.
    m_open = result != SQLITE_OK;
    return result;
}

// Every SQLite result becomes a registry status here, and nowhere else.
LONG Store::Status(int result)
{
    const int primary = result & 0xff;
    if (primary == SQLITE_OK || primary == SQLITE_ROW || primary == SQLITE_DONE)
        return ERROR_SUCCESS;
    m_failed = true;
    const int system = m_db != nullptr ? sqlite3_system_errno(m_db) : 0;
    switch (primary)
    {
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
        case SQLITE_CANTOPEN:
            // What SQLite saw last may be a missing log; the file and its folder tell why.
            m_writable = m_newer;
            m_systemError = WhyUnwritable(m_path);
            return ERROR_ACCESS_DENIED;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            // A newer version's file may be one we cannot judge; it stays where it is.
            m_damaged = !m_newer;
            return ERROR_BADDB;
        case SQLITE_NOMEM:
            m_systemError = ENOMEM;
            return ERROR_OUTOFMEMORY;
        case SQLITE_FULL:
            m_systemError = system != 0 ? system : ENOSPC;
            return ERROR_DISK_FULL;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return ERROR_BUSY;
        default:
            m_systemError = system != 0 ? system : EIO;
            return ERROR_REGISTRY_IO_FAILED;
    }
}

// The status of a change to a store that must not be changed.
LONG Store::Refused() const
{
    if (m_newer)
        return ERROR_REVISION_MISMATCH;
    return m_writable ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// SQLite's wait for the other process's locks, held to the session's budget. Once a wait has
// used it up the other process is holding the store for long, and the session's calls answer
// busy at once. A busy answer SQLite gives without waiting (two processes making a new store
// at once) is passing and leaves the budget as it was.
int Store::WaitWhileBusy(void* store, int count)
{
    Store& self = *static_cast<Store*>(store);
    if (self.m_waitLeft <= std::chrono::steady_clock::duration::zero())
        return 0;
    const std::chrono::steady_clock::duration step =
        std::chrono::milliseconds(std::min(count + 1, 10));
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::min(step, self.m_waitLeft));
    self.m_waitLeft -= std::chrono::steady_clock::now() - start;
    return 1;
}

void Store::BeginSession()
{
    if (m_sessionDepth++ > 0)
        return;
    m_waitLeft = kSessionWaitBudget;
}

void Store::EndSession()
{
    if (m_sessionDepth == 0 || --m_sessionDepth > 0)
        return;
    EndSnapshot();
}

// Outside a session every call is a session of its own.
void Store::BeginCall()
{
    m_failed = false;
    if (m_sessionDepth > 0)
        return;
    m_waitLeft = kSessionWaitBudget;
}

void Store::EndCall()
{
    if (m_sessionDepth == 0 || m_failed)
        EndSnapshot();
}

// Opens the snapshot that reads go through, unless one (or a write) is open. It takes its
// view of the store at its first read.
int Store::Snapshot()
{
    if (m_snapshot || sqlite3_get_autocommit(m_db) == 0)
        return SQLITE_OK;
    const int result = Done(Run(m_db, m_begin).Step());
    m_snapshot = result == SQLITE_OK;
    return result;
}

void Store::EndSnapshot()
{
    m_readValue.valid = false;
    m_foundKey.valid = false;
    if (!m_snapshot)
        return;
    m_snapshot = false;
    if (Done(Run(m_db, m_commit).Step()) != SQLITE_OK)
        Run(m_db, m_rollback).Step();
}

LONG Store::Ready()
{
    // Only while no handle refers to the current store may it change.
    if (m_handles.empty())
    {
        std::string path = StorePath();
        if (path != m_path)
        {
            Close();
            m_path = std::move(path);
        }
    }
    if (m_damaged)
    {
        Close();
        m_damaged = false;
        SetAside();
    }
    if (m_db != nullptr)
        return ERROR_SUCCESS;
    if (m_path.empty())
        return ERROR_PATH_NOT_FOUND;

    LONG status = Status(Open());
    if (m_damaged)
    {
        Close();
        m_damaged = false;
        if (SetAside())
            status = Status(Open());
    }
    if (status == ERROR_SUCCESS && m_newerUnknown)
        status = ERROR_REVISION_MISMATCH;
    if (status != ERROR_SUCCESS)
        Close();
    return status;
}

int Store::Open()
{
    MakeFolders(std::filesystem::path(m_path).parent_path().string());
    // Made here for the owner alone; SQLite gives its log and index the file's mode.
    const int made = open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (made >= 0)
        close(made);
    ++m_generation;
    m_dirty = false;
    // Falls back to read-only by itself when the file cannot be written.
    int result =
        sqlite3_open_v2(m_path.c_str(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (result != SQLITE_OK)
        return result;
    sqlite3_busy_handler(m_db, &Store::WaitWhileBusy, this);
    m_writable = sqlite3_db_readonly(m_db, "main") == 0;
    if (!m_writable)
        m_systemError = WhyUnwritable(m_path);
    Kind kind = Kind::Foreign;
    result = Identify(kind);
    if (result != SQLITE_OK)
        return result;
    if (kind == Kind::Foreign)
        return SQLITE_NOTADB;
    if (kind == Kind::Newer)
    {
        // Nothing of ours may reach that file: not even a checkpoint of its log at the close.
        m_newer = true;
        m_writable = true;
        m_newerUnknown = !KnowsSchema();
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        return sqlite3_exec(m_db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
    }
    if (m_writable)
    {
        result = Initialise(kind == Kind::Empty);
        // The file opened for writing, but its folder or file system refuses the log.
        const int primary = result & 0xff;
        if (primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM)
        {
            m_writable = false;
            m_systemError = WhyUnwritable(m_path);
            result = SQLITE_OK;
        }
    }
    if (result == SQLITE_OK && kind == Kind::Ours)
        result = QuickCheck();
    return result;
}

// Whether the tables this version reads are there, with the columns it reads.
bool Store::KnowsSchema()
{
    for (const char* sql : {"SELECT id, parent, name FROM registry_keys",
                            "SELECT parent, name, type, data FROM registry_values"})
    {
        Statement probe(sql);
        if (probe.Prepare(m_db) != SQLITE_OK)
            return false;
    }
    return true;
}

// Tells, before anything is written to it, this program's store (of this version or a newer
// one) and an empty database that can become one from any other file.
int Store::Identify(Kind& kind)
{
    std::int64_t id = 0;
    std::int64_t version = 0;
    std::int64_t objects = 0;
    // One snapshot: the other process may be making the store meanwhile.
    Transaction transaction(*this, false);
    int result = transaction.Begun();
    if (result == SQLITE_OK)
        result = QueryNumber("PRAGMA application_id", id);
    if (result == SQLITE_OK)
        result = QueryNumber("PRAGMA user_version", version);
    if (result == SQLITE_OK)
        result = QueryNumber("SELECT count(*) FROM sqlite_schema", objects);
    if (result == SQLITE_OK)
        result = transaction.Commit();
    if (result != SQLITE_OK)
        return result;
    if (id == 0 && version == 0 && objects == 0)
        kind = Kind::Empty;
    else if (id == kApplicationId && version == kFormatVersion)
        kind = Kind::Ours;
    else if (id == kApplicationId && version > kFormatVersion)
        kind = Kind::Newer;
    else
        kind = Kind::Foreign;
    return SQLITE_OK;
}

// Write-ahead logging lets readers go on while the other process writes. Commits are
// atomic at once and made durable by SyncLog, once per batch of changes.
int Store::Initialise(bool empty)
{
    // Turning the log on takes the file for this connection alone, and SQLite answers busy
    // at once rather than wait for the other process's read of the new store: waited for
    // here, on the session's budget.
    int result = SQLITE_BUSY;
    for (int count = 0; result == SQLITE_BUSY; ++count)
    {
        result = sqlite3_exec(m_db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL",
                              nullptr, nullptr, nullptr);
        if (result == SQLITE_BUSY && WaitWhileBusy(this, count) == 0)
            break;
    }
    if (result != SQLITE_OK || !empty)
        return result;
    Transaction transaction(*this, true);
    if (transaction.Begun() != SQLITE_OK)
        return transaction.Begun();
    // The other process may have made the store since it was found empty.
    std::int64_t objects = 0;
    result = QueryNumber("SELECT count(*) FROM sqlite_schema", objects);
    if (result != SQLITE_OK || objects != 0)
        return result == SQLITE_OK ? transaction.Commit() : result;

    const std::string marks = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                              "; PRAGMA user_version = " + std::to_string(kFormatVersion);
    result = sqlite3_exec(m_db, kSchema, nullptr, nullptr, nullptr);
    if (result == SQLITE_OK)
        result = sqlite3_exec(m_db, marks.c_str(), nullptr, nullptr, nullptr);
    if (result == SQLITE_OK)
        result = transaction.Commit();
    if (result != SQLITE_OK)
        return result;
    // Copied into the database file at once, so that the file carries its marks. The store
    // works without; a checkpoint the other process holds up is no failure.
    sqlite3_wal_checkpoint_v2(m_db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

int Store::QuickCheck()
{
    Statement check("PRAGMA quick_check");
    Run run(m_db, check);
    const int result = run.Step();
    if (result != SQLITE_ROW)
        return result;
    const std::string_view verdict(static_cast<const char*>(run.Bytes(0)), run.Size(0));
    return verdict == "ok" ? SQLITE_OK : SQLITE_CORRUPT;
}

int Store::QueryNumber(const char* sql, std::int64_t& number)
{
    Statement statement(sql);
    Run run(m_db, statement);
    const int result = run.Step();
    if (result != SQLITE_ROW)
        return result;
    number = run.Number(0);
    return SQLITE_OK;
}

void Store::Close()
{
    if (m_db == nullptr)
        return;
    EndSnapshot();
    if (m_dirty)
        SyncLog();
    for (Statement* statement : Statements())
        statement->Finalize();
    sqlite3_close(m_db);
    m_db = nullptr;
    m_writable = false;
    m_dirty = false;
    m_newer = false;
    m_newerUnknown = false;
}

// Keeps a damaged file, with its log, under the first free name registry.db.damaged-N.
bool Store::SetAside()
{
    for (int number = 1; number < 1000; ++number)
    {
        const std::string target = m_path + ".damaged-" + std::to_string(number);
        if (renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        {
            if (errno == EEXIST)
                continue;
            return false;
        }
        // A log left beside a fresh store would be replayed into it. The shared-memory index
        // holds no data and is rebuilt.
        std::rename((m_path + "-wal").c_str(), (target + "-wal").c_str());
        std::remove((m_path + "-shm").c_str());
        return true;
    }
    return false;
}

// Syncs the write-ahead log, which holds every commit not yet copied into the database
// file, so that all of them survive a power loss.
int Store::SyncLog()
{
    sqlite3_file* log = nullptr;
    const int result = sqlite3_file_control(m_db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log);
    if (result != SQLITE_OK)
        return result;
    if (log == nullptr || log->pMethods == nullptr)
        return SQLITE_OK;
    return log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
}

LONG Store::Resolve(HKEY handle, KeyHandle& key) const
{
    const REGSAM rootAccess = m_writable ? KEY_ALL_ACCESS : KEY_READ;
    if (handle == HKEY_LOCAL_MACHINE)
        key = {kLocalMachineId, m_generation, rootAccess};
    else if (handle == HKEY_CURRENT_USER)
        key = {kCurrentUserId, m_generation, rootAccess};
    else
    {
        const auto found = m_handles.find(reinterpret_cast<std::uintptr_t>(handle));
        if (found == m_handles.end())
            return ERROR_INVALID_HANDLE;
        key = found->second;
    }
    return key.generation == m_generation ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

HKEY Store::NewHandle(std::int64_t id, REGSAM access)
{
    // Values are never reused, so a closed handle stays invalid.
    m_lastHandle += 4;
    m_handles[m_lastHandle] = {id, m_generation, access};
    return reinterpret_cast<HKEY>(m_lastHandle);
}

LONG Store::CloseHandle(HKEY handle)
{
    if (handle == HKEY_LOCAL_MACHINE || handle == HKEY_CURRENT_USER)
        return ERROR_SUCCESS;
    if (m_handles.erase(reinterpret_cast<std::uintptr_t>(handle)) == 0)
        return ERROR_INVALID_HANDLE;
    if (!m_handles.empty() || !m_dirty || m_db == nullptr)
        return ERROR_SUCCESS;
    const LONG status = Status(SyncLog());
    m_dirty = status != ERROR_SUCCESS;
    return status;
}

int Store::Walk(std::int64_t& id, const std::vector<std::string_view>& names, std::size_t& depth)
{
    depth = 0;
    if (const int result = Snapshot(); result != SQLITE_OK)
        return result;
    for (; depth < names.size(); ++depth)
    {
        FoundKey& found = m_foundKey;
        if (m_snapshot && found.valid && found.parent == id && found.name == names[depth])
        {
            id = found.id;
            continue;
        }
        Run find(m_db, m_findKey);
        const int result = find.Bind(1, id).Bind(2, names[depth]).Step();
        if (result == SQLITE_DONE)
            return SQLITE_OK;
        if (result != SQLITE_ROW)
            return result;
        found.valid = m_snapshot;
        found.parent = id;
        found.name.assign(names[depth]);
        id = find.Number(0);
        found.id = id;
    }
    return SQLITE_OK;
}

int Store::KeyExists(std::int64_t id, bool& exists)
{
    exists = false;
    if (const int result = Snapshot(); result != SQLITE_OK)
        return result;
    Run run(m_db, m_keyExists);
    const int result = run.Bind(1, id).Step();
    exists = result == SQLITE_ROW;
    return Done(exists ? SQLITE_DONE : result);
}

// The status for something not found below `parent`: the key itself may have gone.
LONG Store::Missing(std::int64_t parent)
{
    bool exists = false;
    const LONG status = Status(KeyExists(parent, exists));
    if (status != ERROR_SUCCESS)
        return status;
    return exists ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
}

LONG Store::OpenKeyAt(const KeyHandle& parent, const std::vector<std::string_view>& names,
                      std::int64_t& id)
{
    if (names.empty())
    {
        id = parent.id;
        const LONG status = Missing(parent.id);
        return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
    }
    id = parent.id;
    std::size_t depth = 0;
    const LONG status = Status(Walk(id, names, depth));
    if (status != ERROR_SUCCESS)
        return status;
    if (depth < names.size())
        return depth == 0 ? Missing(parent.id) : ERROR_FILE_NOT_FOUND;
    return ERROR_SUCCESS;
}

LONG Store::CreateKeyAt(const KeyHandle& parent, const std::vector<std::string_view>& names,
                        std::int64_t& id, bool& created)
{
    created = false;
    const LONG existing = OpenKeyAt(parent, names, id);
    if (existing != ERROR_FILE_NOT_FOUND)
        return existing;
    if (const LONG refused = Refused(); refused != ERROR_SUCCESS)
        return refused;

    Transaction transaction(*this, true);
    if (transaction.Begun() != SQLITE_OK)
        return Status(transaction.Begun());
    // The other process may have changed the path since the lookup above.
    id = parent.id;
    std::size_t depth = 0;
    int result = Walk(id, names, depth);
    if (result == SQLITE_OK && depth == 0)
    {
        bool exists = false;
        result = KeyExists(parent.id, exists);
        if (result == SQLITE_OK && !exists)
            return ERROR_KEY_DELETED;
    }
    for (; result == SQLITE_OK && depth < names.size(); ++depth)
    {
        result = Done(Run(m_db, m_insertKey).Bind(1, id).Bind(2, names[depth]).Step());
        id = sqlite3_last_insert_rowid(m_db);
        created = true;
    }
    if (result == SQLITE_OK)
        result = transaction.Commit();
    if (result != SQLITE_OK)
        created = false;
    m_dirty = m_dirty || created;
    return Status(result);
}

LONG Store::QueryValue(const KeyHandle& key, std::string_view name, LPDWORD type, LPBYTE data,
                       LPDWORD size)
{
    // In a session the data query is answered from the row its size query read, so that
    // both see the same value and the data is read once.
    ReadValue& value = m_readValue;
    const bool reuse =
        data != nullptr && value.valid && value.parent == key.id && value.name == name;
    if (!reuse)
    {
        value.valid = false;
        int result = Snapshot();
        Run run(m_db, m_valueData);
        if (result == SQLITE_OK)
            result = run.Bind(1, key.id).Bind(2, name).Step();
        if (result == SQLITE_DONE)
        {
            if (data == nullptr && size != nullptr)
                *size = 0;
            return Missing(key.id);
        }
        if (result != SQLITE_ROW)
            return Status(result);
        const BYTE* bytes = static_cast<const BYTE*>(run.Bytes(1));
        value.parent = key.id;
        value.name.assign(name);
        value.type = static_cast<DWORD>(run.Number(0));
        value.data.assign(bytes, bytes + run.Size(1));
        value.valid = true;
    }
    if (type != nullptr)
        *type = value.type;
    const DWORD stored = static_cast<DWORD>(value.data.size());
    LONG status = ERROR_SUCCESS;
    if (data != nullptr)
    {
        if (stored > *size)
            status = ERROR_MORE_DATA;
        else if (stored > 0)
            std::memcpy(data, value.data.data(), stored);
    }
    if (size != nullptr)
        *size = stored;
    value.valid = m_sessionDepth > 0 && data == nullptr;
    return status;
}

LONG Store::SetValue(const KeyHandle& key, std::string_view name, DWORD type, const BYTE* data,
                     DWORD size)
{
    if (const LONG refused = Refused(); refused != ERROR_SUCCESS)
        return refused;
    Transaction transaction(*this, true);
    int result = transaction.Begun();
    if (result == SQLITE_OK)
        result = Done(Run(m_db, m_setValue)
                          .Bind(1, key.id)
                          .Bind(2, name)
                          .Bind(3, std::int64_t{type})
                          .BindBytes(4, data, size)
                          .Step());
    if (result == SQLITE_OK && sqlite3_changes(m_db) == 0)
        return ERROR_KEY_DELETED;
    if (result == SQLITE_OK)
        result = transaction.Commit();
    m_dirty = m_dirty || result == SQLITE_OK;
    return Status(result);
}

LONG Store::DeleteValue(const KeyHandle& key, std::string_view name)
{
    if (const LONG refused = Refused(); refused != ERROR_SUCCESS)
        return refused;
    Transaction transaction(*this, true);
    int result = transaction.Begun();
    if (result == SQLITE_OK)
        result = Done(Run(m_db, m_deleteValue).Bind(1, key.id).Bind(2, name).Step());
    if (result == SQLITE_OK && sqlite3_changes(m_db) == 0)
        return Missing(key.id);
    if (result == SQLITE_OK)
        result = transaction.Commit();
    m_dirty = m_dirty || result == SQLITE_OK;
    return Status(result);
}

LONG Store::DeleteKeyAt(const KeyHandle& parent, const std::vector<std::string_view>& names)
{
    if (const LONG refused = Refused(); refused != ERROR_SUCCESS)
        return refused;
    Transaction transaction(*this, true);
    if (transaction.Begun() != SQLITE_OK)
        return Status(transaction.Begun());
    std::int64_t id = parent.id;
    std::size_t depth = 0;
    int result = Walk(id, names, depth);
    if (result != SQLITE_OK)
        return Status(result);
    if (depth < names.size())
        return depth == 0 ? Missing(parent.id) : ERROR_FILE_NOT_FOUND;
    if (names.empty())
    {
        const LONG status = Missing(id);
        if (status != ERROR_FILE_NOT_FOUND)
            return status;
    }
    if (IsRoot(id))
        return ERROR_ACCESS_DENIED;

    result = Run(m_db, m_hasSubkey).Bind(1, id).Step();
    if (result == SQLITE_ROW)
        return ERROR_ACCESS_DENIED;
    result = Done(result);
    if (result == SQLITE_OK)
        result = Done(Run(m_db, m_deleteKeyValues).Bind(1, id).Step());
    if (result == SQLITE_OK)
        result = Done(Run(m_db, m_deleteKey).Bind(1, id).Step());
    if (result == SQLITE_OK)
        result = transaction.Commit();
    m_dirty = m_dirty || result == SQLITE_OK;
    return Status(result);
}

LONG Store::Flush(const KeyHandle& key)
{
    const LONG status = Missing(key.id);
    if (status != ERROR_FILE_NOT_FOUND)
        return status;
    const int result = SyncLog();
    if (result == SQLITE_OK)
        m_dirty = false;
    return Status(result);
}

Store& TheStore()
{
    static Store store;
    return store;
}

// One registry call: the store locked and ready, the handle resolved and the path split.
// `status` tells whether all of that went well.
class Call
{
public:
    explicit Call(HKEY handle, LPCSTR path = nullptr) : store(TheStore()), m_lock(store.Mutex())
    {
        store.BeginCall();
        status = store.Ready();
        if (status == ERROR_SUCCESS)
            status = store.Resolve(handle, key);
        if (status == ERROR_SUCCESS && !SplitPath(path, names))
            status = ERROR_BAD_PATHNAME;
    }

    ~Call() { store.EndCall(); }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    Store& store;
    KeyHandle key{};
    std::vector<std::string_view> names;
    LONG status = ERROR_SUCCESS;

private:
    std::lock_guard<std::mutex> m_lock;
};

std::string_view ValueName(LPCSTR name)
{
    return name != nullptr ? name : "";
}

// Opens or creates `path` below `root`; `maximumAccess` grants what the store allows, as
// RegCreateKeyA does, instead of `access`.
LONG CreateKey(HKEY root, LPCSTR path, REGSAM access, bool maximumAccess, PHKEY result,
               LPDWORD disposition)
{
    Call call(root, path);
    if (call.status != ERROR_SUCCESS)
        return call.status;
    if (maximumAccess)
        access = call.store.Writable() ? KEY_ALL_ACCESS : KEY_READ;
    else if ((access & kWriteRights) != 0 && !call.store.Writable())
        return ERROR_ACCESS_DENIED;

    std::int64_t id = 0;
    bool created = false;
    const LONG status = call.store.CreateKeyAt(call.key, call.names, id, created);
    if (status != ERROR_SUCCESS)
        return status;
    *result = call.store.NewHandle(id, access);
    if (disposition != nullptr)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}
} // namespace

extern "C"
{
    LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult)
    {
        if (phkResult == nullptr)
            return ERROR_INVALID_PARAMETER;
        *phkResult = nullptr;
        Call call(hKey, lpSubKey);
        if (call.status != ERROR_SUCCESS)
            return call.status;
        if ((samDesired & kWriteRights) != 0 && !call.store.Writable())
            return ERROR_ACCESS_DENIED;
        std::int64_t id = 0;
        const LONG status = call.store.OpenKeyAt(call.key, call.names, id);
        if (status == ERROR_SUCCESS)
            *phkResult = call.store.NewHandle(id, samDesired);
        return status;
    }

    LONG RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult)
    {
        if (phkResult == nullptr)
            return ERROR_INVALID_PARAMETER;
        *phkResult = nullptr;
        if (lpSubKey != nullptr && lpSubKey[0] != '\0')
            return CreateKey(hKey, lpSubKey, 0, true, phkResult, nullptr);
        const Call call(hKey);
        if (call.status == ERROR_SUCCESS)
            *phkResult = hKey;
        return call.status;
    }

    LONG RegFlushKey(HKEY hKey)
    {
        Call call(hKey);
        return call.status == ERROR_SUCCESS ? call.store.Flush(call.key) : call.status;
    }

    LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR, DWORD dwOptions,
                         REGSAM samDesired, const LPSECURITY_ATTRIBUTES, PHKEY phkResult,
                         LPDWORD lpdwDisposition)
    {
        if (phkResult == nullptr)
            return ERROR_INVALID_PARAMETER;
        *phkResult = nullptr;
        if (lpSubKey == nullptr || Reserved != 0 || dwOptions != REG_OPTION_NON_VOLATILE)
            return ERROR_INVALID_PARAMETER;
        return CreateKey(hKey, lpSubKey, samDesired, false, phkResult, lpdwDisposition);
    }

    LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                          LPBYTE lpData, LPDWORD lpcbData)
    {
        if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr))
            return ERROR_INVALID_PARAMETER;
        Call call(hKey);
        if (call.status != ERROR_SUCCESS)
            return call.status;
        if ((call.key.access & KEY_QUERY_VALUE) == 0)
            return ERROR_ACCESS_DENIED;
        return call.store.QueryValue(call.key, ValueName(lpValueName), lpType, lpData, lpcbData);
    }

    LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                        DWORD cbData)
    {
        if (lpData == nullptr && cbData != 0)
            return ERROR_NOACCESS;
        Call call(hKey);
        if (call.status != ERROR_SUCCESS)
            return call.status;
        if ((call.key.access & KEY_SET_VALUE) == 0 || !call.store.Writable())
            return ERROR_ACCESS_DENIED;
        return call.store.SetValue(call.key, ValueName(lpValueName), dwType, lpData, cbData);
    }

    LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName)
    {
        Call call(hKey);
        if (call.status != ERROR_SUCCESS)
            return call.status;
        if ((call.key.access & KEY_SET_VALUE) == 0 || !call.store.Writable())
            return ERROR_ACCESS_DENIED;
        return call.store.DeleteValue(call.key, ValueName(lpValueName));
    }

    LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey)
    {
        if (lpSubKey == nullptr)
            return ERROR_INVALID_PARAMETER;
        Call call(hKey, lpSubKey);
        if (call.status != ERROR_SUCCESS)
            return call.status;
        if (!call.store.Writable())
            return ERROR_ACCESS_DENIED;
        return call.store.DeleteKeyAt(call.key, call.names);
    }

    LONG RegCloseKey(HKEY hKey)
    {
        Store& store = TheStore();
        std::lock_guard lock(store.Mutex());
        return store.CloseHandle(hKey);
    }
}

std::size_t RegCountOpenKeys()
{
    Store& store = TheStore();
    std::lock_guard lock(store.Mutex());
    return store.OpenHandles();
}

void RegBeginSession()
{
    Store& store = TheStore();
    std::lock_guard lock(store.Mutex());
    store.BeginSession();
}

void RegEndSession()
{
    Store& store = TheStore();
    std::lock_guard lock(store.Mutex());
    store.EndSession();
}

const char* RegErrorText(LONG status)
{
    Store& store = TheStore();
    std::lock_guard lock(store.Mutex());
    int error = store.SystemError();
    switch (status)
    {
        case ERROR_SUCCESS:
            return "The operation completed successfully";
        case ERROR_ACCESS_DENIED:
            error = error != 0 ? error : EACCES;
            break;
        case ERROR_DISK_FULL:
            error = ENOSPC;
            break;
        case ERROR_OUTOFMEMORY:
            error = ENOMEM;
            break;
        case ERROR_REGISTRY_IO_FAILED:
            error = error != 0 ? error : EIO;
            break;
        case ERROR_BUSY:
            return "The store is in use by another process";
        case ERROR_BADDB:
            return "The store is damaged";
        case ERROR_REVISION_MISMATCH:
            return "The store was written by a newer version";
        case ERROR_PATH_NOT_FOUND:
            return "There is no home folder for the store";
        case ERROR_KEY_DELETED:
            return "The key has been deleted";
        default:
            error = status == ERROR_FILE_NOT_FOUND ? ENOENT : EINVAL;
            break;
    }
    return std::strerror(error);
}
