// The format of every take the recorder window asks the engine for.
#pragma once

#include <portaudio.h>

#include <cstdint>

namespace takeformat
{
constexpr std::uint32_t kFramesPerBuffer = 1024;
// None: the library chooses how many buffers it keeps.
constexpr std::uint32_t kNumberOfBuffers = 0;
constexpr PaSampleFormat kSampleFormat = paInt16;
constexpr std::int32_t kSampleRate = 44100;
} // namespace takeformat
