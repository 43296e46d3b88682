// StoreHolder: another program holding the registry store's file locked, for as long as the
// object lives or until Release. It runs the registry helper's "hold"
// (tests/integration/RegistryHelper.cpp) on the store that XDG_CONFIG_HOME names now.
//
//   StoreHolder holder(REGISTRY_HELPER, "exclusive");
//   ASSERT_TRUE(holder.Held());
#pragma once

#include "tests/support/ChildProcess.h"

#include <optional>
#include <string>

class StoreHolder
{
public:
    // `mode` is "immediate" (a write transaction) or "exclusive" (readers locked out too).
    StoreHolder(const char* helper, const char* mode) : m_child({helper, "hold", mode})
    {
        m_held = m_child.ReadLine(Clock::now() + std::chrono::seconds(10)) ==
                 std::optional<std::string>("held");
    }

    bool Held() const { return m_held; }

    void Release()
    {
        if (!m_held)
            return;
        m_child.Send("");
        m_child.Wait();
        m_held = false;
    }

private:
    Child m_child;
    bool m_held = false;
};
