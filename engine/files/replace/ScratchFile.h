// ScratchFile: where a save writes the take before the file takes its target's place or is
// copied out.
//
// Unnamed where the file system allows (O_TMPFILE), so that a crash leaves nothing; it gets a
// name only once it is complete and on the disk, for the rename over the target. Elsewhere it
// is named from the start. Either name is ".pelto-PID-N.wav", and the file is locked while it
// is written: a save into a folder removes the scratch files that a writer which has gone
// left there.
#pragma once

#include "engine/files/replace/Internal.h"

#include <string>
#include <sys/types.h>

class ScratchFile
{
public:
    // A scratch file in `folder` ("" for the current one), made with the permission bits
    // `mode` less the umask. Descriptor() is negative with errno set when it cannot be made.
    ScratchFile(const std::string& folder, mode_t mode);
    // A scratch file that has not taken a place goes with the object.
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    int Descriptor() const { return m_fd; }

    // Drops the name of a named scratch file at once, for one that is copied out, not
    // renamed: a crash then leaves nothing of it either.
    void DropName();

    // Puts the complete file in the place of `target`, a path in the scratch file's folder,
    // replacing what is there, once the file is on the disk. False with errno set otherwise;
    // the scratch file is then gone and `target` as it was.
    bool TakePlace(const std::string& target);

    // Removes from `folder` the scratch files whose writer has gone: no process of that id
    // lives, and none holds the lock.
    static void RemoveLeftovers(const std::string& folder);

private:
    bool Name();

    std::string m_folder;
    std::string m_name;
    int m_fd = -1;
};
