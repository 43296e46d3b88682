// What the libraries under the audio library write to stderr by themselves.
//
// Opening a session probes every device the system's ALSA configuration names and looks for a
// JACK server; on a machine without a card or a server each miss is a line on stderr (about a
// hundred), which a host that logs the recorder's output, or a user at a terminal, reads as
// errors. The failures that matter come back from the audio library as its errors and are told
// in the window, so the lines are dropped unless PELTO_AUDIO_DEBUG=1 asks for them.
#pragma once

// Before the library's session opens: drops ALSA's and JACK's messages (unless
// PELTO_AUDIO_DEBUG=1) and keeps JACK from starting a server of its own (always: a server
// started for the recorder would take the card from the desktop's).
void QuietLibraryOutput();
