// What a renamed-over file keeps of the old one where the saver cannot keep it all: a group
// that the saver is not in gives way to the saver's, which then gets what others get, never
// what the old group got; of the extended attributes only the user's own and the ACL pass,
// never the kernel's (security.*) or the system's (trusted.*).
#include "tests/unit/AclBytes.h"
#include "tests/unit/PausedCalls.h"
#include "tests/unit/RefusedCalls.h"
#include "tests/unit/SaveWavFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <ios>
#include <memory>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using fixtures::AclEntry;
using fixtures::Attribute;
using fixtures::Bytes;
using fixtures::FileBytes;
using fixtures::kAclUndefinedId;
using fixtures::SaveWavTest;
using fixtures::WriteBytes;

using fixtures::kNobody;
using fixtures::kNogroup;
// The old file's group: one that nobody is not in unless a row makes it so.
constexpr gid_t kOldGroup = 4242;
// A user the old file's ACL names.
constexpr std::uint32_t kNamedUser = 4243;
constexpr const char* kAccessAcl = "system.posix_acl_access";

enum class Saver
{
    Nobody,          // nobody, not in the old file's group
    NobodyInGroup,   // nobody, a member of the old file's group
    RootWithoutGroup // root in a user namespace where the old file's group has no id
};

// Root in a user namespace of its own in which only root's user and group are mapped: every
// other group has no id there, so no chown can give a file one, as on a file system that
// squashes root or maps ids.
bool BecomeRootWithoutOtherGroups()
{
    const auto write = [](const char* path, const char* text)
    {
        const int fd = open(path, O_WRONLY | O_CLOEXEC);
        const bool written = fd >= 0 && ::write(fd, text, std::strlen(text)) > 0;
        if (fd >= 0)
            close(fd);
        return written;
    };
    return unshare(CLONE_NEWUSER) == 0 && write("/proc/self/uid_map", "0 0 1") &&
           write("/proc/self/setgroups", "deny") && write("/proc/self/gid_map", "0 0 1");
}

bool Become(Saver saver)
{
    if (saver == Saver::RootWithoutGroup)
        return BecomeRootWithoutOtherGroups();
    const gid_t groups[] = {kOldGroup};
    return setgroups(saver == Saver::NobodyInGroup ? 1 : 0, groups) == 0 && setgid(kNogroup) == 0 &&
           setuid(kNobody) == 0;
}

struct GroupCase
{
    const char* name;
    mode_t mode;        // the old file's bits
    Saver saver;        // who owns the old file and its folder, and saves
    bool acl;           // the old file's ACL names a user besides the mode's three entries
    bool fchmodRefused; // the new file keeps the bits it was made with
    mode_t expected;    // the new file's bits
    gid_t expectedGroup;
};

class GroupTest : public SaveWavTest, public testing::WithParamInterface<GroupCase>
{
};

// The saver owns the old file and may write its folder; only the file's group may be one that
// the saver cannot give a file.
TEST_P(GroupTest, TheGroupKeepsItsAccessOrGetsWhatOthersGet)
{
    const GroupCase& c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "skipped: giving a file to nobody and another group needs root";
#ifdef __SANITIZE_THREAD__
    // unshare refuses a user namespace to a process of more than one thread, and the
    // ThreadSanitizer keeps a thread of its own in every process.
    if (c.saver == Saver::RootWithoutGroup)
        GTEST_SKIP() << "skipped: a user namespace of its own needs a process of one thread";
#endif
    const uid_t owner = c.saver == Saver::RootWithoutGroup ? 0 : kNobody;
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 500));
    const Bytes take = FreshSave();
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    const fs::path place = folder / "shared";
    fs::create_directory(place);
    ASSERT_EQ(chown(place.c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(place.c_str(), 0755), 0);
    const fs::path old = place / "take.wav";
    WriteBytes(old, {1, 2, 3});
    ASSERT_EQ(chown(old.c_str(), owner, kOldGroup), 0);
    ASSERT_EQ(chmod(old.c_str(), c.mode), 0);
    const std::uint16_t groupPerms = (c.mode >> 3) & 7;
    const std::vector<AclEntry> acl{{AclEntry::Owner, std::uint16_t(c.mode >> 6), kAclUndefinedId},
                                    {AclEntry::User, 4, kNamedUser},
                                    {AclEntry::Group, groupPerms, kAclUndefinedId},
                                    {AclEntry::Mask, groupPerms, kAclUndefinedId},
                                    {AclEntry::Others, std::uint16_t(c.mode & 7), kAclUndefinedId}};
    if (c.acl)
    {
        const Bytes bytes = fixtures::AclBytes(acl);
        ASSERT_EQ(setxattr(old.c_str(), kAccessAcl, bytes.data(), bytes.size(), 0), 0)
            << std::strerror(errno);
    }
    struct stat before
    {
    };
    ASSERT_EQ(stat(old.c_str(), &before), 0);

    const fixtures::ChildSave save = fixtures::SaveInChild(
        engine, old.c_str(),
        [&]
        {
            using fixtures::RefusedCall;
            return Become(c.saver) &&
                   (!c.fchmodRefused ||
                    fixtures::RefuseCalls(
                        {{SYS_fchmod, 1, RefusedCall::Test::AnyBit, 07777, EPERM}}));
        });

    ASSERT_EQ(save.status, 0) << save.reason;
    struct stat after
    {
    };
    ASSERT_EQ(stat(old.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "not the renamed scratch file";
    EXPECT_EQ(FileBytes(old), take);
    EXPECT_EQ(after.st_uid, owner);
    EXPECT_EQ(after.st_gid, c.expectedGroup);
    EXPECT_EQ(after.st_mode & 07777, c.expected);
    if (c.acl)
    {
        // The mask stays, so that the named user keeps what the old file gave; the group's
        // own entry is what decides for the new group.
        std::vector<AclEntry> expected = acl;
        if (c.saver != Saver::NobodyInGroup)
            expected[2].perms = std::uint16_t(c.mode & 7);
        EXPECT_EQ(fixtures::AclEntries(Attribute(old, kAccessAcl).value_or(Bytes{})), expected);
    }
    else
    {
        EXPECT_EQ(Attribute(old, kAccessAcl), std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Savers, GroupTest,
    testing::Values(
        GroupCase{"outside_the_group", 0640, Saver::Nobody, false, false, 0600, kNogroup},
        GroupCase{"outside_the_group_which_others_match", 0664, Saver::Nobody, false, false, 0644,
                  kNogroup},
        GroupCase{"outside_the_group_with_an_acl", 0640, Saver::Nobody, true, false, 0640,
                  kNogroup},
        GroupCase{"outside_the_group_where_the_bits_cannot_be_set", 0640, Saver::Nobody, false,
                  true, 0600, kNogroup},
        GroupCase{"root_where_the_group_has_no_id", 0640, Saver::RootWithoutGroup, false, false,
                  0600, 0},
        GroupCase{"in_the_group", 0640, Saver::NobodyInGroup, false, false, 0640, kOldGroup},
        GroupCase{"in_the_group_with_an_acl", 0640, Saver::NobodyInGroup, true, false, 0640,
                  kOldGroup}),
    [](const auto& info) { return info.param.name; });

struct ScratchModeCase
{
    const char* name;
    mode_t mode; // the old file's bits
};

class ScratchModeTest : public SaveWavTest, public testing::WithParamInterface<ScratchModeCase>
{
};

// A named scratch file is there to be opened from its first moment, with the saver's group
// until it takes the old file's: until then its group and others may have only what the old
// file gave both.
TEST_P(ScratchModeTest, TheScratchIsNeverOpenToMoreThanTheOldFileWas)
{
    const mode_t mode = GetParam().mode;
    if (geteuid() != 0)
        GTEST_SKIP() << "skipped: giving a file another group needs root";
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 500));
    const fs::path old = folder / "take.wav";
    WriteBytes(old, {1, 2, 3});
    ASSERT_EQ(chown(old.c_str(), 0, kOldGroup), 0);
    ASSERT_EQ(chmod(old.c_str(), mode), 0);

    std::vector<mode_t> scratchModes;
    // The first change of group is the scratch file's taking the old one's.
    const fixtures::PausedSave paused = fixtures::SaveWithAPause(
        engine, old.c_str(), [] { return fixtures::WithoutUnnamedFiles(); },
        {SYS_fchown, 2, 0xFFFFFFFF},
        [&]
        {
            for (const auto& entry : fs::directory_iterator(folder))
            {
                struct stat info
                {
                };
                if (entry.path().filename().string().starts_with(".pelto-") &&
                    lstat(entry.path().c_str(), &info) == 0)
                    scratchModes.push_back(info.st_mode & 07777);
            }
        });

    ASSERT_NE(paused.save.status, 3) << "could not pause the save";
    ASSERT_TRUE(paused.paused) << "the save never set the scratch file's group";
    EXPECT_EQ(paused.save.status, 0) << paused.save.reason;
    const mode_t both = (mode >> 3) & mode & 07;
    ASSERT_EQ(scratchModes.size(), 1u);
    EXPECT_EQ(scratchModes[0] & ~(0700 | both << 3 | both), 0u)
        << std::oct << "made " << scratchModes[0] << " for a file of " << mode;
    struct stat after
    {
    };
    ASSERT_EQ(stat(old.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, mode);
    EXPECT_EQ(after.st_gid, kOldGroup);
}

INSTANTIATE_TEST_SUITE_P(Modes, ScratchModeTest,
                         testing::Values(ScratchModeCase{"others_read_the_group_not", 0604},
                                         ScratchModeCase{"the_group_reads_others_not", 0640},
                                         ScratchModeCase{"both_read", 0644}),
                         [](const auto& info) { return info.param.name; });

// The old file's ACL cannot be written to the new file (a full disk), in a folder whose default
// ACL gives new files to a named user: the new file keeps neither that ACL nor more than the
// old file gave its group and others alike.
TEST_F(SaveWavTest, AnAclThatCannotBeWrittenLeavesNoneOfTheFolders)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "skipped: giving a file another group needs root";
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 500));
    const Bytes take = FreshSave();
    const fs::path old = folder / "take.wav";
    WriteBytes(old, {1, 2, 3});
    ASSERT_EQ(chown(old.c_str(), 0, kOldGroup), 0);
    ASSERT_EQ(chmod(old.c_str(), 0640), 0);
    const Bytes oldAcl = fixtures::AclBytes({{AclEntry::Owner, 6, kAclUndefinedId},
                                             {AclEntry::User, 4, kNamedUser},
                                             {AclEntry::Group, 4, kAclUndefinedId},
                                             {AclEntry::Mask, 4, kAclUndefinedId},
                                             {AclEntry::Others, 0, kAclUndefinedId}});
    ASSERT_EQ(setxattr(old.c_str(), kAccessAcl, oldAcl.data(), oldAcl.size(), 0), 0)
        << std::strerror(errno);
    const Bytes folderAcl = fixtures::AclBytes({{AclEntry::Owner, 7, kAclUndefinedId},
                                                {AclEntry::User, 7, kNobody},
                                                {AclEntry::Group, 0, kAclUndefinedId},
                                                {AclEntry::Mask, 7, kAclUndefinedId},
                                                {AclEntry::Others, 0, kAclUndefinedId}});
    ASSERT_EQ(
        setxattr(folder.c_str(), "system.posix_acl_default", folderAcl.data(), folderAcl.size(), 0),
        0)
        << std::strerror(errno);

    const fixtures::ChildSave save = fixtures::SaveInChild(
        engine, old.c_str(),
        []
        {
            using fixtures::RefusedCall;
            return fixtures::RefuseCalls({{SYS_fsetxattr, 3, RefusedCall::Test::Above, 0, ENOSPC}});
        });

    ASSERT_EQ(save.status, 0) << save.reason;
    EXPECT_EQ(FileBytes(old), take);
    EXPECT_EQ(Attribute(old, kAccessAcl), std::nullopt);
    struct stat after
    {
    };
    ASSERT_EQ(stat(old.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_EQ(after.st_gid, kOldGroup);
}

class KernelAttributeTest : public SaveWavTest, public testing::WithParamInterface<bool>
{
};

TEST_P(KernelAttributeTest, OnlyTheUsersAttributesPass)
{
    const bool smallDisk = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "skipped: setting security.* and trusted.* attributes needs root";
    const fs::path place = folder / "place";
    std::unique_ptr<fixtures::TestMount> disk;
    if (smallDisk)
    {
        disk = std::make_unique<fixtures::TestMount>(place, "tmpfs", "size=1m");
        if (!disk->Refusal().empty())
            GTEST_SKIP() << "skipped: " << disk->Refusal();
    }
    else
        fs::create_directory(place);
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 500));
    const Bytes take = FreshSave();
    const fs::path old = place / "take.wav";
    WriteBytes(old, {1, 2, 3});
    for (const char* name : {"user.pelto.origin", "security.pelto", "trusted.pelto"})
        if (setxattr(old.c_str(), name, "host", 4, 0) != 0)
            GTEST_SKIP() << "skipped: this file system takes no " << name << " attribute ("
                         << std::strerror(errno) << ")";

    ASSERT_TRUE(engine.SaveWav(old.c_str())) << engine.GetSaveErrorText();

    EXPECT_EQ(FileBytes(old), take);
    EXPECT_EQ(Attribute(old, "user.pelto.origin"), (Bytes{'h', 'o', 's', 't'}));
    EXPECT_EQ(Attribute(old, "security.pelto"), std::nullopt);
    EXPECT_EQ(Attribute(old, "trusted.pelto"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, KernelAttributeTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "tmpfs" : "test_folder"; });
} // namespace
