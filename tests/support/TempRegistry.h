// A fresh registry store for each test: XDG_CONFIG_HOME points at a scratch folder of the
// test's own, and every registry handle must have been closed by the end.
#pragma once

#include "platform/registry/Registry.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<BYTE>;

inline Bytes BytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// A value as the store holds it.
struct StoredValue
{
    DWORD type;
    Bytes data;
    friend bool operator==(const StoredValue&, const StoredValue&) = default;
};

class TempRegistry : public testing::Test
{
protected:
    void SetUp() override { setenv("XDG_CONFIG_HOME", m_folder.c_str(), 1); }

    void TearDown() override
    {
        EXPECT_EQ(RegCountOpenKeys(), 0u) << "a registry handle was left open";
    }

    std::string StoreFile() const { return m_folder + "/pelto/registry.db"; }

    // Stores a value below `root`, creating the key.
    static void SetValue(HKEY root, const char* path, const char* name, DWORD type,
                         const Bytes& data)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExA(key, name, 0, type, data.data(), DWORD(data.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // The value below `root`, or nothing when the key or the value is missing.
    static std::optional<StoredValue> GetValue(HKEY root, const char* path, const char* name)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return std::nullopt;
        StoredValue value{0, {}};
        DWORD size = 0;
        LONG status = RegQueryValueExA(key, name, nullptr, &value.type, nullptr, &size);
        if (status == ERROR_SUCCESS)
        {
            value.data.resize(size + 1);
            status = RegQueryValueExA(key, name, nullptr, &value.type, value.data.data(), &size);
            value.data.resize(size);
        }
        RegCloseKey(key);
        if (status != ERROR_SUCCESS)
            return std::nullopt;
        return value;
    }

    static bool KeyExists(HKEY root, const char* path)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    const fixtures::ScratchFolder m_scratch;
    const std::string m_folder = m_scratch.Path();
};
