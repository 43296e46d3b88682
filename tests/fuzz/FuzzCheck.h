// Check: how a fuzz target reports that the code disagrees with the target's model. It says
// what differs and aborts, so that libFuzzer keeps the input that showed it.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void Check(bool holds, const char* what)
{
    if (holds)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}
