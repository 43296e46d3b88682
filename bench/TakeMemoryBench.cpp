// bench_take_memory: the resident memory that recording 10 s of stereo with a limit of
// 3600 s costs, against the bytes of those 10 s. The engine is the real one; the library is
// the test fake, whose callbacks the benchmark runs itself, so that exactly 10 s are
// recorded (the virtual ALSA devices deliver as fast as they are read, and a stop would
// land at no exact point).
#include "bench/Figure.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/StreamCallbacks.h"
#include "tests/support/FakePortAudio.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/TakeSettings.h"

#include <cstdio>

int main()
{
    constexpr int kSeconds = 10;
    constexpr int kRate = 44100;
    constexpr double kMiB = 1024.0 * 1024.0;
    const double limitBytes = double(kSeconds) * kRate * 2 * 2;

    CAudioEngine engine;
    if (!engine.OpenSession())
        return 1;
    fixtures::SetUpTake(engine, 2, 3600);

    const std::int64_t before = ResidentBytes();
    if (!engine.PrepareRecording(RecordCallback) || !engine.StartRecording())
        return 1;
    fakepa::Stream* stream = fakepa::Streams().back();
    std::int64_t frames = 0;
    for (; frames + 1024 <= kSeconds * kRate; frames += 1024)
        fakepa::Pump(stream, 1024);
    fakepa::Pump(stream, static_cast<unsigned long>(kSeconds * kRate - frames));
    const std::int64_t growth = ResidentBytes() - before;
    if (engine.Take().recorded.load() != kSeconds * kRate * 2)
    {
        std::fprintf(stderr, "recorded %d samples\n", engine.Take().recorded.load());
        return 1;
    }
    engine.StopRecording();

    PrintFigure("take_rss_10s_of_3600s", double(growth) / kMiB, limitBytes / kMiB, "MiB");
    return 0;
}
