// A save writes the file it judged, or none: another user who swaps what stands at the path
// between the save's checks and its open (an exchange of two names in a sticky folder, which
// the kernel allows the owner of both) cannot send the take into another file.
#include "tests/unit/PausedCalls.h"
#include "tests/unit/RefusedCalls.h"
#include "tests/unit/SaveWavFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
using fixtures::Bytes;
using fixtures::FileBytes;
using fixtures::SaveWavTest;
using fixtures::WriteBytes;

using fixtures::kAnotherUser;
using fixtures::kNobody;

// Which of the two things waits under the name "swap". The choice fixes the error text a row
// expects and whether the bytes at take.wav are compared at the end.
enum class SwappedIn
{
    LinkToTheSaversFile,
    AnotherFileOfTheAttacker
};

struct SwapCase
{
    const char* name;
    bool savedByNobody; // else by root
    SwappedIn swapped;
    // Compared whole with the save's error text, so a save refused for some other cause fails the
    // test.
    const char* reason;
};

class SwapTest : public SaveWavTest, public testing::WithParamInterface<SwapCase>
{
};

TEST_P(SwapTest, ANameSwappedBeforeTheOpenIsRefused)
{
    const SwapCase& c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "skipped: files of other users need root to make";
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 3000));
    const uid_t saver = c.savedByNobody ? kNobody : 0;
    // The saver and the swapping user may both be unprivileged, and need to pass through this
    // folder to reach the names below it.
    fs::permissions(folder, fs::perms(0755));
    const fs::path shared = folder / "shared";
    const fs::path home = folder / "home";
    fs::create_directory(shared);
    fs::create_directory(home);
    // Set by chmod because the umask would trim a mode given at creation. With the sticky bit, an
    // unprivileged user can rename only names whose files are their own, so both names to be
    // exchanged must belong to kAnotherUser.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    // The saver owns this folder and the file in it, so file modes would not stop a save that
    // followed the link.
    ASSERT_EQ(chown(home.c_str(), saver, saver), 0);
    // The saver's own file, which the attacker must not reach.
    const Bytes precious(30000, 0x37);
    WriteBytes(home / "precious.wav", precious);
    ASSERT_EQ(chown((home / "precious.wav").c_str(), saver, saver), 0);
    // The attacker's file, with a second name, which the save writes in place.
    const Bytes old(20000, 0x42);
    WriteBytes(shared / "take.wav", old);
    // This name stays with the old file whatever happens to take.wav, so it shows afterwards
    // whether that file was written.
    fs::create_hard_link(shared / "take.wav", shared / "take-link.wav");
    // Open to everyone for writing, or a save by nobody would be refused for lack of permission
    // before the swap could matter.
    ASSERT_EQ(chmod((shared / "take.wav").c_str(), 0666), 0);
    ASSERT_EQ(chown((shared / "take.wav").c_str(), kAnotherUser, kAnotherUser), 0);
    // The three files differ in size and fill byte (30000 of 0x37, 20000 of 0x42, 1000 of 0x55),
    // so a comparison cannot pass on the wrong one.
    const Bytes other(1000, 0x55);
    if (c.swapped == SwappedIn::LinkToTheSaversFile)
        fs::create_symlink(home / "precious.wav", shared / "swap");
    else
    {
        WriteBytes(shared / "swap", other);
        ASSERT_EQ(chmod((shared / "swap").c_str(), 0666), 0);
    }
    // lchown changes the link itself; chown would follow it and give precious.wav to the other
    // user.
    ASSERT_EQ(lchown((shared / "swap").c_str(), kAnotherUser, kAnotherUser), 0);

    bool swapped = false;
    // Argument 2 of openat holds the flags, and a read-only open has neither of these two bits, so
    // the pause falls on an open for writing, after the save's checks.
    const fixtures::PausedSave paused = fixtures::SaveWithAPause(
        engine, (shared / "take.wav").c_str(),
        [&] { return !c.savedByNobody || fixtures::BecomeNobody(); },
        {SYS_openat, 2, O_WRONLY | O_RDWR},
        [&]
        {
            swapped = fixtures::ExchangeAs(kAnotherUser, kAnotherUser, shared / "take.wav",
                                           shared / "swap");
        });

    // These three come before the verdict: a save that was never paused or never met the swap
    // could be refused for another cause and prove nothing.
    ASSERT_NE(paused.save.status, 3) << "could not pause the saver's opens";
    ASSERT_TRUE(paused.paused) << "the save never opened a file for writing";
    ASSERT_TRUE(swapped) << "the attacker could not swap";
    EXPECT_EQ(paused.save.status, 1) << "the save went through";
    EXPECT_EQ(paused.save.reason, c.reason);
    EXPECT_EQ(FileBytes(home / "precious.wav"), precious);
    // The names were exchanged, so the old file now stands at "swap".
    EXPECT_EQ(FileBytes(shared / "swap"), old);
    EXPECT_EQ(FileBytes(shared / "take-link.wav"), old);
    // In the link rows take.wav leads to precious.wav, which is already compared above.
    if (c.swapped == SwappedIn::AnotherFileOfTheAttacker)
    {
        EXPECT_EQ(FileBytes(shared / "take.wav"), other);
    }
}

// Both kinds of swap are crossed with both savers. The row's name becomes part of the test's name,
// so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Swaps, SwapTest,
    testing::Values(SwapCase{"link_swapped_in_saved_by_root", false, SwappedIn::LinkToTheSaversFile,
                             "Too many levels of symbolic links"},
                    SwapCase{"link_swapped_in_saved_by_nobody", true,
                             SwappedIn::LinkToTheSaversFile, "Too many levels of symbolic links"},
                    SwapCase{"other_file_swapped_in_saved_by_root", false,
                             SwappedIn::AnotherFileOfTheAttacker,
                             "File swapped for another during the save"},
                    SwapCase{"other_file_swapped_in_saved_by_nobody", true,
                             SwappedIn::AnotherFileOfTheAttacker,
                             "File swapped for another during the save"}),
    [](const auto& info) { return info.param.name; });

// A kernel without openat2 (older than 5.6) or a sandbox that refuses it: the save's folder,
// swapped for a link once the path has been followed, is still refused, not gone through.
class FolderSwapTest : public SaveWavTest, public testing::WithParamInterface<int>
{
};

TEST_P(FolderSwapTest, AFolderSwappedForALinkIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 500));
    const fs::path place = folder / "place";
    const fs::path elsewhere = folder / "elsewhere";
    fs::create_directory(place);
    fs::create_directory(elsewhere);

    bool swapped = false;
    const int refusal = GetParam();
    // Argument 3 of openat2 is the size of its options structure, above 0 in a valid call, so the
    // filter refuses each such call with the row's errno. The pause then waits for a plain openat
    // of a folder.
    const fixtures::PausedSave paused = fixtures::SaveWithAPause(
        engine, (place / "take.wav").c_str(),
        [refusal]
        {
            return fixtures::RefuseCalls(
                {{SYS_openat2, 3, fixtures::RefusedCall::Test::Above, 0, refusal}});
        },
        {SYS_openat, 2, O_DIRECTORY},
        [&]
        {
            // The real folder lives on as place.old while its old name becomes a link. The two
            // steps need no atomic exchange, since the save is held meanwhile.
            fs::rename(place, folder / "place.old");
            fs::create_symlink(elsewhere, place);
            // Reached only if both steps worked, as these filesystem calls throw on failure.
            swapped = true;
        });

    ASSERT_NE(paused.save.status, 3) << "could not refuse openat2 or pause the opens";
    ASSERT_TRUE(paused.paused) << "the save never opened a folder";
    ASSERT_TRUE(swapped);
    EXPECT_EQ(paused.save.status, 1) << "the save went through the link";
    EXPECT_EQ(paused.save.reason, "Too many levels of symbolic links");
    // Neither the link's target nor the folder moved away may hold anything, not even a scratch
    // file left by the refused save.
    EXPECT_TRUE(fixtures::FileNames(elsewhere).empty());
    EXPECT_TRUE(fixtures::FileNames(folder / "place.old").empty());
}

// The parameter is the errno that openat2 fails with. Any value but ENOSYS gets the second name,
// so a third value needs a name of its own to keep the test names distinct.
INSTANTIATE_TEST_SUITE_P(Refusals, FolderSwapTest, testing::Values(ENOSYS, EPERM),
                         [](const auto& info)
                         { return info.param == ENOSYS ? "no_openat2" : "openat2_forbidden"; });
} // namespace
