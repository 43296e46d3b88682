// ReplacementFile: where a saved file is written and how it takes the target's place.
//
// A plain file with one link, or no file yet, in a folder we can write: the file is written
// under a temporary name beside the target and renamed over it only when it is complete and
// on the disk, so the host never finds a half-written file and a failed save leaves a file
// that was already there as it was. Anything else is written in place, so that what stands
// at the path stays what it is: every hard link sees the new take, and a file in a folder we
// cannot write is still saved. A FIFO or a device cannot seek, which a WAV header needs: the
// file is made in an unnamed scratch file and copied in.
#pragma once

#include <string>

class ReplacementFile
{
public:
    explicit ReplacementFile(const std::string& target);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Where the file is written; it can seek there. Negative with errno set when the target
    // cannot be written.
    int Descriptor() const { return m_fd; }

    // Puts the finished file in the target's place; false with errno set otherwise.
    bool Commit();

private:
    enum class Way
    {
        Rename,
        InPlace,
        Copy
    };

    std::string Folder() const;
    bool OpenBeside();
    void OpenInPlace();
    void OpenForCopy();
    bool Renamed();
    bool Copied();
    bool CopyScratch();

    std::string m_target;
    std::string m_path;
    Way m_way = Way::Rename;
    int m_fd = -1;
    int m_targetFd = -1;
};
