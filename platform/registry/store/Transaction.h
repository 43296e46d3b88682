// A transaction of a connection.
#pragma once

#include "platform/registry/store/Connection.h"
#include "platform/registry/store/Internal.h"

namespace registry
{
// BEGIN (or BEGIN IMMEDIATE for a writer) now, ROLLBACK unless committed. The steps are
// also there one by one, for a read transaction that outlives one call.
class Transaction
{
public:
    Transaction(Connection& connection, bool write);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    int Begun() const { return m_begun; }
    int Commit();

    static int Begin(Connection& connection, bool write);
    // COMMIT, or ROLLBACK when that fails: for a transaction that only read.
    static void End(Connection& connection);

private:
    Connection& m_connection;
    int m_begun;
    bool m_open;
};
} // namespace registry
