/*
 * Prepares a statement on demand, and again once the connection has been reopened, which a changed
 * serial shows.
 */
#include "platform/registry/store/Statement.h"

#include <sqlite3.h>

namespace registry
{
Statement::~Statement()
{
    // After a change of serial, Connection::Close has already finalised the statement, and a
    // second finalise would touch freed memory.
    if (m_statement != nullptr && m_serial == m_connection.Serial())
        sqlite3_finalize(m_statement);
}

int Statement::Prepare(sqlite3_stmt*& statement)
{
    if (m_statement == nullptr || m_serial != m_connection.Serial())
    {
        m_statement = nullptr;
        m_serial = m_connection.Serial();
        const int result = sqlite3_prepare_v3(m_connection.Handle(), m_sql, -1,
                                              SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr);
        if (result != SQLITE_OK)
        {
            statement = nullptr;
            return result;
        }
    }
    statement = m_statement;
    return SQLITE_OK;
}
} // namespace registry
