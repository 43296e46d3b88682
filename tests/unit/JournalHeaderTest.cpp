// The journal's header on a real file: what it writes reads back, and a file whose header
// has any field changed, is at another rate, or ends before its header or its samples, is
// read as the table says; and which short files are stubs of a journal.
#include "engine/files/JournalHeader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
struct Expected
{
    int channels;
    int sampleRate;
    std::int64_t frames;
};

struct HeaderRow
{
    const char* name;
    int channels;           // written
    int sampleRate;         // written
    std::int64_t dataBytes; // written
    std::size_t at;         // where `patch` overwrites the written header
    std::vector<unsigned char> patch;
    std::int64_t fileBytes; // the file is cut or filled to this
    std::optional<Expected> expected;
};

class UnnamedFileTest : public testing::Test
{
protected:
    // An unnamed file under TMPDIR: it goes with its descriptor.
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        m_fd = open(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC,
                    0600);
        ASSERT_GE(m_fd, 0);
    }
    void TearDown() override { close(m_fd); }

    int m_fd = -1;
};

class JournalHeaderTest : public UnnamedFileTest, public testing::WithParamInterface<HeaderRow>
{
};

TEST_P(JournalHeaderTest, ReadsWhatTheTableSays)
{
    const HeaderRow& row = GetParam();
    ASSERT_TRUE(JournalHeader::Write(m_fd, row.channels, row.sampleRate, row.dataBytes));
    ASSERT_EQ(pwrite(m_fd, row.patch.data(), row.patch.size(), off_t(row.at)),
              ssize_t(row.patch.size()));
    ASSERT_EQ(ftruncate(m_fd, off_t(row.fileBytes)), 0);

    const std::optional<JournalHeader> read = JournalHeader::Read(m_fd);
    ASSERT_EQ(read.has_value(), row.expected.has_value());
    if (!read)
        return;
    EXPECT_EQ(read->channels, row.expected->channels);
    EXPECT_EQ(read->sampleRate, row.expected->sampleRate);
    EXPECT_EQ(read->frames, row.expected->frames);
}

using Bytes = std::vector<unsigned char>;

const HeaderRow kRows[] = {
    {"stereo_round_trip", 2, 44100, 400, 0, {}, 444, Expected{2, 44100, 100}},
    {"mono_round_trip", 1, 44100, 6, 0, {}, 50, Expected{1, 44100, 3}},
    {"no_samples_yet", 2, 44100, 0, 0, {}, 44, Expected{2, 44100, 0}},
    // The lengths lag the samples after a crash: only what both count is the take.
    {"riff_length_stale", 2, 44100, 400, 4, {0, 0, 0, 0}, 444, Expected{2, 44100, 100}},
    {"samples_beyond_the_file", 2, 44100, 400, 0, {}, 84, Expected{2, 44100, 10}},
    {"huge_sample_count",
     2,
     44100,
     400,
     40,
     {0xff, 0xff, 0xff, 0xff},
     444,
     Expected{2, 44100, 100}},
    {"file_beyond_the_samples", 2, 44100, 40, 0, {}, 444, Expected{2, 44100, 10}},
    {"partial_frame_counted", 2, 44100, 7, 0, {}, 444, Expected{2, 44100, 1}},
    // Any other header is not a journal of ours.
    {"wrong_riff_magic", 2, 44100, 400, 0, Bytes{'R', 'I', 'F', 'X'}, 444, std::nullopt},
    {"wrong_wave_magic", 2, 44100, 400, 8, Bytes{'A', 'V', 'I', ' '}, 444, std::nullopt},
    {"wrong_fmt_tag", 2, 44100, 400, 12, Bytes{'j', 'u', 'n', 'k'}, 444, std::nullopt},
    {"longer_fmt_chunk", 2, 44100, 400, 16, {18, 0, 0, 0}, 444, std::nullopt},
    {"float_samples", 2, 44100, 400, 20, {3, 0}, 444, std::nullopt},
    {"zero_channels", 2, 44100, 400, 22, {0, 0}, 444, std::nullopt},
    {"three_channels", 2, 44100, 400, 22, {3, 0}, 444, std::nullopt},
    {"huge_channel_count", 2, 44100, 400, 22, {0xff, 0xff}, 444, std::nullopt},
    {"channels_disagree_with_the_frame_size", 1, 44100, 400, 22, {2, 0}, 444, std::nullopt},
    {"zero_sample_rate", 2, 44100, 400, 24, {0, 0, 0, 0}, 444, std::nullopt},
    // A header that agrees with itself at another rate is still not one of the recorder's
    // takes: offered, it would play and save at that rate.
    {"rate_8000_consistent", 2, 8000, 400, 0, {}, 444, std::nullopt},
    {"rate_1_consistent", 1, 1, 400, 0, {}, 444, std::nullopt},
    {"rate_48000_consistent", 2, 48000, 400, 0, {}, 444, std::nullopt},
    {"rate_44101_consistent", 2, 44101, 400, 0, {}, 444, std::nullopt},
    {"sample_rate_beyond_an_int", 2, 44100, 400, 24, {0, 0, 0, 0x80}, 444, std::nullopt},
    {"byte_rate_disagrees", 2, 44100, 400, 28, {0, 0, 0, 0}, 444, std::nullopt},
    {"frame_size_disagrees", 2, 44100, 400, 32, {2, 0}, 444, std::nullopt},
    {"eight_bit_samples", 2, 44100, 400, 34, {8, 0}, 444, std::nullopt},
    {"wrong_data_tag", 2, 44100, 400, 36, Bytes{'L', 'I', 'S', 'T'}, 444, std::nullopt},
    {"truncated_header", 2, 44100, 400, 0, {}, 43, std::nullopt},
    {"empty_file", 2, 44100, 400, 0, {}, 0, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Headers, JournalHeaderTest, testing::ValuesIn(kRows),
                         [](const auto& info) { return info.param.name; });

struct StubRow
{
    const char* name;
    std::string bytes;
    bool stub;
};

class JournalStubTest : public UnnamedFileTest, public testing::WithParamInterface<StubRow>
{
};

TEST_P(JournalStubTest, IsAStubOnlyWhenItEndsWithinAHeaderThatBeginsAsOurs)
{
    const std::string& bytes = GetParam().bytes;
    ASSERT_EQ(write(m_fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    EXPECT_EQ(JournalHeader::IsStub(m_fd), GetParam().stub);
}

const StubRow kStubs[] = {
    {"empty", "", true},
    {"riff_tag_begun", "RI", true},
    {"riff_tag", "RIFF", true},
    {"riff_and_lengths", std::string("RIFF\x24\0\0\0WAVE", 12), true},
    {"one_byte_short_of_a_header", "RIFF" + std::string(39, 'x'), true},
    {"a_whole_header", "RIFF" + std::string(40, 'x'), false},
    {"short_text", "not a sound file", false},
    {"other_tag", "RIFX", false},
};

INSTANTIATE_TEST_SUITE_P(Stubs, JournalStubTest, testing::ValuesIn(kStubs),
                         [](const auto& info) { return info.param.name; });
} // namespace
