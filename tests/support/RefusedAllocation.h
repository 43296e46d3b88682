// A machine short of memory, for the tests of a take that cannot be had: linked into a test
// executable, it replaces the nothrow array allocation, which the engine uses for a take.
#pragma once

#include <cstddef>

namespace refusedallocation
{
// While it lives, every nothrow array allocation of at least `bytes` fails.
class Scope
{
public:
    explicit Scope(std::size_t bytes);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};
} // namespace refusedallocation
