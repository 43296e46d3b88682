// The save tests' tracer fails the test, saying why, where it cannot do what the test asks:
// a test must never pass on a save that ran untraced, or with a failure it asked for left
// out. The tracer is run in a child of the test whose ptrace calls a filter refuses.
#include "tests/unit/RefusedCalls.h"
#include "tests/unit/SaveWavFixture.h"
#include "tests/unit/TracedCalls.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using fixtures::RefusedCall;
using fixtures::TracedCall;
using fixtures::Verdict;

struct TracerCase
{
    const char* name;
    RefusedCall refused; // the tracer's ptrace calls that the filter refuses
    bool failAWrite;     // the test asks for the save's first write to fail
    const char* told;    // what the failure says
};

class TracerFaultTest : public fixtures::SaveWavTest, public testing::WithParamInterface<TracerCase>
{
};

TEST_P(TracerFaultTest, FailsTheTestAndSaysWhy)
{
    const TracerCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 3000));
    const std::string path = (folder / "take.wav").string();
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t tracer = fork();
    if (tracer == 0)
    {
        close(pipeFds[0]);
        std::string seen = "the filter could not be installed";
        if (fixtures::RefuseCalls({c.refused}))
        {
            testing::TestPartResultArray failures;
            fixtures::TracedSave run;
            {
                const testing::ScopedFakeTestPartResultReporter caught(
                    testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                    &failures);
                run = fixtures::SaveTraced(engine, path.c_str(),
                                           [&](pid_t, const TracedCall& call)
                                           {
                                               const bool write = call.call == SYS_pwrite64 ||
                                                                  call.call == SYS_write;
                                               return c.failAWrite && call.entry && write
                                                          ? Verdict{Verdict::Fail, EIO}
                                                          : Verdict{};
                                           });
            }
            seen = std::string(run.faulted ? "faulted" : "not faulted") + ", " +
                   std::to_string(failures.size()) + " failures";
            for (int n = 0; n < failures.size(); ++n)
                seen += std::string(": ") + failures.GetTestPartResult(n).message();
        }
        (void)!write(pipeFds[1], seen.data(), seen.size());
        _exit(0);
    }
    close(pipeFds[1]);
    std::string seen;
    char chunk[512];
    for (ssize_t got = 0; (got = read(pipeFds[0], chunk, sizeof chunk)) > 0;)
        seen.append(chunk, std::size_t(got));
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(tracer, &status, 0), tracer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
    EXPECT_EQ(seen.rfind("faulted, 1 failures: ", 0), 0u) << seen;
    EXPECT_NE(seen.find(c.told), std::string::npos) << seen;
}

// Of the requests the tracer makes, PTRACE_SETREGS (13) is the only odd one, and of those
// above 0x41ff PTRACE_SETOPTIONS (0x4200) comes first; the child's PTRACE_TRACEME (0) passes.
INSTANTIATE_TEST_SUITE_P(
    Faults, TracerFaultTest,
    testing::Values(
        TracerCase{"a_call_that_cannot_be_made_to_fail",
                   {SYS_ptrace, 0, RefusedCall::Test::AnyBit, 1, EPERM},
                   true,
                   "could not be kept from running (Operation not permitted)"},
        TracerCase{
            "a_child_that_cannot_be_traced",
            {SYS_ptrace, 0, RefusedCall::Test::Above, 0x41ff, EPERM},
            false,
            "the save's child could not be traced (PTRACE_SETOPTIONS: Operation not permitted)"}),
    [](const auto& info) { return info.param.name; });
} // namespace
