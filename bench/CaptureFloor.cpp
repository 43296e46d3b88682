// capture_floor DEVICE RESULT: the least a PortAudio program does to capture bench_capture's
// take, the floor the engine is held to. It opens DEVICE as the recorder window has the engine
// open it (1024 frames per buffer, the device's high input latency, 16-bit stereo at 44100 Hz),
// copies each buffer into a take allocated as the engine allocates its own, and ends when the
// take is full; then it reports the take as the engine's side does.
#include "bench/CaptureCheck.h"

#include <portaudio.h>

#include <cstring>
#include <new>
#include <string>

namespace
{
using namespace capturecheck;

struct Take
{
    std::int16_t* samples;
    std::int64_t filled;
};

int Copy(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
         PaStreamCallbackFlags, void* data)
{
    Take& take = *static_cast<Take*>(data);
    const std::int64_t count = std::min(std::int64_t(frames) * kChannels, kSamples - take.filled);
    std::memcpy(take.samples + take.filled, input, std::size_t(count) * sizeof(std::int16_t));
    take.filled += count;
    return take.filled < kSamples ? paContinue : paComplete;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || Pa_Initialize() != paNoError)
        return 2;
    PaStreamParameters input{paNoDevice, kChannels, paInt16, 0, nullptr};
    for (PaDeviceIndex device = 0; device < Pa_GetDeviceCount(); ++device)
        if (std::string(Pa_GetDeviceInfo(device)->name) == argv[1])
            input = {device, kChannels, paInt16, Pa_GetDeviceInfo(device)->defaultHighInputLatency,
                     nullptr};
    Take take{new (std::nothrow) std::int16_t[std::size_t(kSamples)], 0};
    PaStream* stream = nullptr;
    if (input.device == paNoDevice || take.samples == nullptr ||
        Pa_OpenStream(&stream, &input, nullptr, kRate, 1024, paNoFlag, Copy, &take) != paNoError ||
        Pa_StartStream(stream) != paNoError)
        return 1;
    while (Pa_IsStreamActive(stream) == 1)
        Pa_Sleep(2);
    Pa_CloseStream(stream);
    Pa_Terminate();
    ReportTake(argv[2], take.samples, take.filled);
    delete[] take.samples;
    return 0;
}
