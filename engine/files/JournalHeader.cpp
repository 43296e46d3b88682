/*
 * Builds and checks the fixed header of a take journal. Writing and reading share one builder:
 * Read takes the channels and rate from the file, builds the header they would give, and compares
 * the two byte by byte, leaving out both length fields. A header that counts no data reads as zero
 * frames, and FindLeftovers deletes such a journal.
 */
#include "engine/files/JournalHeader.h"

#include "platform/core/FileHelpers.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace
{
constexpr int kBitsPerSample = 16;

using Bytes = unsigned char[JournalHeader::kBytes];

// Low byte first whatever the host's order. Higher bits are dropped, which Put32 relies on for its
// lower half.
void Put16(unsigned char* at, std::uint32_t value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void Put32(unsigned char* at, std::uint32_t value)
{
    Put16(at, value);
    Put16(at + 2, value >> 16);
}

std::uint32_t Get16(const unsigned char* at)
{
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8;
}

std::uint32_t Get32(const unsigned char* at)
{
    return Get16(at) | Get16(at + 2) << 16;
}

void Make(Bytes& header, int channels, int sampleRate, std::int64_t dataBytes)
{
    // Bytes in one frame: 2 for mono, 4 for stereo, so stereo at 44100 gives a byte rate of
    // 176400.
    const std::uint32_t blockAlign = std::uint32_t(channels) * kBitsPerSample / 8;
    std::memcpy(header, "RIFF", 4);
    // The RIFF length leaves out its own 8 bytes: 44 - 8 = 36 besides the samples.
    Put32(header + 4, std::uint32_t(36 + dataBytes));
    std::memcpy(header + 8, "WAVEfmt ", 8);
    Put32(header + 16, 16);
    Put16(header + 20, 1);
    Put16(header + 22, std::uint32_t(channels));
    Put32(header + 24, std::uint32_t(sampleRate));
    Put32(header + 28, std::uint32_t(sampleRate) * blockAlign);
    Put16(header + 32, blockAlign);
    Put16(header + 34, kBitsPerSample);
    std::memcpy(header + 36, "data", 4);
    Put32(header + 40, std::uint32_t(dataBytes));
}
} // namespace

bool JournalHeader::Write(int fd, int channels, int sampleRate, std::int64_t dataBytes)
{
    Bytes header;
    Make(header, channels, sampleRate, dataBytes);
    return WriteFully(fd, header, sizeof header, off_t{0});
}

std::optional<JournalHeader> JournalHeader::Read(int fd)
{
    struct stat info
    {
    };
    Bytes header;
    if (fstat(fd, &info) != 0 || !ReadFully(fd, header, sizeof header, 0))
        return std::nullopt;
    JournalHeader read;
    read.channels = int(Get16(header + 22));
    read.sampleRate = int(Get32(header + 24));
    if (read.channels < 1 || read.channels > 2 || read.sampleRate != kSampleRate)
        return std::nullopt;
    // Every other field as this header would have written it.
    Bytes expected;
    Make(expected, read.channels, read.sampleRate, 0);
    // Skips bytes 4 to 7 and stops before 40, where the lengths stand.
    if (std::memcmp(header, expected, 4) != 0 || std::memcmp(header + 8, expected + 8, 32) != 0)
        return std::nullopt;
    const std::int64_t dataBytes =
        std::min<std::int64_t>(Get32(header + 40), info.st_size - kBytes);
    // Division drops a torn last frame: 1005 bytes of stereo give 251 frames.
    read.frames = dataBytes / (2 * read.channels);
    return read;
}

bool JournalHeader::IsStub(int fd)
{
    struct stat info
    {
    };
    if (fstat(fd, &info) != 0 || info.st_size >= kBytes)
        return false;
    // The lengths that follow the tag are any a header may hold.
    const std::size_t tag = std::min<std::size_t>(std::size_t(info.st_size), 4);
    unsigned char start[4];
    return ReadFully(fd, start, tag, 0) && std::memcmp(start, "RIFF", tag) == 0;
}
