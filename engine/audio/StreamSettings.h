// StreamSettings: what every stream of the engine opens with, as the window set it.
#pragma once

#include <portaudio.h>

#include <cstdint>

struct StreamSettings
{
    std::uint32_t framesPerBuffer = 0;
    std::uint32_t numberOfBuffers = 0;
    PaStreamFlags flags = paNoFlag;
    std::int32_t channels = 0;
    PaSampleFormat sampleFormat = 0;
    std::int32_t sampleRate = 0;

    // The parameters of a stream on `device`, for input or for output.
    PaStreamParameters Parameters(PaDeviceIndex device, bool input) const;
};
