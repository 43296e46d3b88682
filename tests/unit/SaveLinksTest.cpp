// A save to a symbolic link writes the file the link names, as the kernel follows it: made
// when it does not exist yet, refused with the kernel's reason for a loop, a missing folder
// or a link that another user planted in a shared folder; the link itself stays.
#include "tests/unit/SaveWavFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using fixtures::Bytes;
using fixtures::FileBytes;
using fixtures::FileNames;
using fixtures::SaveWavTest;

// Records a short take, saves it to paths that run through symbolic links, and compares file
// bytes, link texts and folder listings with what they should be. Three tables of cases drive it:
// ordinary links that dangle, chain or loop, links owned by various users in a sticky shared
// folder, and links that lead to a pipe. Each test records first and keeps the bytes of FreshSave
// as the reference for what the link's target must hold. The first table saves in the test
// process; the other two save in a child, because the saver's user or standard output has to
// change and the test must keep its own.
struct LinkCase
{
    const char* name;
    // Made one by one in this order with a call that creates a single level, so a parent must come
    // before its child. The listing check covers these folders and the root, nothing else.
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, std::string>> links; // name, what it names
    std::string path;                                       // what the save is given
    // Relative to the test's folder. Empty means the save must fail, and only then is `reason`
    // compared.
    std::string written;                                    // the file the take goes to
    const char* reason;                                     // when the save fails
};

class LinkTest : public SaveWavTest, public testing::WithParamInterface<LinkCase>
{
};

TEST_P(LinkTest, TheFileTheLinkNamesIsWrittenAndTheLinksStay)
{
    const LinkCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 500));
    const Bytes take = FreshSave();
    for (const std::string& name : c.folders)
        fs::create_directory(folder / name);
    // The target is stored as written, not resolved here, so a link may name something that does
    // not exist or that a later pair creates. A relative target counts from the folder the link is
    // in.
    for (const auto& [name, target] : c.links)
        fs::create_symlink(target, folder / name);
    // The empty name stands for the test's folder itself, and it equals the parent path of a bare
    // name such as "target.wav".
    std::vector<std::string> places{""};
    places.insert(places.end(), c.folders.begin(), c.folders.end());
    std::vector<std::vector<std::string>> expected;
    for (const std::string& place : places)
    {
        // Listed once the links are in place and before the save, so the only difference allowed
        // afterwards is the written file. For "real/target.wav" the parent is "real", so that
        // listing gains "target.wav" and the root's stays as it was.
        expected.push_back(FileNames(folder / place));
        if (!c.written.empty() && fs::path(c.written).parent_path() == place)
            expected.back().push_back(fs::path(c.written).filename());
        // The appended name has to move to its sorted place, because vectors compare element by
        // element.
        std::sort(expected.back().begin(), expected.back().end());
    }

    const bool saved = engine.SaveWav(PathOf(c.path));

    if (c.written.empty())
    {
        EXPECT_FALSE(saved);
        EXPECT_EQ(engine.GetSaveErrorText(), c.reason);
    }
    else
    {
        ASSERT_TRUE(saved) << engine.GetSaveErrorText();
        EXPECT_EQ(FileBytes(folder / c.written), take);
    }
    for (const auto& [name, target] : c.links)
    {
        // is_symlink looks at the link itself, so it holds for a dangling one too. It is fatal
        // because read_symlink throws on anything that is not a link.
        ASSERT_TRUE(fs::is_symlink(folder / name)) << name;
        EXPECT_EQ(fs::read_symlink(folder / name), target);
    }
    // Nothing else was made, and no folder.
    for (std::size_t n = 0; n < places.size(); ++n)
        EXPECT_EQ(FileNames(folder / places[n]), expected[n]) << "in '" << places[n] << "'";
}

// In the second case "../real/target.wav" counts from "host" and so reaches "real/target.wav";
// counted from the test's folder it would lead outside. In the fourth, "out.wav" leads to
// "linked/target.wav" and "linked" to "real", so the take must land in "real/target.wav". The last
// three leave `written` empty: two loops and a folder that does not exist, which a save must not
// create.
INSTANTIATE_TEST_SUITE_P(Links, LinkTest,
                         testing::Values(LinkCase{"dangling_link_in_the_same_folder",
                                                  {},
                                                  {{"out.wav", "target.wav"}},
                                                  "out.wav",
                                                  "target.wav",
                                                  ""},
                                         LinkCase{"dangling_link_relative_to_its_own_folder",
                                                  {"host", "real"},
                                                  {{"host/out.wav", "../real/target.wav"}},
                                                  "host/out.wav",
                                                  "real/target.wav",
                                                  ""},
                                         LinkCase{"chain_of_links_ending_in_a_missing_file",
                                                  {},
                                                  {{"a.wav", "b.wav"}, {"b.wav", "c.wav"}},
                                                  "a.wav",
                                                  "c.wav",
                                                  ""},
                                         LinkCase{
                                             "dangling_link_through_a_linked_folder",
                                             {"real"},
                                             {{"linked", "real"}, {"out.wav", "linked/target.wav"}},
                                             "out.wav",
                                             "real/target.wav",
                                             ""},
                                         LinkCase{"link_loop",
                                                  {},
                                                  {{"a.wav", "b.wav"}, {"b.wav", "a.wav"}},
                                                  "a.wav",
                                                  "",
                                                  "Too many levels of symbolic links"},
                                         LinkCase{"link_to_itself",
                                                  {},
                                                  {{"a.wav", "a.wav"}},
                                                  "a.wav",
                                                  "",
                                                  "Too many levels of symbolic links"},
                                         LinkCase{"link_into_a_missing_folder",
                                                  {},
                                                  {{"out.wav", "missing/target.wav"}},
                                                  "out.wav",
                                                  "",
                                                  "No such file or directory"}),
                         [](const auto& info) { return info.param.name; });

// One combination of link owner and saver, in a shared folder that root owns. `followed` decides
// whether the file behind the link must hold the take or its old bytes.
struct PlantedCase
{
    const char* name;
    uid_t linkOwner;
    bool savedByNobody; // else by root, the shared folder's owner
    bool followed;
};

class PlantedLinkTest : public SaveWavTest, public testing::WithParamInterface<PlantedCase>
{
protected:
    // A shared temporary folder (sticky, everyone may write), and a folder everyone may write
    // holding the file a link will name, so that nobody could replace the file too.
    void MakeFolders()
    {
        ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 500));
        take = FreshSave();
        // Nobody must be able to pass through the parent to reach the two folders below it.
        fs::permissions(folder, fs::perms(0755));
        fs::create_directory(shared);
        fs::create_directory(home);
        // Set after creation, since the umask would strip bits from the mode of a new folder; the
        // leading 1 is the sticky bit.
        fs::permissions(shared, fs::perms(01777));
        fs::permissions(home, fs::perms(0777));
        fixtures::WriteBytes(home / "take.wav", old);
        fs::permissions(home / "take.wav", fs::perms(0666));
    }

    // These initialisers run right after the base class is constructed, so `folder` must have its
    // value by then. Only the paths exist at that point; MakeFolders creates the folders.
    const fs::path shared = folder / "shared";
    const fs::path home = folder / "home";
    const Bytes old{1, 2, 3};
    Bytes take;
};

// In the shared folder, a link to the file.
TEST_P(PlantedLinkTest, ALinkOfAnotherUserInASharedFolderIsRefused)
{
    const PlantedCase& c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "skipped: links of another owner need root to make";
    ASSERT_NO_FATAL_FAILURE(MakeFolders());
    fs::create_symlink(home / "take.wav", shared / "out.wav");
    // lchown changes the link itself. chown would follow it and give away take.wav, leaving the
    // link with root.
    ASSERT_EQ(lchown((shared / "out.wav").c_str(), c.linkOwner, c.linkOwner), 0);

    // Only the child gives up root, so the test can go on checking as root. For a save by root the
    // callback returns true without changing anything.
    const fixtures::ChildSave save =
        fixtures::SaveInChild(engine, (shared / "out.wav").c_str(),
                              [&] { return !c.savedByNobody || fixtures::BecomeNobody(); });

    // Status 3 means the preparation failed, which would otherwise pass for a wrong result of the
    // save.
    ASSERT_NE(save.status, 3) << "could not become nobody";
    EXPECT_EQ(save.status, c.followed ? 0 : 1) << save.reason;
    EXPECT_EQ(save.reason, c.followed ? "" : "Permission denied");
    EXPECT_EQ(FileBytes(home / "take.wav"), c.followed ? take : old);
    EXPECT_TRUE(fs::is_symlink(shared / "out.wav"));
    EXPECT_EQ(FileNames(shared), std::vector<std::string>{"out.wav"});
    EXPECT_EQ(FileNames(home), std::vector<std::string>{"take.wav"});
}

// The same link to a folder, with the file to save beyond it: every link on the way is judged
// as the last one is.
TEST_P(PlantedLinkTest, ALinkedFolderOfAnotherUserInASharedFolderIsRefused)
{
    const PlantedCase& c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "skipped: links of another owner need root to make";
    ASSERT_NO_FATAL_FAILURE(MakeFolders());
    fs::create_symlink(home, shared / "linked");
    // Again the link and not its target: following it would hand over the home folder.
    ASSERT_EQ(lchown((shared / "linked").c_str(), c.linkOwner, c.linkOwner), 0);

    const fixtures::ChildSave save =
        fixtures::SaveInChild(engine, (shared / "linked" / "take.wav").c_str(),
                              [&] { return !c.savedByNobody || fixtures::BecomeNobody(); });

    ASSERT_NE(save.status, 3) << "could not become nobody";
    EXPECT_EQ(save.status, c.followed ? 0 : 1) << save.reason;
    EXPECT_EQ(save.reason, c.followed ? "" : "Permission denied");
    EXPECT_EQ(FileBytes(home / "take.wav"), c.followed ? take : old);
    EXPECT_TRUE(fs::is_symlink(shared / "linked"));
    EXPECT_EQ(FileNames(shared), std::vector<std::string>{"linked"});
    EXPECT_EQ(FileNames(home), std::vector<std::string>{"take.wav"});
}

// A link in such a folder is followed when its owner is the saver or the folder's owner. First
// case: link of 65534, saver 0, folder of 0, so neither matches and it is refused. Second: link of
// 0 matches the folder's owner. Third: link of 65534 matches the saver.
INSTANTIATE_TEST_SUITE_P(
    Owners, PlantedLinkTest,
    testing::Values(PlantedCase{"another_users_link_refused", 65534, false, false},
                    PlantedCase{"the_folder_owners_link_followed", 0, true, true},
                    PlantedCase{"the_savers_own_link_followed", 65534, true, true}),
    [](const auto& info) { return info.param.name; });

// A case sets `link` or `path` and leaves the other null. With `path` null the save is given the
// link, so that link must have been made.
struct PipeCase
{
    const char* name;
    const char* link; // a link of the test's own to what it names, as /dev/stdout is
    const char* path; // what the save is given, when not that link
};

class PipeLinkTest : public SaveWavTest, public testing::WithParamInterface<PipeCase>
{
};

TEST_P(PipeLinkTest, TheTakeGoesIntoThePipeThatStandardOutputIs)
{
    const PipeCase& c = GetParam();
    // Less than a pipe holds, so that the child's save ends before anyone reads.
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 1000));
    const Bytes take = FreshSave();
    // Not /dev/stdout itself: a save that replaced the link would take it from the machine.
    const fs::path link = folder / "stdout";
    if (c.link != nullptr)
        fs::create_symlink(c.link, link);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);

    // "/proc/self" is resolved by the process that opens it, so descriptor 1 there is the child's,
    // which the callback has just pointed at the pipe. The test's own standard output is
    // untouched.
    const fixtures::ChildSave save =
        fixtures::SaveInChild(engine, c.path != nullptr ? CString(c.path) : CString(link.c_str()),
                              [&] { return dup2(pipeFds[1], STDOUT_FILENO) == STDOUT_FILENO; });
    // Must come before the reading: read reports the end only when no write end is open, so with
    // this one left open the loop would wait forever.
    close(pipeFds[1]);
    Bytes piped;
    unsigned char chunk[4096];
    // Appends just the bytes each read returned, and stops at the end of the pipe (0) or on an
    // error (-1).
    for (ssize_t got; (got = read(pipeFds[0], chunk, sizeof chunk)) > 0;)
        piped.insert(piped.end(), chunk, chunk + got);
    close(pipeFds[0]);

    EXPECT_EQ(save.status, 0) << save.reason;
    EXPECT_EQ(piped, take);
    // A save that wrote a regular file beside the link, or left a scratch file, would show up
    // here.
    EXPECT_EQ(FileNames(folder),
              c.link != nullptr ? std::vector<std::string>{"stdout"} : std::vector<std::string>{});
    if (c.link != nullptr)
    {
        EXPECT_EQ(fs::read_symlink(link), c.link);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, PipeLinkTest,
                         testing::Values(PipeCase{"link_like_dev_stdout", "/proc/self/fd/1",
                                                  nullptr},
                                         PipeCase{"proc_self_fd_1", nullptr, "/proc/self/fd/1"}),
                         [](const auto& info) { return info.param.name; });
} // namespace
