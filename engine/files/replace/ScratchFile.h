// ScratchFile: where a save writes the take before the file takes its target's place or is
// copied out.
//
// Unnamed where the file system allows (O_TMPFILE), so that a crash leaves nothing; it gets a
// name only once it is complete and on the disk, for the rename over the target (a crash in
// that moment leaves it named). Elsewhere it
// is named from the start. It is locked while it is written, and named ".pelto-PID-N.part": a
// save into a folder removes such files of its own user whose writer has gone and whose lock
// is free. It is made as ".pelto-PID-N.nolock", which no save removes, and takes the other
// name only once locked; one whose lock could not be taken (a file system without locks)
// keeps it: nothing could tell whether its writer is still at work. Neither name ends in .wav, so
// that a host that watches the folder for new takes never takes a scratch file for one.
#pragma once

#include "engine/files/replace/Internal.h"

#include <string>
#include <sys/types.h>

class ScratchFile
{
public:
    // A scratch file in the open folder `folder`, of which the object keeps a duplicate, made
    // with the permission bits `mode` less the umask. Descriptor() is negative with errno set
    // when it cannot be made.
    ScratchFile(int folder, mode_t mode);
    // A scratch file that has not taken a place goes with the object.
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    int Descriptor() const { return m_fd; }

    // Whether the file has a name while it is written, which a crash would leave behind.
    bool Named() const { return !m_name.empty(); }

    // Drops the name of a named scratch file at once, for one that is copied out, not
    // renamed: a crash then leaves nothing of it either.
    void DropName();

    // Puts the complete file in the place of `target`, a name in the scratch file's folder,
    // replacing what is there, once the file is on the disk. False with errno set otherwise;
    // the scratch file then has no name, its descriptor still reads the whole file, and
    // `target` is as it was.
    bool TakePlace(const std::string& target);

    // Removes from the open folder `folder` what a save of this program provably left there:
    // a locked scratch file's exact name, a regular file with one link that the effective
    // user owns, no process of that id alive, and nobody holding its lock.
    static void RemoveLeftovers(int folder);
    // The same, at most once for each folder in a process.
    static void RemoveLeftoversOnce(int folder);

private:
    bool Name();

    int m_folder = -1;
    std::string m_name;
    int m_fd = -1;
    bool m_locked = false;
};
