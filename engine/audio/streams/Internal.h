// The headers in this folder are the audio room's handling of the library's streams: only
// the room's own files may include them, so that code above it runs streams through
// CAudioEngine alone.
#pragma once

#ifndef PELTO_ENGINE_AUDIO_INTERNALS
#error                                                                                             \
    "engine/audio/streams/ is private to engine_audio; include engine/audio/AudioEngine.h instead"
#endif
