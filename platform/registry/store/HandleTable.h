// The key handles the process holds open.
#pragma once

#include "platform/registry/RegistryTypes.h"
#include "platform/registry/store/Internal.h"
#include "platform/registry/store/KeyHandle.h"
#include "platform/registry/store/StoreFile.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace registry
{
// A handle is a number never given before, so a closed handle stays invalid; a handle of a
// store set aside or moved from resolves to ERROR_KEY_DELETED.
class HandleTable
{
public:
    explicit HandleTable(StoreFile& file) : m_file(file) {}

    LONG Resolve(HKEY handle, KeyHandle& key) const;
    HKEY New(std::int64_t id, REGSAM access);
    // Closing the last open handle makes the changes durable.
    LONG Close(HKEY handle);
    std::size_t Count() const { return m_handles.size(); }

private:
    StoreFile& m_file;
    std::unordered_map<std::uintptr_t, KeyHandle> m_handles;
    std::uintptr_t m_lastHandle = 0;
};
} // namespace registry
