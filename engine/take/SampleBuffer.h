// One take in memory: interleaved 16-bit samples and the counters that the stream
// callbacks advance.
#pragma once

#include <atomic>
#include <cstdint>

struct TakeEdit;

struct SampleBuffer
{
    std::int32_t position = 0;   // frames: next to write while recording, to read while playing
    std::int32_t frameLimit = 0; // frames a recording may hold
    std::int32_t channels = 0;   // samples per frame
    std::int32_t capacity = 0;   // samples the storage was sized for
    // Samples stored by RecordCallback. Read across threads: the audio thread stores it
    // with release after the samples it counts, the export loads it with acquire.
    std::atomic<std::int32_t> recorded = 0;
    // Record calls that arrived after the input overflowed, each a gap in the take. Counted
    // on the audio thread and read once the take has ended; nothing else hangs on it, so
    // relaxed order is enough.
    std::atomic<std::int32_t> overflows = 0;
    // Frames PlayCallback has played, read once the play has ended to tell where; like
    // `overflows`, relaxed.
    std::atomic<std::int32_t> played = 0;
    // Set from the sound server's side when the device the running stream uses has gone and
    // the stream would go on from (or into) another one: the callbacks then end the stream,
    // keeping nothing more. It orders nothing else, so relaxed order is enough.
    std::atomic<bool> deviceGone = false;
    std::int16_t* samples = nullptr; // owned by the engine's TakeStorage
    std::int32_t sampleRate = 0;     // frames a second, set before a playback starts
    // The playback stream's output latency in seconds by its own account, set before it starts.
    double outputLatency = 0;
    // Where playback stands, by the play callback: the first frame of its latest buffer (high
    // 32 bits) and the time that frame reaches the listener, in 10 us after heardOrigin (low
    // 32 bits); kNotHeard until its first call. The callback stores it once per call with
    // release, after heardOrigin; the window's thread loads it with acquire and reads it
    // against the stream's clock.
    static constexpr std::uint64_t kNotHeard = ~std::uint64_t{0};
    std::atomic<std::uint64_t> heardMark = kNotHeard;
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
                  "the play callback publishes the frame heard without a lock");
    double heardOrigin = 0; // the stream time of the first buffer's first frame
    // What a playback plays, set before it starts. Null: the take as recorded. Otherwise the
    // frames [playFrom, playFrom + playFrames) of the take as this edit gives it; `position`,
    // `played` and the heard mark then count from playFrom.
    const TakeEdit* edit = nullptr;
    std::int32_t playFrom = 0;
    std::int32_t playFrames = 0;
    // The play callback's alone, once the take's last frame is handed over: the stream time
    // it is heard, how much silence may still follow it (-1 before then), and how much has
    // (the mark counts it on past the take's end, so that the frame heard reaches the end).
    double endHeardAt = 0;
    std::int64_t trailFrames = -1;
    std::int32_t trailHanded = 0;
};
