// The scratch file of a save that renames: unnamed where the file system allows, so that a
// crash leaves nothing; elsewhere named, and removed by a later save once its writer has
// gone. It is made with the replaced file's permission bits and takes its group, ACL and
// extended attributes. A file-size limit fails the save and leaves no scratch file.
#include "tests/unit/AclBytes.h"
#include "tests/unit/PausedCalls.h"
#include "tests/unit/RefusedCalls.h"
#include "tests/unit/SaveWavFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using fixtures::Bytes;
using fixtures::FileBytes;
using fixtures::FileNames;
using fixtures::SaveWavTest;
using fixtures::WriteBytes;

using fixtures::kNogroup;

// Whether `name` is a scratch file of a save, locked or not.
bool IsScratchName(const std::string& name)
{
    return name.starts_with(".pelto-");
}

std::vector<std::string> ScratchNames(const fs::path& folder)
{
    std::vector<std::string> names = FileNames(folder);
    std::erase_if(names, [](const std::string& name) { return !IsScratchName(name); });
    return names;
}

// A process that saves the take to `path` again and again until it is killed, once `prepare`
// has made it what the test needs.
pid_t StartSaving(CAudioEngine& engine, const fs::path& path, const std::function<bool()>& prepare)
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    if (!prepare())
        _exit(3);
    alarm(30); // a test that never kills it does not leave it behind
    for (;;)
        engine.SaveWav(path.c_str());
}

// The scratch file that `pid` holds open in `folder` now under a name that ends in `ending`
// (" (deleted)" for one that has none), as a path that reaches it.
std::optional<fs::path> HeldScratch(pid_t pid, const fs::path& folder, const std::string& ending)
{
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code gone;
    for (const auto& entry : fs::directory_iterator(fds, gone))
    {
        std::error_code closed;
        const std::string target = fs::read_symlink(entry.path(), closed).string();
        if (closed || !target.starts_with(folder.string() + "/"))
            continue;
        const std::string name = target.substr(folder.string().size() + 1);
        if ((IsScratchName(name) || name.starts_with("#")) && name.ends_with(ending))
            return entry.path();
    }
    return std::nullopt;
}

// Stops `saver` while it writes its scratch file in `folder`, named as `ending` says (not in
// the moments before or after, while the name changes); the path that reaches the file, or
// nothing when the saver was never caught at it.
std::optional<fs::path> StopWhileWriting(pid_t saver, const fs::path& folder,
                                         const std::string& ending)
{
    for (int tries = 0; tries < 100000; ++tries)
    {
        if (!HeldScratch(saver, folder, ending))
            continue;
        kill(saver, SIGSTOP);
        waitpid(saver, nullptr, WUNTRACED);
        // Stopped past the write, it may have renamed the file by now, and stopped before it,
        // not yet given the file the old one's group: then again.
        std::optional<fs::path> held = HeldScratch(saver, folder, ending);
        struct stat file
        {
        };
        if (held && stat(held->c_str(), &file) == 0 && file.st_size > 0)
            return held;
        kill(saver, SIGCONT);
    }
    return std::nullopt;
}

class ScratchKillTest : public SaveWavTest, public testing::WithParamInterface<bool>
{
};

// Stopped while it writes the scratch file, the saver shows it with the old file's bits and
// group; killed there, it leaves no file (unnamed) or one that the next save removes.
TEST_P(ScratchKillTest, AKilledSaveLeavesNothingForGood)
{
    const bool unnamedRefused = GetParam();
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 200000, 5));
    const Bytes take = FreshSave();
    const Bytes old{1, 2, 3};
    WriteBytes(folder / "take.wav", old);
    ASSERT_EQ(chmod((folder / "take.wav").c_str(), 0600), 0);
    const bool regroup = chown((folder / "take.wav").c_str(), geteuid(), kNogroup) == 0;
    const mode_t mask = umask(022);
    const pid_t saver =
        StartSaving(engine, folder / "take.wav",
                    [&] { return !unnamedRefused || fixtures::WithoutUnnamedFiles(); });
    umask(mask);

    const std::optional<fs::path> held =
        StopWhileWriting(saver, folder, unnamedRefused ? ".part" : " (deleted)");
    struct stat scratch
    {
    };
    const bool seen = held && stat(held->c_str(), &scratch) == 0;
    const std::vector<std::string> leftBehind = ScratchNames(folder);
    kill(saver, SIGKILL);
    int status = 0;
    waitpid(saver, &status, 0);

    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended by itself: " << WEXITSTATUS(status);
    ASSERT_TRUE(seen) << "never caught the saver writing its scratch file";
    EXPECT_EQ(scratch.st_mode & 07777, 0600u);
    if (regroup)
    {
        EXPECT_EQ(scratch.st_gid, kNogroup);
    }
    EXPECT_EQ(leftBehind.size(), unnamedRefused ? 1u : 0u);
    // A host that watches the folder for new WAV files must not take it for one.
    for (const std::string& name : leftBehind)
        EXPECT_FALSE(name.ends_with(".wav")) << name;
    EXPECT_EQ(ScratchNames(folder), leftBehind);
    const Bytes afterKill = FileBytes(folder / "take.wav");
    EXPECT_TRUE(afterKill == old || afterKill == take) << "a partial take at the path";

    // The next save on such a file system removes what the killed one left.
    const fixtures::ChildSave next =
        fixtures::SaveInChild(engine, PathOf("take.wav"),
                              [&] { return !unnamedRefused || fixtures::WithoutUnnamedFiles(); });
    ASSERT_EQ(next.status, 0) << next.reason;
    EXPECT_EQ(FileNames(folder), std::vector<std::string>{"take.wav"});
}

INSTANTIATE_TEST_SUITE_P(FileSystems, ScratchKillTest, testing::Bool(),
                         [](const auto& info)
                         { return info.param ? "named_scratch_file" : "unnamed_scratch_file"; });

// Without /proc (a chroot, a small container) an unnamed file cannot be linked into its
// folder: the save takes a named scratch file and still replaces the old file.
TEST_F(SaveWavTest, ASaveWithoutProcReplacesTheFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "skipped: hiding /proc in a mount namespace needs root";
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 3000));
    const Bytes take = FreshSave();
    WriteBytes(folder / "take.wav", {1, 2, 3});

    const fixtures::ChildSave save = fixtures::SaveInChild(
        engine, PathOf("take.wav"),
        []
        {
            return unshare(CLONE_NEWNS) == 0 &&
                   mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   mount("tmpfs", "/proc", "tmpfs", 0, nullptr) == 0;
        });

    ASSERT_NE(save.status, 3) << "could not hide /proc";
    EXPECT_EQ(save.status, 0) << save.reason;
    EXPECT_EQ(FileBytes(folder / "take.wav"), take);
    EXPECT_EQ(FileNames(folder), std::vector<std::string>{"take.wav"});
}

TEST_F(SaveWavTest, ASaveRemovesTheScratchFilesOfWritersThatHaveGoneAndNoOthers)
{
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 1, 10));
    const pid_t ended = fixtures::GoneProcess();
    const std::string dead = std::to_string(ended);
    const std::string alive = std::to_string(getpid());
    for (const std::string& name : std::vector<std::string>{
             ".pelto-" + dead + "-1.part", ".pelto-" + dead + "-2.part",
             ".pelto-" + alive + "-3.part", ".pelto-x.part", ".pelto-" + dead + "-4.part.keep"})
        WriteBytes(folder / name, {1});
    ASSERT_EQ(mkfifo((folder / (".pelto-" + dead + "-5.part")).c_str(), 0600), 0);
    fs::create_symlink(folder / "elsewhere.wav", folder / (".pelto-" + dead + "-6.part"));
    // A writer of another process id, on another machine say, still holds its lock.
    const int locked = open((folder / (".pelto-" + dead + "-2.part")).c_str(), O_RDONLY);
    ASSERT_EQ(flock(locked, LOCK_EX), 0);
    const pid_t holder = fork();
    if (holder == 0)
    {
        pause();
        _exit(0);
    }
    close(locked);

    // A save whose own scratch file is named looks for leftovers every time.
    const fixtures::ChildSave save =
        fixtures::SaveInChild(engine, PathOf("take.wav"), fixtures::WithoutUnnamedFiles);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);

    ASSERT_EQ(save.status, 0) << save.reason;
    std::vector<std::string> kept{".pelto-" + dead + "-2.part",
                                  ".pelto-" + dead + "-4.part.keep",
                                  ".pelto-" + dead + "-5.part",
                                  ".pelto-" + dead + "-6.part",
                                  ".pelto-" + alive + "-3.part",
                                  ".pelto-x.part",
                                  "take.wav"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(FileNames(folder), kept);
}

// A named scratch file is locked before it carries a name that a sweep takes: a sweeper in
// another process-id namespace, to which the writer looks gone, never finds it with its lock
// free.
TEST_F(SaveWavTest, ANamedScratchFileIsLockedBeforeASweepCouldTakeIt)
{
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 1, 10));
    std::vector<std::string> atTheLock;
    const fixtures::PausedSave paused = fixtures::SaveWithAPause(
        engine, PathOf("take.wav"), fixtures::WithoutUnnamedFiles, {SYS_flock, 1, LOCK_EX},
        [&] { atTheLock = ScratchNames(folder); });

    ASSERT_NE(paused.save.status, 3) << "could not refuse unnamed files or pause the locks";
    ASSERT_TRUE(paused.paused) << "the save never took a lock";
    EXPECT_EQ(paused.save.status, 0) << paused.save.reason;
    ASSERT_EQ(atTheLock.size(), 1u) << "no scratch file was made before its lock";
    EXPECT_FALSE(atTheLock[0].ends_with(".part"))
        << atTheLock[0] << " could be swept before its lock was taken";
    EXPECT_EQ(FileNames(folder), std::vector<std::string>{"take.wav"});
}

struct AttributeCase
{
    const char* name;
    bool smallDisk; // a tmpfs, else the test's own folder
    bool acl;       // the old file has an ACL that lets nobody read it
    bool folderAcl; // the folder gives new files an ACL that lets nobody write them
};

// An ACL with the owner's `ownerPerms`, read for the group, nothing for others, and an entry
// for nobody (the owner's all where the owner has all, else read) with its mask.
Bytes NobodysAcl(std::uint16_t ownerPerms)
{
    using fixtures::AclEntry;
    using fixtures::kAclUndefinedId;
    const std::uint16_t nobodys = ownerPerms == 7 ? 7 : 4;
    return fixtures::AclBytes({{AclEntry::Owner, ownerPerms, kAclUndefinedId},
                               {AclEntry::User, nobodys, 65534},
                               {AclEntry::Group, 4, kAclUndefinedId},
                               {AclEntry::Mask, nobodys, kAclUndefinedId},
                               {AclEntry::Others, 0, kAclUndefinedId}});
}

class AttributeTest : public SaveWavTest, public testing::WithParamInterface<AttributeCase>
{
};

TEST_P(AttributeTest, TheReplacedFileKeepsItsGroupAclAndAttributes)
{
    const AttributeCase& c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "skipped: setting a file's group to nogroup needs root";
    const fs::path place = folder / "place";
    std::unique_ptr<fixtures::TestMount> disk;
    if (c.smallDisk)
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
    ASSERT_EQ(chmod(old.c_str(), 0640), 0);
    ASSERT_EQ(chown(old.c_str(), 0, kNogroup), 0);
    if (setxattr(old.c_str(), "user.pelto.origin", "host", 4, 0) != 0)
        GTEST_SKIP() << "skipped: this file system takes no user attributes (" << strerror(errno)
                     << ")";
    const Bytes acl = NobodysAcl(6);
    if (c.acl)
    {
        ASSERT_EQ(setxattr(old.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
            << strerror(errno);
    }
    const Bytes folderAcl = NobodysAcl(7);
    if (c.folderAcl)
    {
        ASSERT_EQ(setxattr(place.c_str(), "system.posix_acl_default", folderAcl.data(),
                           folderAcl.size(), 0),
                  0)
            << strerror(errno);
    }
    struct stat before
    {
    };
    ASSERT_EQ(stat(old.c_str(), &before), 0);
    const std::optional<Bytes> oldAcl = fixtures::Attribute(old, "system.posix_acl_access");

    ASSERT_TRUE(engine.SaveWav(old.c_str())) << engine.GetSaveErrorText();

    struct stat after
    {
    };
    ASSERT_EQ(stat(old.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "not the renamed scratch file";
    EXPECT_EQ(FileBytes(old), take);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(after.st_gid, kNogroup);
    EXPECT_EQ(fixtures::Attribute(old, "user.pelto.origin"), (Bytes{'h', 'o', 's', 't'}));
    EXPECT_EQ(fixtures::Attribute(old, "system.posix_acl_access"), oldAcl);
    EXPECT_EQ(oldAcl.has_value(), c.acl);
}

INSTANTIATE_TEST_SUITE_P(
    Files, AttributeTest,
    testing::Values(AttributeCase{"ordinary_folder", false, false, false},
                    AttributeCase{"ordinary_folder_with_an_acl", false, true, false},
                    AttributeCase{"tmpfs_with_an_acl", true, true, false},
                    AttributeCase{"folder_that_gives_new_files_an_acl", false, false, true}),
    [](const auto& info) { return info.param.name; });

class SizeLimitTest : public SaveWavTest, public testing::WithParamInterface<bool>
{
};

// Over the limit the save fails and leaves nothing; the take stays, for a save once the
// limit is raised.
TEST_P(SizeLimitTest, ASaveOverTheFileSizeLimitFailsLeavesNoScratchAndKeepsTheTake)
{
    const bool unnamedRefused = GetParam();
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 44100));
    const Bytes take = FreshSave();
    const CString path = PathOf("take.wav");

    const pid_t child = fork();
    if (child == 0)
    {
        rlimit limit{64 * 1024, RLIM_INFINITY};
        if (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0 ||
            (unnamedRefused && !fixtures::WithoutUnnamedFiles()))
            _exit(3);
        if (engine.SaveWav(path) || engine.GetSaveErrorText() != "File too large")
            _exit(4);
        if (!FileNames(folder).empty())
            _exit(5);
        limit.rlim_cur = RLIM_INFINITY;
        _exit(setrlimit(RLIMIT_FSIZE, &limit) == 0 && engine.SaveWav(path) ? 0 : 6);
    }
    int status = 0;
    waitpid(child, &status, 0);

    ASSERT_TRUE(WIFEXITED(status));
    // 4: the save did not fail with EFBIG; 5: it left a file; 6: the take was gone.
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(FileBytes(folder / "take.wav"), take);
    EXPECT_EQ(FileNames(folder), std::vector<std::string>{"take.wav"});
}

INSTANTIATE_TEST_SUITE_P(FileSystems, SizeLimitTest, testing::Bool(),
                         [](const auto& info)
                         { return info.param ? "named_scratch_file" : "unnamed_scratch_file"; });
// On a file system without locks (NFS without its lock service) the writer cannot lock its
// scratch file, so nobody can tell whether it has gone: what a killed writer leaves there stays
// for good, under a name no save removes.
TEST_F(SaveWavTest, AScratchFileThatCouldNotBeLockedIsNeverRemoved)
{
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 200000, 5));
    WriteBytes(folder / "take.wav", {1, 2, 3});
    const pid_t saver =
        StartSaving(engine, folder / "take.wav",
                    []
                    {
                        using fixtures::RefusedCall;
                        return fixtures::WithoutUnnamedFiles() &&
                               fixtures::RefuseCalls(
                                   {{SYS_flock, 1, RefusedCall::Test::AnyBit, LOCK_EX, ENOLCK}});
                    });

    const bool seen = StopWhileWriting(saver, folder, ".nolock").has_value();
    const std::vector<std::string> leftBehind = ScratchNames(folder);
    kill(saver, SIGKILL);
    int status = 0;
    waitpid(saver, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended by itself: " << WEXITSTATUS(status);
    ASSERT_TRUE(seen) << "never caught the saver writing its scratch file";
    ASSERT_EQ(leftBehind.size(), 1u);

    const fixtures::ChildSave next =
        fixtures::SaveInChild(engine, PathOf("take.wav"), fixtures::WithoutUnnamedFiles);
    ASSERT_EQ(next.status, 0) << next.reason;
    EXPECT_EQ(ScratchNames(folder), leftBehind);
}
} // namespace
