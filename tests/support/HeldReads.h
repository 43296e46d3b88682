// Holds the executable's reads of one file until the test lets them through, as a disk or a
// network file system that stalls would, which no file system here does on demand. Linking
// the held_reads library wraps pread (--wrap=pread).
//
//   fixtures::HeldReads held(path, 44);  // reads of the file from byte 44 on wait
//   ... WaitUntil([&] { return held.Waiting(); }) ...
//   held.Allow(1);                       // one read goes on
//
// A read held longer than a few seconds goes on by itself and TimedOut() says so, so that a
// test whose reads come on the thread that should let them through fails instead of hanging.
#pragma once

#include <filesystem>

namespace fixtures
{
class HeldReads
{
public:
    // Holds the reads of the file that `path` names now (its device and inode) that start at
    // or after `fromOffset`.
    HeldReads(const std::filesystem::path& path, long long fromOffset);
    // Lets every read through.
    ~HeldReads();
    HeldReads(const HeldReads&) = delete;
    HeldReads& operator=(const HeldReads&) = delete;

    // Lets `count` more reads through.
    void Allow(int count);
    // Reads of the file that were held and have gone on.
    int Passed() const;
    // Whether a read is held now that no Allow has let through yet.
    bool Waiting() const;
    bool TimedOut() const;
};
} // namespace fixtures
