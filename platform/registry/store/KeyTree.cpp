/*
 * Finds, creates, reads, changes and deletes keys and values as rows of two SQLite tables, where a
 * key's row holds its parent's id. Lookups go down a path through Walk, in the session's snapshot
 * or, inside a change, in the write transaction. A change asks Refused, takes a write transaction,
 * which ends the snapshot, runs its statements, commits, and only then calls Changed. SQLite
 * results become registry statuses through StoreFile::Status, and Missing tells an absent name
 * from a deleted parent. The last value and the last key read are cached under the snapshot's
 * number, so they lapse with it.
 */
#include "platform/registry/store/KeyTree.h"

#include "platform/registry/store/StatementRun.h"
#include "platform/registry/store/Transaction.h"

#include <sqlite3.h>

#include <cstring>

namespace registry
{
namespace
{
constexpr const char* kFindKey = "SELECT id FROM registry_keys WHERE parent = ?1 AND name = ?2";
constexpr const char* kKeyExists = "SELECT 1 FROM registry_keys WHERE id = ?1";
constexpr const char* kHasSubkey = "SELECT 1 FROM registry_keys WHERE parent = ?1 LIMIT 1";
constexpr const char* kInsertKey = "INSERT INTO registry_keys (parent, name) VALUES (?1, ?2)";
constexpr const char* kDeleteKey = "DELETE FROM registry_keys WHERE id = ?1";
constexpr const char* kDeleteKeyValues = "DELETE FROM registry_values WHERE parent = ?1";
constexpr const char* kValueData =
    "SELECT type, data FROM registry_values WHERE parent = ?1 AND name = ?2";
// Inserting through SELECT with WHERE EXISTS adds no row when the key is gone, which SetValue sees
// as a change count of 0. An existing value is overwritten by the conflict clause and counts as 1.
constexpr const char* kSetValue = "INSERT INTO registry_values (parent, name, type, data)"
                                  " SELECT ?1, ?2, ?3, ?4 WHERE EXISTS"
                                  " (SELECT 1 FROM registry_keys WHERE id = ?1)"
                                  " ON CONFLICT (parent, name) DO UPDATE"
                                  " SET type = excluded.type, data = excluded.data";
constexpr const char* kDeleteValue = "DELETE FROM registry_values WHERE parent = ?1 AND name = ?2";

bool IsRoot(std::int64_t id)
{
    return id == kLocalMachineId || id == kCurrentUserId;
}
} // namespace

// The statements only keep the connection and their SQL here and are prepared at first use, so the
// tree can be built before the store is open.
KeyTree::KeyTree(StoreFile& file, Session& session)
    : m_file(file), m_session(session), m_findKey(file.Database(), kFindKey),
      m_keyExists(file.Database(), kKeyExists), m_hasSubkey(file.Database(), kHasSubkey),
      m_insertKey(file.Database(), kInsertKey), m_deleteKey(file.Database(), kDeleteKey),
      m_deleteKeyValues(file.Database(), kDeleteKeyValues),
      m_valueData(file.Database(), kValueData), m_setValue(file.Database(), kSetValue),
      m_deleteValue(file.Database(), kDeleteValue)
{
}

bool KeyTree::Holds(std::uint64_t snapshot) const
{
    // With no snapshot open both numbers can be 0, and a lapsed cache entry would match without
    // the first test.
    return snapshot != 0 && snapshot == m_session.CurrentSnapshot();
}

// Goes down from `id` one name at a time, leaving `id` at the last key found and `depth` at the
// number of names found. A missing name is no error: for {A, B, C} with only A stored it returns
// SQLITE_OK, depth 1 and A's id, which is where CreateKeyAt starts inserting.
int KeyTree::Walk(std::int64_t& id, const std::vector<std::string_view>& names, std::size_t& depth)
{
    depth = 0;
    if (const int result = m_session.Snapshot(); result != SQLITE_OK)
        return result;
    for (; depth < names.size(); ++depth)
    {
        FoundKey& found = m_foundKey;
        if (Holds(found.snapshot) && found.parent == id && found.name == names[depth])
        {
            id = found.id;
            continue;
        }
        StatementRun find(m_findKey);
        const int result = find.Bind(1, id).Bind(2, names[depth]).Step();
        if (result == SQLITE_DONE)
            return SQLITE_OK;
        if (result != SQLITE_ROW)
            return result;
        // Inside a write this is 0, so a key found there is never reused. Only one key is kept:
        // after {A, B} it is B under A.
        found.snapshot = m_session.CurrentSnapshot();
        found.parent = id;
        found.name.assign(names[depth]);
        id = find.Number(0);
        found.id = id;
    }
    return SQLITE_OK;
}

int KeyTree::KeyExists(std::int64_t id, bool& exists)
{
    exists = false;
    if (const int result = m_session.Snapshot(); result != SQLITE_OK)
        return result;
    StatementRun run(m_keyExists);
    const int result = run.Bind(1, id).Step();
    exists = result == SQLITE_ROW;
    return exists || result == SQLITE_DONE ? SQLITE_OK : result;
}

// The status for something not found below `parent`: the key itself may have gone.
LONG KeyTree::Missing(std::int64_t parent)
{
    bool exists = false;
    const LONG status = m_file.Status(KeyExists(parent, exists));
    if (status != ERROR_SUCCESS)
        return status;
    return exists ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
}

LONG KeyTree::OpenKeyAt(const KeyHandle& parent, const std::vector<std::string_view>& names,
                        std::int64_t& id)
{
    if (names.empty())
    {
        id = parent.id;
        // No names means the parent itself, so ERROR_FILE_NOT_FOUND from Missing says here that
        // the key exists.
        const LONG status = Missing(parent.id);
        return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
    }
    id = parent.id;
    std::size_t depth = 0;
    const LONG status = m_file.Status(Walk(id, names, depth));
    if (status != ERROR_SUCCESS)
        return status;
    // A found child proves that the parent is there, as DeleteKeyAt refuses a key with subkeys.
    // With nothing found, the parent itself may be gone.
    if (depth < names.size())
        return depth == 0 ? Missing(parent.id) : ERROR_FILE_NOT_FOUND;
    return ERROR_SUCCESS;
}

LONG KeyTree::CreateKeyAt(const KeyHandle& parent, const std::vector<std::string_view>& names,
                          std::int64_t& id, bool& created)
{
    created = false;
    // The lookup comes before Refused, so that an existing key can be opened in a store that takes
    // no changes.
    const LONG existing = OpenKeyAt(parent, names, id);
    if (existing != ERROR_FILE_NOT_FOUND)
        return existing;
    if (const LONG refused = m_file.Refused(); refused != ERROR_SUCCESS)
        return refused;

    Transaction transaction = m_session.Write();
    if (transaction.Begun() != SQLITE_OK)
        return m_file.Status(transaction.Begun());
    // The other process may have changed the path since the lookup above.
    id = parent.id;
    std::size_t depth = 0;
    int result = Walk(id, names, depth);
    // Without this check a deleted parent would get orphan rows. If the other process has made the
    // whole path by now, the loop below adds nothing and `created` stays false.
    if (result == SQLITE_OK && depth == 0)
    {
        bool exists = false;
        result = KeyExists(parent.id, exists);
        if (result == SQLITE_OK && !exists)
            return ERROR_KEY_DELETED;
    }
    sqlite3* db = m_file.Database().Handle();
    for (; result == SQLITE_OK && depth < names.size(); ++depth)
    {
        result = StatementRun(m_insertKey).Bind(1, id).Bind(2, names[depth]).Execute();
        // The new row is the parent of the next: with {A, B, C} and depth 1, B goes under A and C
        // under B.
        id = sqlite3_last_insert_rowid(db);
        created = true;
    }
    if (result == SQLITE_OK)
        result = transaction.Commit();
    if (result != SQLITE_OK)
        created = false;
    if (created)
        m_file.Changed();
    return m_file.Status(result);
}

LONG KeyTree::QueryValue(const KeyHandle& key, std::string_view name, LPDWORD type, LPBYTE data,
                         LPDWORD size)
{
    // In a session the data query is answered from the row its size query read, so that
    // both see the same value and the data is read once.
    ReadValue& value = m_readValue;
    // Only a data query may reuse the row, and only for the same key and name under a snapshot
    // still open; a size query reads afresh.
    const bool reuse =
        data != nullptr && Holds(value.snapshot) && value.parent == key.id && value.name == name;
    if (!reuse)
    {
        // Cleared first and set again after the last field, so that a failed read leaves no
        // half-filled row that Holds would accept.
        value.snapshot = 0;
        int result = m_session.Snapshot();
        StatementRun run(m_valueData);
        if (result == SQLITE_OK)
            result = run.Bind(1, key.id).Bind(2, name).Step();
        if (result == SQLITE_DONE)
        {
            if (data == nullptr && size != nullptr)
                *size = 0;
            return Missing(key.id);
        }
        if (result != SQLITE_ROW)
            return m_file.Status(result);
        const BYTE* bytes = static_cast<const BYTE*>(run.Bytes(1));
        value.parent = key.id;
        value.name.assign(name);
        value.type = static_cast<DWORD>(run.Number(0));
        value.data.assign(bytes, bytes + run.Size(1));
        value.snapshot = m_session.CurrentSnapshot();
    }
    if (type != nullptr)
        *type = value.type;
    const DWORD stored = static_cast<DWORD>(value.data.size());
    LONG status = ERROR_SUCCESS;
    if (data != nullptr)
    {
        // With 12 bytes stored and room for 8, nothing is copied and the caller gets
        // ERROR_MORE_DATA with 12 in `*size`.
        if (stored > *size)
            status = ERROR_MORE_DATA;
        else if (stored > 0)
            std::memcpy(data, value.data.data(), stored);
    }
    if (size != nullptr)
        *size = stored;
    // One size query serves one data query. Outside a session the snapshot ends with the call, so
    // the row is dropped at once.
    if (!m_session.Active() || data != nullptr)
        value.snapshot = 0;
    return status;
}

LONG KeyTree::SetValue(const KeyHandle& key, std::string_view name, DWORD type, const BYTE* data,
                       DWORD size)
{
    if (const LONG refused = m_file.Refused(); refused != ERROR_SUCCESS)
        return refused;
    Transaction transaction = m_session.Write();
    int result = transaction.Begun();
    if (result == SQLITE_OK)
        result = StatementRun(m_setValue)
                     .Bind(1, key.id)
                     .Bind(2, name)
                     .Bind(3, std::int64_t{type})
                     .BindBytes(4, data, size)
                     .Execute();
    if (result == SQLITE_OK && sqlite3_changes(m_file.Database().Handle()) == 0)
        return ERROR_KEY_DELETED;
    if (result == SQLITE_OK)
        result = transaction.Commit();
    if (result == SQLITE_OK)
        m_file.Changed();
    return m_file.Status(result);
}

LONG KeyTree::DeleteValue(const KeyHandle& key, std::string_view name)
{
    if (const LONG refused = m_file.Refused(); refused != ERROR_SUCCESS)
        return refused;
    Transaction transaction = m_session.Write();
    int result = transaction.Begun();
    if (result == SQLITE_OK)
        result = StatementRun(m_deleteValue).Bind(1, key.id).Bind(2, name).Execute();
    // Nothing deleted leaves two cases, the value absent or the whole key gone, which Missing
    // tells apart.
    if (result == SQLITE_OK && sqlite3_changes(m_file.Database().Handle()) == 0)
        return Missing(key.id);
    if (result == SQLITE_OK)
        result = transaction.Commit();
    if (result == SQLITE_OK)
        m_file.Changed();
    return m_file.Status(result);
}

// Checks and deletes in one write transaction, so that no other process can add a subkey between
// the test for one and the delete.
LONG KeyTree::DeleteKeyAt(const KeyHandle& parent, const std::vector<std::string_view>& names)
{
    if (const LONG refused = m_file.Refused(); refused != ERROR_SUCCESS)
        return refused;
    Transaction transaction = m_session.Write();
    if (transaction.Begun() != SQLITE_OK)
        return m_file.Status(transaction.Begun());
    std::int64_t id = parent.id;
    std::size_t depth = 0;
    int result = Walk(id, names, depth);
    if (result != SQLITE_OK)
        return m_file.Status(result);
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

    // Deletion is not recursive: a subkey left behind would hold a parent id that has no row.
    result = StatementRun(m_hasSubkey).Bind(1, id).Step();
    if (result == SQLITE_ROW)
        return ERROR_ACCESS_DENIED;
    if (result == SQLITE_DONE)
        result = SQLITE_OK;
    if (result == SQLITE_OK)
        result = StatementRun(m_deleteKeyValues).Bind(1, id).Execute();
    if (result == SQLITE_OK)
        result = StatementRun(m_deleteKey).Bind(1, id).Execute();
    if (result == SQLITE_OK)
        result = transaction.Commit();
    if (result == SQLITE_OK)
        m_file.Changed();
    return m_file.Status(result);
}

LONG KeyTree::Flush(const KeyHandle& key)
{
    const LONG status = Missing(key.id);
    if (status != ERROR_FILE_NOT_FOUND)
        return status;
    return m_file.Sync();
}
} // namespace registry
