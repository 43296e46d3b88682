// A save writes the file it judged, or none: another user who swaps what stands at the path
// between the save's checks and its open (an exchange of two names in a sticky folder, which
// the kernel allows the owner of both) cannot send the take into another file.
#include "tests/unit/SaveWavFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using fixtures::Bytes;
using fixtures::FileBytes;
using fixtures::SaveWavTest;
using fixtures::WriteBytes;

constexpr uid_t kNobody = 65534;
constexpr uid_t kAttacker = 4242; // a user with no name

// Every open for writing in the calling process waits for the listener's answer. The listener
// goes to the other end of `socket`. False when the filter cannot be installed.
bool PauseOpensForWriting(int socket)
{
    const auto load = [](std::size_t offset)
    {
        return sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, std::uint32_t(offset));
    };
    std::vector<sock_filter> program{load(offsetof(seccomp_data, arch)),
                                     BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
                                     BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                                     load(offsetof(seccomp_data, nr)),
                                     BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3),
                                     load(offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t)),
                                     BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_WRONLY | O_RDWR, 0, 1),
                                     BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
                                     BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)};
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    const int listener = int(
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter));
    if (listener < 0)
        return false;
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &listener, sizeof(int));
    const bool sent = sendmsg(socket, &message, 0) == 1;
    close(listener);
    return sent;
}

int ReceiveListener(int socket)
{
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (recvmsg(socket, &message, 0) != 1)
        return -1;
    const cmsghdr* rights = CMSG_FIRSTHDR(&message);
    if (rights == nullptr || rights->cmsg_type != SCM_RIGHTS)
        return -1;
    int listener = -1;
    std::memcpy(&listener, CMSG_DATA(rights), sizeof(int));
    return listener;
}

// Lets each paused open go on, having run `atFirst` before the first one; false when the
// child never opened for writing.
bool AnswerOpens(int listener, const std::function<void()>& atFirst)
{
    bool first = true;
    for (;;)
    {
        pollfd waiting{listener, POLLIN, 0};
        // Only a child that hangs meets the limit.
        if (poll(&waiting, 1, 30000) <= 0 || (waiting.revents & POLLIN) == 0)
            return !first;
        seccomp_notif request{};
        if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0)
            continue; // the child was killed meanwhile
        if (first)
            atFirst();
        first = false;
        seccomp_notif_resp answer{};
        answer.id = request.id;
        answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer);
    }
}

// Exchanges the names `a` and `b` as the user `uid`; true when the kernel allowed it.
bool ExchangeAs(uid_t uid, const fs::path& a, const fs::path& b)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(setresuid(uid, uid, uid) == 0 && syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD,
                                                       b.c_str(), RENAME_EXCHANGE) == 0
                  ? 0
                  : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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
    fs::permissions(folder, fs::perms(0755));
    const fs::path shared = folder / "shared";
    const fs::path home = folder / "home";
    fs::create_directory(shared);
    fs::create_directory(home);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(chown(home.c_str(), saver, saver), 0);
    // The saver's own file, which the attacker must not reach.
    const Bytes precious(30000, 0x37);
    WriteBytes(home / "precious.wav", precious);
    ASSERT_EQ(chown((home / "precious.wav").c_str(), saver, saver), 0);
    // The attacker's file, with a second name, which the save writes in place.
    const Bytes old(20000, 0x42);
    WriteBytes(shared / "take.wav", old);
    fs::create_hard_link(shared / "take.wav", shared / "take-link.wav");
    ASSERT_EQ(chmod((shared / "take.wav").c_str(), 0666), 0);
    ASSERT_EQ(chown((shared / "take.wav").c_str(), kAttacker, kAttacker), 0);
    const Bytes other(1000, 0x55);
    if (c.swapped == SwappedIn::LinkToTheSaversFile)
        fs::create_symlink(home / "precious.wav", shared / "swap");
    else
    {
        WriteBytes(shared / "swap", other);
        ASSERT_EQ(chmod((shared / "swap").c_str(), 0666), 0);
    }
    ASSERT_EQ(lchown((shared / "swap").c_str(), kAttacker, kAttacker), 0);

    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    int reasonPipe[2];
    ASSERT_EQ(pipe(reasonPipe), 0);
    const pid_t child = fork();
    if (child == 0)
    {
        close(sockets[0]);
        if ((c.savedByNobody && !fixtures::BecomeNobody()) || !PauseOpensForWriting(sockets[1]))
            _exit(3);
        const bool saved = engine.SaveWav((shared / "take.wav").c_str());
        const CString reason = engine.GetSaveErrorText();
        (void)!write(reasonPipe[1], static_cast<const char*>(reason),
                     std::size_t(reason.GetLength()));
        _exit(saved ? 0 : 1);
    }
    close(sockets[1]);
    close(reasonPipe[1]);
    const int listener = ReceiveListener(sockets[0]);
    close(sockets[0]);
    bool swapped = false;
    const bool paused =
        listener >= 0 &&
        AnswerOpens(listener,
                    [&] { swapped = ExchangeAs(kAttacker, shared / "take.wav", shared / "swap"); });
    if (listener >= 0)
        close(listener);
    char reason[256] = {};
    (void)!read(reasonPipe[0], reason, sizeof reason - 1);
    close(reasonPipe[0]);
    int status = 0;
    waitpid(child, &status, 0);

    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "could not pause the saver's opens";
    ASSERT_TRUE(paused) << "the save never opened a file for writing";
    ASSERT_TRUE(swapped) << "the attacker could not swap";
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the save went through";
    EXPECT_STREQ(reason, c.reason);
    EXPECT_EQ(FileBytes(home / "precious.wav"), precious);
    EXPECT_EQ(FileBytes(shared / "swap"), old);
    EXPECT_EQ(FileBytes(shared / "take-link.wav"), old);
    if (c.swapped == SwappedIn::AnotherFileOfTheAttacker)
    {
        EXPECT_EQ(FileBytes(shared / "take.wav"), other);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, SwapTest,
    testing::Values(SwapCase{"link_swapped_in_saved_by_root", false, SwappedIn::LinkToTheSaversFile,
                             "Too many levels of symbolic links"},
                    SwapCase{"link_swapped_in_saved_by_nobody", true,
                             SwappedIn::LinkToTheSaversFile, "Too many levels of symbolic links"},
                    SwapCase{"other_file_swapped_in_saved_by_root", false,
                             SwappedIn::AnotherFileOfTheAttacker,
                             "Resource temporarily unavailable"},
                    SwapCase{"other_file_swapped_in_saved_by_nobody", true,
                             SwappedIn::AnotherFileOfTheAttacker,
                             "Resource temporarily unavailable"}),
    [](const auto& info) { return info.param.name; });
} // namespace
