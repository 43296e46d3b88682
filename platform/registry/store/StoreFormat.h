// The store's format: its marks, its tables, and the check that a file holds them.
#pragma once

#include "platform/registry/store/BusyBudget.h"
#include "platform/registry/store/Connection.h"
#include "platform/registry/store/Internal.h"
#include "platform/registry/store/Transaction.h"

#include <cstdint>

namespace registry
{
class StoreFormat
{
public:
    // What a file holds, by its marks.
    enum class Kind
    {
        Empty,
        Ours,
        Newer,
        Foreign
    };

    // `budget` holds the waits for the other process while the store is made.
    StoreFormat(Connection& connection, Transaction::Statements& transactions, BusyBudget& budget)
        : m_connection(connection), m_transactions(transactions), m_budget(budget)
    {
    }

    // Tells, before anything is written to it, this program's store (of this version or a
    // newer one) and an empty database that can become one from any other file.
    int Identify(Kind& kind);
    // Whether the tables this version reads are there, with the columns it reads.
    bool KnowsSchema();
    // Turns the log on, and makes the tables and marks in an `empty` file.
    int Initialise(bool empty);
    int QuickCheck();

private:
    int QueryNumber(const char* sql, std::int64_t& number);

    Connection& m_connection;
    Transaction::Statements& m_transactions;
    BusyBudget& m_budget;
};
} // namespace registry
