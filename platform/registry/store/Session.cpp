/*
 * Keeps the reads of a session, or of a lone call, in one snapshot and refills the wait budget at
 * its start. The snapshot's number and the store's generation tell when earlier reads have lapsed.
 */
#include "platform/registry/store/Session.h"

#include <sqlite3.h>

namespace registry
{
void Session::Begin()
{
    if (m_depth++ > 0)
        return;
    m_budget.Refill();
}

void Session::End()
{
    if (m_depth == 0 || --m_depth > 0)
        return;
    EndSnapshot();
}

void Session::BeginCall()
{
    m_file.ForgetFailure();
    if (m_depth > 0)
        return;
    m_budget.Refill();
}

void Session::EndCall()
{
    if (m_depth == 0 || m_file.Failed())
        EndSnapshot();
}

int Session::Snapshot()
{
    // Autocommit is off inside a write, whose own transaction then serves the reads.
    if (CurrentSnapshot() != 0 || sqlite3_get_autocommit(m_file.Database().Handle()) == 0)
        return SQLITE_OK;
    const int result = Transaction::Begin(m_file.Transactions(), false);
    if (result == SQLITE_OK)
    {
        m_snapshot = ++m_snapshotsTaken;
        m_snapshotGeneration = m_file.Generation();
    }
    return result;
}

std::uint64_t Session::CurrentSnapshot() const
{
    const bool open =
        m_snapshot != 0 && m_file.IsOpen() && m_file.Generation() == m_snapshotGeneration;
    return open ? m_snapshot : 0;
}

Transaction Session::Write()
{
    // The read transaction must go first: SQLite does not nest BEGIN.
    EndSnapshot();
    return Transaction(m_file.Transactions(), true);
}

void Session::EndSnapshot()
{
    // A snapshot of a closed store has no transaction left to end, but its number is still
    // cleared.
    if (CurrentSnapshot() != 0)
        Transaction::End(m_file.Transactions());
    m_snapshot = 0;
}
} // namespace registry
