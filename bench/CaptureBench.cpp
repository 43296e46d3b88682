// bench_capture: capturing 10 minutes of stereo through an ALSA virtual device, the engine
// (a 600 s take, recorded as the window records one) against `sox` and `arecord`, and against
// a bare PortAudio program (capture_floor) that opens the device as the engine does: what
// any PortAudio client with the window's parameters pays. The device reads a file and runs as
// fast as it is read, so the figure is the CPU time the whole process spends, user and
// system, all threads, from start to exit: the children's rusage.
//
// Kept fair between them:
// - Every client reads the same ALSA configuration: the system's alsa.conf without its hook
//   that loads the machine's conf.d plugins (which cost each start tens of milliseconds that
//   the recorder pays once per start, and the start-up benchmark holds), and the devices.
// - Each pays for its own cleanup. The engine and the floor free their takes; the tools'
//   output files are removed here, and the CPU that takes is added to their figures.
// - Each child checks its take, the engine's side and the floor alike, and reports the CPU that
//   took, which comes off its figure; the tools' output is checked here.
// - Seven rounds, each running every client once, the order turned by one each round; each
//   figure is the median of its client's rounds.
#include "bench/CaptureCheck.h"
#include "bench/Figure.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/StreamCallbacks.h"
#include "tests/support/AlsaVirtualDevices.h"
#include "tests/support/TakeSettings.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
using namespace capturecheck;

constexpr int kRounds = 7;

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
    ReportTake(resultPath, engine.Take().samples, engine.Take().recorded.load());
    return 0;
}

// The system's ALSA configuration without its first hook, which loads the files of the
// conf.d folders and the user's own configuration.
std::string WithoutPluginHook(const std::string& folder)
{
    std::ifstream system("/usr/share/alsa/alsa.conf");
    const std::string path = folder + "/alsa-without-plugins.conf";
    std::ofstream plain(path, std::ios::trunc);
    bool inHook = false;
    bool hookSeen = false;
    for (std::string line; std::getline(system, line);)
    {
        if (!hookSeen && line == "@hooks [")
            inHook = hookSeen = true;
        if (!inHook)
            plain << line << '\n';
        else if (line == "]")
            inHook = false;
    }
    plain.close();
    if (!hookSeen || !plain)
        throw std::runtime_error("cannot write " + path + " from /usr/share/alsa/alsa.conf");
    return path;
}

// The CPU time this thread spends on `work`.
double ThreadCpuMilliseconds(const std::function<void()>& work)
{
    rusage before{};
    rusage after{};
    getrusage(RUSAGE_THREAD, &before);
    work();
    getrusage(RUSAGE_THREAD, &after);
    return CpuMilliseconds(after) - CpuMilliseconds(before);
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

// A child that records into a take of its own and reports it (EngineCapture, capture_floor).
Capture RunReporting(std::vector<std::string> args, const std::string& name,
                     const AlsaVirtualDevices& devices)
{
    const std::string result = devices.Folder() + "/" + name + "-result.txt";
    std::filesystem::remove(result);
    args.push_back(result);
    const double cpu = RunForCpu(args, devices.Folder() + "/" + name + ".log");
    std::int64_t lost = kSamples;
    double checkMs = 0;
    std::ifstream(result) >> lost >> checkMs;
    return {cpu - checkMs, lost};
}

// A tool that writes its capture to `output`, which is checked and then removed at its cost.
Capture RunTool(const std::vector<std::string>& args, const std::string& output,
                const AlsaVirtualDevices& devices, const std::vector<std::int16_t>& source)
{
    const double cpu = RunForCpu(args, devices.Folder() + "/" + args[0] + ".log");
    std::int64_t lost = 0;
    {
        const auto captured = testsignal::ReadRaw(output);
        lost = SamplesLost(captured.data(), std::int64_t(captured.size()), source);
    }
    const double cleanup = ThreadCpuMilliseconds([&] { std::filesystem::remove(output); });
    return {cpu + cleanup, lost};
}

struct Client
{
    const char* name;
    std::function<Capture()> run;
    std::vector<double> cpuMs;
    std::int64_t lost;
};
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
        setenv("ALSA_CONFIG_PATH",
               (WithoutPluginHook(devices.Folder()) + ":" + devices.ConfigPath()).c_str(), 1);
        const auto source = testsignal::Ramp(kFrames, kChannels);
        const std::string output = devices.Folder() + "/captured.raw";
        const std::string frames = std::to_string(kFrames);

        std::vector<Client> clients;
        const auto add = [&](const char* name, std::function<Capture()> run)
        {
            clients.push_back({name, std::move(run), {}, 0});
        };
        add("engine",
            [&] {
                return RunReporting({"/proc/self/exe", "--engine-capture"}, "engine", devices);
            });
        add("portaudio",
            [&] {
                return RunReporting({CAPTURE_FLOOR, "source"}, "portaudio", devices);
            });
        add("sox",
            [&]
            {
                return RunTool({"sox", "-q", "-t", "alsa", "-r", "44100", "-c", "2", "-b", "16",
                                "-e", "signed-integer", "source", "-t", "raw", output, "trim", "0",
                                frames + "s"},
                               output, devices, source);
            });
        add("arecord",
            [&]
            {
                return RunTool({"arecord", "-q", "-D", "source", "-f", "S16_LE", "-c", "2", "-r",
                                "44100", "-t", "raw", "-s", frames, output},
                               output, devices, source);
            });

        for (int round = 0; round < kRounds; ++round)
        {
            std::fprintf(stderr, "round %d:", round + 1);
            for (std::size_t turn = 0; turn < clients.size(); ++turn)
            {
                Client& client = clients[(turn + std::size_t(round)) % clients.size()];
                const Capture capture = client.run();
                client.cpuMs.push_back(capture.cpuMs);
                client.lost = std::max(client.lost, capture.lost);
                std::fprintf(stderr, " %s %.1f ms (lost %lld)", client.name, capture.cpuMs,
                             static_cast<long long>(capture.lost));
            }
            std::fprintf(stderr, "\n");
        }

        const Client& ours = clients[0];
        const Client& floor = clients[1];
        if (floor.lost != 0)
            throw std::runtime_error("the bare PortAudio client lost samples: no floor");
        PrintFigure("capture_10min", Median(ours.cpuMs),
                    std::min(Median(clients[2].cpuMs), Median(clients[3].cpuMs)), "ms");
        PrintFigure("capture_10min_portaudio", Median(ours.cpuMs), Median(floor.cpuMs), "ms",
                    "a bare PortAudio client");
        std::printf("capture_10min_samples_lost: %lld\n", static_cast<long long>(ours.lost));
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "bench_capture: %s\n", error.what());
        return 1;
    }
    return 0;
}
