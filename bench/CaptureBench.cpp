// bench_capture: capturing 10 minutes of stereo through an ALSA virtual device, the engine
// (a 600 s take, recorded as the window records one) against `sox` and `arecord` on the
// same device. The device reads a file and runs as fast as it is read, so the figure is the
// CPU time the whole process spends, user and system, all threads, from start to exit: the
// children's rusage. The engine's child compares its take with the source before it exits
// and reports the CPU that comparison took, which is taken off its figure; the tools'
// output files are compared here. The tools write to a file, the engine into its take.
#include "bench/Figure.h"
#include "engine/AudioEngine.h"
#include "engine/StreamCallbacks.h"
#include "tests/support/AlsaVirtualDevices.h"
#include "tests/support/TakeSettings.h"
#include "tests/support/TestSignal.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kSeconds = 600;
constexpr std::int64_t kFrames = std::int64_t{kSeconds} * kRate;
constexpr std::int64_t kSamples = kFrames * kChannels;
constexpr int kRounds = 3;

double CpuMilliseconds(const rusage& usage)
{
    const auto ms = [](const timeval& t)
    {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Source samples missing from or wrong in a capture of `count` samples.
std::int64_t SamplesLost(const std::int16_t* captured, std::int64_t count,
                         const std::vector<std::int16_t>& source)
{
    std::int64_t lost = count < kSamples ? kSamples - count : 0;
    for (std::int64_t i = 0; i < std::min(count, kSamples); ++i)
        if (captured[i] != source[std::size_t(i)])
            ++lost;
    return lost;
}

// The engine's side, in a child process of its own.
int EngineCapture(const char* resultPath)
{
    CAudioEngine engine;
    if (!engine.OpenSession() || !engine.FindInputDevice("source"))
        return 1;
    fixtures::SetUpTake(engine, kChannels, kSeconds);
    if (!engine.PrepareRecording(RecordCallback) || !engine.StartRecording())
    {
        std::fprintf(stderr, "%s\n", static_cast<const char*>(engine.GetErrorText()));
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (engine.IsRecording() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    engine.CloseSession();

    rusage before{};
    rusage after{};
    getrusage(RUSAGE_SELF, &before);
    std::int64_t lost = 0;
    {
        const auto source = testsignal::Ramp(kFrames, kChannels);
        lost = SamplesLost(engine.Take().samples, engine.Take().recorded.load(), source);
    }
    getrusage(RUSAGE_SELF, &after);
    std::ofstream(resultPath) << lost << ' ' << CpuMilliseconds(after) - CpuMilliseconds(before)
                              << '\n';
    return 0;
}

// Runs a program to its end, its error output to `log`; returns its whole CPU time.
double RunForCpu(const std::vector<std::string>& args, const std::string& log)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + args[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args[0] + " failed; see " + log);
    return CpuMilliseconds(usage);
}

struct Capture
{
    double cpuMs;
    std::int64_t lost;
};

Capture RunEngine(const AlsaVirtualDevices& devices)
{
    const std::string result = devices.Folder() + "/engine-result.txt";
    const double cpu =
        RunForCpu({"/proc/self/exe", "--engine-capture", result}, devices.Folder() + "/engine.log");
    std::int64_t lost = -1;
    double verifyMs = 0;
    std::ifstream(result) >> lost >> verifyMs;
    return {cpu - verifyMs, lost};
}

Capture RunTool(const std::vector<std::string>& args, const std::string& output,
                const AlsaVirtualDevices& devices, const std::vector<std::int16_t>& source)
{
    const double cpu = RunForCpu(args, devices.Folder() + "/" + args[0] + ".log");
    const auto captured = testsignal::ReadRaw(output);
    std::filesystem::remove(output);
    return {cpu, SamplesLost(captured.data(), std::int64_t(captured.size()), source)};
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--engine-capture")
        return EngineCapture(argv[2]);

    try
    {
        AlsaVirtualDevices devices;
        // A little longer than the take: past its end the device delivers stale samples.
        devices.AddCapture("source", testsignal::Ramp(kFrames + 2 * kRate, kChannels));
        devices.Install();
        const auto source = testsignal::Ramp(kFrames, kChannels);
        const std::string output = devices.Folder() + "/captured.raw";
        const std::string frames = std::to_string(kFrames);

        std::vector<double> ours, sox, arecord;
        std::int64_t oursLost = 0;
        for (int round = 0; round < kRounds; ++round)
        {
            const Capture engine = RunEngine(devices);
            ours.push_back(engine.cpuMs);
            oursLost = std::max(oursLost, engine.lost < 0 ? kSamples : engine.lost);

            const Capture bySox = RunTool({"sox", "-q", "-t", "alsa", "-r", "44100", "-c", "2",
                                           "-b", "16", "-e", "signed-integer", "source", "-t",
                                           "raw", output, "trim", "0", frames + "s"},
                                          output, devices, source);
            const Capture byArecord =
                RunTool({"arecord", "-q", "-D", "source", "-f", "S16_LE", "-c", "2", "-r", "44100",
                         "-t", "raw", "-s", frames, output},
                        output, devices, source);
            sox.push_back(bySox.cpuMs);
            arecord.push_back(byArecord.cpuMs);
            std::fprintf(stderr,
                         "round %d: engine %.1f ms (lost %lld), sox %.1f ms (lost %lld), "
                         "arecord %.1f ms (lost %lld)\n",
                         round + 1, engine.cpuMs, static_cast<long long>(engine.lost), bySox.cpuMs,
                         static_cast<long long>(bySox.lost), byArecord.cpuMs,
                         static_cast<long long>(byArecord.lost));
        }

        PrintFigure("capture_10min", Median(ours), std::min(Median(sox), Median(arecord)), "ms");
        std::printf("capture_10min_samples_lost: %lld\n", static_cast<long long>(oursLost));
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "bench_capture: %s\n", error.what());
        return 1;
    }
    return 0;
}
