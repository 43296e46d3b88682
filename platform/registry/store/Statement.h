// One prepared statement of a connection.
#pragma once

#include "platform/registry/store/Connection.h"
#include "platform/registry/store/Internal.h"

#include <cstdint>

struct sqlite3_stmt;

namespace registry
{
// Prepared at its first use and kept for the next; finalised with its owner, or with the
// connection when that closes first.
class Statement
{
public:
    Statement(Connection& connection, const char* sql) : m_connection(connection), m_sql(sql) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int Prepare(sqlite3_stmt*& statement);

private:
    Connection& m_connection;
    const char* m_sql;
    sqlite3_stmt* m_statement = nullptr;
    // The connection's serial when prepared: once it has changed, the statement is gone.
    std::uint64_t m_serial = 0;
};
} // namespace registry
