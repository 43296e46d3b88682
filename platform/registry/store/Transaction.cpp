#include "platform/registry/store/Transaction.h"

#include "platform/registry/store/StatementRun.h"

#include <sqlite3.h>

namespace registry
{
namespace
{
constexpr const char* kBegin = "BEGIN";
constexpr const char* kBeginWrite = "BEGIN IMMEDIATE";
constexpr const char* kCommit = "COMMIT";
constexpr const char* kRollback = "ROLLBACK";
} // namespace

Transaction::Transaction(Connection& connection, bool write)
    : m_connection(connection), m_begun(Begin(connection, write)), m_open(m_begun == SQLITE_OK)
{
}

Transaction::~Transaction()
{
    if (m_open)
        StatementRun(m_connection, kRollback).Step();
}

int Transaction::Commit()
{
    const int result = StatementRun(m_connection, kCommit).Execute();
    // A failed COMMIT leaves the transaction open; the destructor rolls it back.
    m_open = result != SQLITE_OK;
    return result;
}

int Transaction::Begin(Connection& connection, bool write)
{
    return StatementRun(connection, write ? kBeginWrite : kBegin).Execute();
}

void Transaction::End(Connection& connection)
{
    if (StatementRun(connection, kCommit).Execute() != SQLITE_OK)
        StatementRun(connection, kRollback).Step();
}
} // namespace registry
