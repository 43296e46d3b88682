// bench_callbacks: the record and play callbacks per 1024-frame stereo buffer, streaming
// through a 10-minute take as a real recording and playback do, against the callback floor:
// the same bytes through the same take, copied by a function that the loop calls through a
// pointer, as the library calls any callback (record_callback, play_callback). Beside them,
// the same against memcpy called directly (record_callback_memcpy, play_callback_memcpy).
// play_callback_edited: the play callback through an edit of the take (fades at both ends, a
// gain and a DC offset per channel, every sample scaled), against the same floor.
// play_callback_in_fade: the same with every buffer wholly inside a 100 ms fade-in, each
// frame with a scale of its own, against the floor playing the same frames.
// record_callback_waiting: the record callback waiting for sound over quiet input, keeping
// a 300 ms pre-roll and measuring the input for the level meter, against the record floor.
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
#include "engine/take/PreRoll.h"
#include "engine/take/SampleBuffer.h"
#include "engine/take/TakeEdit.h"

#include <chrono>
#include <cmath>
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

// The floor's callbacks: a copy of the buffer into or out of the take, and nothing else.
int FloorRecord(const void* input, void* /*output*/, unsigned long frames,
                const PaStreamCallbackTimeInfo* /*timeInfo*/, PaStreamCallbackFlags /*statusFlags*/,
                void* userData)
{
    SampleBuffer& take = *static_cast<SampleBuffer*>(userData);
    const std::size_t samples = frames * std::size_t(take.channels);
    std::memcpy(take.samples + std::size_t(take.position) * take.channels, input,
                samples * sizeof(std::int16_t));
    take.position += std::int32_t(frames);
    return paContinue;
}

int FloorPlay(const void* /*input*/, void* output, unsigned long frames,
              const PaStreamCallbackTimeInfo* /*timeInfo*/, PaStreamCallbackFlags /*statusFlags*/,
              void* userData)
{
    SampleBuffer& take = *static_cast<SampleBuffer*>(userData);
    const std::size_t samples = frames * std::size_t(take.channels);
    std::memcpy(output, take.samples + std::size_t(take.position) * take.channels,
                samples * sizeof(std::int16_t));
    take.position += std::int32_t(frames);
    return paContinue;
}

// Through a pointer the compiler cannot see into, as the library holds it.
PaStreamCallback* volatile floorRecord = FloorRecord;
PaStreamCallback* volatile floorPlay = FloorPlay;
PaStreamCallback* volatile waitForSound = TriggeredRecordCallback;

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
    // Sound, not a constant: the edited callback meets results near a half as it does in a
    // real take. A 440 Hz tone at half scale, with a little hiss of its own on each channel.
    for (std::size_t i = 0; i < storage.size(); ++i)
    {
        const double tone = 16384 * std::sin(2 * M_PI * 440 * double(i / kChannels) / 44100);
        const auto hiss = int(std::uint32_t(i * 2654435761u) >> 27) - 16;
        storage[i] = std::int16_t(std::lround(tone) + hiss);
    }
    std::vector<std::int16_t> input(kBufferSamples, 3);
    std::vector<std::int16_t> output(kBufferSamples);
    volatile std::size_t opaqueBytes = kBufferSamples * sizeof(std::int16_t);
    const std::size_t bufferBytes = opaqueBytes;

    SampleBuffer take;
    take.frameLimit = std::int32_t(kTakeFrames);
    take.channels = kChannels;
    take.capacity = std::int32_t(kTakeFrames * kChannels);
    take.samples = storage.data();

    const auto recordPass = [&]
    {
        take.position = 0;
        take.recorded.store(0);
        for (std::int64_t call = 0; call < kCalls; ++call)
            RecordCallback(input.data(), output.data(), kFrames, nullptr, 0, &take);
    };
    const auto recordFloor = [&]
    {
        take.position = 0;
        PaStreamCallback* const callback = floorRecord;
        for (std::int64_t call = 0; call < kCalls; ++call)
        {
            callback(input.data(), output.data(), kFrames, nullptr, 0, &take);
            Touch(storage.data());
        }
    };
    const auto recordMemcpy = [&]
    {
        for (std::int64_t call = 0; call < kCalls; ++call)
        {
            std::memcpy(storage.data() + std::size_t(call) * kBufferSamples, input.data(),
                        bufferBytes);
            Touch(storage.data());
        }
    };
    const auto playPass = [&]
    {
        take.position = 0;
        for (std::int64_t call = 0; call < kCalls; ++call)
        {
            PlayCallback(nullptr, output.data(), kFrames, nullptr, 0, &take);
            Touch(output.data());
        }
    };
    const auto playFloor = [&]
    {
        take.position = 0;
        PaStreamCallback* const callback = floorPlay;
        for (std::int64_t call = 0; call < kCalls; ++call)
        {
            callback(nullptr, output.data(), kFrames, nullptr, 0, &take);
            Touch(output.data());
        }
    };
    const auto playMemcpy = [&]
    {
        for (std::int64_t call = 0; call < kCalls; ++call)
        {
            std::memcpy(output.data(), storage.data() + std::size_t(call) * kBufferSamples,
                        bufferBytes);
            Touch(output.data());
        }
    };

    // The take faded in and out, louder, less an offset on each channel.
    TakeEdit edit = TakeEdit::Whole(kTakeFrames);
    edit.fadeInFrames = 44;
    edit.fadeOutFrames = 441;
    edit.gain = 1.37;
    edit.offsets = {12.5, -7.25};
    SampleBuffer edited;
    edited.channels = kChannels;
    edited.samples = storage.data();
    edited.recorded.store(take.capacity);
    edited.edit = &edit;
    edited.playFrames = std::int32_t(kTakeFrames);
    const auto editedPass = [&]
    {
        edited.position = 0;
        for (std::int64_t call = 0; call < kCalls; ++call)
        {
            PlayCallback(nullptr, output.data(), kFrames, nullptr, 0, &edited);
            Touch(output.data());
        }
    };

    // The first buffers of a take that fades in over 100 ms, again and again.
    constexpr std::int32_t kFadeFrames = 4410;
    constexpr std::int64_t kInFade = kFadeFrames / kFrames;
    TakeEdit fading = edit;
    fading.fadeInFrames = kFadeFrames;
    fading.fadeOutFrames = kFadeFrames;
    edited.edit = &fading;
    const auto inFadePass = [&]
    {
        for (std::int64_t call = 0; call < kCalls; ++call)
        {
            edited.position = std::int32_t(call % kInFade * kFrames);
            PlayCallback(nullptr, output.data(), kFrames, nullptr, 0, &edited);
            Touch(output.data());
        }
    };
    const auto inFadeFloor = [&]
    {
        PaStreamCallback* const callback = floorPlay;
        for (std::int64_t call = 0; call < kCalls; ++call)
        {
            take.position = std::int32_t(call % kInFade * kFrames);
            callback(nullptr, output.data(), kFrames, nullptr, 0, &take);
            Touch(output.data());
        }
    };

    // Quiet input that never reaches the threshold: every call only looks and keeps.
    std::vector<std::int16_t> quiet(kBufferSamples);
    for (std::size_t i = 0; i < quiet.size(); ++i)
        quiet[i] = std::int16_t(int(i * 37 % 367) - 183);
    PreRoll preRoll;
    preRoll.Allocate(13230, kChannels);
    TriggeredTake waiting;
    waiting.take = &take;
    waiting.preRoll = &preRoll;
    waiting.threshold = 184;
    // The meter's levels, as the engine has a waiting take measure them.
    InputLevels levels;
    levels.Reset(kChannels, 44100);
    waiting.levels = &levels;
    const auto waitingPass = [&]
    {
        take.position = 0;
        take.recorded.store(0);
        PaStreamCallback* const callback = waitForSound;
        for (std::int64_t call = 0; call < kCalls; ++call)
            callback(quiet.data(), output.data(), kFrames, nullptr, 0, &waiting);
    };

    const auto record = Compare(recordPass, recordFloor);
    const auto recordDirect = Compare(recordPass, recordMemcpy);
    const auto play = Compare(playPass, playFloor);
    const auto playDirect = Compare(playPass, playMemcpy);
    edited.edit = &edit;
    const auto playEdited = Compare(editedPass, playFloor);
    edited.edit = &fading;
    const auto playInFade = Compare(inFadePass, inFadeFloor);
    const auto waitingFigure = Compare(waitingPass, recordFloor);
    if (waiting.started.load())
        return 1;

    PrintFigure("record_callback", record.first, record.second, "ns", "the callback floor");
    PrintFigure("record_callback_memcpy", recordDirect.first, recordDirect.second, "ns",
                "memcpy called directly");
    PrintFigure("record_callback_waiting", waitingFigure.first, waitingFigure.second, "ns",
                "the record callback floor");
    PrintFigure("play_callback", play.first, play.second, "ns", "the callback floor");
    PrintFigure("play_callback_memcpy", playDirect.first, playDirect.second, "ns",
                "memcpy called directly");
    PrintFigure("play_callback_edited", playEdited.first, playEdited.second, "ns",
                "the callback floor");
    PrintFigure("play_callback_in_fade", playInFade.first, playInFade.second, "ns",
                "the callback floor over the same frames");
    return 0;
}
