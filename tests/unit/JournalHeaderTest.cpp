// The journal's header on a real file: what it writes reads back, and a file whose header
// has any field changed, or that ends before its header or its samples, is read as the
// table says.
#include "engine/JournalHeader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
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

class JournalHeaderTest : public testing::TestWithParam<HeaderRow>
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
    {"mono_round_trip", 1, 48000, 6, 0, {}, 50, Expected{1, 48000, 3}},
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
} // namespace
