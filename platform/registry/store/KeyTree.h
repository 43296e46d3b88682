// The keys and values of the store.
#pragma once

#include "platform/registry/RegistryTypes.h"
#include "platform/registry/store/Internal.h"
#include "platform/registry/store/KeyHandle.h"
#include "platform/registry/store/Session.h"
#include "platform/registry/store/Statement.h"
#include "platform/registry/store/StoreFile.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace registry
{
// Each change is one transaction; reads go through the session's snapshot. A key is found
// below another by its names, one level at a time.
class KeyTree
{
public:
    KeyTree(StoreFile& file, Session& session);

    LONG OpenKeyAt(const KeyHandle& parent, const std::vector<std::string_view>& names,
                   std::int64_t& id);
    LONG CreateKeyAt(const KeyHandle& parent, const std::vector<std::string_view>& names,
                     std::int64_t& id, bool& created);
    LONG QueryValue(const KeyHandle& key, std::string_view name, LPDWORD type, LPBYTE data,
                    LPDWORD size);
    LONG SetValue(const KeyHandle& key, std::string_view name, DWORD type, const BYTE* data,
                  DWORD size);
    LONG DeleteValue(const KeyHandle& key, std::string_view name);
    LONG DeleteKeyAt(const KeyHandle& parent, const std::vector<std::string_view>& names);
    LONG Flush(const KeyHandle& key);

private:
    // What the snapshot last read: a value as the size query read it, for the data query
    // that follows, and the last key found by name, for the next lookup of the same name.
    // Each holds while the snapshot it was read through (0: none) is open; their storage is
    // kept from read to read.
    struct ReadValue
    {
        std::uint64_t snapshot = 0;
        std::int64_t parent = 0;
        std::string name;
        DWORD type = 0;
        std::vector<BYTE> data;
    };
    struct FoundKey
    {
        std::uint64_t snapshot = 0;
        std::int64_t parent = 0;
        std::string name;
        std::int64_t id = 0;
    };

    int Walk(std::int64_t& id, const std::vector<std::string_view>& names, std::size_t& depth);
    int KeyExists(std::int64_t id, bool& exists);
    LONG Missing(std::int64_t parent);
    bool Holds(std::uint64_t snapshot) const;

    StoreFile& m_file;
    Session& m_session;
    ReadValue m_readValue;
    FoundKey m_foundKey;

    Statement m_findKey;
    Statement m_keyExists;
    Statement m_hasSubkey;
    Statement m_insertKey;
    Statement m_deleteKey;
    Statement m_deleteKeyValues;
    Statement m_valueData;
    Statement m_setValue;
    Statement m_deleteValue;
};
} // namespace registry
