// The headers in this folder are the journal's own pieces: only the files room may include
// them, so that code above it sees the journal through CTakeJournal alone.
#pragma once

#ifndef PELTO_ENGINE_FILES_INTERNALS
#error                                                                                             \
    "engine/files/journal/ is private to engine_files; include engine/files/TakeJournal.h instead"
#endif
