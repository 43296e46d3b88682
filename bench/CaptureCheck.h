// The take that bench_capture's capturing children record, and what each does once its take
// has ended: compare it with the source and report the samples lost and the CPU that the
// comparison took, which the benchmark takes off the child's figure.
#pragma once

#include "tests/support/TestSignal.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sys/resource.h>
#include <vector>

namespace capturecheck
{
constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kSeconds = 600;
constexpr std::int64_t kFrames = std::int64_t{kSeconds} * kRate;
constexpr std::int64_t kSamples = kFrames * kChannels;

inline double CpuMilliseconds(const rusage& usage)
{
    const auto ms = [](const timeval& t)
    {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Source samples missing from or wrong in a capture of `count` samples.
inline std::int64_t SamplesLost(const std::int16_t* captured, std::int64_t count,
                                const std::vector<std::int16_t>& source)
{
    std::int64_t lost = count < kSamples ? kSamples - count : 0;
    for (std::int64_t i = 0; i < std::min(count, kSamples); ++i)
        if (captured[i] != source[std::size_t(i)])
            ++lost;
    return lost;
}

// Writes "LOST CHECK_MS" to `resultPath` for a take of `count` samples.
inline void ReportTake(const char* resultPath, const std::int16_t* captured, std::int64_t count)
{
    rusage before{};
    rusage after{};
    getrusage(RUSAGE_SELF, &before);
    std::int64_t lost = 0;
    {
        const auto source = testsignal::Ramp(kFrames, kChannels);
        lost = SamplesLost(captured, count, source);
    }
    getrusage(RUSAGE_SELF, &after);
    std::ofstream(resultPath) << lost << ' ' << CpuMilliseconds(after) - CpuMilliseconds(before)
                              << '\n';
}
} // namespace capturecheck
