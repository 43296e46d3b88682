/*
 * With --wrap, the linker sends calls of Pa_OpenStream and Pa_CloseStream to the __wrap_ functions
 * here, which pass them on through the __real_ names. Both move one shared counter according to
 * the result and hand that result back unchanged. A failed open adds nothing.
 */
#include "tests/support/StreamCounter.h"

#include <portaudio.h>

namespace
{
int g_openStreams = 0;
} // namespace

extern "C" PaError __real_Pa_OpenStream(PaStream** stream, const PaStreamParameters* input,
                                        const PaStreamParameters* output, double sampleRate,
                                        unsigned long framesPerBuffer, PaStreamFlags flags,
                                        PaStreamCallback* callback, void* userData);
extern "C" PaError __wrap_Pa_OpenStream(PaStream** stream, const PaStreamParameters* input,
                                        const PaStreamParameters* output, double sampleRate,
                                        unsigned long framesPerBuffer, PaStreamFlags flags,
                                        PaStreamCallback* callback, void* userData)
{
    const PaError error = __real_Pa_OpenStream(stream, input, output, sampleRate, framesPerBuffer,
                                               flags, callback, userData);
    // Counted after the call, since only its result tells whether a stream now exists: two opens
    // of which one fails count as 1.
    g_openStreams += error == paNoError ? 1 : 0;
    return error;
}

extern "C" PaError __real_Pa_CloseStream(PaStream* stream);
extern "C" PaError __wrap_Pa_CloseStream(PaStream* stream)
{
    const PaError error = __real_Pa_CloseStream(stream);
    // A close that fails may leave the stream open: it stays counted.
    g_openStreams -= error == paNoError ? 1 : 0;
    return error;
}

namespace fixtures
{
int OpenRealStreamCount()
{
    return g_openStreams;
}
} // namespace fixtures
