#include "engine/audio/streams/StreamControl.h"

namespace streamcontrol
{
PaError Open(PaStream*& stream, const StreamSettings& settings, const PaStreamParameters* input,
             const PaStreamParameters* output, PaStreamCallback* callback, void* userData)
{
    const PaError error =
        Pa_OpenStream(&stream, input, output, double(settings.sampleRate), settings.framesPerBuffer,
                      settings.flags, callback, userData);
    if (error != paNoError)
        stream = nullptr;
    return error;
}

void Close(PaStream*& stream)
{
    if (stream == nullptr)
        return;
    Pa_CloseStream(stream);
    stream = nullptr;
}

bool IsActive(PaStream* stream)
{
    return stream != nullptr && Pa_IsStreamActive(stream) == 1;
}

double Time(PaStream* stream)
{
    return stream != nullptr ? Pa_GetStreamTime(stream) : 0;
}

void StopFinished(PaStream* stream)
{
    // A stream that ended by itself must be stopped before the library starts it again;
    // the stop also waits for the library's thread, so the counters can be reset after it.
    if (stream != nullptr && Pa_IsStreamStopped(stream) == 0)
        Pa_StopStream(stream);
}

PaError Stop(PaStream*& stream)
{
    const PaError error = Pa_StopStream(stream);
    if (error != paNoError)
        Pa_AbortStream(stream);
    Pa_CloseStream(stream);
    stream = nullptr;
    return error;
}
} // namespace streamcontrol
