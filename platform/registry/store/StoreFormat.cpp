#include "platform/registry/store/StoreFormat.h"

#include "platform/registry/store/StatementRun.h"

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace registry
{
namespace
{
// "PELT" in the file header: this program's registry store.
constexpr int kApplicationId = 0x50454C54;
constexpr int kFormatVersion = 1;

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

constexpr const char* kCountObjects = "SELECT count(*) FROM sqlite_schema";
} // namespace

int StoreFormat::Identify(Kind& kind)
{
    std::int64_t id = 0;
    std::int64_t version = 0;
    std::int64_t objects = 0;
    // One snapshot: the other process may be making the store meanwhile.
    Transaction transaction(m_transactions, false);
    int result = transaction.Begun();
    if (result == SQLITE_OK)
        result = QueryNumber("PRAGMA application_id", id);
    if (result == SQLITE_OK)
        result = QueryNumber("PRAGMA user_version", version);
    if (result == SQLITE_OK)
        result = QueryNumber(kCountObjects, objects);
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

bool StoreFormat::KnowsSchema()
{
    for (const char* sql : {"SELECT id, parent, name FROM registry_keys",
                            "SELECT parent, name, type, data FROM registry_values"})
    {
        sqlite3_stmt* prepared = nullptr;
        if (Statement(m_connection, sql).Prepare(prepared) != SQLITE_OK)
            return false;
    }
    return true;
}

// Write-ahead logging lets readers go on while the other process writes. Commits are
// atomic at once and made durable by a sync of the log, once per batch of changes.
int StoreFormat::Initialise(bool empty)
{
    sqlite3* db = m_connection.Handle();
    // Turning the log on takes the file for this connection alone, and SQLite answers busy
    // at once rather than wait for the other process's read of the new store: waited for
    // here, on the session's budget.
    int result = SQLITE_BUSY;
    for (int count = 0; result == SQLITE_BUSY; ++count)
    {
        result = sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", nullptr,
                              nullptr, nullptr);
        if (result == SQLITE_BUSY && !m_budget.Wait(count))
            break;
    }
    if (result != SQLITE_OK || !empty)
        return result;
    Transaction transaction(m_transactions, true);
    if (transaction.Begun() != SQLITE_OK)
        return transaction.Begun();
    // The other process may have made the store since it was found empty.
    std::int64_t objects = 0;
    result = QueryNumber(kCountObjects, objects);
    if (result != SQLITE_OK || objects != 0)
        return result == SQLITE_OK ? transaction.Commit() : result;

    const std::string marks = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                              "; PRAGMA user_version = " + std::to_string(kFormatVersion);
    result = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    if (result == SQLITE_OK)
        result = sqlite3_exec(db, marks.c_str(), nullptr, nullptr, nullptr);
    if (result == SQLITE_OK)
        result = transaction.Commit();
    if (result != SQLITE_OK)
        return result;
    // Copied into the database file at once, so that the file carries its marks. The store
    // works without; a checkpoint the other process holds up is no failure.
    sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

int StoreFormat::QuickCheck()
{
    Statement check(m_connection, "PRAGMA quick_check");
    StatementRun run(check);
    const int result = run.Step();
    if (result != SQLITE_ROW)
        return result;
    const std::string_view verdict(static_cast<const char*>(run.Bytes(0)), run.Size(0));
    return verdict == "ok" ? SQLITE_OK : SQLITE_CORRUPT;
}

int StoreFormat::QueryNumber(const char* sql, std::int64_t& number)
{
    Statement statement(m_connection, sql);
    StatementRun run(statement);
    const int result = run.Step();
    if (result != SQLITE_ROW)
        return result;
    number = run.Number(0);
    return SQLITE_OK;
}
} // namespace registry
