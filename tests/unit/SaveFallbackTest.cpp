// Saves that a first way refuses but another allows: a rename that the folder refuses falls
// back to writing the file in place, as `cp` or a shell's `>` would save it, and a file the
// saver may only write, on a file system that cannot reserve room, is written without the
// reservation.
#include "tests/unit/RefusedCalls.h"
#include "tests/unit/SaveWavFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/loop.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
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

using fixtures::kAnotherUser;
using fixtures::kNobody;

struct stat StatOf(const fs::path& path)
{
    struct stat file
    {
    };
    stat(path.c_str(), &file);
    return file;
}

// A sticky folder that everyone may write, as /tmp is, holds a file of another user that
// everyone may write: the kernel refuses the saver a rename over it, and the save goes into
// the file itself, which stays that user's.
TEST_F(SaveWavTest, AnotherUsersFileInAStickyFolderIsSavedInPlace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "skipped: a file of another user needs root to make";
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 3000));
    const Bytes take = FreshSave();
    fs::permissions(folder, fs::perms(0755));
    const fs::path shared = folder / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const fs::path path = shared / "take.wav";
    WriteBytes(path, Bytes(20000, 0x42));
    ASSERT_EQ(chown(path.c_str(), kAnotherUser, kAnotherUser), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    const struct stat before = StatOf(path);

    const fixtures::ChildSave save = fixtures::SaveAsNobody(engine, path.c_str());

    ASSERT_NE(save.status, 3) << "could not become nobody";
    EXPECT_EQ(save.status, 0) << save.reason;
    EXPECT_EQ(FileBytes(path), take);
    const struct stat after = StatOf(path);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, kAnotherUser);
    EXPECT_EQ(after.st_mode & 07777, 0666u);
    EXPECT_EQ(FileNames(shared), std::vector<std::string>{"take.wav"});
}

struct RenameRefusalCase
{
    const char* name;
    int error;
    bool saved; // in place; else the save fails and the old file stays
};

class RenameRefusalTest : public SaveWavTest, public testing::WithParamInterface<RenameRefusalCase>
{
};

// The refusals that other folders and file systems give (a mount, a file in use, a security
// module), made by a filter on the rename calls.
TEST_P(RenameRefusalTest, ARefusedRenameFallsBackToThePlace)
{
    const RenameRefusalCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 3000));
    const Bytes take = FreshSave();
    const fs::path path = folder / "take.wav";
    const Bytes old(20000, 0x42);
    WriteBytes(path, old);
    const ino_t inode = StatOf(path).st_ino;

    const fixtures::ChildSave save = fixtures::SaveInChild(
        engine, path.c_str(),
        [&]
        {
            using fixtures::RefusedCall;
            // Argument 1 is a name in each, never null.
            return fixtures::RefuseCalls(
                {{SYS_rename, 1, RefusedCall::Test::AnyBit, 0xFFFFFFFF, c.error},
                 {SYS_renameat, 1, RefusedCall::Test::AnyBit, 0xFFFFFFFF, c.error},
                 {SYS_renameat2, 1, RefusedCall::Test::AnyBit, 0xFFFFFFFF, c.error}});
        });

    ASSERT_NE(save.status, 3) << "could not refuse the renames";
    EXPECT_EQ(save.status, c.saved ? 0 : 1) << save.reason;
    EXPECT_EQ(save.reason, c.saved ? "" : std::strerror(c.error));
    EXPECT_EQ(FileBytes(path), c.saved ? take : old);
    EXPECT_EQ(StatOf(path).st_ino, inode);
    EXPECT_EQ(FileNames(folder), std::vector<std::string>{"take.wav"});
}

INSTANTIATE_TEST_SUITE_P(Refusals, RenameRefusalTest,
                         testing::Values(RenameRefusalCase{"not_permitted", EPERM, true},
                                         RenameRefusalCase{"permission_denied", EACCES, true},
                                         RenameRefusalCase{"busy", EBUSY, true},
                                         RenameRefusalCase{"across_mounts", EXDEV, true},
                                         RenameRefusalCase{"disk_error_fails_the_save", EIO,
                                                           false}),
                         [](const auto& info) { return info.param.name; });

// An ext2 file system in a file of the test's own, mounted at `where` through a loop device;
// unmounted (and the device freed) when the object goes. A machine without mkfs.ext2 or loop
// devices gives the reason, for the test to skip with.
class Ext2Disk
{
public:
    Ext2Disk(const fs::path& image, const fs::path& where)
    {
        fs::create_directories(where);
        WriteBytes(image, {});
        fs::resize_file(image, 8 << 20);
        const std::string format = "mkfs.ext2 -q -F '" + image.string() + "' >/dev/null 2>&1";
        if (std::system(format.c_str()) != 0)
        {
            m_refusal = "mkfs.ext2 could not make a file system";
            return;
        }
        const int imageFd = open(image.c_str(), O_RDWR | O_CLOEXEC);
        const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        // Another process may take the free device first: then the next one.
        for (int attempt = 0; attempt < 10 && m_loop < 0 && control >= 0 && imageFd >= 0; ++attempt)
        {
            const int number = ioctl(control, LOOP_CTL_GET_FREE);
            const std::string device = "/dev/loop" + std::to_string(number);
            const int loop = number < 0 ? -1 : open(device.c_str(), O_RDWR | O_CLOEXEC);
            loop_config config{};
            config.fd = std::uint32_t(imageFd);
            config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
            if (loop >= 0 && ioctl(loop, LOOP_CONFIGURE, &config) == 0)
            {
                m_loop = loop;
                m_mount =
                    std::make_unique<fixtures::TestMount>(where, "ext2", nullptr, device.c_str());
            }
            else if (loop >= 0)
                close(loop);
        }
        if (m_loop < 0)
            m_refusal = std::string("no loop device (") + std::strerror(errno) + ")";
        else
            m_refusal = m_mount->Refusal();
        if (control >= 0)
            close(control);
        if (imageFd >= 0)
            close(imageFd);
    }
    ~Ext2Disk()
    {
        // Unmounted before its device goes.
        m_mount.reset();
        if (m_loop >= 0)
            close(m_loop);
    }
    Ext2Disk(const Ext2Disk&) = delete;
    Ext2Disk& operator=(const Ext2Disk&) = delete;

    // Empty once mounted.
    const std::string& Refusal() const { return m_refusal; }

private:
    int m_loop = -1;
    std::unique_ptr<fixtures::TestMount> m_mount;
    std::string m_refusal;
};

struct WriteOnlyCase
{
    const char* name;
    bool hardLink; // else a folder the saver cannot write
};

class WriteOnlyTest : public SaveWavTest, public testing::WithParamInterface<WriteOnlyCase>
{
};

// ext2 cannot reserve room, and the C library's stand-in reads what it reserves, which a file
// opened for writing alone cannot.
TEST_P(WriteOnlyTest, AWriteOnlyFileOnADiskThatCannotReserveIsSaved)
{
    const WriteOnlyCase& c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "skipped: mounting a file system needs root";
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 3000));
    const Bytes take = FreshSave();
    fs::permissions(folder, fs::perms(0755));
    const fs::path disk = folder / "disk";
    const Ext2Disk ext2(folder / "ext2.img", disk);
    if (!ext2.Refusal().empty())
        GTEST_SKIP() << "skipped: " << ext2.Refusal();
    const int probe = open((disk / "probe").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(probe, 0);
    ASSERT_NE(fallocate(probe, 0, 0, 4096), 0) << "this ext2 reserves room";
    ASSERT_EQ(errno, EOPNOTSUPP);
    close(probe);
    fs::remove(disk / "probe");
    fs::remove_all(disk / "lost+found");
    const fs::path path = disk / "take.wav";
    WriteBytes(path, Bytes(20000, 0x42)); // longer than the take
    ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(path.c_str(), 0200), 0);
    if (c.hardLink)
    {
        fs::create_hard_link(path, disk / "link.wav");
        ASSERT_EQ(chmod(disk.c_str(), 0777), 0);
    }
    else
        ASSERT_EQ(chmod(disk.c_str(), 0555), 0);
    const ino_t inode = StatOf(path).st_ino;

    const fixtures::ChildSave save = fixtures::SaveAsNobody(engine, path.c_str());
    chmod(disk.c_str(), 0755);

    ASSERT_NE(save.status, 3) << "could not become nobody";
    EXPECT_EQ(save.status, 0) << save.reason;
    EXPECT_EQ(FileBytes(path), take);
    EXPECT_EQ(StatOf(path).st_ino, inode);
    const std::vector<std::string> names = c.hardLink
                                               ? std::vector<std::string>{"link.wav", "take.wav"}
                                               : std::vector<std::string>{"take.wav"};
    EXPECT_EQ(FileNames(disk), names);
}

INSTANTIATE_TEST_SUITE_P(Files, WriteOnlyTest,
                         testing::Values(WriteOnlyCase{"file_in_a_folder_the_saver_cannot_write",
                                                       false},
                                         WriteOnlyCase{"hard_link", true}),
                         [](const auto& info) { return info.param.name; });
} // namespace
