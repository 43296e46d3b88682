// bench_edit: trim_silence_60min, Trim Silence on a 60-minute stereo take whose sound lies
// in its middle, against a plain scan of the whole take for its first and last sample at the
// threshold (forward to the first, backward to the last).
#include "bench/Figure.h"
#include "engine/take/TakeEdits.h"
#include "engine/take/TakeSummary.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr std::int64_t kFrames = std::int64_t{44100} * 3600;
constexpr int kRounds = 7;
const int kThreshold = MagnitudeAt(-50);

bool Loud(const std::int16_t* frame)
{
    return std::abs(int(frame[0])) >= kThreshold || std::abs(int(frame[1])) >= kThreshold;
}

FrameSpan PlainScan(const std::vector<std::int16_t>& take)
{
    FrameSpan span{0, kFrames};
    while (span.first < kFrames && !Loud(&take[std::size_t(2 * span.first)]))
        ++span.first;
    while (span.end > span.first && !Loud(&take[std::size_t(2 * (span.end - 1))]))
        --span.end;
    return span;
}

double Milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}
} // namespace

int main()
{
    // Quiet noise below the threshold, then a minute of sound in the middle of the hour.
    std::vector<std::int16_t> take(std::size_t(2 * kFrames));
    for (std::size_t i = 0; i < take.size(); ++i)
        take[i] = std::int16_t(int(i * 2654435761u >> 26) % 60 - 30);
    for (std::int64_t f = kFrames / 2; f < kFrames / 2 + 44100 * 60; ++f)
        take[std::size_t(2 * f)] = std::int16_t(f % 100 < 50 ? 8000 : -8000);
    CTakeSummary summary;
    summary.Reset(2);
    summary.Fold(take.data(), kFrames);

    const SilenceTrim trim{kThreshold, 441, 1102, {44, 441}};
    std::vector<double> ours;
    std::vector<double> plain;
    for (int round = 0; round < kRounds; ++round)
    {
        const Clock::time_point start = Clock::now();
        const auto trimmed =
            TrimSilence(TakeEdit::Whole(kFrames), summary, take.data(), kFrames, trim);
        const Clock::time_point between = Clock::now();
        const FrameSpan scanned = PlainScan(take);
        const Clock::time_point end = Clock::now();
        if (!trimmed || trimmed->first != scanned.first - 441 || trimmed->end != scanned.end + 1102)
        {
            std::fprintf(stderr, "bench_edit: Trim Silence and the scan disagree\n");
            return 1;
        }
        ours.push_back(Milliseconds(between - start));
        plain.push_back(Milliseconds(end - between));
    }
    PrintFigure("trim_silence_60min", Median(ours), Median(plain), "ms",
                "a plain scan of the whole take for its first and last sample at the threshold");
    return 0;
}
