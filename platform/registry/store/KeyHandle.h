// What a key handle stands for.
#pragma once

#include "platform/registry/RegistryTypes.h"
#include "platform/registry/store/Internal.h"

#include <cstdint>

namespace registry
{
// The roots' ids in the store's table of keys, fixed when the store is made.
constexpr std::int64_t kLocalMachineId = 1;
constexpr std::int64_t kCurrentUserId = 2;

struct KeyHandle
{
    std::int64_t id;
    // The store it was opened in, as StoreFile::Generation counts them.
    std::uint64_t generation;
    REGSAM access;
};
} // namespace registry
