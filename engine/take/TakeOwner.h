// TakeOwner: what holds the current take, as the journal sees it. The journal hands a kept
// take back through it as samples, so that the files never call the audio side.
#pragma once

#include "engine/take/SampleBuffer.h"

#include <cstdint>
#include <functional>

class TakeOwner
{
public:
    // Makes a take kept elsewhere the current one, as if it had just been recorded with
    // `channels` at `sampleRate`: `fill` writes its `sampleCount` samples into new storage.
    // False, with the last take unchanged, when the take does not fit or `fill` fails.
    virtual bool RestoreTake(std::int32_t channels, std::int32_t sampleRate,
                             std::int64_t sampleCount,
                             const std::function<bool(std::int16_t*)>& fill) = 0;
    virtual const SampleBuffer& Take() const = 0;

protected:
    ~TakeOwner() = default;
};
