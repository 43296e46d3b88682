/*
 * Tests the audio engine single-threaded against a fake audio library, whose shared state sets
 * devices, injects failures and logs library calls. A test usually opens a session, sets up a
 * take, prepares a stream and starts it, then pumps the callback by hand and checks the engine,
 * the take and the stream's state. The log is cleared just before a step whose calls matter, so
 * that setup does not count. Parameterized fixtures run the same body over tables of stream kinds,
 * settings or refused takes. The sample counts rest on 1024-frame calls at 44100 Hz, except where
 * a test sets another rate or pumps a whole second at once.
 */
#include "tests/support/EngineFixtures.h"
#include "tests/support/RefusedAllocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace
{
using fixtures::LastStream;
using fixtures::SetUpTake;

// Shared base for the tests below, plain and parameterized, so they all reach the call log and the
// library's error texts in the same way.
class AudioEngineTest : public fixtures::FakeLibraryTest
{
protected:
    // Counts the log entries equal to the whole name, so "Pa_StopStream" does not match longer or
    // shorter names. The log runs from its last clear, and a test that wants the calls of a single
    // step has to clear it first.
    static int Count(const std::string& call)
    {
        const auto& calls = fakepa::State().calls;
        return int(std::count(calls.begin(), calls.end(), call));
    }

    // Builds the expected text from the library's own table, so comparisons with the engine's
    // error text do not depend on wording.
    static CString Text(PaError error) { return CString(Pa_GetErrorText(error)); }
};

// Preparing has to fail before it reaches the library, since a format and rate of 0 describe no
// stream. The start then has no handle and no reason kept from a refused open, so it reports
// paBadStreamPtr.
TEST_F(AudioEngineTest, PlaybackBeforeAnyTakeAsksForNoStreamSoTheStartFindsNone)
{
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    engine.SetChannels(2); // sample format and rate still 0, as before the first Record

    EXPECT_FALSE(engine.PreparePlayback(PlayCallback));
    EXPECT_EQ(Count("Pa_OpenStream"), 0);
    EXPECT_EQ(fakepa::OpenStreamCount(), 0);
    EXPECT_FALSE(engine.StartPlayback());
    EXPECT_EQ(engine.LastError(), paBadStreamPtr);
    EXPECT_EQ(engine.GetErrorText(), "Invalid stream pointer");
}

// The record and the playback stream fail alike; each row drives one kind.
struct StreamKind
{
    // Also the last part of the generated test name, so it may hold only letters, digits and
    // underscores, and must differ from row to row.
    const char* name;
    // Pointers to members let one test body drive either kind; a row must take all of its
    // functions from the same kind, with the callback that belongs to it.
    bool (CAudioEngine::*prepare)(PaStreamCallback*);
    PaStreamCallback* callback;
    bool (CAudioEngine::*start)();
    bool (CAudioEngine::*stop)();
    bool (CAudioEngine::*running)() const;
};

class StreamFailureTest : public AudioEngineTest, public testing::WithParamInterface<StreamKind>
{
protected:
    // A recorded take first, so that a playback has something to open on.
    void SetUp() override
    {
        // The base runs first so the fake is set up before the engine opens its session.
        // RecordFrames asserts inside a helper, which would end just the helper;
        // ASSERT_NO_FATAL_FAILURE passes such a failure on and stops the setup here.
        AudioEngineTest::SetUp();
        ASSERT_TRUE(engine.OpenSession());
        ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 1024));
    }
    void TearDown() override
    {
        // The engine is a member of the fixture and is destroyed only after TearDown returns.
        // Closing the session here gets its streams closed while the fake is still set up, before
        // the base tears down.
        engine.CloseSession();
        AudioEngineTest::TearDown();
    }

    // These four wrappers call the row's member function on the fixture's engine. The parentheses
    // around engine.*pointer are required, because the call operator binds tighter than .* does.
    bool Prepare() { return (engine.*GetParam().prepare)(GetParam().callback); }
    bool Start() { return (engine.*GetParam().start)(); }
    bool Stop() { return (engine.*GetParam().stop)(); }
    bool Running() const { return (engine.*GetParam().running)(); }

    CAudioEngine engine;
};

TEST_P(StreamFailureTest, ARefusedOpenLeavesNoStreamAndTheStartGivesTheOpensReason)
{
    // An entry in failNext fails one call and is then used up: the second Prepare below succeeds
    // without anything being reset.
    fakepa::State().failNext["Pa_OpenStream"] = paDeviceUnavailable;

    EXPECT_FALSE(Prepare());
    EXPECT_EQ(fakepa::OpenStreamCount(), 0);
    // Counted in samples, not frames: 1024 stereo frames are 2048 interleaved samples.
    EXPECT_EQ(engine.Take().recorded.load(), 2 * 1024) << "the last take stays";
    fakepa::State().calls.clear();
    EXPECT_FALSE(Start());
    EXPECT_EQ(engine.GetErrorText(), Text(paDeviceUnavailable));
    EXPECT_EQ(Count("Pa_StartStream"), 0) << "no stream to start";

    // A prepare that opens a stream forgets the old reason.
    ASSERT_TRUE(Prepare());
    // Stopping closes the stream, so the following start fails again, now with paBadStreamPtr. If
    // the earlier refusal were still remembered, that start would report paDeviceUnavailable
    // instead.
    EXPECT_TRUE(Start());
    ASSERT_TRUE(Stop());
    EXPECT_FALSE(Start());
    EXPECT_EQ(engine.GetErrorText(), Text(paBadStreamPtr)) << "stopped: no stream is left";
}

// A failed start must neither close the stream nor drop its handle: the retry works without
// another prepare, and the open count stays at 1.
TEST_P(StreamFailureTest, AFailedStartKeepsTheStreamOpenAndItsError)
{
    ASSERT_TRUE(Prepare());
    fakepa::State().failNext["Pa_StartStream"] = paInternalError;

    EXPECT_FALSE(Start());
    EXPECT_EQ(engine.GetErrorText(), Text(paInternalError));
    EXPECT_EQ(fakepa::OpenStreamCount(), 1);
    EXPECT_FALSE(Running());
    EXPECT_TRUE(Start()) << "the same stream starts at the next try";
    EXPECT_TRUE(Running());
}

// A stop that fails must still release the stream. The engine falls back to an abort, then closes,
// and keeps the error of the stop, since the calls after it succeed and would otherwise hide why
// it failed.
TEST_P(StreamFailureTest, AFailingStopAbortsClosesAndKeepsTheStopsError)
{
    ASSERT_TRUE(Prepare());
    ASSERT_TRUE(Start());
    fakepa::State().failNext["Pa_StopStream"] = paTimedOut;
    fakepa::State().calls.clear();

    EXPECT_FALSE(Stop());

    // The whole log is compared, so both the order and the absence of further calls are checked.
    // Closing first would leave the abort with an invalid handle.
    const std::vector<std::string> expected{"Pa_StopStream", "Pa_AbortStream", "Pa_CloseStream"};
    EXPECT_EQ(fakepa::State().calls, expected);
    EXPECT_EQ(fakepa::OpenStreamCount(), 0);
    EXPECT_FALSE(Running());
    EXPECT_EQ(engine.GetErrorText(), Text(paTimedOut));
    // The handle is gone: a second stop finds no stream.
    EXPECT_FALSE(Stop());
    EXPECT_EQ(engine.LastError(), paBadStreamPtr);
}

// An error from the library is a negative number, which would read as true if the result were just
// tested for non-zero. The second query shows that the failure is not remembered and the stream
// was running all along.
TEST_P(StreamFailureTest, AnActivityQueryThatFailsCountsAsNotRunning)
{
    ASSERT_TRUE(Prepare());
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Running());
    fakepa::State().failNext["Pa_IsStreamActive"] = paInternalError;
    EXPECT_FALSE(Running());
    EXPECT_TRUE(Running());
}

// Each test of the suite runs once per row, and the lambda names the runs "record" and "playback"
// instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(
    Kinds, StreamFailureTest,
    testing::Values(StreamKind{"record", &CAudioEngine::PrepareRecording, RecordCallback,
                               &CAudioEngine::StartRecording, &CAudioEngine::StopRecording,
                               &CAudioEngine::IsRecording},
                    StreamKind{"playback", &CAudioEngine::PreparePlayback, PlayCallback,
                               &CAudioEngine::StartPlayback, &CAudioEngine::StopPlayback,
                               &CAudioEngine::IsPlaying}),
    [](const auto& info) { return info.param.name; });

// The last error is sticky: the second OpenSession succeeds, yet LastError still gives
// paInternalError from the first. Callers should look at it only after a call that returned false.
TEST_F(AudioEngineTest, OnlyFailuresWriteTheLastError)
{
    CAudioEngine engine;
    EXPECT_EQ(engine.GetErrorText(), Text(paNoError));
    fakepa::State().failNext["Pa_Initialize"] = paInternalError;
    EXPECT_FALSE(engine.OpenSession());
    EXPECT_EQ(engine.GetErrorText(), Text(paInternalError));
    EXPECT_TRUE(engine.OpenSession());
    EXPECT_EQ(engine.LastError(), paInternalError);
}

// At most one of the two streams is open at a time, and a prepare or a start of one kind closes
// the other even when the call itself then fails. Both directions are driven here.
TEST_F(AudioEngineTest, EachKindClosesTheOtherWhenPreparedOrStarted)
{
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    SetUpTake(engine, 1, 1);

    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    // The pointer is used again after the engine has closed the stream. That works because the
    // fake keeps closed streams and can still report their state.
    fakepa::Stream* record = LastStream();
    ASSERT_TRUE(engine.PreparePlayback(PlayCallback));
    fakepa::Stream* playback = LastStream();
    EXPECT_EQ(fakepa::StateOf(record), fakepa::StreamState::Closed);
    EXPECT_TRUE(playback->hasOutput);
    EXPECT_FALSE(playback->hasInput);

    // Starting a recording closes the playback stream even with no record stream to start.
    EXPECT_FALSE(engine.StartRecording());
    EXPECT_EQ(fakepa::StateOf(playback), fakepa::StreamState::Closed);
    EXPECT_EQ(fakepa::OpenStreamCount(), 0);

    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    record = LastStream();
    EXPECT_TRUE(record->hasInput);
    EXPECT_FALSE(record->hasOutput); // the record stream is input-only
    EXPECT_FALSE(engine.StartPlayback());
    EXPECT_EQ(fakepa::StateOf(record), fakepa::StreamState::Closed);
    EXPECT_EQ(fakepa::OpenStreamCount(), 0);
}

// Checks what reaches the library at the open, along with the take's limits. For 5 s of stereo,
// frameLimit is 5 * 44100 = 220500 frames and capacity is twice that, 441000 samples: one counts
// frames, the other single samples.
TEST_F(AudioEngineTest, ARecordingOpensTheStreamWithTheWindowsSettings)
{
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    engine.SetDither(false);
    SetUpTake(engine, 2, 5);

    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));

    const fakepa::Stream* stream = LastStream();
    EXPECT_EQ(stream->input.channelCount, 2);
    EXPECT_EQ(stream->input.sampleFormat, paInt16);
    EXPECT_EQ(stream->sampleRate, 44100.0);
    EXPECT_EQ(stream->framesPerBuffer, 1024u);
    EXPECT_EQ(stream->flags, paDitherOff);
    // The fake device's latencies: low 0.01 s, high 0.1 s.
    EXPECT_EQ(stream->input.suggestedLatency, 0.1) << "recording takes the high latency";
    // The callback gets the take itself as its user data, so the take has to stay at the same
    // address for as long as the stream is open.
    EXPECT_EQ(stream->userData, &engine.Take());
    EXPECT_EQ(engine.Take().frameLimit, 5 * 44100);
    EXPECT_EQ(engine.Take().capacity, 2 * 5 * 44100);
    EXPECT_EQ(engine.Take().channels, 2);
}

// One buffer setting with the latency, in seconds, expected for each direction.
struct LatencyCase
{
    const char* name;
    unsigned buffers;
    double record;
    double playback;
};

class StreamLatencyTest : public AudioEngineTest, public testing::WithParamInterface<LatencyCase>
{
};

// With 0 buffers the device's own figures apply, high for recording and low for playback. Any
// other number is turned into a time and used for both directions.
TEST_P(StreamLatencyTest, RecordingAsksForTheHighLatencyAndPlaybackForTheLow)
{
    const LatencyCase& c = GetParam();
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    SetUpTake(engine, 2, 1);
    engine.SetNumberOfBuffers(c.buffers);

    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    EXPECT_DOUBLE_EQ(LastStream()->input.suggestedLatency, c.record);
    ASSERT_TRUE(engine.PreparePlayback(PlayCallback));
    EXPECT_DOUBLE_EQ(LastStream()->output.suggestedLatency, c.playback);
}

// Four buffers of 1024 frames at 44100 Hz come to 4096 / 44100, about 0.093 s. The division must
// be in floating point, or the integer result would be 0.
INSTANTIATE_TEST_SUITE_P(Buffers, StreamLatencyTest,
                         testing::Values(LatencyCase{"device_chooses", 0, 0.1, 0.01},
                                         LatencyCase{"four_buffers", 4, 4 * 1024 / 44100.0,
                                                     4 * 1024 / 44100.0}),
                         [](const auto& info) { return info.param.name; });

TEST_F(AudioEngineTest, InputOverflowsAreCountedPerTake)
{
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    SetUpTake(engine, 2, 1);
    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    ASSERT_TRUE(engine.StartRecording());
    fakepa::Stream* stream = LastStream();
    // Only the input's overflow is a gap in the take; other flags count for nothing.
    for (const PaStreamCallbackFlags flags :
         {PaStreamCallbackFlags{0}, paInputOverflow, paInputUnderflow, paOutputOverflow,
          paInputOverflow | paOutputUnderflow, paPrimingOutput, paInputOverflow})
        fakepa::Pump(stream, 1024, false, flags);
    // The second, fifth and seventh calls carry paInputOverflow, the fifth together with another
    // flag. So the flag has to be tested as a bit: comparing the whole value would give 2.
    EXPECT_EQ(engine.InputOverflows(), 3);
    EXPECT_EQ(engine.Take().recorded.load(), 7 * 1024 * 2) << "the calls still record";
    ASSERT_TRUE(engine.StopRecording());
    EXPECT_EQ(engine.InputOverflows(), 3) << "the count outlives the stream";

    // A new take starts from 0, on a new stream and on a finished one used again.
    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    EXPECT_EQ(engine.InputOverflows(), 0);
    ASSERT_TRUE(engine.StartRecording());
    stream = LastStream();
    // The first call reports an overflow and the rest of the take none, so the finished stream
    // holds a count of 1 that the next prepare must clear even though it keeps the stream.
    fakepa::Pump(stream, 1024, false, paInputOverflow);
    fakepa::PumpUntilFinished(stream);
    ASSERT_EQ(engine.InputOverflows(), 1);
    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    EXPECT_EQ(LastStream(), stream);
    EXPECT_EQ(engine.InputOverflows(), 0);
}

// Ending early takes several conditions at once: the stream is still open, it was started, it is
// no longer active, and the take is short of its limit. Each check below removes one of them. A
// stop by the user closes the stream, which is why it never counts as early.
TEST_F(AudioEngineTest, OnlyARecordStreamThatEndsByItselfShortOfItsTakeEndedEarly)
{
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    SetUpTake(engine, 2, 8);
    EXPECT_FALSE(engine.RecordingEndedEarly()) << "no stream";
    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    EXPECT_FALSE(engine.RecordingEndedEarly()) << "not started";
    ASSERT_TRUE(engine.StartRecording());
    fakepa::Stream* stream = LastStream();
    // 108 calls of 1024 frames are 110592 frames, about 2.5 s of an 8 s take of 352800 frames, so
    // the stream ends well short of the limit.
    for (int call = 0; call < 108; ++call) // 2.5 s of 1024-frame calls
        fakepa::Pump(stream, 1024);
    EXPECT_FALSE(engine.RecordingEndedEarly()) << "running";

    fakepa::EndByItself(stream);
    EXPECT_FALSE(engine.IsRecording());
    EXPECT_TRUE(engine.RecordingEndedEarly());
    EXPECT_DOUBLE_EQ(engine.RecordedSeconds(), 108 * 1024 / 44100.0);

    // Its device gave out: the next take opens a stream of its own. Where the library
    // refuses that stream too, the take that was cut short stays, to play or save.
    const std::int16_t* const cutShort = engine.Take().samples;
    // The old stream is closed before the new one is opened, so this refusal leaves no stream at
    // all. The samples of the short take may be given up only once the new stream has been opened.
    fakepa::State().failNext["Pa_OpenStream"] = paUnanticipatedHostError;
    EXPECT_FALSE(engine.PrepareRecording(RecordCallback));
    EXPECT_EQ(engine.GetErrorText(), Text(paUnanticipatedHostError));
    EXPECT_EQ(engine.Take().samples, cutShort);
    EXPECT_DOUBLE_EQ(engine.RecordedSeconds(), 108 * 1024 / 44100.0);
    EXPECT_FALSE(engine.RecordingEndedEarly()) << "its stream is closed";
    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    EXPECT_EQ(fakepa::StateOf(stream), fakepa::StreamState::Closed);
    // A full take's stream is used again, but one that ended short is not, even with the same
    // settings.
    EXPECT_NE(LastStream(), stream);
    EXPECT_FALSE(engine.RecordingEndedEarly());

    // Stopped by the user, or full: not early.
    ASSERT_TRUE(engine.StartRecording());
    fakepa::Pump(LastStream(), 1024);
    ASSERT_TRUE(engine.StopRecording());
    EXPECT_FALSE(engine.RecordingEndedEarly());
    EXPECT_DOUBLE_EQ(engine.RecordedSeconds(), 1024 / 44100.0);
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordWholeTake(engine, 1, 1));
    EXPECT_FALSE(engine.IsRecording());
    EXPECT_FALSE(engine.RecordingEndedEarly());
    EXPECT_DOUBLE_EQ(engine.RecordedSeconds(), 1.0);
    // A take that filled up on the call before the device went away is full all the same.
    SetUpTake(engine, 1, 1);
    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    ASSERT_TRUE(engine.StartRecording());
    // One call with 44100 frames fills the mono take of one second exactly, so the recorded count
    // has reached the limit when the stream ends.
    fakepa::Pump(LastStream(), 44100);
    fakepa::EndByItself(LastStream());
    EXPECT_FALSE(engine.RecordingEndedEarly());
    engine.CloseSession();
}

// The playback counterpart: the length to reach is what was recorded. After 20 calls, 20480 of
// 44100 frames have been handed over, about 0.46 s.
TEST_F(AudioEngineTest, OnlyAPlaybackStreamThatEndsByItselfShortOfItsTakeEndedEarly)
{
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordWholeTake(engine, 2, 1));
    ASSERT_TRUE(engine.PreparePlayback(PlayCallback));
    EXPECT_FALSE(engine.PlaybackEndedEarly()) << "not started";
    ASSERT_TRUE(engine.StartPlayback());
    fakepa::Stream* stream = LastStream();
    for (int call = 0; call < 20; ++call)
        fakepa::Pump(stream, 1024);
    EXPECT_FALSE(engine.PlaybackEndedEarly()) << "running";

    fakepa::EndByItself(stream);
    EXPECT_FALSE(engine.IsPlaying());
    EXPECT_TRUE(engine.PlaybackEndedEarly());
    EXPECT_DOUBLE_EQ(engine.PlayedSeconds(), 20 * 1024 / 44100.0);
    EXPECT_FALSE(engine.RecordingEndedEarly()) << "the record stream is closed";

    // Stopped by the user, or played to its end: not early.
    ASSERT_TRUE(engine.PreparePlayback(PlayCallback));
    ASSERT_TRUE(engine.StartPlayback());
    fakepa::Pump(LastStream(), 1024);
    ASSERT_TRUE(engine.StopPlayback());
    EXPECT_FALSE(engine.PlaybackEndedEarly());
    ASSERT_TRUE(engine.PreparePlayback(PlayCallback));
    ASSERT_TRUE(engine.StartPlayback());
    // The take's 44 calls, then silence for as long as the device held when the last frame
    // went in (the clock, which this test does not move, says none of it was heard yet), cut
    // to the stream's output latency (none here) and a buffer: one more call.
    EXPECT_EQ(fakepa::PumpUntilFinished(LastStream()), 44 + 1);
    EXPECT_FALSE(engine.IsPlaying());
    EXPECT_FALSE(engine.PlaybackEndedEarly());
    EXPECT_DOUBLE_EQ(engine.PlayedSeconds(), 1.0);
    engine.CloseSession();
}

// Once the last frame of the take has been handed over, only silence follows. A stop in that
// stretch must count as a complete play, not as one cut short.
TEST_F(AudioEngineTest, StopDuringTheSilenceAfterTheTakeEndsThePlayWholeAndNotEarly)
{
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordWholeTake(engine, 2, 1));
    ASSERT_TRUE(engine.PreparePlayback(PlayCallback));
    ASSERT_TRUE(engine.StartPlayback());
    fakepa::Stream* stream = LastStream();
    // The take's 44 calls; the last one hands over its end and the trail begins.
    for (int call = 0; call < 44; ++call)
        ASSERT_EQ(fakepa::Pump(stream, 1024), paContinue);
    // 44 calls ask for 45056 frames and the take has 44100, so the 44th carries 68 frames of sound
    // and 956 of silence. Those 956 are the trail handed over so far.
    ASSERT_EQ(engine.Take().trailHanded, 44 * 1024 - 44100) << "in the trail";

    ASSERT_TRUE(engine.StopPlayback());
    EXPECT_FALSE(engine.IsPlaying());
    EXPECT_FALSE(engine.PlaybackEndedEarly());
    // The trail is not counted as played; otherwise this would be 45056 / 44100, about 1.02 s.
    EXPECT_DOUBLE_EQ(engine.PlayedSeconds(), 1.0);

    // The next play starts from the take's first frame and plays it all again.
    ASSERT_TRUE(engine.PreparePlayback(PlayCallback));
    ASSERT_TRUE(engine.StartPlayback());
    EXPECT_EQ(engine.Take().trailHanded, 0);
    fakepa::Pump(LastStream(), 1024);
    EXPECT_DOUBLE_EQ(engine.PlayedSeconds(), 1024 / 44100.0);
    // One stereo call gives 2048 samples, compared with the start of the take to show that the
    // position went back to 0 as well as the trail count.
    const std::vector<std::int16_t>& first = fakepa::LastOutput(LastStream());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), engine.Take().samples));
    fakepa::PumpUntilFinished(LastStream());
    EXPECT_FALSE(engine.IsPlaying());
    EXPECT_FALSE(engine.PlaybackEndedEarly());
    EXPECT_DOUBLE_EQ(engine.PlayedSeconds(), 1.0);
    engine.CloseSession();
}

TEST_F(AudioEngineTest, AFinishedTakeIsRecordedAgainOnTheSameStreamAndStorage)
{
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    SetUpTake(engine, 1, 1);
    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    ASSERT_TRUE(engine.StartRecording());
    fakepa::Stream* stream = LastStream();
    // 43 calls bring 44032 frames, and the 44th supplies the last 68. A recording has no trail, so
    // it finishes on that call.
    EXPECT_EQ(fakepa::PumpUntilFinished(stream), 44);
    EXPECT_FALSE(engine.IsRecording());
    const std::int16_t* storage = engine.Take().samples;

    // Cleared here so that the single Pa_StopStream counted below can come only from the prepare.
    fakepa::State().calls.clear();
    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    EXPECT_EQ(engine.Take().position, 0);
    EXPECT_EQ(engine.Take().recorded.load(), 0);
    EXPECT_EQ(LastStream(), stream);
    EXPECT_EQ(engine.Take().samples, storage);
    // The library starts a stream that ended by itself only once it has been stopped.
    EXPECT_EQ(Count("Pa_StopStream"), 1);
    EXPECT_EQ(fakepa::StateOf(stream), fakepa::StreamState::Stopped);

    ASSERT_TRUE(engine.StartRecording());
    // The count of 2 on the same stream object proves a restart; a newly opened stream would show
    // 1.
    EXPECT_EQ(stream->starts, 2);
    EXPECT_TRUE(engine.IsRecording());
    EXPECT_EQ(fakepa::PumpUntilFinished(stream), 44);
    EXPECT_EQ(engine.Take().recorded.load(), 44100);
}

struct FinishedKindCase
{
    const char* name;
    bool playback;
};

class PrepareFinishedStreamTest : public AudioEngineTest,
                                  public testing::WithParamInterface<FinishedKindCase>
{
};

// The real library reports a stream inactive without ordering the callback's last writes
// before that report; a stop joins its thread. So a finished stream is stopped before the
// take's counters are reset.
TEST_P(PrepareFinishedStreamTest, StopsTheStreamBeforeTheCountersAreReset)
{
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordWholeTake(engine, 1, 1));
    // For playback the take is played to its end first. That closes the record stream, so the last
    // stream is the finished playback stream and not the one that recorded.
    if (GetParam().playback)
    {
        ASSERT_TRUE(engine.PreparePlayback(PlayCallback));
        ASSERT_TRUE(engine.StartPlayback());
        fakepa::PumpUntilFinished(LastStream());
    }
    fakepa::Stream* finished = LastStream();
    ASSERT_EQ(fakepa::StateOf(finished), fakepa::StreamState::Finished);

    ASSERT_TRUE(GetParam().playback ? engine.PreparePlayback(PlayCallback)
                                    : engine.PrepareRecording(RecordCallback));

    // Being the same object in the Stopped state shows both halves: the stream was kept, and it
    // was stopped rather than closed and replaced.
    EXPECT_EQ(LastStream(), finished);
    EXPECT_EQ(fakepa::StateOf(finished), fakepa::StreamState::Stopped);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PrepareFinishedStreamTest,
                         testing::Values(FinishedKindCase{"record", false},
                                         FinishedKindCase{"playback", true}),
                         [](const auto& info) { return info.param.name; });

// A stop closes the stream, so unlike a take that filled up, the next prepare has nothing to use
// again. The second take is four times as large, 176400 samples against 44100, so writing it into
// the old storage would overrun.
TEST_F(AudioEngineTest, AfterStopTheNextRecordingOpensANewStream)
{
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    SetUpTake(engine, 1, 1);
    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    ASSERT_TRUE(engine.StartRecording());
    fakepa::Stream* first = LastStream();
    fakepa::Pump(first, 1024);
    ASSERT_TRUE(engine.StopRecording());
    EXPECT_EQ(fakepa::StateOf(first), fakepa::StreamState::Closed);

    SetUpTake(engine, 2, 2);
    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    fakepa::Stream* second = LastStream();
    EXPECT_NE(second, first);
    EXPECT_EQ(engine.Take().capacity, 2 * 2 * 44100);
    ASSERT_TRUE(engine.StartRecording());
    // The whole bigger take fits the new storage (AddressSanitizer checks every write).
    EXPECT_EQ(fakepa::PumpUntilFinished(second), 87);
    EXPECT_EQ(engine.Take().recorded.load(), 2 * 2 * 44100);
}

// The settings of the second take, and whether it needs another stream. The first take is always
// mono and 2 s long.
struct ReopenCase
{
    const char* name;
    int channels;
    int seconds;
    bool finishFirst; // let the first take fill up before preparing again
    bool reopened;
};

class PrepareAgainTest : public AudioEngineTest, public testing::WithParamInterface<ReopenCase>
{
};

// A stream is kept only if it has finished, has the same channel count, and its storage holds the
// new take. Resetting the counters under a running stream would race with its callback, so a
// running one is closed first.
TEST_P(PrepareAgainTest, NeverResetsOrOutgrowsAStreamStillInUse)
{
    const ReopenCase& c = GetParam();
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    SetUpTake(engine, 1, 2);
    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    ASSERT_TRUE(engine.StartRecording());
    fakepa::Stream* first = LastStream();
    if (c.finishFirst)
        fakepa::PumpUntilFinished(first);
    else
        fakepa::Pump(first, 1024);

    SetUpTake(engine, c.channels, c.seconds);
    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    ASSERT_TRUE(engine.StartRecording());

    fakepa::Stream* now = LastStream();
    // LastStream gives the most recently opened stream, so it still equals the first when nothing
    // was opened. In that case the first is Active again, because the recording has just been
    // started on it.
    EXPECT_EQ(now != first, c.reopened);
    EXPECT_EQ(fakepa::StateOf(first),
              c.reopened ? fakepa::StreamState::Closed : fakepa::StreamState::Active);
    EXPECT_EQ(now->input.channelCount, c.channels);
    fakepa::PumpUntilFinished(now);
    // A kept stream must obey the new limit and not the old: the shorter take ends at 44100
    // samples although its storage has room for 88200.
    EXPECT_EQ(engine.Take().recorded.load(), c.channels * c.seconds * 44100);
}

// The first take holds 88200 samples. Mono for 3 s needs 132300 and does not fit. Stereo for 1 s
// needs just 88200 and would fit, but the open stream delivers one channel, so it is replaced all
// the same.
INSTANTIATE_TEST_SUITE_P(Cases, PrepareAgainTest,
                         testing::Values(ReopenCase{"finished_same_settings", 1, 2, true, false},
                                         ReopenCase{"finished_shorter_take", 1, 1, true, false},
                                         ReopenCase{"finished_longer_take", 1, 3, true, true},
                                         ReopenCase{"finished_other_channel_count", 2, 1, true,
                                                    true},
                                         ReopenCase{"still_running", 1, 2, false, true}),
                         [](const auto& info) { return info.param.name; });

// Preparing during a play closes the running stream instead of rewinding it, so its callback
// cannot touch the counters while they go back to the start.
TEST_F(AudioEngineTest, PlayingAgainWhilePlayingRestartsOnAFreshStream)
{
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordWholeTake(engine, 2, 1));

    ASSERT_TRUE(engine.PreparePlayback(PlayCallback));
    ASSERT_TRUE(engine.StartPlayback());
    fakepa::Stream* first = LastStream();
    fakepa::Pump(first, 1024);
    ASSERT_TRUE(engine.IsPlaying());

    ASSERT_TRUE(engine.PreparePlayback(PlayCallback));
    ASSERT_TRUE(engine.StartPlayback());
    EXPECT_EQ(fakepa::StateOf(first), fakepa::StreamState::Closed);
    fakepa::Stream* second = LastStream();
    ASSERT_NE(second, first);
    fakepa::Pump(second, 1024);
    // From frame 0 of the take again.
    EXPECT_EQ(fakepa::LastOutput(second)[0], fakepa::Ramp(0));
    // One of the take's 44 calls was pumped above, which leaves 43 and one for the trail.
    EXPECT_EQ(fakepa::PumpUntilFinished(second), 43 + 1) << "the take, then its trail";
}

// The numbers after each name are the device's input and output channels. Device 0 is the default
// and serves stereo both ways, so it can always stand in for the others.
TEST_F(AudioEngineTest, StreamsOpenOnTheResolvedDevicesOrTheDefault)
{
    fakepa::State().devices = {{"default", 2, 2},
                               {"Mikro \xe4", 2, 0},
                               {"Mono mic", 1, 0},
                               {"Speakers", 0, 2},
                               {"Mono speaker", 0, 1}};
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    SetUpTake(engine, 2, 1);

    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    EXPECT_EQ(LastStream()->input.device, 0) << "nothing resolved: the default device";

    // Resolving a device opens nothing and affects only later prepares. The name holds a byte
    // above the ASCII range, so it is found only if the bytes are compared as they are.
    ASSERT_TRUE(engine.FindInputDevice("Mikro \xe4"));
    ASSERT_TRUE(engine.FindOutputDevice("Speakers"));
    ASSERT_TRUE(engine.PreparePlayback(PlayCallback)); // closes the record stream
    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    EXPECT_EQ(LastStream()->input.device, 1);
    ASSERT_TRUE(engine.PreparePlayback(PlayCallback));
    EXPECT_EQ(LastStream()->output.device, 3);

    // A resolved device that cannot serve the channel count gives way to the default.
    ASSERT_TRUE(engine.FindInputDevice("Mono mic"));
    ASSERT_TRUE(engine.FindOutputDevice("Mono speaker"));
    ASSERT_TRUE(engine.PrepareRecording(RecordCallback)); // closes the playback stream
    EXPECT_EQ(LastStream()->input.device, 0);
    ASSERT_TRUE(engine.PreparePlayback(PlayCallback));
    EXPECT_EQ(LastStream()->output.device, 0);
}

// Two devices share the name "USB Mic", at 1 and 3, and the search goes on to the later one. A
// failed search must not touch the choice, or the last prepare would open another device than 3.
TEST_F(AudioEngineTest, FindingADeviceMatchesTheWholeNameByteForByteAndTheLastOneWins)
{
    fakepa::State().devices = {{"default"}, {"USB Mic"}, {"Line"}, {"USB Mic"}};
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    SetUpTake(engine, 1, 1);

    EXPECT_TRUE(engine.FindInputDevice("USB Mic"));
    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    EXPECT_EQ(LastStream()->input.device, 3);

    // No match keeps the last resolved device.
    for (const char* name : {"usb mic", "USB Mic ", "USB", "", "NONE"})
        EXPECT_FALSE(engine.FindInputDevice(name)) << name;
    ASSERT_TRUE(engine.PreparePlayback(PlayCallback)); // closes the record stream
    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    EXPECT_EQ(LastStream()->input.device, 3);
}

// Both names differ from the listed ones just in the hw number, which has moved up by one. The
// microphone's old number, 2, now belongs to the DAC, so a match by number would take the wrong
// device; the rest of the name has to decide.
TEST_F(AudioEngineTest, AnInputAndAnOutputRenumberedAtOnceAreBothFound)
{
    fakepa::State().devices = {
        {"default"}, {"USB Mic: Audio (hw:3,0)", 2, 0}, {"USB DAC: Audio (hw:2,0)", 0, 2}};
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    SetUpTake(engine, 2, 1);

    EXPECT_TRUE(engine.FindOutputDevice("USB DAC: Audio (hw:1,0)"));
    EXPECT_TRUE(engine.FindInputDevice("USB Mic: Audio (hw:2,0)"));
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 2, 1024));
    EXPECT_EQ(LastStream()->input.device, 1);
    ASSERT_TRUE(engine.PreparePlayback(PlayCallback));
    EXPECT_EQ(LastStream()->output.device, 2);
}

// A new choice of device takes effect at the next prepare. It is one more reason not to keep a
// finished stream, even when channels and length still fit.
TEST_F(AudioEngineTest, ANewlyResolvedDeviceReplacesAnIdleStreamButNotARunningOne)
{
    fakepa::State().devices = {{"default"}, {"Line In"}, {"Speakers"}};
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());

    // A finished take's stream would be used again; the device chosen since replaces it.
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordWholeTake(engine, 2, 1));
    // Kept to check that this stream, which would otherwise be used again, is closed by the
    // prepare.
    fakepa::Stream* finished = LastStream();
    ASSERT_TRUE(engine.FindInputDevice("Line In"));
    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    EXPECT_EQ(fakepa::StateOf(finished), fakepa::StreamState::Closed);
    EXPECT_EQ(LastStream()->input.device, 1);

    // Choosing while a take runs leaves it running on its device.
    ASSERT_TRUE(engine.StartRecording());
    ASSERT_TRUE(engine.FindInputDevice("default"));
    EXPECT_TRUE(engine.IsRecording());
    EXPECT_EQ(fakepa::StateOf(LastStream()), fakepa::StreamState::Active);
    ASSERT_TRUE(engine.StopRecording());

    // The same for a finished playback.
    ASSERT_TRUE(engine.PreparePlayback(PlayCallback));
    ASSERT_TRUE(engine.StartPlayback());
    fakepa::PumpUntilFinished(LastStream());
    fakepa::Stream* played = LastStream();
    ASSERT_TRUE(engine.FindOutputDevice("Speakers"));
    ASSERT_TRUE(engine.PreparePlayback(PlayCallback));
    EXPECT_EQ(fakepa::StateOf(played), fakepa::StreamState::Closed);
    EXPECT_EQ(LastStream()->output.device, 2);
    engine.CloseSession();
}

// Index 2 is one past the end of a two-device list, and -1 lies before it. Index 1 is valid during
// the session and empty after it, so names are not served from an old list.
TEST_F(AudioEngineTest, DeviceNamesOutsideTheListOrSessionAreEmpty)
{
    fakepa::State().devices = {{"default"}, {"Line"}};
    CAudioEngine engine;
    EXPECT_EQ(engine.GetDeviceCount(), 0);
    EXPECT_EQ(engine.GetDeviceName(0), "");

    ASSERT_TRUE(engine.OpenSession());
    EXPECT_EQ(engine.GetDeviceCount(), 2);
    EXPECT_EQ(engine.GetDeviceName(1), "Line");
    EXPECT_EQ(engine.GetDeviceName(-1), "");
    EXPECT_EQ(engine.GetDeviceName(2), "");

    engine.CloseSession();
    EXPECT_EQ(engine.GetDeviceCount(), 0);
    EXPECT_EQ(engine.GetDeviceName(1), "");
}

// The setting needs no session, and the flag is inverted: dither on is paNoFlag, because the
// library dithers unless told not to.
TEST_F(AudioEngineTest, SetDitherStoresTheStreamFlag)
{
    CAudioEngine engine;
    engine.SetDither(true);
    EXPECT_EQ(engine.StreamFlags(), paNoFlag);
    engine.SetDither(false);
    EXPECT_EQ(engine.StreamFlags(), paDitherOff);
}

// Closing explicitly and then destroying the engine must not close a stream twice. The handles
// have to be forgotten by CloseSession, since a second close would use an invalid one.
TEST_F(AudioEngineTest, CloseSessionThenDestructionClosesStreamsOnceAndEndsTheSessionOnce)
{
    {
        CAudioEngine engine;
        ASSERT_TRUE(engine.OpenSession());
        SetUpTake(engine, 2, 1);
        ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
        ASSERT_TRUE(engine.StartRecording());
        fakepa::Pump(LastStream(), 1024);

        engine.CloseSession();
        EXPECT_EQ(fakepa::OpenStreamCount(), 0);
        EXPECT_EQ(fakepa::InitializeCount(), 0);
        EXPECT_FALSE(engine.IsRecording());
        // Cleared inside the block, so the log compared afterwards holds only what the destructor
        // does when the block ends.
        fakepa::State().calls.clear();
    }
    // Destruction ends the session again, which the library ignores, and closes nothing.
    const std::vector<std::string> expected{"Pa_Terminate"};
    EXPECT_EQ(fakepa::State().calls, expected);
}

// The stream is still running when the block ends. It must be closed before Pa_Terminate, while
// the library is up and before the take its callback writes to is destroyed.
TEST_F(AudioEngineTest, DestructionClosesAnOpenStreamBeforeTheSessionEnds)
{
    {
        CAudioEngine engine;
        ASSERT_TRUE(engine.OpenSession());
        SetUpTake(engine, 1, 1);
        ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
        ASSERT_TRUE(engine.StartRecording());
        fakepa::State().calls.clear();
    }
    const std::vector<std::string> expected{"Pa_CloseStream", "Pa_Terminate"};
    EXPECT_EQ(fakepa::State().calls, expected);
    EXPECT_EQ(fakepa::OpenStreamCount(), 0);
}

// A take the engine must refuse, and the cause. A row that sets none of the optional members
// expects paInsufficientMemory, as the one with negative seconds does.
struct RefusedCase
{
    const char* name;
    int channels;
    int seconds;
    // The size would do, but the memory is not there.
    bool memoryShort = false;
    // The size and the memory would do, but the library refuses the stream with this.
    PaError openRefused = paNoError;
    // The engine refuses it itself: a WAV file cannot hold it.
    bool tooLong = false;
};

class RefusedTakeTest : public AudioEngineTest, public testing::WithParamInterface<RefusedCase>
{
};

// A refusal, whatever its cause, must leave the last take whole: same storage, count, channels and
// samples. Its reason has to survive a following start, and the take must still play.
TEST_P(RefusedTakeTest, IsRefusedAndTheLastTakeStays)
{
    const RefusedCase& c = GetParam();
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordWholeTake(engine, 2, 1));
    const std::int16_t* storage = engine.Take().samples;

    SetUpTake(engine, c.channels, c.seconds);
    // Set after SetUpTake, which puts the rate at 44100. The different rate shows later that
    // playback uses the rate the take was recorded at, not the current setting.
    engine.SetSampleRate(48000);
    {
        // The optional lets the shortage be switched on by a condition and still end with this
        // block, so that playing and recording afterwards can allocate again. The figure is
        // 1048576 bytes; a mono minute at 48000 Hz needs 60 * 48000 * 2 = 5760000.
        std::optional<refusedallocation::Scope> shortOfMemory;
        if (c.memoryShort)
            shortOfMemory.emplace(std::size_t{1} << 20);
        if (c.openRefused != paNoError)
            fakepa::State().failNext["Pa_OpenStream"] = c.openRefused;
        EXPECT_FALSE(engine.PrepareRecording(RecordCallback));
    }
    // A take refused for its length leaves the library's last error as it was.
    const PaError reason = c.tooLong                    ? paNoError
                           : c.openRefused != paNoError ? c.openRefused
                                                        : paInsufficientMemory;
    // The library's error cannot tell a take that is too long from no error at all, as both read
    // paNoError; LastFailure makes the difference.
    const CAudioEngine::Failure failure =
        c.tooLong ? CAudioEngine::Failure::TakeTooLong : CAudioEngine::Failure::Library;
    EXPECT_EQ(engine.LastFailure(), failure);
    EXPECT_EQ(engine.GetErrorText(), Text(reason));
    EXPECT_EQ(fakepa::OpenStreamCount(), 0);
    EXPECT_EQ(engine.Take().samples, storage);
    EXPECT_EQ(engine.Take().recorded.load(), 2 * 44100);
    EXPECT_EQ(engine.Take().channels, 2);
    for (int n = 0; n < 2 * 44100; ++n)
        ASSERT_EQ(engine.Take().samples[n], fakepa::Ramp(n)) << n;
    // With no stream open the start fails too, but it must repeat the reason for the refusal
    // rather than replace it with paBadStreamPtr.
    EXPECT_FALSE(engine.StartRecording());
    EXPECT_EQ(engine.LastFailure(), failure);
    EXPECT_EQ(engine.GetErrorText(), Text(reason));
    EXPECT_FALSE(engine.IsRecording());

    // The last take still plays as it was recorded, at its own rate.
    ASSERT_TRUE(engine.PreparePlayback(PlayCallback));
    EXPECT_EQ(LastStream()->output.channelCount, 2);
    EXPECT_EQ(LastStream()->sampleRate, 44100);
    ASSERT_TRUE(engine.StartPlayback());
    EXPECT_EQ(fakepa::PumpUntilFinished(LastStream()), 44 + 1) << "the take, then its trail";
    ASSERT_TRUE(engine.StopPlayback());

    // A take that can be had records again.
    ASSERT_NO_FATAL_FAILURE(fixtures::RecordFrames(engine, 1, 1024));
    EXPECT_EQ(engine.Take().recorded.load(), 1024);
}

// The seconds apply at 48000 Hz. 20000 stereo seconds are 1920000000 samples, still within the
// length limit, so that row fails for memory. With 2147483647 seconds the sample count is far
// beyond 32 bits, and a product that wrapped round could pass for a small take.
INSTANTIATE_TEST_SUITE_P(
    Takes, RefusedTakeTest,
    testing::Values(RefusedCase{"stereo_just_over_the_wav_limit", 2, 24348, false, paNoError, true},
                    RefusedCase{"mono_far_over_the_wav_limit", 1, 99999, false, paNoError, true},
                    RefusedCase{"mono_just_over_the_wav_limit", 1, 48696, false, paNoError, true},
                    RefusedCase{"overflows_32_bits", 2, 2147483647, false, paNoError, true},
                    RefusedCase{"negative_seconds", 2, -5},
                    RefusedCase{"memory_short_for_a_mono_minute", 1, 60, true},
                    RefusedCase{"memory_short_for_20000_stereo_seconds", 2, 20000, true},
                    RefusedCase{"device_refuses_the_stream", 1, 60, false, paDeviceUnavailable}),
    [](const auto& info) { return info.param.name; });

// 24347 s of stereo are 2147405400 samples or 4294810800 bytes, just under 2^32 = 4294967296. One
// more second adds 176400 bytes and passes it.
TEST_F(AudioEngineTest, TheLargestTakeAWavFileHoldsIsAccepted)
{
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    SetUpTake(engine, 2, 24347);
    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    EXPECT_EQ(engine.Take().capacity, 2 * 24347 * 44100);
    ASSERT_TRUE(engine.StartRecording());
    // A single call is enough to show that the stream works on storage of this size; filling it
    // would take over a million calls.
    fakepa::Pump(LastStream(), 1024);
    EXPECT_EQ(engine.Take().recorded.load(), 2048);
}
// A recording mode and the longest take expected for it.
struct LongestTakeCase
{
    const char* name;
    int channels;
    int sampleRate;
    // The longest take in whole seconds, and its samples.
    int seconds;
    int samples;
};

class LongestTakeTest : public AudioEngineTest, public testing::WithParamInterface<LongestTakeCase>
{
};

// The longest take the engine names is the one its own size check lets through: a second more
// is refused for its length, with no stream opened and the library's error untouched.
TEST_P(LongestTakeTest, IsTheLastTakeThePrepareAcceptsAndOneSecondMoreIsTooLong)
{
    const LongestTakeCase& c = GetParam();
    EXPECT_EQ(CAudioEngine::LongestTakeSeconds(c.channels, c.sampleRate), c.seconds);
    CAudioEngine engine;
    ASSERT_TRUE(engine.OpenSession());
    SetUpTake(engine, c.channels, c.seconds + 1);
    // Has to follow SetUpTake, which sets 44100 and would overwrite the rate of the row.
    engine.SetSampleRate(c.sampleRate);
    EXPECT_FALSE(engine.PrepareRecording(RecordCallback));
    EXPECT_EQ(engine.LastFailure(), CAudioEngine::Failure::TakeTooLong);
    EXPECT_EQ(engine.GetErrorText(), Text(paNoError));
    EXPECT_EQ(fakepa::OpenStreamCount(), 0);

    // Only the length changes between the refused and the accepted prepare, so the limit lies
    // exactly between the two.
    engine.SetMaxSeconds(c.seconds);
    ASSERT_TRUE(engine.PrepareRecording(RecordCallback));
    EXPECT_EQ(engine.Take().capacity, c.samples);
    ASSERT_TRUE(engine.StartRecording());
    ASSERT_TRUE(engine.StopRecording());
}

// Each samples value is channels * rate * seconds and fits a signed 32-bit count, whose maximum is
// 2147483647. For mono at 8000 Hz, 268435 s give 2147480000; one more second gives 2147488000,
// which is over.
INSTANTIATE_TEST_SUITE_P(Modes, LongestTakeTest,
                         testing::Values(LongestTakeCase{"stereo", 2, 44100, 24347, 2147405400},
                                         LongestTakeCase{"mono", 1, 44100, 48695, 2147449500},
                                         LongestTakeCase{"stereo_48000", 2, 48000, 22369,
                                                         2147424000},
                                         LongestTakeCase{"mono_8000", 1, 8000, 268435, 2147480000}),
                         [](const auto& info) { return info.param.name; });

// Without channels or a rate a second has no samples, so dividing a size by it would have no
// result. The answer is 0 in either case.
TEST_F(AudioEngineTest, NamesNoLongestTakeWithoutChannelsOrRate)
{
    EXPECT_EQ(CAudioEngine::LongestTakeSeconds(0, 44100), 0);
    EXPECT_EQ(CAudioEngine::LongestTakeSeconds(2, 0), 0);
}
} // namespace
