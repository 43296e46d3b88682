// The life of one library stream: opened with the engine's settings, started, stopped and
// closed, each in the order the library wants.
#pragma once

#include "engine/audio/StreamSettings.h"
#include "engine/audio/streams/Internal.h"

#include <portaudio.h>

namespace streamcontrol
{
// Opens `stream`; on failure it is null and the library's error is returned.
PaError Open(PaStream*& stream, const StreamSettings& settings, const PaStreamParameters* input,
             const PaStreamParameters* output, PaStreamCallback* callback, void* userData);
// Closes an open stream and nulls it; nothing for a null one.
void Close(PaStream*& stream);
bool IsActive(PaStream* stream);
// The time on the stream's own clock, in seconds; 0 for a null stream.
double Time(PaStream* stream);
// A stream that ended by itself is stopped, so that the library can start it again.
void StopFinished(PaStream* stream);
// Stops and closes `stream`; one that will not stop is aborted. The stop's error, if any.
PaError Stop(PaStream*& stream);
} // namespace streamcontrol
