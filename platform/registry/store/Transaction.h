// A transaction of a connection.
#pragma once

#include "platform/registry/store/Connection.h"
#include "platform/registry/store/Internal.h"
#include "platform/registry/store/Statement.h"

namespace registry
{
// BEGIN (or BEGIN IMMEDIATE for a writer) now, ROLLBACK unless committed. The steps are
// also there one by one, for a read transaction that outlives one call.
class Transaction
{
public:
    // The statements that begin and end transactions on one connection.
    struct Statements
    {
        explicit Statements(Connection& connection);
        Statement begin;
        Statement beginWrite;
        Statement commit;
        Statement rollback;
    };

    Transaction(Statements& statements, bool write);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    int Begun() const { return m_begun; }
    int Commit();

    static int Begin(Statements& statements, bool write);
    // COMMIT, or ROLLBACK when that fails: for a transaction that only read.
    static void End(Statements& statements);

private:
    Statements& m_statements;
    int m_begun;
    bool m_open;
};
} // namespace registry
