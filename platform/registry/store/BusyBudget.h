// How long a session may still wait for the other process's hold on the store.
#pragma once

#include "platform/registry/store/Internal.h"

#include <chrono>

namespace registry
{
// SQLite's wait for the other process's locks, held to a budget. Once a wait has used it up
// the other process is holding the store for long, and the calls answer busy at once. A busy
// answer SQLite gives without waiting (two processes making a new store at once) is passing
// and leaves the budget as it was.
class BusyBudget
{
public:
    // A whole budget, for a new session.
    void Refill();
    // Waits a little after the `count`th busy answer in a row; false once the budget is spent.
    bool Wait(int count);
    // SQLite's busy handler over `budget`, a BusyBudget.
    static int WaitWhileBusy(void* budget, int count);

private:
    std::chrono::steady_clock::duration m_left{};
};
} // namespace registry
