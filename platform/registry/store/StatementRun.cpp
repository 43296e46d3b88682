/*
 * Carries one execution from binding to reset, holding the first failure in m_result so that calls
 * can be chained and checked once at the step.
 */
#include "platform/registry/store/StatementRun.h"

#include <sqlite3.h>

namespace registry
{
// Relies on m_statement being declared before m_result: in the other order its null initialiser
// would wipe the pointer that Prepare stored.
StatementRun::StatementRun(Statement& statement) : m_result(statement.Prepare(m_statement)) {}

StatementRun::~StatementRun()
{
    if (m_statement != nullptr)
    {
        sqlite3_reset(m_statement);
        // A reset alone keeps the bindings, which point into the caller's memory.
        sqlite3_clear_bindings(m_statement);
    }
}

StatementRun& StatementRun::Bind(int index, std::int64_t number)
{
    if (m_result == SQLITE_OK)
        m_result = sqlite3_bind_int64(m_statement, index, number);
    return *this;
}

StatementRun& StatementRun::Bind(int index, std::string_view text)
{
    // SQLITE_STATIC makes no copy: the text must stay in place until the run ends.
    if (m_result == SQLITE_OK)
        m_result = sqlite3_bind_text64(m_statement, index, text.data(), text.size(), SQLITE_STATIC,
                                       SQLITE_UTF8);
    return *this;
}

StatementRun& StatementRun::BindBytes(int index, const BYTE* bytes, DWORD size)
{
    if (m_result != SQLITE_OK)
        return *this;
    // A null pointer would bind NULL, and the column holds bytes, never NULL.
    m_result = size == 0 ? sqlite3_bind_zeroblob(m_statement, index, 0)
                         : sqlite3_bind_blob64(m_statement, index, bytes, size, SQLITE_STATIC);
    return *this;
}

int StatementRun::Step()
{
    return m_result == SQLITE_OK ? sqlite3_step(m_statement) : m_result;
}

int StatementRun::Execute()
{
    const int result = Step();
    return result == SQLITE_DONE ? SQLITE_OK : result;
}

std::int64_t StatementRun::Number(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

const void* StatementRun::Bytes(int column) const
{
    // The pointer lasts only until the next step or the reset, so the bytes must be copied while
    // the run lives.
    return sqlite3_column_blob(m_statement, column);
}

int StatementRun::Size(int column) const
{
    return sqlite3_column_bytes(m_statement, column);
}
} // namespace registry
