/*
 * Tests an implementation of the Win32 registry calls that keeps its keys in a SQLite file below
 * the config folder. The fixture creates Software\Test and holds it open in m_key, so nearly all
 * tests work below that key and an open-key count of 1 means that nothing else is open. Output
 * arguments and buffers are filled with marker values before a call, which lets a test tell a
 * result that was written from one left alone. Tables of cases drive the tests of values, names,
 * paths and bad handles. Closing matters as much as opening here, because a changed config folder
 * takes effect only once no key is open.
 */
#include "platform/registry/Registry.h"

#include "tests/support/TempRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

namespace
{
// Put into type, size and disposition before a call. No test expects it as a real result, so
// finding it afterwards proves that the call wrote nothing.
constexpr DWORD kSentinel = 0xdeadbeef;
// Fills buffers before a query. No stored test data contains this byte, so each one still present
// was not written.
constexpr BYTE kFill = 0xbd;
// A handle value that is not null, so that a call which must clear its output handle can be seen
// to do so. It is const rather than constexpr because reinterpret_cast is not allowed in a
// constant expression.
const HKEY kSentinelKey = reinterpret_cast<HKEY>(std::uintptr_t{0xdeadbeef});

class RegistryTest : public TempRegistry
{
protected:
    // A key of the test's own, held open for the test.
    void SetUp() override
    {
        // The base prepares the store in which the key is then created, so it has to run first.
        TempRegistry::SetUp();
        ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Test", &m_key), ERROR_SUCCESS);
    }
    void TearDown() override
    {
        // Null when the test closed the key itself. Such a test must also clear m_key, or the
        // close below fails on a handle that is already closed.
        if (m_key != nullptr)
        {
            EXPECT_EQ(RegCloseKey(m_key), ERROR_SUCCESS);
        }
        // Runs last, after the key is closed, since an open key would keep the current store in
        // use.
        TempRegistry::TearDown();
    }

    // A failed assertion leaves only this helper, not the calling test, which carries on with the
    // value unset.
    void Set(const char* name, DWORD type, const Bytes& data)
    {
        // For empty data the pointer may be null, which is accepted because the size is 0.
        ASSERT_EQ(RegSetValueExA(m_key, name, 0, type, data.data(), DWORD(data.size())),
                  ERROR_SUCCESS);
    }

    HKEY m_key = nullptr;
};

// Type and bytes that must come back from the store unchanged.
struct ValueCase
{
    const char* name;
    DWORD type;
    Bytes data;
};

class ValueRoundTrip : public RegistryTest, public testing::WithParamInterface<ValueCase>
{
};

TEST_P(ValueRoundTrip, SizeQueryThenDataQueryGiveTheStoredBytesAndType)
{
    const ValueCase& row = GetParam();
    Set("Value", row.type, row.data);

    DWORD type = kSentinel;
    DWORD size = kSentinel;
    // A null buffer asks for the size and type alone.
    ASSERT_EQ(RegQueryValueExA(m_key, "Value", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, row.type);
    // An assertion that stops the test, because the buffer below is sized from this number.
    ASSERT_EQ(size, row.data.size());

    // One byte more than the query is told about, as a guard. For "abc" the size is 3, the buffer
    // has 4 bytes, and the last one must still hold the fill byte.
    Bytes buffer(size + 1, kFill);
    // Reset, so that the data query has to report the type itself.
    type = kSentinel;
    ASSERT_EQ(RegQueryValueExA(m_key, "Value", nullptr, &type, buffer.data(), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(size, row.data.size());
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + size), row.data);
    EXPECT_EQ(buffer[size], kFill) << "wrote past the data";
}

INSTANTIATE_TEST_SUITE_P(
    Values, ValueRoundTrip,
    testing::Values(ValueCase{"empty_string", REG_SZ, {0}}, ValueCase{"no_data_bytes", REG_SZ, {}},
                    ValueCase{"text_without_terminating_zero", REG_SZ, BytesOf("abc")},
                    ValueCase{"dword_65", REG_DWORD, {65, 0, 0, 0}},
                    ValueCase{"binary_with_zero_bytes", REG_BINARY, {0, 1, 0, 2}},
                    ValueCase{"bytes_above_127", REG_SZ, {0xe4, 0xff, 0x80, 0}},
                    ValueCase{"type_none", REG_NONE, {7}}),
    [](const testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

TEST_F(RegistryTest, ABufferTooSmallGetsMoreDataWithTheSizeAndTypeAndStaysUntouched)
{
    // The length of 5 takes in the terminating zero, and that is the size the failed queries must
    // report.
    Set("Value", REG_SZ, BytesOf(std::string("data", 5)));

    // No room at all, and one byte too few.
    for (const DWORD room : {DWORD{0}, DWORD{4}})
    {
        // The buffer could really hold all 5 bytes, so the refusal must come from the size passed
        // in.
        Bytes buffer(8, kFill);
        DWORD type = kSentinel;
        DWORD size = room;
        EXPECT_EQ(RegQueryValueExA(m_key, "Value", nullptr, &type, buffer.data(), &size),
                  ERROR_MORE_DATA);
        EXPECT_EQ(size, 5u);
        EXPECT_EQ(type, REG_SZ);
        // No partial copy: a caller cannot use the first bytes of a value that did not fit.
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), kFill), 8);
    }
}

TEST_F(RegistryTest, AMissingValueIsNotFoundClearingTheSizeOnlyWhenNoBufferIsGiven)
{
    DWORD type = kSentinel;
    DWORD size = kSentinel;
    EXPECT_EQ(RegQueryValueExA(m_key, "Missing", nullptr, &type, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    // Without a buffer the size becomes 0, so a caller that ignores the status sees an empty
    // value. With a buffer, as below, the size keeps what the caller put in.
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(type, kSentinel);

    Bytes buffer(4, kFill);
    size = 4;
    EXPECT_EQ(RegQueryValueExA(m_key, "Missing", nullptr, &type, buffer.data(), &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(type, kSentinel);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), kFill), 4);
}

TEST_F(RegistryTest, QueryArgumentsAreChecked)
{
    Set("Value", REG_SZ, {0});
    BYTE buffer[4];
    DWORD reserved = 0;
    DWORD size = 4;
    // A buffer without a size gives no way to tell how much fits, so it is refused.
    EXPECT_EQ(RegQueryValueExA(m_key, "Value", nullptr, nullptr, buffer, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExA(m_key, "Value", &reserved, nullptr, buffer, &size),
              ERROR_INVALID_PARAMETER);
    // Asks for nothing back, which makes it a plain test that the value exists.
    EXPECT_EQ(RegQueryValueExA(m_key, "Value", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // Null data is an error only together with a size above 0.
    EXPECT_EQ(RegSetValueExA(m_key, "Value", 0, REG_SZ, nullptr, 1), ERROR_NOACCESS);
}

TEST_F(RegistryTest, SettingAValueReplacesItsTypeAndData)
{
    Set("Value", REG_SZ, BytesOf("long text"));
    // Shorter than the first data, 4 bytes after 9, so anything left over from the old text would
    // show.
    Set("Value", REG_DWORD, {1, 0, 0, 0});
    // An empty path makes GetValue look in the given key itself.
    EXPECT_EQ(GetValue(m_key, "", "Value"), (StoredValue{REG_DWORD, {1, 0, 0, 0}}));
}

TEST_F(RegistryTest, TheUnnamedValueIsBothNullAndEmptyName)
{
    Set(nullptr, REG_SZ, BytesOf("x"));
    EXPECT_EQ(GetValue(m_key, "", ""), (StoredValue{REG_SZ, BytesOf("x")}));
}

// Two spellings, and whether they must count as one name. The same table is run for key names and
// for value names.
struct NameCase
{
    const char* name;
    const char* stored;
    const char* asked;
    bool same;
};

class NameComparison : public RegistryTest, public testing::WithParamInterface<NameCase>
{
};

TEST_P(NameComparison, KeyNamesMatchWithoutRegardToAsciiCase)
{
    const NameCase& row = GetParam();
    HKEY created = nullptr;
    ASSERT_EQ(RegCreateKeyA(m_key, row.stored, &created), ERROR_SUCCESS);
    // Closed at once; the key stays in the store, and only the second handle is under test.
    RegCloseKey(created);

    HKEY opened = kSentinelKey;
    EXPECT_EQ(RegOpenKeyExA(m_key, row.asked, 0, KEY_READ, &opened),
              row.same ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    // The marker is not null either, so for a name that does not match this passes only if the
    // failed open cleared the handle.
    EXPECT_EQ(opened != nullptr, row.same);
    if (opened != nullptr)
        RegCloseKey(opened);
}

TEST_P(NameComparison, ValueNamesMatchWithoutRegardToAsciiCase)
{
    const NameCase& row = GetParam();
    Set(row.stored, REG_SZ, BytesOf("first"));
    // If the names are the same, this overwrites "first", and both spellings then give "second".
    // Otherwise each name keeps its own text.
    Set(row.asked, REG_SZ, BytesOf("second"));

    // One value overwritten, or two values side by side.
    EXPECT_EQ(GetValue(m_key, "", row.stored)->data, BytesOf(row.same ? "second" : "first"));
    EXPECT_EQ(GetValue(m_key, "", row.asked)->data, BytesOf("second"));
}

// The last pair is the upper and lower case of one letter in Latin-1. Only ASCII letters are
// folded, so the two bytes stay different names.
INSTANTIATE_TEST_SUITE_P(
    Names, NameComparison,
    testing::Values(NameCase{"same_case", "InputDevice", "InputDevice", true},
                    NameCase{"upper_case", "InputDevice", "INPUTDEVICE", true},
                    NameCase{"lower_case", "InputDevice", "inputdevice", true},
                    NameCase{"different_name", "InputDevice", "OutputDevice", false},
                    NameCase{"non_ascii_letters_are_not_folded", "\xc4", "\xe4", false}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

TEST_F(RegistryTest, OpeningAMissingKeyFailsWithANullHandleAndCreatesNothing)
{
    // Tried twice, so that a first attempt which left something behind would change the second
    // result.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        HKEY key = kSentinelKey;
        EXPECT_EQ(RegOpenKeyExA(m_key, "Missing\\Deeper", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(key, nullptr);
    }
    // Not even the first key of the path was made on the way to the deeper one.
    EXPECT_FALSE(KeyExists(m_key, "Missing"));
}

TEST_F(RegistryTest, CreatingAPathCreatesEveryMissingKeyAndThenOpensIt)
{
    HKEY key = nullptr;
    DWORD disposition = kSentinel;
    ASSERT_EQ(RegCreateKeyExA(m_key, "A\\B\\C", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ,
                              nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    // The keys on the way were created along with the last one, each of them openable by its own
    // path.
    EXPECT_TRUE(KeyExists(m_key, "A"));
    EXPECT_TRUE(KeyExists(m_key, "A\\B"));

    // The same path in lower case must find the keys just made. The disposition tells the
    // difference: a second tree would report a new key.
    ASSERT_EQ(RegCreateKeyExA(m_key, "a\\b\\c", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ,
                              nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);
}

TEST_F(RegistryTest, AFailedCreateLeavesANullHandleAndTheDispositionAlone)
{
    HKEY key = kSentinelKey;
    DWORD disposition = kSentinel;
    // Volatile keys are not supported and are refused outright rather than stored as permanent
    // ones.
    EXPECT_EQ(RegCreateKeyExA(m_key, "Volatile", 0, nullptr, REG_OPTION_VOLATILE, KEY_READ, nullptr,
                              &key, &disposition),
              ERROR_INVALID_PARAMETER);
    // The two outputs differ on failure: the handle is cleared, while the disposition keeps the
    // caller's value.
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(disposition, kSentinel);
    EXPECT_FALSE(KeyExists(m_key, "Volatile"));
}

struct PathCase
{
    const char* name;
    const char* path;
    // Expected from both the create and the open.
    LONG status;
};

class PathSyntax : public RegistryTest, public testing::WithParamInterface<PathCase>
{
};

TEST_P(PathSyntax, CreatingAndOpeningAgreeOnWhichPathsAreValid)
{
    const PathCase& row = GetParam();
    HKEY key = kSentinelKey;
    EXPECT_EQ(RegCreateKeyA(m_key, row.path, &key), row.status);
    if (row.status == ERROR_SUCCESS)
    {
        RegCloseKey(key);
        // Trailing backslashes are dropped, so that path also ends up as a key called plain
        // "Name".
        EXPECT_TRUE(KeyExists(m_key, "Name"));
    }
    else
        EXPECT_EQ(key, nullptr);
    // Set again so that the open starts from a known handle. It must come after the create, as the
    // valid paths exist only then.
    key = kSentinelKey;
    EXPECT_EQ(RegOpenKeyExA(m_key, row.path, 0, KEY_READ, &key), row.status);
    if (key != nullptr)
        RegCloseKey(key);
}

// In C++ source "\\\\" is two backslashes. At the end of a path they are ignored, but between two
// names they enclose an empty name, which is an error.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathSyntax,
    testing::Values(PathCase{"plain", "Name", ERROR_SUCCESS},
                    PathCase{"trailing_backslashes", "Name\\\\", ERROR_SUCCESS},
                    PathCase{"leading_backslash", "\\Name", ERROR_BAD_PATHNAME},
                    PathCase{"empty_name_inside", "Name\\\\Inner", ERROR_BAD_PATHNAME}),
    [](const testing::TestParamInfo<PathCase>& info) { return info.param.name; });

TEST_F(RegistryTest, CreatingWithAnEmptyPathGivesBackTheSameHandle)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyA(m_key, "", &key), ERROR_SUCCESS);
    // No new handle is made, so closing the result would close m_key. That is why the test does
    // not close it.
    EXPECT_EQ(key, m_key);
    EXPECT_EQ(RegCountOpenKeys(), 1u);
}

TEST_F(RegistryTest, HandlesStayValidUntilClosedAndCloseOnlyOnce)
{
    HKEY first = nullptr;
    HKEY second = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Test", 0, KEY_ALL_ACCESS, &first),
              ERROR_SUCCESS);
    // Opening with an empty path does make a new handle to the same key, unlike creating with one.
    ASSERT_EQ(RegOpenKeyExA(m_key, "", 0, KEY_ALL_ACCESS, &second), ERROR_SUCCESS);
    EXPECT_NE(first, second);
    EXPECT_NE(first, m_key);
    // The fixture's m_key plus the two opened here.
    EXPECT_EQ(RegCountOpenKeys(), 3u);

    EXPECT_EQ(RegCloseKey(first), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(first), ERROR_INVALID_HANDLE);
    const Bytes data{1};
    // Closing the first handle leaves the others on the same key usable.
    EXPECT_EQ(RegSetValueExA(second, "Value", 0, REG_BINARY, data.data(), 1), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(second), ERROR_SUCCESS);
    EXPECT_EQ(RegCountOpenKeys(), 1u);
    // Closing a root reports success, whereas a null handle is an error.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS) << "roots are always open";
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
}

struct HandleCall
{
    const char* name;
    // One signature for all the calls, so that a single test can run them. Calls that produce no
    // handle ignore the second argument.
    std::function<LONG(HKEY, PHKEY)> call;
};

class UnknownHandle : public RegistryTest, public testing::WithParamInterface<HandleCall>
{
};

TEST_P(UnknownHandle, EveryCallRefusesAClosedOrNullHandle)
{
    // Opened and closed first, so that the test uses a value that was once a valid handle and not
    // merely a made-up one.
    HKEY closed = nullptr;
    ASSERT_EQ(RegOpenKeyExA(m_key, "", 0, KEY_ALL_ACCESS, &closed), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);

    for (const HKEY handle : {closed, HKEY(nullptr)})
    {
        HKEY result = kSentinelKey;
        EXPECT_EQ(GetParam().call(handle, &result), ERROR_INVALID_HANDLE);
        // Calls that return a handle may clear it or leave it alone, and the others never touch
        // it. What must not appear is a new handle.
        EXPECT_TRUE(result == nullptr || result == kSentinelKey);
    }
    EXPECT_EQ(RegCountOpenKeys(), 1u);
}

// At namespace scope, so that the lambdas below can use it without capturing anything.
const Bytes kOneByte{1};
INSTANTIATE_TEST_SUITE_P(
    Calls, UnknownHandle,
    testing::Values(HandleCall{"open",
                               [](HKEY h, PHKEY r)
                               {
                                   return RegOpenKeyExA(h, "x", 0, KEY_READ, r);
                               }},
                    HandleCall{"create",
                               [](HKEY h, PHKEY r)
                               {
                                   return RegCreateKeyA(h, "x", r);
                               }},
                    HandleCall{"create_empty_path",
                               [](HKEY h, PHKEY r)
                               {
                                   // An empty path gives back the handle passed in, so without a
                                   // check of its own this case would return the bad handle as a
                                   // success.
                                   return RegCreateKeyA(h, "", r);
                               }},
                    HandleCall{"create_ex",
                               [](HKEY h, PHKEY r)
                               {
                                   return RegCreateKeyExA(h, "x", 0, nullptr,
                                                          REG_OPTION_NON_VOLATILE, KEY_READ,
                                                          nullptr, r, nullptr);
                               }},
                    HandleCall{"flush",
                               [](HKEY h, PHKEY)
                               {
                                   return RegFlushKey(h);
                               }},
                    HandleCall{"query",
                               [](HKEY h, PHKEY)
                               {
                                   DWORD size = 0;
                                   return RegQueryValueExA(h, "v", nullptr, nullptr, nullptr,
                                                           &size);
                               }},
                    HandleCall{"set",
                               [](HKEY h, PHKEY)
                               {
                                   return RegSetValueExA(h, "v", 0, REG_BINARY, kOneByte.data(), 1);
                               }},
                    HandleCall{"delete_value",
                               [](HKEY h, PHKEY)
                               {
                                   return RegDeleteValueA(h, "v");
                               }},
                    HandleCall{"delete_key",
                               [](HKEY h, PHKEY)
                               {
                                   return RegDeleteKeyA(h, "x");
                               }},
                    HandleCall{"close",
                               [](HKEY h, PHKEY)
                               {
                                   return RegCloseKey(h);
                               }}),
    [](const testing::TestParamInfo<HandleCall>& info) { return info.param.name; });

TEST_F(RegistryTest, AHandleGetsOnlyTheAccessItAskedFor)
{
    Set("Value", REG_SZ, {0});
    HKEY reader = nullptr;
    HKEY writer = nullptr;
    // Two handles to one key with different rights, which shows that access belongs to the handle
    // and not to the key.
    ASSERT_EQ(RegOpenKeyExA(m_key, "", 0, KEY_READ, &reader), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExA(m_key, "", 0, KEY_SET_VALUE, &writer), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegSetValueExA(reader, "Value", 0, REG_SZ, kOneByte.data(), 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(reader, "Value"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegQueryValueExA(writer, "Value", nullptr, nullptr, nullptr, &size),
              ERROR_ACCESS_DENIED);
    // Each handle does work within its own rights, so the refusals above were not a general
    // failure. The deletion comes last because this query needs the value.
    EXPECT_EQ(RegQueryValueExA(reader, "Value", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(writer, "Value"), ERROR_SUCCESS);
    RegCloseKey(reader);
    RegCloseKey(writer);
}

TEST_F(RegistryTest, DeletingAValueRemovesOnlyThatValue)
{
    Set("Gone", REG_SZ, {0});
    Set("Kept", REG_SZ, {0});
    // Deletion ignores ASCII case as lookup does, so "GONE" removes "Gone" and the next attempt
    // finds nothing.
    EXPECT_EQ(RegDeleteValueA(m_key, "GONE"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(m_key, "Gone"), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(GetValue(m_key, "", "Gone"));
    EXPECT_TRUE(GetValue(m_key, "", "Kept"));
}

TEST_F(RegistryTest, AKeyWithSubkeysIsNotDeleted)
{
    // Creates Parent and Child together with the value.
    SetValue(m_key, "Parent\\Child", "Value", REG_SZ, {0});

    EXPECT_EQ(RegDeleteKeyA(m_key, "Parent"), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(KeyExists(m_key, "Parent\\Child"));
    // Deletion does not descend, so a tree has to be removed from the bottom up: the child first,
    // then the parent.
    EXPECT_EQ(RegDeleteKeyA(m_key, "Parent\\Child"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(m_key, "Parent"), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(m_key, "Parent"));
    EXPECT_EQ(RegDeleteKeyA(m_key, "Parent"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(m_key, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED) << "a root stays";
}

TEST_F(RegistryTest, ADeletedKeyTakesItsValuesAndLeavesItsHandlesStale)
{
    SetValue(m_key, "Doomed", "Value", REG_SZ, {0});
    HKEY stale = nullptr;
    // Opened before the deletion, which succeeds even though this handle is still open.
    ASSERT_EQ(RegOpenKeyExA(m_key, "Doomed", 0, KEY_ALL_ACCESS, &stale), ERROR_SUCCESS);

    ASSERT_EQ(RegDeleteKeyA(m_key, "Doomed"), ERROR_SUCCESS);

    DWORD size = 0;
    HKEY sub = kSentinelKey;
    // A stale handle gets ERROR_KEY_DELETED, not ERROR_INVALID_HANDLE, because it is still open
    // and only its key is gone.
    EXPECT_EQ(RegQueryValueExA(stale, "Value", nullptr, nullptr, nullptr, &size),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetValueExA(stale, "Value", 0, REG_SZ, kOneByte.data(), 1), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCreateKeyA(stale, "Sub", &sub), ERROR_KEY_DELETED);
    EXPECT_EQ(sub, nullptr);
    EXPECT_EQ(RegFlushKey(stale), ERROR_KEY_DELETED);
    // A stale handle still counts as open and has to be closed like any other.
    EXPECT_EQ(RegCloseKey(stale), ERROR_SUCCESS);

    // Created again, the key starts empty.
    SetValue(m_key, "Doomed", "Other", REG_SZ, {0});
    // The new key has the old name but none of the old values.
    EXPECT_FALSE(GetValue(m_key, "Doomed", "Value"));
}

TEST_F(RegistryTest, TheStoreIsOneMarkedSQLiteFileInTheConfigFolder)
{
    // The file is read directly below, past the registry calls, so the changes have to be on disk
    // first.
    ASSERT_EQ(RegFlushKey(m_key), ERROR_SUCCESS);
    std::ifstream file(StoreFile(), std::ios::binary);
    ASSERT_TRUE(file) << StoreFile();
    const std::string header(std::istreambuf_iterator<char>(file), {});
    // A SQLite database starts with a header of 100 bytes, and the offsets read below lie within
    // it.
    ASSERT_GE(header.size(), 100u);
    // The length of 16 includes the terminating zero, which is part of the SQLite signature.
    EXPECT_EQ(header.substr(0, 16), std::string("SQLite format 3", 16));
    // Reads a 32-bit number stored with its highest byte first, as SQLite does: 0, 0, 0, 1 gives
    // 1. The casts to BYTE keep a char above 127 from being sign-extended into the higher bits.
    const auto number = [&](std::size_t offset)
    {
        return (std::uint32_t(BYTE(header[offset])) << 24) |
               (std::uint32_t(BYTE(header[offset + 1])) << 16) |
               (std::uint32_t(BYTE(header[offset + 2])) << 8) | BYTE(header[offset + 3]);
    };
    EXPECT_EQ(number(60), 1u) << "user_version";
    EXPECT_EQ(number(68), 0x50454C54u) << "application_id";
}

TEST_F(RegistryTest, AChangedConfigFolderTakesEffectOnceNoKeyIsOpen)
{
    Set("Here", REG_SZ, {0});
    // The only open key has to be closed, or the new folder would not take effect.
    ASSERT_EQ(RegCloseKey(m_key), ERROR_SUCCESS);
    // Keeps TearDown from closing the handle a second time.
    m_key = nullptr;

    const fixtures::ScratchFolder second;
    setenv("XDG_CONFIG_HOME", second.Path().c_str(), 1);
    // The key made by the fixture is in the first folder's store, so it must be missing here.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Test"));
    SetValue(HKEY_CURRENT_USER, "Software\\Test", "There", REG_SZ, {0});

    // Switching back works because the fixture helpers leave no key open. Each folder turns out to
    // have kept its own store, with "Here" in one and "There" in the other.
    setenv("XDG_CONFIG_HOME", m_folder.c_str(), 1);
    EXPECT_TRUE(GetValue(HKEY_CURRENT_USER, "Software\\Test", "Here"));
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, "Software\\Test", "There"));
}
} // namespace
