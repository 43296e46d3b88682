// One take in memory: interleaved 16-bit samples and the counters that the stream
// callbacks advance.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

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
    std::int16_t* samples = nullptr; // owned by the engine's TakeStorage
    std::int32_t sampleRate = 0;     // frames a second, set before a playback starts
    // The time on the playback stream's own clock at which the take's first frame reaches
    // the listener, NaN until the play callback first runs. The play callback stores it once
    // per call; the window's thread reads it against the stream's clock. It stands alone, so
    // relaxed order is enough.
    std::atomic<double> heardFrom = std::numeric_limits<double>::quiet_NaN();
};
