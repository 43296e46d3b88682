// One execution of a prepared statement.
#pragma once

#include "platform/core/Types.h"
#include "platform/registry/store/Internal.h"
#include "platform/registry/store/Statement.h"

#include <cstdint>
#include <string_view>

namespace registry
{
// Binds, steps, reads columns, and resets the statement however the caller leaves. The first
// failure sticks and is what Step returns.
class StatementRun
{
public:
    explicit StatementRun(Statement& statement);
    ~StatementRun();
    StatementRun(const StatementRun&) = delete;
    StatementRun& operator=(const StatementRun&) = delete;

    StatementRun& Bind(int index, std::int64_t number);
    StatementRun& Bind(int index, std::string_view text);
    StatementRun& BindBytes(int index, const BYTE* bytes, DWORD size);
    int Step();
    // Step of a statement that returns no rows, as a plain result code.
    int Execute();

    std::int64_t Number(int column) const;
    const void* Bytes(int column) const;
    int Size(int column) const;

private:
    sqlite3_stmt* m_statement = nullptr;
    int m_result;
};
} // namespace registry
