// One SQLite connection and the statements prepared on it.
#pragma once

#include "platform/registry/store/Internal.h"

#include <functional>
#include <map>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace registry
{
// Each statement is prepared at its first use and kept for the next, and all are finalised
// before the connection closes: SQLite refuses to close a connection with statements left.
class Connection
{
public:
    Connection() = default;
    ~Connection() { Close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // SQLite may leave a connection open on failure: Close ends it either way.
    int Open(const std::string& path, int flags);
    void Close();
    sqlite3* Handle() const { return m_db; }

    // The statement of `sql` on this connection.
    int Prepare(const char* sql, sqlite3_stmt*& statement);

private:
    sqlite3* m_db = nullptr;
    std::map<std::string, sqlite3_stmt*, std::less<>> m_statements;
};
} // namespace registry
