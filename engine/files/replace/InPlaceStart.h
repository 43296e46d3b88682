// InPlaceStart: how an old file that the take overwrites in place is readied for it.
#pragma once

#include "engine/files/replace/Internal.h"

#include <sys/stat.h>

// The bytes that make a file begin as a WAV file ("RIFF"), which a file written in place gets
// last.
constexpr off_t kMagicBytes = 4;

// Readies the old file `old`, open at `fd`, for a take of `size` bytes: the take's room is
// reserved first where the file system can, so that a disk or a file-size limit that cannot
// give it refuses the save while the old file is still byte for byte (and in size) what it
// was, even to a crash; then its first bytes are zeroed, and on the disk before any other
// byte changes, so that not even a power cut leaves the old header over new samples. A file
// open for writing alone (`readable` false) on a file system that can only reserve by
// rewriting each block goes on without the reservation. 0, or the errno of the failure;
// once the start may have been zeroed, a failure leaves the file empty.
int ReadyInPlace(int fd, off_t size, const struct stat& old, bool readable);
