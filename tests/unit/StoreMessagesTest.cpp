// The words of the Setup window (a save of the device settings) and of the Options window and
// the "Start on sound" box (a save of the options) for every registry status such a save can
// meet, with what lay behind it.
#include "app/StoreMessages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace
{
// One row drives both message functions: `status` and `trouble` go in, and `message` is the full
// text expected from the Setup window's function. The Options window's text has no field of its
// own, because the test derives it from `message`.
struct StoreMessageCase
{
    // Becomes the last part of the test's name. GoogleTest needs it unique within the table and
    // made of letters, digits and underscores only.
    const char* name;
    LONG status;
    // Rows that give `{}` here have no path, system error or flag behind the status, so their text
    // must come from the status alone.
    RegStoreTrouble trouble;
    // Must begin with "Error saving device settings - ", since the test cuts that many characters
    // off before it builds the Options text.
    const char* message;
};

class StoreMessageTest : public testing::TestWithParam<StoreMessageCase>
{
};

// Runs once for each row of the table below and checks both windows' texts for the same status and
// trouble, so a reason worded differently in the two windows fails here.
TEST_P(StoreMessageTest, TellsTheReason)
{
    const StoreMessageCase& c = GetParam();
    // Wrapping the result in a std::string makes this a comparison of characters, not of pointers.
    EXPECT_EQ(std::string(SettingsNotSavedMessage(c.status, c.trouble)), c.message);
    // The Options window gives the same reason after its own words.
    const std::string prefix = "Error saving device settings - ";
    // The prefix is 31 characters long, so the "busy" row leaves "the settings store is busy" and
    // expects "Error saving options - the settings store is busy". The cut goes by length alone;
    // the check above is what proves the prefix's words. A message shorter than the prefix would
    // make `substr` throw.
    EXPECT_EQ(std::string(OptionsNotSavedMessage(c.status, c.trouble)),
              "Error saving options - " + std::string(c.message).substr(prefix.size()));
}

// The expected messages spell this path out in full, so a change here must be made in them too. It
// must also stay above `kLog` and `kIndex`, which are built from it during initialisation.
const std::string kStore = "/home/u/.config/pelto/registry.db";

// The file system's error for `path` ("" for none).
RegStoreTrouble At(const std::string& path, int error)
{
    // The helpers below start from this one and set at most the flags they are named for; the
    // other fields keep the defaults of RegStoreTrouble.
    RegStoreTrouble trouble;
    trouble.systemError = error;
    trouble.path = path;
    return trouble;
}

// With an empty path the message holds the error's text alone: EACCES gives "Permission denied",
// while the same error with `kFolder` gives "/home/u/.config/pelto: Permission denied".
RegStoreTrouble FileSystem(int error)
{
    return At({}, error);
}

// What stands at the store's path.
RegStoreTrouble AtStore(int error, bool notRegularFile = false, bool setAsideFailed = false)
{
    // An error of 0 with `notRegularFile` is the FIFO's case, where the flag alone supplies the
    // reason. With `setAsideFailed` the error tells why the damaged store could not be moved:
    // EEXIST yields the sentence on the names damaged-1 to damaged-999, and EACCES yields
    // "Permission denied".
    RegStoreTrouble trouble = At(kStore, error);
    trouble.notRegularFile = notRegularFile;
    trouble.setAsideFailed = setAsideFailed;
    return trouble;
}

// The folder part of `kStore`, written out separately, so the two have to be kept in step.
const std::string kFolder = "/home/u/.config/pelto";
// SQLite adds these suffixes, "-wal" and "-shm", to a database's name for its write-ahead log and
// shared-memory index. The messages must name the file in the way, not the store beside it.
const std::string kLog = kStore + "-wal";
const std::string kIndex = kStore + "-shm";

// The error stays 0, so "Not a regular file" can come only from the flag. This serves the log and
// the index; `AtStore` sets the same flag for the store itself.
RegStoreTrouble NotRegular(const std::string& path)
{
    RegStoreTrouble trouble = At(path, 0);
    trouble.notRegularFile = true;
    return trouble;
}

// Gives "Is a symbolic link" for the log or the index. The rows for a link at the store's own path
// carry a system error instead, ENOENT or ELOOP, and expect that error's text.
RegStoreTrouble Link(const std::string& path)
{
    RegStoreTrouble trouble = At(path, 0);
    trouble.link = true;
    return trouble;
}

// Here the path does not lead the message but stands inside a sentence: "the settings folder
// /home/u/.config/pelto is not yours alone".
RegStoreTrouble NotUsersAlone(const std::string& folder)
{
    RegStoreTrouble trouble = At(folder, 0);
    trouble.notUsersAlone = true;
    return trouble;
}

// `folder` is the one that cannot be made, and the message has to work out its parent:
// "/tmp/x/rooth/.config" gives "/tmp/x/rooth". For "/home" the parent must come out as "/", not as
// an empty string, which is why the table has a row for each.
RegStoreTrouble InOthersFolder(const std::string& folder)
{
    RegStoreTrouble trouble = At(folder, 0);
    trouble.inOthersFolder = true;
    return trouble;
}

// Where a row has both a status and a system error, the error decides the words:
// ERROR_ACCESS_DENIED with EROFS reads "Read-only file system", and without an error "Permission
// denied". The expected error texts are the C library's English ones on Linux, such as "Disk quota
// exceeded" for EDQUOT, and would differ under another library or language.
INSTANTIATE_TEST_SUITE_P(
    Statuses, StoreMessageTest,
    testing::Values(
        StoreMessageCase{
            "busy", ERROR_BUSY, {}, "Error saving device settings - the settings store is busy"},
        StoreMessageCase{"newer_version",
                         ERROR_REVISION_MISMATCH,
                         {},
                         "Error saving device settings - the settings store was written by a "
                         "newer version"},
        StoreMessageCase{"no_home",
                         ERROR_PATH_NOT_FOUND,
                         {},
                         "Error saving device settings - there is no home folder to keep the "
                         "settings store in"},
        StoreMessageCase{"permission", ERROR_ACCESS_DENIED, FileSystem(EACCES),
                         "Error saving device settings - Permission denied"},
        StoreMessageCase{"read_only_file_system", ERROR_ACCESS_DENIED, FileSystem(EROFS),
                         "Error saving device settings - Read-only file system"},
        StoreMessageCase{"refused_without_a_system_error",
                         ERROR_ACCESS_DENIED,
                         {},
                         "Error saving device settings - Permission denied"},
        StoreMessageCase{"full", ERROR_DISK_FULL, FileSystem(ENOSPC),
                         "Error saving device settings - No space left on device"},
        StoreMessageCase{"quota", ERROR_DISK_FULL, FileSystem(EDQUOT),
                         "Error saving device settings - Disk quota exceeded"},
        StoreMessageCase{"full_without_a_system_error",
                         ERROR_DISK_FULL,
                         {},
                         "Error saving device settings - No space left on device"},
        StoreMessageCase{"out_of_memory", ERROR_OUTOFMEMORY, FileSystem(ENOMEM),
                         "Error saving device settings - Cannot allocate memory"},
        StoreMessageCase{"input_output", ERROR_REGISTRY_IO_FAILED, FileSystem(EIO),
                         "Error saving device settings - Input/output error"},
        StoreMessageCase{"input_output_without_a_system_error",
                         ERROR_REGISTRY_IO_FAILED,
                         {},
                         "Error saving device settings - Input/output error"},
        StoreMessageCase{"damaged_under_use",
                         ERROR_BADDB,
                         {},
                         "Error saving device settings - The store is damaged"},
        StoreMessageCase{"key_deleted_by_another_process",
                         ERROR_KEY_DELETED,
                         {},
                         "Error saving device settings - The key has been deleted"},
        StoreMessageCase{"key_gone_before_its_reopening",
                         ERROR_FILE_NOT_FOUND,
                         {},
                         "Error saving device settings - No such file or directory"},
        StoreMessageCase{"a_directory", ERROR_ACCESS_DENIED, AtStore(EISDIR),
                         "Error saving device settings - /home/u/.config/pelto/registry.db: Is "
                         "a directory"},
        StoreMessageCase{"a_link_to_nowhere", ERROR_ACCESS_DENIED, AtStore(ENOENT),
                         "Error saving device settings - /home/u/.config/pelto/registry.db: No "
                         "such file or directory"},
        StoreMessageCase{"a_link_loop", ERROR_ACCESS_DENIED, AtStore(ELOOP),
                         "Error saving device settings - /home/u/.config/pelto/registry.db: Too "
                         "many levels of symbolic links"},
        StoreMessageCase{"a_fifo", ERROR_ACCESS_DENIED, AtStore(0, true),
                         "Error saving device settings - /home/u/.config/pelto/registry.db: Not "
                         "a regular file"},
        StoreMessageCase{"damaged_with_every_set_aside_name_taken", ERROR_BADDB,
                         AtStore(EEXIST, false, true),
                         "Error saving device settings - /home/u/.config/pelto/registry.db: The "
                         "store is damaged and cannot be set aside: registry.db.damaged-1 to "
                         "registry.db.damaged-999 all exist"},
        StoreMessageCase{"damaged_in_a_folder_it_cannot_leave", ERROR_BADDB,
                         AtStore(EACCES, false, true),
                         "Error saving device settings - /home/u/.config/pelto/registry.db: The "
                         "store is damaged and cannot be set aside: Permission denied"},
        StoreMessageCase{"a_log_that_is_a_directory", ERROR_ACCESS_DENIED, At(kLog, EISDIR),
                         "Error saving device settings - /home/u/.config/pelto/registry.db-wal: "
                         "Is a directory"},
        StoreMessageCase{"a_log_that_is_a_link", ERROR_ACCESS_DENIED, Link(kLog),
                         "Error saving device settings - /home/u/.config/pelto/registry.db-wal: "
                         "Is a symbolic link"},
        StoreMessageCase{"a_log_that_is_a_fifo", ERROR_ACCESS_DENIED, NotRegular(kLog),
                         "Error saving device settings - /home/u/.config/pelto/registry.db-wal: "
                         "Not a regular file"},
        StoreMessageCase{"an_index_that_is_a_directory", ERROR_ACCESS_DENIED, At(kIndex, EISDIR),
                         "Error saving device settings - /home/u/.config/pelto/registry.db-shm: "
                         "Is a directory"},
        StoreMessageCase{"an_index_that_is_a_link", ERROR_ACCESS_DENIED, Link(kIndex),
                         "Error saving device settings - /home/u/.config/pelto/registry.db-shm: "
                         "Is a symbolic link"},
        StoreMessageCase{"an_index_that_is_a_fifo", ERROR_ACCESS_DENIED, NotRegular(kIndex),
                         "Error saving device settings - /home/u/.config/pelto/registry.db-shm: "
                         "Not a regular file"},
        StoreMessageCase{"a_read_only_folder", ERROR_ACCESS_DENIED, At(kFolder, EROFS),
                         "Error saving device settings - /home/u/.config/pelto: Read-only file "
                         "system"},
        StoreMessageCase{"a_folder_that_cannot_be_written", ERROR_ACCESS_DENIED,
                         At(kFolder, EACCES),
                         "Error saving device settings - /home/u/.config/pelto: Permission "
                         "denied"},
        StoreMessageCase{"a_read_only_file", ERROR_ACCESS_DENIED, At(kStore, EROFS),
                         "Error saving device settings - /home/u/.config/pelto/registry.db: "
                         "Read-only file system"},
        StoreMessageCase{"a_folder_not_the_users_alone", ERROR_ACCESS_DENIED,
                         NotUsersAlone(kFolder),
                         "Error saving device settings - the settings folder "
                         "/home/u/.config/pelto is not yours alone (another user owns it or may "
                         "write in it)"},
        StoreMessageCase{"a_folder_that_cannot_be_made_in_another_users_folder",
                         ERROR_ACCESS_DENIED, InOthersFolder("/tmp/x/rooth/.config"),
                         "Error saving device settings - the folder /tmp/x/rooth/.config cannot "
                         "be made in /tmp/x/rooth, which is not yours"},
        StoreMessageCase{"a_folder_that_cannot_be_made_in_the_root", ERROR_ACCESS_DENIED,
                         InOthersFolder("/home"),
                         "Error saving device settings - the folder /home cannot be made in /, "
                         "which is not yours"}),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace
