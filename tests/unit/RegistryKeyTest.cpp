/*
 * Exercises the registry wrapper against a test registry, checking both what it returns and what
 * is really stored. The object holds one main key and, from the first read or write on, the handle
 * of the subkey last used; RegCountOpenKeys shows both, so many tests count 2 while in use and 0
 * once closed. Stored bytes are read with GetValue, past the wrapper. A missing value reads as the
 * caller's default, while a write without a held key returns false. Deleting a subkey also closes
 * the main key, so it has to be opened again before further use.
 */
#include "setup/RegistryKey.h"

#include "tests/support/TempRegistry.h"

#include <gtest/gtest.h>

namespace
{
constexpr const char* kPath = "SOFTWARE\\Pelto\\Setup";
constexpr const char* kSubkeyPath = "SOFTWARE\\Pelto\\Setup\\UserSetup";

using RegistryKeyTest = TempRegistry;

TEST_F(RegistryKeyTest, ConstructingOnAMissingPathCreatesTheKeyAndLeavesItEmpty)
{
    {
        CRegistryKey key(HKEY_LOCAL_MACHINE, kPath);
        // Only the main key is open; a subkey is opened when it is first read or written.
        EXPECT_EQ(RegCountOpenKeys(), 1u);
    }
    // Leaving the scope destroyed the object, which has to close its handle.
    EXPECT_EQ(RegCountOpenKeys(), 0u);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kPath));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kSubkeyPath));
    // The empty name stands for the key's unnamed default value.
    EXPECT_FALSE(GetValue(HKEY_LOCAL_MACHINE, kPath, ""));
    // RegDeleteKeyA refuses a key that has subkeys, so its success shows there are none.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kPath), ERROR_SUCCESS) << "it has no subkeys";
}

TEST_F(RegistryKeyTest, ReadingFromAMissingSubkeyCreatesItEmptyAndGivesTheDefault)
{
    CRegistryKey key(HKEY_LOCAL_MACHINE, kPath);
    // A read is not free of side effects: it creates the subkey, though not the value it looked
    // for.
    EXPECT_EQ(key.ReadString("UserSetup", "InputDevice", "NONE"), "NONE");
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kSubkeyPath));
    EXPECT_FALSE(GetValue(HKEY_LOCAL_MACHINE, kSubkeyPath, "InputDevice"));
    EXPECT_EQ(RegCountOpenKeys(), 2u) << "the subkey's handle is kept for the next read";
    key.CloseKey();
    EXPECT_EQ(RegCountOpenKeys(), 0u) << "and closed with the key";
}

TEST_F(RegistryKeyTest, ReadsAndWritesOfOneSubkeyShareOneHandleUntilAnotherIsAsked)
{
    // The explicit count of 2 takes in the literal's terminating zero, so the stored text is
    // properly ended.
    SetValue(HKEY_LOCAL_MACHINE, kSubkeyPath, "One", REG_SZ, BytesOf(std::string("1", 2)));
    SetValue(HKEY_LOCAL_MACHINE, kSubkeyPath, "Two", REG_SZ, BytesOf(std::string("2", 2)));
    {
        CRegistryKey key(HKEY_LOCAL_MACHINE, kPath);
        EXPECT_EQ(key.ReadString("UserSetup", "One", "-"), "1");
        EXPECT_EQ(key.ReadString("UserSetup", "Two", "-"), "2");
        EXPECT_EQ(RegCountOpenKeys(), 2u);
        EXPECT_TRUE(key.WriteString("UserSetup", "One", "one"));
        EXPECT_EQ(key.ReadString("UserSetup", "One", "-"), "one") << "read back at once";
        EXPECT_EQ(RegCountOpenKeys(), 2u);
        // Only one subkey handle is kept. Asking for "Other" closes the one of "UserSetup", so the
        // count stays at 2 instead of rising to 3.
        EXPECT_EQ(key.ReadString("Other", "One", "-"), "-");
        EXPECT_EQ(RegCountOpenKeys(), 2u) << "the other subkey's handle in place of the first";
        // Going back to the first subkey has to open it anew and still find its values.
        EXPECT_EQ(key.ReadString("UserSetup", "Two", "-"), "2");
    }
    EXPECT_EQ(RegCountOpenKeys(), 0u);
    const auto stored = GetValue(HKEY_LOCAL_MACHINE, kSubkeyPath, "One");
    ASSERT_TRUE(stored);
    // Four bytes: the three letters and the zero that the write added.
    EXPECT_EQ(stored->data, BytesOf(std::string("one", 4)));
}

struct ReadCase
{
    const char* name;
    DWORD type;
    // Stored exactly as given, with no zero added, so a row can leave the text unterminated.
    Bytes stored;
    std::string text;
};

class ReadString : public RegistryKeyTest, public testing::WithParamInterface<ReadCase>
{
};

TEST_P(ReadString, GivesTheStoredBytesUpToTheFirstZeroWhateverTheType)
{
    const ReadCase& row = GetParam();
    SetValue(HKEY_LOCAL_MACHINE, kSubkeyPath, "Value", row.type, row.stored);

    CRegistryKey key(HKEY_LOCAL_MACHINE, kPath);
    const CString text = key.ReadString("UserSetup", "Value", "DEFAULT");
    // Built with the reported length, so a length that took in the terminating zero or bytes after
    // it would show as a difference.
    EXPECT_EQ(std::string(text, text.GetLength()), row.text);
}

// The type is ignored: a DWORD of 65 is the bytes 65, 0, 0, 0 and reads as "A". Bytes above 127
// come back unconverted. With the zero counted, 255 letters make 256 bytes and just fill the first
// room, while 256 letters make 257 and go one past it.
INSTANTIATE_TEST_SUITE_P(
    Values, ReadString,
    testing::Values(ReadCase{"empty_string", REG_SZ, {0}, ""},
                    ReadCase{"no_data_bytes", REG_SZ, {}, ""},
                    ReadCase{"no_terminating_zero", REG_SZ, BytesOf("abc"), "abc"},
                    ReadCase{"terminated_text", REG_SZ, BytesOf(std::string("Mic", 4)), "Mic"},
                    ReadCase{"stops_at_first_zero", REG_SZ, BytesOf(std::string("ab\0cd", 6)),
                             "ab"},
                    ReadCase{"dword_65", REG_DWORD, {65, 0, 0, 0}, "A"},
                    ReadCase{"binary_without_zero", REG_BINARY, {0xc3, 0xa4}, "\xc3\xa4"},
                    ReadCase{"bytes_above_127", REG_SZ, {0x80, 0xff, 0}, "\x80\xff"},
                    // Around the room the first query reads into (256 bytes).
                    ReadCase{"filling_the_first_room", REG_SZ,
                             BytesOf(std::string(255, 'a') + '\0'), std::string(255, 'a')},
                    ReadCase{"a_byte_past_the_first_room", REG_SZ,
                             BytesOf(std::string(256, 'b') + '\0'), std::string(256, 'b')},
                    ReadCase{"far_past_the_first_room", REG_SZ,
                             BytesOf(std::string(4000, 'c') + '\0'), std::string(4000, 'c')}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST_F(RegistryKeyTest, AMissingValueGivesACopyOfTheDefault)
{
    CRegistryKey key(HKEY_LOCAL_MACHINE, kPath);
    EXPECT_EQ(key.ReadString("UserSetup", "Missing", "NONE"), "NONE");
    // A null default is allowed and reads as empty text.
    EXPECT_EQ(key.ReadString("UserSetup", "Missing", nullptr), "");
}

struct WriteCase
{
    const char* name;
    std::string text;
    // The expected bytes, zero included; empty text is stored as one zero byte, not as a value
    // without data.
    Bytes stored;
};

class WriteString : public RegistryKeyTest, public testing::WithParamInterface<WriteCase>
{
};

TEST_P(WriteString, StoresTheTextAsRegSzWithItsTerminatingZero)
{
    const WriteCase& row = GetParam();
    {
        CRegistryKey key(HKEY_LOCAL_MACHINE, kPath);
        EXPECT_TRUE(key.WriteString("UserSetup", "Value", row.text.c_str()));
    }
    // Compared after the scope has closed the key, so the text has to be in the store itself.
    EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, kSubkeyPath, "Value"),
              (StoredValue{REG_SZ, row.stored}));
}

INSTANTIATE_TEST_SUITE_P(Texts, WriteString,
                         testing::Values(WriteCase{"empty_text", "", {0}},
                                         WriteCase{"none", "NONE", BytesOf(std::string("NONE", 5))},
                                         WriteCase{"bytes_above_127", "\xe4\xff", {0xe4, 0xff, 0}}),
                         [](const testing::TestParamInfo<WriteCase>& info)
                         { return info.param.name; });

TEST_F(RegistryKeyTest, ANullTextDeletesTheValue)
{
    CRegistryKey key(HKEY_LOCAL_MACHINE, kPath);
    ASSERT_TRUE(key.WriteString("UserSetup", "Value", "Mic"));
    // Null text removes the value, whereas empty text would store one. The name must be given,
    // since null for both deletes the whole subkey.
    EXPECT_TRUE(key.WriteString("UserSetup", "Value", nullptr));
    EXPECT_FALSE(GetValue(HKEY_LOCAL_MACHINE, kSubkeyPath, "Value"));
    // Deleting a value that is not there counts as a failure, so false does not mean that the
    // value still exists.
    EXPECT_FALSE(key.WriteString("UserSetup", "Value", nullptr)) << "nothing left to delete";
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kSubkeyPath));
}

struct NoKeyCase
{
    const char* name;
    const char* path;
};

// Covers objects whose constructor got no usable path and which therefore hold no key at all.
class NoKeyHeld : public RegistryKeyTest, public testing::WithParamInterface<NoKeyCase>
{
};

TEST_P(NoKeyHeld, ReadsGiveTheDefaultAndEveryWriteFails)
{
    CRegistryKey key(HKEY_LOCAL_MACHINE, GetParam().path);
    EXPECT_EQ(RegCountOpenKeys(), 0u);
    // Reading stays harmless without a key: the default comes back and nothing is opened or
    // created.
    EXPECT_EQ(key.ReadString("UserSetup", "Value", "NONE"), "NONE");
    EXPECT_FALSE(key.WriteString("UserSetup", "Value", "Mic"));
    EXPECT_FALSE(key.WriteString("UserSetup", "Value", nullptr));
    EXPECT_FALSE(key.WriteString("UserSetup", nullptr, nullptr));
    // Closing succeeds although there was nothing to close.
    EXPECT_TRUE(key.CloseKey());
    // An empty path taken as the root itself would have put "UserSetup" directly under
    // HKEY_LOCAL_MACHINE.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "UserSetup"));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, NoKeyHeld, testing::Values(NoKeyCase{"empty_path", ""}, NoKeyCase{"null_path", nullptr}),
    [](const testing::TestParamInfo<NoKeyCase>& info) { return info.param.name; });

TEST_F(RegistryKeyTest, OpeningWithAnEmptyStoredPathHoldsNothingAndSucceeds)
{
    CRegistryKey key(HKEY_LOCAL_MACHINE, nullptr);
    // True does not prove that a key is held: with no path given and none stored, opening succeeds
    // and holds nothing. CreateKey reports the same case as a failure.
    EXPECT_TRUE(key.OpenKey(HKEY_LOCAL_MACHINE, ""));
    EXPECT_FALSE(key.CreateKey(HKEY_LOCAL_MACHINE, ""));
    EXPECT_EQ(RegCountOpenKeys(), 0u);
}

TEST_F(RegistryKeyTest, ClosingTwiceDoesNothingTheSecondTime)
{
    CRegistryKey key(HKEY_LOCAL_MACHINE, kPath);
    EXPECT_TRUE(key.CloseKey());
    EXPECT_EQ(RegCountOpenKeys(), 0u);
    EXPECT_TRUE(key.CloseKey());
    // A closed key is not reopened by a write; the caller has to open it first.
    EXPECT_FALSE(key.WriteString("UserSetup", "Value", "Mic"));
}

TEST_F(RegistryKeyTest, DeletingTheSubkeyLeavesNoKeyHeldUntilOpenedAgain)
{
    CRegistryKey key(HKEY_LOCAL_MACHINE, kPath);
    ASSERT_TRUE(key.WriteString("UserSetup", "Value", "Mic"));

    // Null for both name and text deletes the subkey and closes the main key too, hence no open
    // handles below although the call succeeded.
    EXPECT_TRUE(key.WriteString("UserSetup", nullptr, nullptr));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kSubkeyPath));
    EXPECT_EQ(RegCountOpenKeys(), 0u);
    EXPECT_EQ(key.ReadString("UserSetup", "Value", "NONE"), "NONE");
    EXPECT_FALSE(key.WriteString("UserSetup", "Value", "Mic"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kSubkeyPath)) << "the failed calls created nothing";

    // A null path opens the stored location again.
    EXPECT_TRUE(key.OpenKey(HKEY_CURRENT_USER, nullptr));
    // The null path kept the stored root as well. HKEY_CURRENT_USER was passed, yet the value
    // arrives under HKEY_LOCAL_MACHINE.
    EXPECT_TRUE(key.WriteString("UserSetup", "Value", "Spk"));
    EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, kSubkeyPath, "Value")->data,
              BytesOf(std::string("Spk", 4)));
}

TEST_F(RegistryKeyTest, DeletingASubkeyThatHasSubkeysFailsAndStillClosesTheKey)
{
    // Storing a value in "Inner" creates it beneath "UserSetup", which then cannot be deleted by
    // RegDeleteKeyA.
    SetValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Pelto\\Setup\\UserSetup\\Inner", "Value", REG_SZ, {0});
    CRegistryKey key(HKEY_LOCAL_MACHINE, kPath);
    EXPECT_FALSE(key.WriteString("UserSetup", nullptr, nullptr));
    // The key is closed whether or not the deletion worked, so a caller has to open it again in
    // both cases.
    EXPECT_EQ(RegCountOpenKeys(), 0u);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kSubkeyPath));
}

TEST_F(RegistryKeyTest, AnEmptyPathKeepsTheStoredPathButTakesTheNewRoot)
{
    CRegistryKey key(HKEY_LOCAL_MACHINE, kPath);
    // Unlike a null path, which also keeps the stored root, an empty one replaces the root and
    // keeps only the path.
    EXPECT_TRUE(key.OpenKey(HKEY_CURRENT_USER, ""));
    EXPECT_TRUE(key.WriteString("UserSetup", "Value", "Mic"));

    EXPECT_TRUE(GetValue(HKEY_CURRENT_USER, kSubkeyPath, "Value"));
    EXPECT_FALSE(GetValue(HKEY_LOCAL_MACHINE, kSubkeyPath, "Value"));
}

TEST_F(RegistryKeyTest, CreateKeyHoldsTheKeyAndReplacingItClosesTheOldHandle)
{
    CRegistryKey key(HKEY_LOCAL_MACHINE, nullptr);
    EXPECT_TRUE(key.CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\First"));
    EXPECT_TRUE(key.CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Second"));
    // The handle of the first key was closed when the second took its place; otherwise two would
    // be open.
    EXPECT_EQ(RegCountOpenKeys(), 1u);
    EXPECT_TRUE(key.WriteString("Sub", "Value", "x"));
    EXPECT_TRUE(GetValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Second\\Sub", "Value"));
    // Only the handle is given up: the first key itself stays in the store.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\First"));
}

TEST_F(RegistryKeyTest, OpeningAgainClosesTheHeldKeyFirst)
{
    CRegistryKey key(HKEY_LOCAL_MACHINE, kPath);
    EXPECT_TRUE(key.OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Other"));
    EXPECT_EQ(RegCountOpenKeys(), 1u);
    // The write goes below the newly opened key, not the one from the constructor.
    EXPECT_TRUE(key.WriteString("Sub", "Value", "x"));
    EXPECT_TRUE(GetValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Other\\Sub", "Value"));
}

// Another key deletes the subkey this one keeps a handle to; `rewritten` is what it stores
// there again afterwards (null: the subkey stays deleted). `readFirst` says which call meets
// the stale handle.
struct DeletedCase
{
    const char* name;
    const char* rewritten;
    bool readFirst;
};

class SubkeyDeletedElsewhere : public RegistryKeyTest,
                               public testing::WithParamInterface<DeletedCase>
{
};

TEST_P(SubkeyDeletedElsewhere, TheKeptHandleIsOpenedAfreshForTheNextReadOrWrite)
{
    const DeletedCase& row = GetParam();
    CRegistryKey key(HKEY_LOCAL_MACHINE, kPath);
    // This read creates the subkey and leaves its handle open in key, which is the handle that
    // goes stale below.
    ASSERT_EQ(key.ReadString("UserSetup", "Value", "NONE"), "NONE");
    {
        CRegistryKey other(HKEY_LOCAL_MACHINE, kPath);
        ASSERT_TRUE(other.WriteString("UserSetup", nullptr, nullptr));
    }
    if (row.rewritten != nullptr)
    {
        // A new object is needed, because deleting the subkey left the one above without a key.
        CRegistryKey other(HKEY_LOCAL_MACHINE, kPath);
        ASSERT_TRUE(other.WriteString("UserSetup", "Value", row.rewritten));
    }
    const char* expected = row.rewritten != nullptr ? row.rewritten : "NONE";
    // When this read is skipped, the write below is the first call to meet the stale handle, so
    // both ways of recovering are covered.
    if (row.readFirst)
    {
        EXPECT_EQ(key.ReadString("UserSetup", "Value", "NONE"), expected);
    }
    // If the subkey is still deleted, this creates it again instead of failing on the stale
    // handle.
    EXPECT_TRUE(key.WriteString("UserSetup", "Other", "Mic"));
    EXPECT_EQ(key.ReadString("UserSetup", "Other", "NONE"), "Mic");
    // The write of "Other" must not bring back the old contents or disturb new ones: "Value" is
    // there only if the other object stored it again.
    EXPECT_EQ(key.ReadString("UserSetup", "Value", "NONE"), expected);
    EXPECT_EQ(RegCountOpenKeys(), 2u) << "the stale handle was closed";
    key.CloseKey();
    const auto stored = GetValue(HKEY_LOCAL_MACHINE, kSubkeyPath, "Other");
    ASSERT_TRUE(stored);
    // Read past the wrapper, this shows that the text went into the subkey now in the store and
    // not to the deleted one.
    EXPECT_EQ(stored->data, BytesOf(std::string("Mic", 4)));
}

INSTANTIATE_TEST_SUITE_P(Afterwards, SubkeyDeletedElsewhere,
                         testing::Values(DeletedCase{"left_deleted_then_written", nullptr, false},
                                         DeletedCase{"left_deleted_then_read", nullptr, true},
                                         DeletedCase{"written_again_then_written", "Spk", false},
                                         DeletedCase{"written_again_then_read", "Spk", true}),
                         [](const testing::TestParamInfo<DeletedCase>& info)
                         { return info.param.name; });
} // namespace
