/*
 * Implements PortAudio's C calls over an in-memory list of stream records, so the engine runs
 * without a device. Calls that can be made to fail go through Take, which logs the name and hands
 * out a planned error. The handle from Pa_OpenStream is the address of a StreamRecord, while tests
 * hold the address of the Stream inside it; Find and Record lead from each back to the record.
 * Whether a test pumps or a worker thread runs, RunCallback builds the buffers, calls the callback
 * and notes its end. A closed record stays listed until Reset.
 */
#include "tests/support/FakePortAudio.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <thread>

namespace fakepa
{
namespace
{
// One opened stream with its buffers and optional worker. The worker keeps a raw pointer to it, so
// it must stay at one address and be joined before it is destroyed; destroying a joinable
// std::thread ends the program.
struct StreamRecord
{
    Stream stream;
    std::atomic<StreamState> state{StreamState::Stopped};
    std::atomic<bool> stopRequested{false};
    std::thread worker;
    std::vector<std::int16_t> input;
    std::vector<std::int16_t> output;
    // The clock and the frames handed over at the last start: the device plays from there on
    // at the stream's rate.
    double startedAt = 0;
    // Subtracted from framesDelivered, which runs on across restarts, to get the frames played
    // since the last start.
    std::int64_t framesAtStart = 0;
    PaStreamInfo info{};
};

struct Internal
{
    Library library;
    int initializeCount = 0;
    // Held by pointer so that growing the list moves no record: handles, Stream pointers and
    // workers all refer to the records by address.
    std::vector<std::unique_ptr<StreamRecord>> streams;
    std::vector<PaDeviceInfo> infos;
};

std::recursive_mutex& Lock()
{
    static std::recursive_mutex mutex;
    return mutex;
}

Internal& Inner()
{
    static Internal inner;
    return inner;
}

// Logs the call before looking for a planned failure, so failed calls are in the log too. The
// entry is erased as it is used: with failNext["Pa_StartStream"] set, the first start fails and
// the second goes on as normal. Callers hold the lock.
PaError Take(const char* call)
{
    Inner().library.calls.emplace_back(call);
    auto& fail = Inner().library.failNext;
    const auto it = fail.find(call);
    if (it == fail.end())
        return paNoError;
    const PaError error = it->second;
    fail.erase(it);
    return error;
}

// Skips closed records, so a handle used after Pa_CloseStream is reported as a bad stream although
// its record still exists.
StreamRecord* Find(PaStream* handle)
{
    for (auto& record : Inner().streams)
        if (static_cast<void*>(record.get()) == handle &&
            record->state.load() != StreamState::Closed)
            return record.get();
    return nullptr;
}

// Unlike Find, this also returns closed records, which lets tests read the state and last output
// of a stream after it was closed.
StreamRecord* Record(Stream* stream)
{
    for (auto& record : Inner().streams)
        if (&record->stream == stream)
            return record.get();
    return nullptr;
}

// Runs on the test's thread from Pump or on the worker. It takes no lock itself, so Join can wait
// for the worker while its caller holds the lock.
int RunCallback(StreamRecord& record, unsigned long frames, bool nullInput,
                PaStreamCallbackFlags statusFlags)
{
    Stream& s = record.stream;
    const int inChannels = s.hasInput ? s.input.channelCount : 0;
    const int outChannels = s.hasOutput ? s.output.channelCount : 0;
    auto signal = Inner().library.inputSignal ? Inner().library.inputSignal : Ramp;
    record.input.resize(frames * std::size_t(inChannels));
    // Numbers the interleaved samples on from the frames already delivered: a stereo stream that
    // has had 256 frames starts its next buffer at sample 512. Frames pumped with null input count
    // as well, so the signal skips over them.
    for (std::size_t i = 0; i < record.input.size(); ++i)
        record.input[i] = signal(s.framesDelivered * inChannels + std::int64_t(i));
    // Filled with a marker instead of silence, so output the callback leaves unwritten does not
    // pass for zeros.
    record.output.assign(frames * std::size_t(outChannels), std::int16_t{0x5555});
    const void* in = (s.hasInput && !nullInput) ? record.input.data() : nullptr;
    void* out = s.hasOutput ? record.output.data() : nullptr;
    const double now = Inner().library.streamTime;
    const double played =
        s.sampleRate > 0 ? double(s.framesDelivered - record.framesAtStart) / s.sampleRate : 0;
    // The input time and the current time are both the clock; the output time follows the frames
    // since the start. At 44100 Hz, started at 2.0 with a latency of 0.1 and 22050 frames since,
    // the buffer is heard at 2.6.
    const PaStreamCallbackTimeInfo time{now, now,
                                        record.startedAt + Inner().library.outputLatency + played};
    const int result = s.callback(in, out, frames, &time, statusFlags, s.userData);
    // Counted only after the callback, so the times and input above are worked out from the frames
    // before this buffer.
    s.framesDelivered += std::int64_t(frames);
    if (result != paContinue)
        record.state = StreamState::Finished;
    return result;
}

// The worker looks at the flag between callbacks, so this waits for a running callback to return
// and for the sleep after it. It must not be called on the worker, as a thread cannot join itself.
// Without a worker it does nothing lasting.
void Join(StreamRecord& record)
{
    record.stopRequested = true;
    if (record.worker.joinable())
        record.worker.join();
    // Cleared again, or a worker started later would leave its loop before its first callback.
    record.stopRequested = false;
}

void Close(StreamRecord& record)
{
    Join(record);
    // Set after the join, since the last callback could otherwise overwrite it with Finished.
    record.state = StreamState::Closed;
}

bool Initialized()
{
    return Inner().initializeCount > 0;
}
} // namespace

// Counts 0 to 30010 and starts again, so sample 30011 is 0 and each value fits 16 bits without
// wrapping.
std::int16_t Ramp(std::int64_t sample)
{
    return static_cast<std::int16_t>(sample % 30011);
}

Library& State()
{
    return Inner().library;
}

// Joins every worker before the records are freed. Stream pointers from before are dangling
// afterwards, and the session count is back to zero, so Pa_Initialize is needed again. A threaded
// callback's user data must live until this returns.
void Reset()
{
    std::lock_guard lock(Lock());
    for (auto& record : Inner().streams)
        Close(*record);
    Inner().streams.clear();
    Inner().initializeCount = 0;
    Inner().library = Library{};
}

int InitializeCount()
{
    return Inner().initializeCount;
}

std::vector<Stream*> Streams()
{
    std::lock_guard lock(Lock());
    std::vector<Stream*> result;
    for (auto& record : Inner().streams)
        result.push_back(&record->stream);
    return result;
}

// The stream must be one listed since the last Reset; the record found for it is used without a
// null check.
StreamState StateOf(const Stream* stream)
{
    std::lock_guard lock(Lock());
    return Record(const_cast<Stream*>(stream))->state.load();
}

// Stopped and finished streams count as open until they are closed.
int OpenStreamCount()
{
    std::lock_guard lock(Lock());
    return int(std::count_if(Inner().streams.begin(), Inner().streams.end(),
                             [](auto& record)
                             { return record->state.load() != StreamState::Closed; }));
}

// Runs the callback on the calling thread without taking the lock. With `threaded` on, the worker
// calls RunCallback itself, and the buffers and frame count are plain members, so a test should
// not pump then.
int Pump(Stream* stream, unsigned long frames, bool nullInput, PaStreamCallbackFlags statusFlags)
{
    StreamRecord* record = Record(stream);
    // The library calls only a running stream; a test that pumps any other is wrong.
    if (record == nullptr || record->state.load() != StreamState::Active)
    {
        std::fprintf(stderr, "fakepa::Pump: the stream is not running\n");
        std::abort();
    }
    return RunCallback(*record, frames, nullInput, statusFlags);
}

void EndByItself(Stream* stream)
{
    std::lock_guard lock(Lock());
    StreamRecord* record = Record(stream);
    if (record == nullptr || record->state.load() != StreamState::Active)
    {
        std::fprintf(stderr, "fakepa::EndByItself: the stream is not running\n");
        std::abort();
    }
    // Leaving the loop on a stop request keeps the state Active, so Finished is set by hand once
    // the worker is gone.
    Join(*record);
    record->state = StreamState::Finished;
}

// The finishing call is counted: a callback that ends on its third buffer gives 3. One that always
// continues never lets this return.
int PumpUntilFinished(Stream* stream)
{
    int calls = 1;
    while (Pump(stream, stream->framesPerBuffer) == paContinue)
        ++calls;
    return calls;
}

const std::vector<std::int16_t>& LastOutput(const Stream* stream)
{
    return Record(const_cast<Stream*>(stream))->output;
}

} // namespace fakepa

using namespace fakepa;

extern "C"
{

    PaError Pa_Initialize(void)
    {
        std::lock_guard lock(Lock());
        const PaError error = Take("Pa_Initialize");
        if (error != paNoError)
            return error;
        ++Inner().initializeCount;
        return paNoError;
    }

    // Sessions nest: after two Pa_Initialize calls the first Pa_Terminate leaves the streams alone
    // and the second closes them all. A planned failure leaves the count as it was.
    PaError Pa_Terminate(void)
    {
        std::lock_guard lock(Lock());
        const PaError error = Take("Pa_Terminate");
        if (error != paNoError)
            return error;
        if (!Initialized())
            return paNotInitialized;
        if (--Inner().initializeCount == 0)
            for (auto& record : Inner().streams)
                Close(*record);
        return paNoError;
    }

    PaDeviceIndex Pa_GetDeviceCount(void)
    {
        std::lock_guard lock(Lock());
        const PaError error = Take("Pa_GetDeviceCount");
        if (error != paNoError)
            return error;
        if (!Initialized())
            return paNotInitialized;
        return PaDeviceIndex(Inner().library.devices.size());
    }

    const PaDeviceInfo* Pa_GetDeviceInfo(PaDeviceIndex device)
    {
        std::lock_guard lock(Lock());
        if (Take("Pa_GetDeviceInfo") != paNoError)
            return nullptr;
        auto& devices = Inner().library.devices;
        if (!Initialized() || device < 0 || device >= PaDeviceIndex(devices.size()))
            return nullptr;
        // Device records stay valid until the next Reset, as the real ones do for a session.
        auto& infos = Inner().infos;
        // Only ever grows, so asking again with the same devices returns the same record address,
        // filled in anew.
        infos.resize(std::max(infos.size(), devices.size()));
        PaDeviceInfo& info = infos[std::size_t(device)];
        info = PaDeviceInfo{};
        info.structVersion = 2;
        // Points into the device's own string, so the name is good only while that entry in the
        // devices list is left unchanged.
        info.name = devices[std::size_t(device)].name.c_str();
        info.maxInputChannels = devices[std::size_t(device)].maxInputChannels;
        info.maxOutputChannels = devices[std::size_t(device)].maxOutputChannels;
        info.defaultLowInputLatency = 0.01;
        info.defaultLowOutputLatency = 0.01;
        info.defaultHighInputLatency = 0.1;
        info.defaultHighOutputLatency = 0.1;
        info.defaultSampleRate = 44100;
        return &info;
    }

    PaDeviceIndex Pa_GetDefaultInputDevice(void)
    {
        std::lock_guard lock(Lock());
        // The planned code itself is not passed on; whatever it is, the caller sees paNoDevice.
        if (Take("Pa_GetDefaultInputDevice") != paNoError)
            return paNoDevice;
        return Initialized() ? Inner().library.defaultInput : paNoDevice;
    }

    PaDeviceIndex Pa_GetDefaultOutputDevice(void)
    {
        std::lock_guard lock(Lock());
        if (Take("Pa_GetDefaultOutputDevice") != paNoError)
            return paNoDevice;
        return Initialized() ? Inner().library.defaultOutput : paNoDevice;
    }

    // Null means the stream lacks that direction, which is fine here; Pa_OpenStream refuses a
    // stream that lacks both.
    static PaError Validate(const PaStreamParameters* parameters, bool input)
    {
        if (parameters == nullptr)
            return paNoError;
        auto& devices = Inner().library.devices;
        if (parameters->device < 0 || parameters->device >= PaDeviceIndex(devices.size()))
            return paInvalidDevice;
        const Device& device = devices[std::size_t(parameters->device)];
        const int most = input ? device.maxInputChannels : device.maxOutputChannels;
        if (parameters->channelCount <= 0 || parameters->channelCount > most)
            return paInvalidChannelCount;
        // An exact match, so paInt16 combined with paNonInterleaved is refused too; RunCallback
        // builds only interleaved 16-bit buffers.
        if (parameters->sampleFormat != paInt16)
            return paSampleFormatNotSupported;
        return paNoError;
    }

    PaError Pa_OpenStream(PaStream** stream, const PaStreamParameters* inputParameters,
                          const PaStreamParameters* outputParameters, double sampleRate,
                          unsigned long framesPerBuffer, PaStreamFlags streamFlags,
                          PaStreamCallback* streamCallback, void* userData)
    {
        std::lock_guard lock(Lock());
        *stream = nullptr;
        // The first error found is kept and skips the checks after it, so a planned failure wins
        // over bad arguments. The rates 8000 and 192000 are themselves accepted.
        PaError error = Take("Pa_OpenStream");
        if (error == paNoError && !Initialized())
            error = paNotInitialized;
        if (error == paNoError && inputParameters == nullptr && outputParameters == nullptr)
            error = paInvalidDevice;
        if (error == paNoError)
            error = Validate(inputParameters, true);
        if (error == paNoError)
            error = Validate(outputParameters, false);
        if (error == paNoError && (sampleRate < 8000 || sampleRate > 192000))
            error = paInvalidSampleRate;
        if (error == paNoError && streamCallback == nullptr)
            error = paNullCallback;
        if (error != paNoError)
            return error;

        auto record = std::make_unique<StreamRecord>();
        Stream& s = record->stream;
        s.hasInput = inputParameters != nullptr;
        s.hasOutput = outputParameters != nullptr;
        if (s.hasInput)
            s.input = *inputParameters;
        if (s.hasOutput)
            s.output = *outputParameters;
        s.sampleRate = sampleRate;
        s.framesPerBuffer = framesPerBuffer;
        s.flags = streamFlags;
        s.callback = streamCallback;
        s.userData = userData;
        *stream = record.get();
        Inner().streams.push_back(std::move(record));
        return paNoError;
    }

    PaError Pa_StartStream(PaStream* handle)
    {
        std::lock_guard lock(Lock());
        const PaError error = Take("Pa_StartStream");
        if (error != paNoError)
            return error;
        StreamRecord* record = Find(handle);
        if (record == nullptr)
            return Initialized() ? paBadStreamPtr : paNotInitialized;
        // A stream whose callback finished it is not Stopped yet: it needs Pa_StopStream or
        // Pa_AbortStream before it can start again.
        if (record->state.load() != StreamState::Stopped)
            return paStreamIsNotStopped;
        Join(*record);
        // The state and the start marks are set before the worker exists, because its first
        // callback reads the marks and may already set Finished, which a later write would undo.
        record->state = StreamState::Active;
        ++record->stream.starts;
        record->startedAt = Inner().library.streamTime;
        record->framesAtStart = record->stream.framesDelivered;
        if (Inner().library.threaded)
        {
            // Copied for the worker, so a changed interval takes effect at the next start.
            const auto interval = Inner().library.callbackInterval;
            record->worker = std::thread(
                [record, interval]
                {
                    while (!record->stopRequested.load() &&
                           RunCallback(*record, record->stream.framesPerBuffer, false, 0) ==
                               paContinue)
                        std::this_thread::sleep_for(interval);
                });
        }
        return paNoError;
    }

    // Stop and abort act alike and differ only in the name they log and fail under. A finished
    // stream is halted like a running one; one already stopped gives paStreamIsStopped.
    static PaError Halt(PaStream* handle, const char* call)
    {
        std::lock_guard lock(Lock());
        const PaError error = Take(call);
        StreamRecord* record = Find(handle);
        // Checked before the planned error, so a bad handle is reported as such even though Take
        // has already used the failure up.
        if (record == nullptr)
            return Initialized() ? paBadStreamPtr : paNotInitialized;
        if (error != paNoError)
            return error;
        if (record->state.load() == StreamState::Stopped)
            return paStreamIsStopped;
        // Joined before the state is set, or a last callback could turn Stopped into Finished.
        Join(*record);
        record->state = StreamState::Stopped;
        return paNoError;
    }

    PaError Pa_StopStream(PaStream* stream)
    {
        return Halt(stream, "Pa_StopStream");
    }

    PaError Pa_AbortStream(PaStream* stream)
    {
        return Halt(stream, "Pa_AbortStream");
    }

    PaError Pa_CloseStream(PaStream* handle)
    {
        std::lock_guard lock(Lock());
        const PaError error = Take("Pa_CloseStream");
        StreamRecord* record = Find(handle);
        if (record == nullptr)
            return Initialized() ? paBadStreamPtr : paNotInitialized;
        // The stream is closed even when a failure was planned; the caller gets the error, but the
        // handle is gone either way.
        Close(*record);
        return error;
    }

    PaError Pa_IsStreamActive(PaStream* handle)
    {
        std::lock_guard lock(Lock());
        const PaError error = Take("Pa_IsStreamActive");
        if (error != paNoError)
            return error;
        StreamRecord* record = Find(handle);
        if (record == nullptr)
            return Initialized() ? paBadStreamPtr : paNotInitialized;
        // A finished stream answers 0 here and 0 in Pa_IsStreamStopped as well, being neither
        // active nor stopped.
        return record->state.load() == StreamState::Active ? 1 : 0;
    }

    // Does not go through Take, so it leaves no entry in the log and cannot be made to fail; an
    // unknown or closed handle gives 0.
    PaTime Pa_GetStreamTime(PaStream* handle)
    {
        std::lock_guard lock(Lock());
        return Find(handle) != nullptr ? Inner().library.streamTime : 0;
    }

    // The latencies as the library's state has them now; null for a stream that is not open.
    const PaStreamInfo* Pa_GetStreamInfo(PaStream* handle)
    {
        std::lock_guard lock(Lock());
        StreamRecord* record = Find(handle);
        if (record == nullptr)
            return nullptr;
        // Written into the record on each call, so a pointer from an earlier call shows the new
        // values too and lasts until Reset.
        record->info = {1, 0, Inner().library.outputLatency, record->stream.sampleRate};
        return &record->info;
    }

    PaError Pa_IsStreamStopped(PaStream* handle)
    {
        std::lock_guard lock(Lock());
        const PaError error = Take("Pa_IsStreamStopped");
        if (error != paNoError)
            return error;
        StreamRecord* record = Find(handle);
        if (record == nullptr)
            return Initialized() ? paBadStreamPtr : paNotInitialized;
        return record->state.load() == StreamState::Stopped ? 1 : 0;
    }

    // The texts are the real library's: it is loaded on the side for this one call, which
    // needs no session.
    const char* Pa_GetErrorText(PaError errorCode)
    {
        using Fn = const char* (*)(PaError);
        // Looked up once, on the first call, and the library is never unloaded, so the texts it
        // returns stay valid.
        static Fn real = []
        {
            void* library = dlopen("libportaudio.so.2", RTLD_NOW | RTLD_LOCAL);
            // Asking on this handle finds the real library's function, not the one of the same
            // name defined here. If the library or the symbol cannot be found, the fixed text
            // below is used.
            return library ? reinterpret_cast<Fn>(dlsym(library, "Pa_GetErrorText")) : nullptr;
        }();
        return real ? real(errorCode) : "Pa_GetErrorText unavailable";
    }

} // extern "C"
