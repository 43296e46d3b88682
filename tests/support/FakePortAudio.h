// A test-only audio library: the PortAudio calls the engine makes, linked in place of the
// real library, with switches for the faults the real one cannot be made to show.
//
// Streams either run their callback when a test pumps them (the default) or, with
// `threaded`, on a thread of their own from Pa_StartStream on, as the real library does.
#pragma once

#include <portaudio.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fakepa
{

struct Device
{
    std::string name;
    int maxInputChannels = 2;
    int maxOutputChannels = 2;
};

enum class StreamState
{
    Stopped,
    Active,
    Finished,
    Closed
};

struct Stream
{
    bool hasInput = false;
    bool hasOutput = false;
    PaStreamParameters input{};
    PaStreamParameters output{};
    double sampleRate = 0;
    unsigned long framesPerBuffer = 0;
    PaStreamFlags flags = 0;
    PaStreamCallback* callback = nullptr;
    void* userData = nullptr;
    int starts = 0;
    std::int64_t framesDelivered = 0; // frames handed to the callback so far
};

struct Library
{
    std::vector<Device> devices{{"default"}};
    PaDeviceIndex defaultInput = 0;
    PaDeviceIndex defaultOutput = 0;
    // The next call of that name fails with the given code, once.
    std::map<std::string, PaError> failNext;
    // Every library call the engine made, by name, in order.
    std::vector<std::string> calls;
    // Run callbacks on a thread of their own from Pa_StartStream on.
    bool threaded = false;
    std::chrono::microseconds callbackInterval{0};
    // Sample n of a stream's input is inputSignal(n); a ramp unless set.
    std::int16_t (*inputSignal)(std::int64_t sample) = nullptr;
    // The streams' clock (Pa_GetStreamTime, a callback's currentTime), which only a test
    // moves, and the latency of the output: a callback's buffer is heard (its
    // outputBufferDacTime) at the stream's start plus the latency plus the frames handed over
    // before it, as a device playing at the stream's rate from the start would. The latency
    // is also what Pa_GetStreamInfo tells.
    double streamTime = 0;
    double outputLatency = 0;
};

// The library's state; Reset() before each test. Reset closes and forgets every stream.
Library& State();
void Reset();

int InitializeCount();
// Every stream opened since Reset, oldest first; a closed one stays listed.
std::vector<Stream*> Streams();
StreamState StateOf(const Stream* stream);
int OpenStreamCount();

// Runs the running stream's callback once with `frames` frames, as the library's thread
// would, with the default input signal (or null input when `nullInput`) and `statusFlags`.
// Returns the callback's result; a result other than paContinue finishes the stream.
// Pumping a stream that is not running aborts the test.
int Pump(Stream* stream, unsigned long frames, bool nullInput = false,
         PaStreamCallbackFlags statusFlags = 0);
// Ends a running stream without its callback, as the library does when the device goes away
// or fails: the stream turns inactive and waits to be stopped.
void EndByItself(Stream* stream);
// Pumps until the callback finishes the stream; returns the number of calls.
int PumpUntilFinished(Stream* stream);
// The output the last Pump received.
const std::vector<std::int16_t>& LastOutput(const Stream* stream);

std::int16_t Ramp(std::int64_t sample);

} // namespace fakepa
