// The record and play callbacks of the take, in the audio library's callback form.
//
// Both run on the audio library's own high-priority thread, one call at a time per
// stream, with the take (SampleBuffer) as user data. They must not allocate, lock, wait
// or call into the system: they only copy or clear samples and update counters. They
// return paContinue (0) to be called again, paComplete (1) when the take is finished and
// paAbort (2) when its device has gone (SampleBuffer::deviceGone).
#pragma once

#include <portaudio.h>

int RecordCallback(const void* input, void* output, unsigned long frames,
                   const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                   void* userData);

int PlayCallback(const void* input, void* output, unsigned long frames,
                 const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                 void* userData);
