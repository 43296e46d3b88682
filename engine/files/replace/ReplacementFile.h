// ReplacementFile: where a saved file is written and how it takes the target's place.
//
// Every link on the target's path is followed and judged (FollowLinks); the file it leads to
// is the one replaced or made, and each later step opens that very file through its folder,
// without following a link again, so that a name swapped meanwhile is refused, never
// written. A plain file with one link, or no file yet, in a folder we can write: the file is
// written in a scratch file in that folder and renamed over the target only when it is
// complete and on the disk, so the host never finds a half-written file and a failed save
// leaves a file that was already there as it was. Anything else is written in place, so that
// what stands at the path stays what it is: every hard link sees the new take, a file in a
// folder we cannot write or mounted over the path is still saved, and a host that holds the
// empty file it made reads the take through its own handle; so is a file whose folder
// refuses the rename (another user's file in a sticky folder), from the complete scratch
// file. The final size is reserved first where the file system can, so that a save which
// cannot complete leaves the old file as it was; then its first bytes are zeroed and synced,
// so that not even a power cut leaves its old header over new bytes. A FIFO or a device cannot
// seek, which a WAV header needs: the file is made in an unnamed scratch file and copied in.
#pragma once

#include "engine/files/replace/FollowLinks.h"
#include "engine/files/replace/Internal.h"
#include "engine/files/replace/ScratchFile.h"

#include <optional>
#include <string>
#include <sys/stat.h>

class ReplacementFile
{
public:
    // `size` is the size of the finished file, which a file written in place reserves.
    ReplacementFile(const std::string& target, off_t size);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Where the file is written; it can seek there. Negative with errno set when the target
    // cannot be written.
    int Descriptor() const;

    // Whether the file is written in place, where a reader may meet it before it is complete.
    bool InPlace() const { return m_way == Way::InPlace; }
    // Whether the file is written to scratch and copied to the target (a FIFO or a device):
    // the scratch file itself never needs to reach the disk.
    bool CopiedOut() const { return m_way == Way::Copy; }
    // The folder that Descriptor() writes into when it is not the target's (the scratch
    // folder of a FIFO or a device, as TMPDIR gives it), so that a failure there can name
    // it; empty otherwise.
    const std::string& ScratchFolder() const { return m_scratchFolder; }

    // Once the samples are written, before the header is: a file written in place loses what
    // the old file held past the take. False with errno set when it cannot be cut.
    bool CutToSize();

    // Puts the finished file in the target's place; false with errno set otherwise.
    bool Commit();

private:
    enum class Way
    {
        Rename,
        InPlace,
        Copy
    };

    bool LookAtTarget();
    bool Unrenamable() const;
    int OpenTarget(int flags, struct stat& opened) const;
    void OpenBeside(const struct stat* old);
    void OpenInPlace();
    void OpenForCopy();
    bool PutInPlace();
    bool Copied();

    FollowedPath m_target;
    int m_folder = -1;  // the target's folder, opened without following a link
    std::string m_name; // the target's name in it
    struct stat m_judged
    {
    };
    Way m_way = Way::Rename;
    std::optional<ScratchFile> m_scratch;
    std::string m_scratchFolder;
    int m_fd = -1;
    off_t m_size = 0; // the finished file's, written in place
};
