#include "platform/registry/store/BusyBudget.h"

#include <algorithm>
#include <thread>

namespace registry
{
namespace
{
// All waits of one session for the other process's transactions, which last milliseconds,
// together. A user who waits on the window's thread notices more.
constexpr std::chrono::milliseconds kSessionWaitBudget{1000};
} // namespace

void BusyBudget::Refill()
{
    m_left = kSessionWaitBudget;
}

bool BusyBudget::Wait(int count)
{
    if (m_left <= std::chrono::steady_clock::duration::zero())
        return false;
    const std::chrono::steady_clock::duration step =
        std::chrono::milliseconds(std::min(count + 1, 10));
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::min(step, m_left));
    m_left -= std::chrono::steady_clock::now() - start;
    return true;
}

int BusyBudget::WaitWhileBusy(void* budget, int count)
{
    return static_cast<BusyBudget*>(budget)->Wait(count) ? 1 : 0;
}
} // namespace registry
