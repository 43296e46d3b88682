// Generated test signals as raw 16-bit interleaved samples, the form the ALSA virtual devices
// read and write, and the few comparisons the tests make on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsignal
{

constexpr int kSampleRate = 44100;

// Every sample, in interleaved order, one step above the one before it, from `first`,
// wrapping at 16 bits: a swapped, dropped or repeated sample or frame breaks the step.
std::vector<std::int16_t> Ramp(std::int64_t frames, int channels, std::int16_t first = 1);

// Channel c is a sine of (c + 1) * hz: each channel has a pitch of its own, so swapped
// channels show. Each starts at its crest, so the start of a take after silence shows too.
std::vector<std::int16_t> Sines(std::int64_t frames, int channels, double hz);

// Little-endian 16-bit samples, no header. Both throw std::runtime_error on a failed file.
void WriteRaw(const std::string& path, const std::vector<std::int16_t>& samples);
std::vector<std::int16_t> ReadRaw(const std::string& path);

// Index of the first sample that differs between a and b over `count` samples, or -1.
std::int64_t FirstDifference(const std::int16_t* a, const std::int16_t* b, std::int64_t count);

// Index of the first sample that is not 0, or the size when all are silent.
std::int64_t FirstSound(const std::vector<std::int16_t>& samples);

} // namespace testsignal
