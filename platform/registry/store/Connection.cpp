/*
 * Opens and closes a SQLite connection and counts both in a serial, by which Statement notices
 * that its pointer is stale.
 */
#include "platform/registry/store/Connection.h"

#include <sqlite3.h>

namespace registry
{
int Connection::Open(const std::string& path, int flags)
{
    ++m_serial;
    return sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
}

void Connection::Close()
{
    if (m_db == nullptr)
        return;
    // Asks for the first statement each time, since the previous one is gone.
    while (sqlite3_stmt* statement = sqlite3_next_stmt(m_db, nullptr))
        sqlite3_finalize(statement);
    sqlite3_close(m_db);
    m_db = nullptr;
    ++m_serial;
}
} // namespace registry
