/*
 * Runs each step of a transaction as a statement from a shared Statements set, and lets the
 * destructor undo whatever was not committed.
 */
#include "platform/registry/store/Transaction.h"

#include "platform/registry/store/StatementRun.h"

#include <sqlite3.h>

namespace registry
{
// BEGIN IMMEDIATE takes SQLite's write lock at once, so a writer meets a competing writer here and
// not at its first change.
Transaction::Statements::Statements(Connection& connection)
    : begin(connection, "BEGIN"), beginWrite(connection, "BEGIN IMMEDIATE"),
      commit(connection, "COMMIT"), rollback(connection, "ROLLBACK")
{
}

Transaction::Transaction(Statements& statements, bool write)
    : m_statements(statements), m_begun(Begin(statements, write)), m_open(m_begun == SQLITE_OK)
{
}

Transaction::~Transaction()
{
    // After a failed BEGIN or a successful COMMIT there is nothing to roll back.
    if (m_open)
        StatementRun(m_statements.rollback).Step();
}

int Transaction::Commit()
{
    const int result = StatementRun(m_statements.commit).Execute();
    // A failed COMMIT leaves the transaction open; the destructor rolls it back.
    m_open = result != SQLITE_OK;
    return result;
}

int Transaction::Begin(Statements& statements, bool write)
{
    return StatementRun(write ? statements.beginWrite : statements.begin).Execute();
}

void Transaction::End(Statements& statements)
{
    if (StatementRun(statements.commit).Execute() != SQLITE_OK)
        StatementRun(statements.rollback).Step();
}
} // namespace registry
