// The headers in this folder are the pieces of replacing the host's file: only the files
// room may include them, so that code above it saves a take through SaveWav.h alone.
#pragma once

#ifndef PELTO_ENGINE_FILES_INTERNALS
#error "engine/files/replace/ is private to engine_files; include engine/files/SaveWav.h instead"
#endif
