// What the save tests share: an engine over the fake audio library with a take to save, a
// scratch folder, saves in a child process (as another user, under a limit, with a call
// refused) and a small file system of the test's own.
#pragma once

#include "tests/support/EngineFixtures.h"
#include "tests/support/FileNames.h"
#include "tests/support/LittleEndian.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestMount.h"
#include "tests/support/TestUsers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fixtures
{
inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class SaveWavTest : public FakeLibraryTest
{
protected:
    void SetUp() override
    {
        FakeLibraryTest::SetUp();
        ASSERT_TRUE(engine.OpenSession());
    }
    void TearDown() override
    {
        engine.CloseSession();
        FakeLibraryTest::TearDown();
    }

    CString PathOf(const std::string& name) const { return CString((folder / name).c_str()); }

    // The file the take gives at a fresh path, to compare other saves with.
    Bytes FreshSave()
    {
        const std::filesystem::path fresh = folder / "fresh.wav";
        EXPECT_TRUE(engine.SaveWav(fresh.c_str())) << engine.GetSaveErrorText();
        const Bytes bytes = FileBytes(fresh);
        std::filesystem::remove(fresh);
        return bytes;
    }

    const ScratchFolder scratch{"pelto-savewav"};
    const std::filesystem::path& folder = scratch.Path();
    CAudioEngine engine;
};

struct ChildSave
{
    int status;         // the child's exit status: 0 saved, 1 refused, 3 could not prepare
    std::string reason; // the save's error text
};

// Saves in a forked child, after `prepare` has made the child what the test needs (another
// user, a limit, a refused call) without touching the test's own process; `meanwhile`, when
// given, runs in the test's process while the child saves.
inline ChildSave SaveInChild(CAudioEngine& engine, const CString& path,
                             const std::function<bool()>& prepare,
                             const std::function<void()>& meanwhile = {})
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {3, "no pipe"};
    const pid_t child = fork();
    if (child == 0)
    {
        if (!prepare())
            _exit(3);
        const bool saved = engine.SaveWav(path);
        const CString reason = engine.GetSaveErrorText();
        (void)!write(pipeFds[1], static_cast<const char*>(reason), std::size_t(reason.GetLength()));
        _exit(saved ? 0 : 1);
    }
    close(pipeFds[1]);
    if (meanwhile)
        meanwhile();
    char reason[256] = {};
    (void)!read(pipeFds[0], reason, sizeof reason - 1);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 3, reason};
}

// Root ignores file modes, so what the unprivileged user nobody may do is seen in a child.
inline bool BecomeNobody()
{
    return geteuid() != 0 || BecomeUser(kNobody, kNogroup);
}

// The id of a process that has gone (and whose id no process has taken since, for a while).
inline pid_t GoneProcess()
{
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    return gone;
}

inline ChildSave SaveAsNobody(CAudioEngine& engine, const CString& path)
{
    return SaveInChild(engine, path, BecomeNobody);
}

} // namespace fixtures
