// The words the recorder window shows for a failure of the engine or of a save.
//
// Only the app makes words for failures (this file and StoreMessages.h). Below it a failure
// is a code and, at most, the text its library or the system gives for it: the engine keeps
// the library's error, whose text is the library's own, and a save keeps the system's or
// libsndfile's text for its reason. Each message is a fixed lead for what failed, then the
// reason.
#pragma once

#include "engine/audio/AudioEngine.h"
#include "platform/core/String.h"

// What the recorder window was doing when the engine failed.
enum class EngineStep
{
    OpenSession,
    Record,
    Stop,
    Play
};

// The engine's last library failure, told for `step`.
CString EngineFailureMessage(EngineStep step, const CAudioEngine& engine);
// The engine's last save did not write the whole take.
CString SaveFailureMessage(const CAudioEngine& engine);
