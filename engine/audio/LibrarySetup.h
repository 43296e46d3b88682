// What the libraries under the audio library are told before its session opens.
//
// Opening a session probes every device the system's ALSA configuration names and looks for a
// JACK server; on a machine without a card or a server each miss is a line on stderr (about a
// hundred), which a host that logs the recorder's output, or a user at a terminal, reads as
// errors. The failures that matter come back from the audio library as its errors and are told
// in the window, so the lines are dropped unless PELTO_AUDIO_DEBUG=1 asks for them.
//
// PipeWire's ALSA plugin would let a stream be marked not to reconnect (PIPEWIRE_ALSA
// '{ node.dont-reconnect = true }'), which makes the session manager destroy a stream whose
// own device goes, instead of moving it. The plugin tells ALSA nothing of that: the stream
// stalls, and the audio library's recovery then waits for it for good, so that the recorder
// would hang at its next stop. Streams are left to move; ServerWatch sees the move.
#pragma once

// Drops ALSA's and JACK's messages (unless PELTO_AUDIO_DEBUG=1) and keeps JACK from starting
// a server of its own (a server started for the recorder would take the card from the
// desktop's). A JACK_NO_START_SERVER that the user set is kept as it is.
void PrepareLibraries();
