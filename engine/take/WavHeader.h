// The size of the one header that the recorder's WAV files have, saved takes and journals
// alike: RIFF, a 16-byte PCM fmt chunk, then the data chunk's header.
#pragma once

#include <cstdint>

constexpr std::int64_t kWavHeaderBytes = 44;
