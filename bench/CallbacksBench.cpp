// bench_callbacks: the record and play callbacks per 1024-frame stereo buffer, streaming
// through a 10-minute take as a real recording and playback do, against memcpy of the same
// bytes through the same take.
//
// Both sides get the same conditions: the take is touched beforehand (no first-touch page
// faults); the library's buffer is one small buffer used again for every call, as the
// library's is; the limit calls the C library's memcpy with a size it does not know at
// compile time, as the callbacks do (a size known to the compiler is copied inline, a
// different routine); and the passes alternate, each after a pass of the same kind, so that
// both find the cache as the other left it (a pass after a recording pass first writes back
// what that one left dirty).
#include "bench/Figure.h"
#include "engine/audio/StreamCallbacks.h"
#include "engine/take/SampleBuffer.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
constexpr int kFrames = 1024;
constexpr int kChannels = 2;
constexpr std::size_t kBufferSamples = std::size_t{kFrames} * kChannels;
constexpr std::int64_t kTakeFrames = std::int64_t{600} * 44100;
constexpr std::int64_t kCalls = kTakeFrames / kFrames; // whole buffers in the take
constexpr int kRounds = 31;

using Clock = std::chrono::steady_clock;

// Keeps the compiler from dropping or merging copies whose results it cannot see used.
void Touch(void* memory)
{
    asm volatile("" : : "r"(memory) : "memory");
}

template <typename Pass>
double NanosecondsPerBuffer(Pass pass)
{
    const auto start = Clock::now();
    pass();
    const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
    return elapsed.count() / double(kCalls);
}

// Median time per buffer of each pass, ours first, in alternating order after a warm-up.
template <typename Ours, typename Limit>
std::pair<double, double> Compare(Ours ours, Limit limit)
{
    ours();
    limit();
    std::vector<double> oursTimes, limitTimes;
    for (int round = 0; round < kRounds; ++round)
        if (round % 2 == 0)
        {
            oursTimes.push_back(NanosecondsPerBuffer(ours));
            limitTimes.push_back(NanosecondsPerBuffer(limit));
        }
        else
        {
            limitTimes.push_back(NanosecondsPerBuffer(limit));
            oursTimes.push_back(NanosecondsPerBuffer(ours));
        }
    return {Median(oursTimes), Median(limitTimes)};
}
} // namespace

int main()
{
    std::vector<std::int16_t> storage(std::size_t(kTakeFrames) * kChannels);
    std::memset(storage.data(), 1, storage.size() * sizeof(std::int16_t));
    std::vector<std::int16_t> input(kBufferSamples, 3);
    std::vector<std::int16_t> output(kBufferSamples);
    volatile std::size_t opaqueBytes = kBufferSamples * sizeof(std::int16_t);
    const std::size_t bufferBytes = opaqueBytes;

    SampleBuffer take;
    take.frameLimit = std::int32_t(kTakeFrames);
    take.channels = kChannels;
    take.capacity = std::int32_t(kTakeFrames * kChannels);
    take.samples = storage.data();

    const auto record = Compare(
        [&]
        {
            take.position = 0;
            take.recorded.store(0);
            for (std::int64_t call = 0; call < kCalls; ++call)
                RecordCallback(input.data(), output.data(), kFrames, nullptr, 0, &take);
        },
        [&]
        {
            for (std::int64_t call = 0; call < kCalls; ++call)
            {
                std::memcpy(storage.data() + std::size_t(call) * kBufferSamples, input.data(),
                            bufferBytes);
                Touch(storage.data());
            }
        });
    const auto play = Compare(
        [&]
        {
            take.position = 0;
            for (std::int64_t call = 0; call < kCalls; ++call)
            {
                PlayCallback(nullptr, output.data(), kFrames, nullptr, 0, &take);
                Touch(output.data());
            }
        },
        [&]
        {
            for (std::int64_t call = 0; call < kCalls; ++call)
            {
                std::memcpy(output.data(), storage.data() + std::size_t(call) * kBufferSamples,
                            bufferBytes);
                Touch(output.data());
            }
        });

    PrintFigure("record_callback", record.first, record.second, "ns");
    PrintFigure("play_callback", play.first, play.second, "ns");
    return 0;
}
