#include "platform/registry/store/StoreFile.h"

#include "platform/registry/store/SqliteStatus.h"
#include "platform/registry/store/StoreFormat.h"
#include "platform/registry/store/StorePlace.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace registry
{
LONG StoreFile::Ready(bool mayMove)
{
    if (mayMove)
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
    if (IsOpen())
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

LONG StoreFile::Status(int result)
{
    sqlite3* db = m_connection.Handle();
    const SqliteStatus mapped = StatusOf(result, db != nullptr ? sqlite3_system_errno(db) : 0);
    if (mapped.status == ERROR_SUCCESS)
        return ERROR_SUCCESS;
    m_failed = true;
    if (mapped.status == ERROR_ACCESS_DENIED)
    {
        // What SQLite saw last may be a missing log; the file and its folder tell why.
        m_writable = m_newer;
        m_systemTrouble = WhyUnwritable(m_path);
    }
    else if (mapped.status == ERROR_BADDB)
        // A newer version's file may be one we cannot judge; it stays where it is.
        m_damaged = !m_newer;
    else if (mapped.systemError != 0)
    {
        m_systemTrouble = {};
        m_systemTrouble.systemError = mapped.systemError;
    }
    return mapped.status;
}

RegStoreTrouble StoreFile::Trouble() const
{
    return m_pathTrouble.path.empty() ? m_systemTrouble : m_pathTrouble;
}

LONG StoreFile::Refused() const
{
    if (m_newer)
        return ERROR_REVISION_MISMATCH;
    return m_writable ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG StoreFile::Sync()
{
    const int result = SyncLog();
    if (result == SQLITE_OK)
        m_dirty = false;
    return Status(result);
}

int StoreFile::Open()
{
    ++m_generation;
    m_dirty = false;
    // The store names the user's devices: it is kept only where the user alone may write. A
    // folder that cannot be made shows as a file that cannot be opened, and WhyUnwritable
    // tells why.
    struct stat judged = {};
    m_pathTrouble = PlaceTrouble(m_path, judged);
    // Made here for the owner alone; SQLite gives its log and index the file's mode.
    if (m_pathTrouble.path.empty())
        m_pathTrouble = MakeStoreFile(m_path);
    if (!m_pathTrouble.path.empty())
        return SQLITE_CANTOPEN;
    // Falls back to read-only by itself when the file cannot be written.
    int result =
        m_connection.Open(m_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    if (result != SQLITE_OK)
        return result;
    sqlite3* db = m_connection.Handle();
    // Before SQLite reads or writes a byte: the file it opened must be the one in the folder
    // that was judged.
    if (!OpenedWhereJudged(judged, SQLITE_FCNTL_FILE_POINTER))
        return SQLITE_CANTOPEN;
    sqlite3_busy_handler(db, &BusyBudget::WaitWhileBusy, &m_budget);
    m_writable = sqlite3_db_readonly(db, "main") == 0;
    if (!m_writable)
        m_systemTrouble = WhyUnwritable(m_path);
    StoreFormat format(m_connection, m_transactions, m_budget);
    StoreFormat::Kind kind = StoreFormat::Kind::Foreign;
    result = format.Identify(kind);
    if (result != SQLITE_OK)
        return result;
    // The first read opened the log, by path too.
    if (!OpenedWhereJudged(judged, SQLITE_FCNTL_JOURNAL_POINTER))
        return SQLITE_CANTOPEN;
    if (kind == StoreFormat::Kind::Foreign)
        return SQLITE_NOTADB;
    if (kind == StoreFormat::Kind::Newer)
    {
        // Nothing of ours may reach that file: not even a checkpoint of its log at the close.
        m_newer = true;
        m_writable = true;
        m_newerUnknown = !format.KnowsSchema();
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        return sqlite3_exec(db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
    }
    if (m_writable)
    {
        result = format.Initialise(kind == StoreFormat::Kind::Empty);
        // The file opened for writing, but its folder or file system refuses the log.
        const int primary = result & 0xff;
        if (primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM)
        {
            m_writable = false;
            m_systemTrouble = WhyUnwritable(m_path);
            result = SQLITE_OK;
        }
    }
    if (result == SQLITE_OK && kind == StoreFormat::Kind::Ours)
        result = format.QuickCheck();
    return result;
}

void StoreFile::Close()
{
    sqlite3* db = m_connection.Handle();
    if (db == nullptr)
        return;
    // A session's snapshot may still be open; it only read.
    if (sqlite3_get_autocommit(db) == 0)
        Transaction::End(m_transactions);
    if (m_dirty)
        SyncLog();
    m_connection.Close();
    m_writable = false;
    m_dirty = false;
    m_newer = false;
    m_newerUnknown = false;
}

// Keeps a damaged file, with its log, under the first free name registry.db.damaged-N.
bool StoreFile::SetAside()
{
    int error = EEXIST;
    for (int number = 1; number <= kRegSetAsideNames && error == EEXIST; ++number)
    {
        const std::string target = m_path + ".damaged-" + std::to_string(number);
        if (renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        {
            error = errno;
            continue;
        }
        // A log left beside a fresh store would be replayed into it. The shared-memory index
        // holds no data and is rebuilt.
        std::rename((m_path + "-wal").c_str(), (target + "-wal").c_str());
        std::remove((m_path + "-shm").c_str());
        return true;
    }
    m_pathTrouble = {.systemError = error, .path = m_path, .setAsideFailed = true};
    return false;
}

// Whether the file SQLite holds open as the store (`which` SQLITE_FCNTL_FILE_POINTER) or its log
// (SQLITE_FCNTL_JOURNAL_POINTER, where one is open) is still what its path names, in the folder
// `judged`. Told as that folder's not being the user's alone, with the store closed, otherwise.
bool StoreFile::OpenedWhereJudged(const struct stat& judged, int which)
{
    sqlite3* db = m_connection.Handle();
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", which, &file) != SQLITE_OK)
        file = nullptr;
    const bool isLog = which == SQLITE_FCNTL_JOURNAL_POINTER;
    if (isLog && (file == nullptr || file->pMethods == nullptr))
        return true;
    // The unix VFS compares the inode it holds with what its path names now.
    int moved = 1;
    if (file != nullptr && file->pMethods != nullptr)
        file->pMethods->xFileControl(file, SQLITE_FCNTL_HAS_MOVED, &moved);
    const std::string opened = std::string(sqlite3_db_filename(db, "main")) + (isLog ? "-wal" : "");
    if (moved == 0 && InJudgedFolder(opened, judged))
        return true;
    m_pathTrouble = {.path = std::filesystem::path(opened).parent_path().string(),
                     .notUsersAlone = true};
    return false;
}

// Syncs the write-ahead log, which holds every commit not yet copied into the database
// file, so that all of them survive a power loss.
int StoreFile::SyncLog()
{
    sqlite3_file* log = nullptr;
    const int result =
        sqlite3_file_control(m_connection.Handle(), "main", SQLITE_FCNTL_JOURNAL_POINTER, &log);
    if (result != SQLITE_OK)
        return result;
    if (log == nullptr || log->pMethods == nullptr)
        return SQLITE_OK;
    return log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
}
} // namespace registry
