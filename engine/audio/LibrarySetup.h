// What the libraries under the audio library are told before its session opens.
//
// Opening a session probes every device the system's ALSA configuration names and looks for a
// JACK server; on a machine without a card or a server each miss is a line on stderr (about a
// hundred), which a host that logs the recorder's output, or a user at a terminal, reads as
// errors. The failures that matter come back from the audio library as its errors and are told
// in the window, so the lines are dropped unless PELTO_AUDIO_DEBUG=1 asks for them.
//
// A sound server moves a stream whose device goes away to another device, where the take
// would go on unseen. PipeWire's ALSA plugin takes its streams' properties from PIPEWIRE_ALSA,
// and a stream marked not to reconnect is ended instead where it had a device of its own (one
// that follows the default device still moves); ServerWatch sees the moves that are left.
#pragma once

// Drops ALSA's and JACK's messages (unless PELTO_AUDIO_DEBUG=1), keeps JACK from starting a
// server of its own (a server started for the recorder would take the card from the
// desktop's) and marks PipeWire's ALSA streams not to reconnect. A PIPEWIRE_ALSA or
// JACK_NO_START_SERVER that the user set is kept as it is.
void PrepareLibraries();
