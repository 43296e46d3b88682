// One SQLite connection.
#pragma once

#include "platform/registry/store/Internal.h"

#include <cstdint>
#include <string>

struct sqlite3;

namespace registry
{
class Connection
{
public:
    Connection() = default;
    ~Connection() { Close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // SQLite may leave a connection open on failure: Close ends it either way.
    int Open(const std::string& path, int flags);
    // Finalises every statement prepared on the connection first: SQLite refuses to close a
    // connection with statements left.
    void Close();
    sqlite3* Handle() const { return m_db; }
    // Changes at every open and close, so that a statement can tell it was finalised.
    std::uint64_t Serial() const { return m_serial; }

private:
    sqlite3* m_db = nullptr;
    std::uint64_t m_serial = 0;
};
} // namespace registry
