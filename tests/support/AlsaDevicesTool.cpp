// pelto_alsa_devices: the ALSA virtual devices and test signals for scripts (end-to-end
// runs, benchmarks), the same as the tests use.
//
//   pelto_alsa_devices config FOLDER [NAME INFILE]...
//       Writes FOLDER/asound.conf with a capture device NAME reading each raw INFILE (name
//       one "source" for the default device's capture side; an INFILE that does not exist
//       gives a device with 0 input channels), and FOLDER/default.conf with the default
//       device that it loads. What is played goes to FOLDER/OUT.raw.
//       Prints the value for ALSA_CONFIG_PATH:
//           export ALSA_CONFIG_PATH="$(pelto_alsa_devices config "$dir" source "$dir/in.raw")"
//   pelto_alsa_devices signal ramp|sines CHANNELS FRAMES FILE [FIRST|HZ]
//       Writes a raw 16-bit little-endian interleaved signal: a ramp from FIRST (1), or a
//       sine per channel at (c + 1) * HZ (440).
#include "tests/support/AlsaVirtualDevices.h"
#include "tests/support/TestSignal.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace
{
int Usage()
{
    std::fputs("usage: pelto_alsa_devices config FOLDER [NAME INFILE]...\n"
               "       pelto_alsa_devices signal ramp|sines CHANNELS FRAMES FILE [FIRST|HZ]\n",
               stderr);
    return 2;
}

int Config(int argc, char** argv)
{
    if (argc < 3 || argc % 2 == 0)
        return Usage();
    AlsaVirtualDevices devices(argv[2]);
    if (devices.ConfigPath().find_first_of(" \t\n") != std::string::npos)
    {
        std::fprintf(stderr,
                     "pelto_alsa_devices: ALSA_CONFIG_PATH cannot hold %s: it is split "
                     "at blanks\n",
                     devices.ConfigPath().c_str());
        return 1;
    }
    for (int i = 3; i + 1 < argc; i += 2)
        devices.AddCaptureFile(argv[i], argv[i + 1]);
    devices.WriteConfig();
    std::printf("%s\n", devices.ConfigSearchPath().c_str());
    return 0;
}

int Signal(int argc, char** argv)
{
    if (argc < 6 || argc > 7)
        return Usage();
    const std::string kind = argv[2];
    const int channels = std::atoi(argv[3]);
    const long long frames = std::atoll(argv[4]);
    if (channels < 1 || frames < 0 || (kind != "ramp" && kind != "sines"))
        return Usage();
    if (kind == "ramp")
    {
        const auto first = static_cast<std::int16_t>(argc == 7 ? std::atoi(argv[6]) : 1);
        testsignal::WriteRaw(argv[5], testsignal::Ramp(frames, channels, first));
    }
    else
        testsignal::WriteRaw(
            argv[5], testsignal::Sines(frames, channels, argc == 7 ? std::atof(argv[6]) : 440));
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    try
    {
        if (command == "config")
            return Config(argc, argv);
        if (command == "signal")
            return Signal(argc, argv);
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "pelto_alsa_devices: %s\n", error.what());
        return 1;
    }
    return Usage();
}
