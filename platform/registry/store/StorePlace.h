// Where the store file lives, what stands there, and why it cannot be written there.
#pragma once

#include "platform/registry/StoreTrouble.h"
#include "platform/registry/store/Internal.h"

#include <string>
#include <sys/stat.h>

namespace registry
{
// The store's file under the user's configuration folder, or "" for a user without a home.
std::string StorePath();

// Whether the store may live where `file` is: its folder (made first where it is missing) and
// the folder a link at `file` leads to must be the user's alone, and the log and index beside
// the file that SQLite uses must be regular files the user may read and write where they stand.
// A folder that cannot be made, opened or judged is a trouble too, told as WhyUnwritable tells
// it; a link that leads nowhere is left to MakeStoreFile. `judged` is then the folder that was
// judged, where the store is kept (st_ino 0 where none was).
RegStoreTrouble PlaceTrouble(const std::string& file, struct stat& judged);

// Whether the store that SQLite opened, by the path `opened` it resolved, is in the folder
// `judged`: every folder of that path is opened afresh without following a link, and the last
// is `judged`, with a regular file at the name. SQLite opens by path and follows links itself,
// so a folder swapped after PlaceTrouble would show here.
bool InJudgedFolder(const std::string& opened, const struct stat& judged);

// Makes the store's file for the owner alone where nothing stands at `file`, or where a link
// names a file that does not exist yet (as the kernel follows it). Tells what stands there
// when it is no regular file: SQLite would wait on a FIFO's open, and would report a folder
// or a link to nowhere as a refusal to write.
RegStoreTrouble MakeStoreFile(const std::string& file);

// Why `file` cannot be written, with the path that refuses: the file itself or, when the file
// can be written or is missing, the nearest folder above it that exists.
RegStoreTrouble WhyUnwritable(const std::string& file);
} // namespace registry
