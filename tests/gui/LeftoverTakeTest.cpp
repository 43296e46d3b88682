// The recorder window and the take journal: the journal it keeps while it records, and the
// takes of recorders that ended without saving them, offered once the window shows.
#include "engine/TakeJournal.h"
#include "tests/gui/RecorderWindowFixture.h"
#include "tests/support/FileNames.h"

#include <QAccessible>
#include <QFileDialog>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{
constexpr int kRate = 44100;

std::vector<std::int16_t> Signal(std::size_t samples, int seed)
{
    std::vector<std::int16_t> signal(samples);
    for (std::size_t i = 0; i < samples; ++i)
        signal[i] = std::int16_t(i * 13 + std::size_t(seed));
    return signal;
}

std::vector<std::int16_t> SamplesOf(const fs::path& wav, int& channels)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return {};
    std::vector<std::int16_t> samples(std::size_t(info.frames * info.channels));
    sf_read_short(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
    channels = info.channels;
    return samples;
}

class LeftoverTakeTest : public RecorderWindowTest
{
protected:
    // The journal of a recorder `id` that was killed: `samples` of `channels`, last written at
    // local time 2026-12-22 `hour`:`minute` plus the take's length.
    void LeaveJournal(long id, int channels, const std::vector<std::int16_t>& samples, int hour,
                      int minute)
    {
        const std::string folder = JournalFolder().string();
        {
            CTakeJournal journal(folder, id);
            ASSERT_TRUE(journal.Begin(channels));
            SampleBuffer take;
            take.channels = channels;
            take.samples = const_cast<std::int16_t*>(samples.data());
            take.recorded.store(std::int32_t(samples.size()));
            journal.Append(take, false);
        }
        std::tm began{};
        began.tm_year = 2026 - 1900;
        began.tm_mon = 11;
        began.tm_mday = 22;
        began.tm_hour = hour;
        began.tm_min = minute;
        began.tm_isdst = -1;
        const std::time_t written =
            std::mktime(&began) + std::time_t(samples.size() / std::size_t(channels) / kRate);
        const timespec times[2] = {{0, UTIME_OMIT}, {written, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (folder + "/take-" + std::to_string(id) + ".wav").c_str(),
                            times, 0),
                  0);
    }
};

TEST_F(LeftoverTakeTest, YesMakesTheNewestTheTakeThatPlayAndSaveGiveAndKeepsTheOthers)
{
    // 12.3 s of stereo, and an older mono take.
    const std::vector<std::int16_t> newest = Signal(std::size_t(2 * 542430), 5);
    LeaveJournal(4001, 2, newest, 5, 12);
    LeaveJournal(4002, 1, Signal(kRate, 9), 4, 0);
    answerer.SetReply(QMessageBox::Yes);
    const fs::path chosen = Work("chosen.wav");
    const fs::path host = Work("host.wav");
    const fs::path ownJournal = JournalFolder() / ("take-" + std::to_string(getpid()) + ".wav");

    const auto afterYes = [&](CRecorderDialog& d)
    {
        ASSERT_EQ(answerer.Messages().size(), 1u);
        const ShownMessage& offer = answerer.Messages()[0];
        EXPECT_EQ(offer.text.toStdString(),
                  "A take of 12.3 seconds (stereo) recorded on 2026-12-22 at 05:12 was not "
                  "saved when the recorder last ended. Keep it?");
        EXPECT_EQ(offer.caption, AfxGetAppName());
        EXPECT_EQ(offer.owner, d.GetWidget());
        EXPECT_FALSE(offer.hasIcon);
        EXPECT_EQ(offer.buttons, (QStringList{"&Yes", "&No"}));
        // One take at a time: the older one is not asked about now.
        EXPECT_FALSE(answerer.WaitForMessages(2, 700ms));
        std::vector<std::string> expected{ownJournal.filename().string(), "take-4002.wav"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(fixtures::FileNames(JournalFolder()), expected);

        Click(d, IDC_PLAY);
        const fakepa::Stream* playback = fakepa::Streams().back();
        EXPECT_EQ(playback->output.channelCount, 2);
        EXPECT_EQ(playback->sampleRate, double(kRate));
        fakepa::Pump(fakepa::Streams().back(), 512);
        EXPECT_EQ(fakepa::LastOutput(playback),
                  std::vector<std::int16_t>(newest.begin(), newest.begin() + 1024));
        Click(d, IDC_STOP);

        When([] { return ActiveFileDialog() != nullptr; },
             [&] { ChooseFile(ActiveFileDialog(), QString::fromStdString(chosen.string())); });
        Click(d, IDC_SAVE);
        Click(d, IDOK);
    };
    // The steps go on once the answer is through and the question has gone.
    const INT_PTR result =
        Run(Quoted(host.string()).c_str(), [&](CRecorderDialog& d)
            { When([&] { return fs::exists(ownJournal); }, [&] { afterYes(d); }); });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(answerer.Messages().size(), 1u);
    for (const fs::path& saved : {chosen, host})
    {
        int channels = 0;
        EXPECT_EQ(SamplesOf(saved, channels), newest) << saved;
        EXPECT_EQ(channels, 2) << saved;
    }
    // "Save && Go" ended it cleanly: only the take that was not taken up waits.
    EXPECT_EQ(fixtures::FileNames(JournalFolder()), std::vector<std::string>{"take-4002.wav"});
}

TEST_F(LeftoverTakeTest, NoDeletesItAndWhatIsNotOursIsLeftAndNeverOffered)
{
    LeaveJournal(4001, 1, Signal(kRate / 2, 1), 5, 12);
    LeaveJournal(4002, 2, Signal(kRate, 2), 6, 30);
    std::ofstream(JournalFolder() / "take-4003.wav") << "RIFF but not a journal";
    answerer.SetReply(QMessageBox::No);

    const auto afterNo = [&](CRecorderDialog& d)
    {
        EXPECT_TRUE(answerer.Messages()[0].text.startsWith(
            "A take of 0.5 seconds (stereo) recorded on 2026-12-22 at 06:30 "));
        EXPECT_TRUE(answerer.Messages()[1].text.startsWith(
            "A take of 0.5 seconds (mono) recorded on 2026-12-22 at 05:12 "));
        // No leaves the take as it was: there is none to play.
        Click(d, IDC_PLAY);
        ASSERT_EQ(answerer.Messages().size(), 3u);
        EXPECT_EQ(answerer.Messages()[2].text,
                  "Can't start playback. Error - " + LibraryText(paBadStreamPtr));
        Click(d, IDCANCEL);
    };
    Run(Quoted(Work("take.wav").string()).c_str(),
        [&](CRecorderDialog& d)
        {
            When([&] { return answerer.Messages().size() == 2 && answerer.OpenCount() == 0; },
                 [&] { afterNo(d); });
        });
    EXPECT_EQ(fixtures::FileNames(JournalFolder()), std::vector<std::string>{"take-4003.wav"});

    // The next start has nothing to offer.
    Run(Quoted(Work("take.wav").string()).c_str(),
        [&](CRecorderDialog& d)
        {
            EXPECT_FALSE(answerer.WaitForMessages(4, 700ms));
            Click(d, IDCANCEL);
        });
    EXPECT_EQ(answerer.Messages().size(), 3u);
}

TEST_F(LeftoverTakeTest, TheTakeIsJournaledWhileItIsRecordedAndCancelDeletesTheJournal)
{
    const fs::path journal = JournalFolder() / ("take-" + std::to_string(getpid()) + ".wav");
    Run(Quoted(Work("take.wav").string()).c_str(),
        [&](CRecorderDialog& d)
        {
            TypeSeconds(d, "5");
            Click(d, IDC_STEREO);
            Click(d, IDC_RECORD);
            fakepa::Pump(fakepa::Streams().back(), 4096);
            // The next refresh appends what was recorded, while the take goes on.
            ASSERT_TRUE(WaitUntil(
                [&] { return fs::exists(journal) && fs::file_size(journal) == 44u + 4096 * 4; },
                2s));
            EXPECT_EQ(Status(d), "Recording");
            fakepa::Pump(fakepa::Streams().back(), 1000);
            Click(d, IDC_STOP);
            // Stop appends the last samples at once.
            EXPECT_EQ(fs::file_size(journal), 44u + 5096 * 4);
            int channels = 0;
            EXPECT_EQ(SamplesOf(journal, channels).size(), 5096u * 2);
            EXPECT_EQ(channels, 2);
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(fixtures::FileNames(JournalFolder()).empty());
    EXPECT_TRUE(answerer.Messages().empty());
}

TEST_F(LeftoverTakeTest, ATakeWhoseDeviceGaveOutIsWholeInTheJournalBeforeItsEndIsTold)
{
    const fs::path journal = JournalFolder() / ("take-" + std::to_string(getpid()) + ".wav");
    answerer.HoldOpen(true);
    Run(Quoted(Work("take.wav").string()).c_str(),
        [&](CRecorderDialog& d)
        {
            TypeSeconds(d, "5");
            Click(d, IDC_STEREO);
            Click(d, IDC_RECORD);
            fakepa::Stream* stream = fakepa::Streams().back();
            fakepa::Pump(stream, 4096, false, paInputOverflow);
            fakepa::Pump(stream, 1000);
            // The messages wait for the user; a crash meanwhile must find the whole take.
            std::uintmax_t journaledWhenTold = 0;
            When([&] { return answerer.OpenCount() == 1; },
                 [&]
                 {
                     journaledWhenTold = fs::file_size(journal);
                     answerer.HoldOpen(false);
                     answerer.AnswerOpen();
                 });
            fakepa::EndByItself(stream);
            ASSERT_TRUE(answerer.WaitForMessages(2, 5s));
            EXPECT_TRUE(answerer.Messages()[0].text.startsWith("The input device stopped after "));
            EXPECT_EQ(journaledWhenTold, 44u + 5096 * 4);
            int channels = 0;
            EXPECT_EQ(SamplesOf(journal, channels).size(), 5096u * 2);
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(fixtures::FileNames(JournalFolder()).empty());
}
TEST_F(LeftoverTakeTest, ATakeKeptFromTheJournalShowsInTheTakeViewWithItsPeaksAndClips)
{
    // 2.5 s of stereo: the left at half scale with two samples at full scale, the right at
    // 8137.
    std::vector<std::int16_t> samples(std::size_t(2 * 110250));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t((i % 2 == 0 ? 16384 : 8137) * ((i / 100) % 2 == 0 ? 1 : -1));
    samples[2 * 50000] = INT16_MIN;
    samples[2 * 90000] = INT16_MAX;
    LeaveJournal(4001, 2, samples, 5, 12);
    answerer.SetReply(QMessageBox::Yes);
    const fs::path ownJournal = JournalFolder() / ("take-" + std::to_string(getpid()) + ".wav");
    Run(Quoted(Work("take.wav").string()).c_str(),
        [&](CRecorderDialog& d)
        {
            QAccessibleInterface* view =
                QAccessible::queryAccessibleInterface(Control(d, IDC_TAKEVIEW));
            When([&] { return fs::exists(ownJournal); },
                 [&, view]
                 {
                     EXPECT_EQ(view->text(QAccessible::Description),
                               "2.5 of 2.5 seconds, stereo; peak left 0.0 dBFS, right -12.1 "
                               "dBFS; 2 samples clipped");
                     Click(d, IDCANCEL);
                 });
        });
}

} // namespace
