// What the save tests share: an engine over the fake audio library with a take to save, a
// scratch folder, saves in a child process (as another user, under a limit, with a call
// refused) and a small file system of the test's own.
#pragma once

#include "tests/support/EngineFixtures.h"
#include "tests/support/FileNames.h"
#include "tests/support/LittleEndian.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/mount.h>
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
// user, a limit, a refused call) without touching the test's own process.
inline ChildSave SaveInChild(CAudioEngine& engine, const CString& path,
                             const std::function<bool()>& prepare)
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
    return geteuid() != 0 ||
           (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0);
}

inline ChildSave SaveAsNobody(CAudioEngine& engine, const CString& path)
{
    return SaveInChild(engine, path, BecomeNobody);
}

// A file system of the test's own at `where` (a folder it makes), or with `source` and
// MS_BIND a file or folder mounted over `where`; unmounted when the object goes. A machine that
// refuses the mount gives the reason, for the test to skip with.
class TestMount
{
public:
    TestMount(const std::filesystem::path& where, const char* type, const char* options,
              const char* source = nullptr, unsigned long flags = 0)
        : m_where(where)
    {
        if (source == nullptr)
            std::filesystem::create_directories(where);
        if (mount(source != nullptr ? source : type, where.c_str(), type, flags, options) != 0)
            m_refusal = std::string("this machine refuses to mount ") +
                        (source != nullptr ? source : type) + " (" + std::strerror(errno) + ")";
    }
    ~TestMount()
    {
        if (m_refusal.empty())
            umount(m_where.c_str());
    }
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;

    // Empty once mounted.
    const std::string& Refusal() const { return m_refusal; }

private:
    std::filesystem::path m_where;
    std::string m_refusal;
};

// A disk of 64 kB, which a take of one second in stereo (176 kB) does not fit.
inline std::unique_ptr<TestMount> SmallDisk(const std::filesystem::path& where)
{
    return std::make_unique<TestMount>(where, "tmpfs", "size=64k");
}
} // namespace fixtures
