#include "tests/support/RefusedAllocation.h"

#include <atomic>
#include <cstdint>
#include <new>

namespace
{
std::atomic<std::size_t> g_refusedFrom{SIZE_MAX};
} // namespace

namespace refusedallocation
{
Scope::Scope(std::size_t bytes)
{
    g_refusedFrom = bytes;
}

Scope::~Scope()
{
    g_refusedFrom = SIZE_MAX;
}
} // namespace refusedallocation

// Everything else goes to the usual allocation, so that the usual delete[] matches it.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    if (size >= g_refusedFrom.load())
        return nullptr;
    try
    {
        return ::operator new[](size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
