// The offer, once the recorder window shows, of the takes that recorders which ended without
// saving them left in their journals.
#pragma once

#include "app/TakeView.h"
#include "engine/audio/AudioEngine.h"
#include "engine/files/TakeJournal.h"
#include "platform/windows/Wnd.h"

// Asks at `window` about each leftover, newest first: No deletes it, Yes makes it the
// engine's take, shows it in `view` and ends the offer, since there is one take; the others
// wait for the next start. The window goes on answering while a long take is copied, with its
// progress shown; Cancel there ends the offer with the take and the journals as they were.
void OfferLeftoverTakes(CWnd& window, CTakeJournal& journal, CAudioEngine& engine, CTakeView& view);
