// The take as the host's WAV file.
#pragma once

#include "engine/take/SampleBuffer.h"
#include "engine/take/TakeEdit.h"
#include "platform/core/String.h"

#include <cstdint>

// Writes the recorded samples of `take` to a 16-bit PCM WAV file of `channels` at
// `sampleRate` at `path`. True only when the whole take reached the file; otherwise `reason`
// says why. A plain file that is replaced stays as it was on failure; one written in place
// (hard links, a folder we cannot write, a FIFO or a device) holds what reached it.
bool SaveWavFile(const SampleBuffer& take, std::int32_t channels, std::int32_t sampleRate,
                 const CString& path, CString& reason);

// The same for the take as `edit` gives it, exactly what TakeEdit::Render writes. The edit
// must lie within the recorded frames; `reason` says so when it does not.
bool SaveWavFile(const SampleBuffer& take, const TakeEdit& edit, std::int32_t channels,
                 std::int32_t sampleRate, const CString& path, CString& reason);
