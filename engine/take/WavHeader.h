// The size of the one header that the recorder's WAV files have, saved takes and journals
// alike: RIFF, a 16-byte PCM fmt chunk, then the data chunk's header.
#pragma once

#include <cstdint>

constexpr std::int64_t kWavHeaderBytes = 44;
// The most bytes of samples a take holds: what still fits in a WAV file's 32-bit lengths
// beside the header.
constexpr std::int64_t kMaxTakeBytes = (std::int64_t{1} << 32) - kWavHeaderBytes;
