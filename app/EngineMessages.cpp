/*
 * Puts a fixed lead before the reason the engine holds at that moment, so a text must be built
 * before another engine call can replace that reason.
 */
#include "app/EngineMessages.h"

CString EngineFailureMessage(EngineStep step, const CAudioEngine& engine)
{
    const CString reason = engine.GetErrorText();
    switch (step)
    {
        case EngineStep::OpenSession:
            return "Error initializing audio engine - " + reason;
        case EngineStep::Play:
            return "Can't start playback. Error - " + reason;
        // These two steps share the general lead below.
        case EngineStep::Record:
        case EngineStep::Stop:
            break;
    }
    return "Error " + reason;
}

CString SaveFailureMessage(const CAudioEngine& engine)
{
    return "Error saving WAV file - " + engine.GetSaveErrorText();
}
