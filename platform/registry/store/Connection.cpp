#include "platform/registry/store/Connection.h"

#include <sqlite3.h>

namespace registry
{
int Connection::Open(const std::string& path, int flags)
{
    return sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
}

void Connection::Close()
{
    for (const auto& [sql, statement] : m_statements)
        sqlite3_finalize(statement);
    m_statements.clear();
    sqlite3_close(m_db);
    m_db = nullptr;
}

int Connection::Prepare(const char* sql, sqlite3_stmt*& statement)
{
    if (const auto found = m_statements.find(sql); found != m_statements.end())
    {
        statement = found->second;
        return SQLITE_OK;
    }
    statement = nullptr;
    const int result =
        sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (result == SQLITE_OK)
        m_statements.emplace(sql, statement);
    return result;
}
} // namespace registry
