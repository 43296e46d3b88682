// The recorder window and the take journal: the journal it keeps while it records, and the
// takes of recorders that ended without saving them, offered once the window shows.
#include "engine/files/JournalHeader.h"
#include "engine/files/TakeJournal.h"
#include "tests/gui/RecorderWindowFixture.h"
#include "tests/support/FileNames.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/HeldReads.h"
#include "tests/support/LittleEndian.h"
#include "tests/support/RefusedAllocation.h"
#include "tests/support/RefusedLocks.h"

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{
// Follows a take's journal through its life: written while recording, deleted when the window ends
// in order, and offered at the next start if its recorder was killed. LeaveJournal and LeaveHeader
// plant leftovers before Run opens the window, and the answerer replies to the offer. The window
// does its work from its event loop, so tests arm steps with When on a sign that the work is done,
// such as a leftover's file disappearing, and end the window from inside those steps. The window
// runs in the test's own process, so its journal carries this process's id and planted ones use
// other numbers. Sizes are checked as a 44-byte header plus 2 bytes a sample.
constexpr int kRate = 44100;

std::vector<std::int16_t> Signal(std::size_t samples, int seed)
{
    std::vector<std::int16_t> signal(samples);
    // The value climbs by 13 a sample and wraps at 16 bits: with seed 5, sample 2520 is 32765 and
    // sample 2521 is -32758. Neighbours always differ, so a dropped or repeated sample shows, and
    // the seed tells takes apart.
    for (std::size_t i = 0; i < samples; ++i)
        signal[i] = std::int16_t(i * 13 + std::size_t(seed));
    return signal;
}

// Returns the samples interleaved. For a file that cannot be opened the result is empty and
// `channels` is left alone, so callers start it at 0.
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

// Presses the item `id` of the window's menu bar as assistive technology does, with the menu
// closed.
void PressMenuItem(CRecorderDialog& d, UINT id)
{
    const QAction* action = MenuCommand(d, id);
    ASSERT_NE(action, nullptr);
    for (QMenu* menu : d.GetWidget()->findChildren<QMenu*>())
    {
        // Each menu is searched through its accessible interface, where an item's object is its
        // QAction. Pressing it there needs no open menu and no mouse event, so it gets past
        // whatever blocks only user input.
        QAccessibleInterface* items = QAccessible::queryAccessibleInterface(menu);
        for (int i = 0; items != nullptr && i < items->childCount(); ++i)
            if (items->child(i)->object() == action)
                return items->child(i)->actionInterface()->doAction(
                    QAccessibleActionInterface::pressAction());
    }
    FAIL() << "no menu item " << id;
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
            // The inner scope ends the journal object before the file is dated, so nothing it
            // writes can move the modification time afterwards. The file itself stays, as after a
            // kill.
            CTakeJournal journal(folder, id);
            ASSERT_TRUE(journal.Begin(channels));
            SampleBuffer take;
            take.channels = channels;
            // The buffer only borrows the samples for the Append below; the cast is needed because
            // its pointer is not const.
            take.samples = const_cast<std::int16_t*>(samples.data());
            // `recorded` counts samples over all channels, not frames: a second of stereo is
            // 88200.
            take.recorded.store(std::int32_t(samples.size()));
            journal.Append(take, false);
        }
        DateJournal(folder + "/take-" + std::to_string(id) + ".wav",
                    std::int64_t(samples.size()) / channels, hour, minute);
    }

    // Dates the journal at `path` of `frames` frames as begun at local time 2026-12-22
    // `hour`:`minute`.
    static void DateJournal(const std::string& path, std::int64_t frames, int hour, int minute)
    {
        std::tm began{};
        began.tm_year = 2026 - 1900;
        began.tm_mon = 11;
        began.tm_mday = 22;
        began.tm_hour = hour;
        began.tm_min = minute;
        // Lets mktime work out whether daylight saving applies, so that the hour stays the local
        // one asked for. The month above counts from 0, which makes 11 December.
        began.tm_isdst = -1;
        // The file's time is that of the last write, so the length is added to the start, in whole
        // seconds. A take of 542430 frames begun at 05:12 is dated 05:12:12, and the offer must
        // count back to 05:12.
        const std::time_t written = std::mktime(&began) + std::time_t(frames / kRate);
        // The first entry is the access time, which is left as it is; only the modification time
        // is set.
        const timespec times[2] = {{0, UTIME_OMIT}, {written, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    // A file under a journal's name whose header is whole and agrees with itself, of
    // `channels` at `rate`, counting `dataBytes` that the file holds (a sparse file).
    void LeaveHeader(long id, int channels, int rate, std::int64_t dataBytes)
    {
        std::filesystem::create_directories(JournalFolder());
        const fs::path path = JournalFolder() / ("take-" + std::to_string(id) + ".wav");
        // O_EXCL makes the call fail if the journal is already there, so a test cannot overwrite
        // one it planted earlier.
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(JournalHeader::Write(fd, channels, rate, dataBytes));
        // Extends the file to the length its header claims. The added part reads as zeros and is
        // not written out, which is what makes a journal of 4 GiB affordable in a test.
        EXPECT_EQ(ftruncate(fd, off_t(44 + dataBytes)), 0);
        close(fd);
    }

    fs::path OwnJournal() const
    {
        return JournalFolder() / ("take-" + std::to_string(getpid()) + ".wav");
    }
};

// The common end of the warnings about a journal that cannot be kept; the reason is put in front
// of it.
const std::string kNotKeptEnd = ". It is recorded all the same; save it to keep it.";

TEST_F(LeftoverTakeTest, YesMakesTheNewestTheTakeThatPlayAndSaveGiveAndKeepsTheOthers)
{
    // 12.3 s of stereo, and an older mono take.
    const std::vector<std::int16_t> newest = Signal(std::size_t(2 * 542430), 5);
    // The newest take has the lower number, so an offer that went by the number in the name and
    // not by the time would pick the wrong one.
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
        // The kept take is journaled afresh under this process's id and its old file is gone. The
        // names are sorted because where the id falls beside 4002 differs from run to run.
        std::vector<std::string> expected{ownJournal.filename().string(), "take-4002.wav"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(fixtures::FileNames(JournalFolder()), expected);

        Click(d, IDC_PLAY);
        const fakepa::Stream* playback = fakepa::Streams().back();
        EXPECT_EQ(playback->output.channelCount, 2);
        EXPECT_EQ(playback->sampleRate, double(kRate));
        fakepa::Pump(fakepa::Streams().back(), 512);
        // 512 stereo frames are 1024 samples, which must be the very first of the leftover.
        EXPECT_EQ(fakepa::LastOutput(playback),
                  std::vector<std::int16_t>(newest.begin(), newest.begin() + 1024));
        Click(d, IDC_STOP);

        // Armed before the click on Save, which blocks in the file dialog's loop.
        When([] { return ActiveFileDialog() != nullptr; },
             [&] { ChooseFile(ActiveFileDialog(), QString::fromStdString(chosen.string())); });
        Click(d, IDC_SAVE);
        Click(d, IDOK);
    };
    // The steps go on once the take is kept: the leftover it was kept from has gone.
    const fs::path kept = JournalFolder() / "take-4001.wav";
    const INT_PTR result = Run(Quoted(host.string()).c_str(), [&](CRecorderDialog& d)
                               { When([&] { return !fs::exists(kept); }, [&] { afterYes(d); }); });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(answerer.Messages().size(), 1u);
    // Both ways out must give the kept take: the file chosen in Save and the one from the command
    // line that OK writes.
    for (const fs::path& saved : {chosen, host})
    {
        int channels = 0;
        EXPECT_EQ(SamplesOf(saved, channels), newest) << saved;
        EXPECT_EQ(channels, 2) << saved;
    }
    // "Save && Go" ended it cleanly: only the take that was not taken up waits.
    EXPECT_EQ(fixtures::FileNames(JournalFolder()), std::vector<std::string>{"take-4002.wav"});
}

TEST_F(LeftoverTakeTest, NoDeletesItAndAJournalAtAnotherRateIsLeftAndNeverOffered)
{
    // Both takes last half a second: 22050 mono samples here, and below 44100 samples shared by
    // two channels. The offers must come newest first, so 06:30 before 05:12.
    LeaveJournal(4001, 1, Signal(kRate / 2, 1), 5, 12);
    LeaveJournal(4002, 2, Signal(kRate, 2), 6, 30);
    // Two seconds of stereo at 8000 Hz: not a take of this recorder.
    LeaveHeader(4003, 2, 8000, 64000);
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
            // Waits until both questions have been asked and closed, so the steps can read both
            // messages and click in a window that is no longer blocked.
            When([&] { return answerer.Messages().size() == 2 && answerer.OpenCount() == 0; },
                 [&] { afterNo(d); });
        });
    // No deletes what was offered; the file at the foreign rate was not offered and must not be
    // deleted either.
    EXPECT_EQ(fixtures::FileNames(JournalFolder()), std::vector<std::string>{"take-4003.wav"});

    // The next start has nothing to offer.
    Run(Quoted(Work("take.wav").string()).c_str(),
        [&](CRecorderDialog& d)
        {
            // Three messages are left from the first run, so an offer at this start would be the
            // fourth.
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
                [&] { return fs::exists(journal) && fs::file_size(journal) == 44u + 4096 * 4; }));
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
    // Message boxes stay open until the test answers, which gives it a moment to look at the disk
    // while the user would be reading.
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
            // Armed before the stream ends, as the message blocks in a loop of its own. The size
            // is read while the box is open, since a later look could not tell whether the journal
            // was completed before or after the message.
            When([&] { return answerer.OpenCount() == 1; },
                 [&]
                 {
                     journaledWhenTold = fs::file_size(journal);
                     // The hold is lifted before the open box is answered, so that the message
                     // that follows is not held as well.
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
    // Index 2 * 50000 is the left sample of frame 50000. The two full-scale samples, one of each
    // sign, lift the left peak from -6.0 to 0.0 dBFS and are the two clips counted.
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
            // The view pointer is copied into the steps: it is a local of the outer lambda, which
            // has returned by the time they run.
            When([&] { return !fs::exists(JournalFolder() / "take-4001.wav"); },
                 [&, view]
                 {
                     EXPECT_EQ(view->text(QAccessible::Description),
                               "2.5 seconds, stereo; peak left 0.0 dBFS, right -12.1 dBFS; 2 "
                               "samples clipped");
                     Click(d, IDCANCEL);
                 });
        });
}

TEST_F(LeftoverTakeTest, AYesThatCannotBeDoneSaysWhyAndTheJournalStaysForTheNextStart)
{
    LeaveJournal(4001, 2, Signal(std::size_t(2 * kRate), 3), 5, 12);
    const fs::path leftover = JournalFolder() / "take-4001.wav";
    // Kept to compare byte for byte at the end: a keep that fails may not change the journal it
    // read from.
    const fixtures::Bytes before = fixtures::FileBytes(leftover);
    // Empty at first, so that the window starts and makes its offer with memory to spare. Being
    // outside the steps, it can be switched on in one of them and off in another.
    std::optional<refusedallocation::Scope> shortOfMemory;
    answerer.HoldOpen(true);
    Run(Quoted(Work("take.wav").string()).c_str(),
        [&](CRecorderDialog& d)
        {
            When([&] { return answerer.OpenCount() == 1; },
                 [&]
                 {
                     // Yes on a machine that cannot hold the take now.
                     shortOfMemory.emplace(100000);
                     answerer.HoldOpen(false);
                     answerer.SetReply(QMessageBox::Yes);
                     answerer.AnswerOpen();
                 });
            // The steps go on once the answer is through and its message has gone.
            When([&] { return answerer.Messages().size() == 2 && answerer.OpenCount() == 0; },
                 [&]
                 {
                     // Memory is given back first, so that the refusal to play below can only mean
                     // that there is no take.
                     shortOfMemory.reset();
                     EXPECT_EQ(answerer.Messages()[1].text.toStdString(),
                               "The take could not be kept: Cannot allocate memory. Its journal "
                               "stays for the next start.");
                     EXPECT_EQ(Status(d), "Stopped");
                     answerer.SetReply(QMessageBox::Ok);
                     Click(d, IDC_PLAY);
                     ASSERT_EQ(answerer.Messages().size(), 3u);
                     EXPECT_EQ(answerer.Messages()[2].text,
                               "Can't start playback. Error - " + LibraryText(paBadStreamPtr))
                         << "a take was kept after all";
                     Click(d, IDCANCEL);
                 });
        });
    EXPECT_EQ(fixtures::FileNames(JournalFolder()), std::vector<std::string>{"take-4001.wav"});
    EXPECT_EQ(fixtures::FileBytes(leftover), before);
}

TEST_F(LeftoverTakeTest, AJournalLongerThanATakeIsOfferedWithWhatATakeCanHoldAndSaysSo)
{
    // The most a WAV file's data length can count, in mono: 21 samples beyond a take.
    LeaveHeader(4001, 1, kRate, 4294967294);
    DateJournal((JournalFolder() / "take-4001.wav").string(), 2147483647, 5, 12);
    answerer.SetReply(QMessageBox::No);
    Run(Quoted(Work("take.wav").string()).c_str(),
        [&](CRecorderDialog& d)
        {
            When([&] { return answerer.Messages().size() == 1 && answerer.OpenCount() == 0; },
                 [&] { Click(d, IDCANCEL); });
        });
    ASSERT_EQ(answerer.Messages().size(), 1u);
    // Both lengths read 48695.8 seconds, since 21 samples are less than a thousandth of one; the
    // count of samples left out is what tells them apart.
    EXPECT_EQ(answerer.Messages()[0].text.toStdString(),
              "A take of 48695.8 seconds (mono) recorded on 2026-12-22 at 05:12 was not saved "
              "when the recorder last ended. It is longer than a WAV file can hold: only its "
              "first 48695.8 seconds can be kept, and its last 21 samples are left out. Keep "
              "them?");
    EXPECT_TRUE(fixtures::FileNames(JournalFolder()).empty());
}

// 20 s of stereo: the copy of a kept take goes in four pieces of 1 MiB or less.
constexpr std::size_t kLongTakeSamples = 2 * 20 * kRate;

TEST_F(LeftoverTakeTest, ATakeKeptWhileItsReadsStallLeavesTheWindowAnsweringAndIsKeptBitExact)
{
    const std::vector<std::int16_t> samples = Signal(kLongTakeSamples, 11);
    LeaveJournal(4001, 2, samples, 5, 12);
    const fs::path leftover = JournalFolder() / "take-4001.wav";
    // Each read of its samples waits for the test, as on a disk that stalls.
    fixtures::HeldReads held(leftover, 44);
    answerer.SetReply(QMessageBox::Yes);

    // The probe ticks only while the window's loop turns. Once the progress shows, it lets one
    // read through each time the bar has shown the one before.
    int ticksWhileHeld = 0;
    std::vector<int> shownWhenLetThrough;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout,
                     [&]
                     {
                         if (!held.Waiting())
                             return;
                         // Counts ticks only while a read is held. A copy made on the window's own
                         // thread would stop the timer and the count would stay at zero.
                         ++ticksWhileHeld;
                         QWidget* progress = OpenProgress();
                         const QProgressBar* bar =
                             progress != nullptr ? progress->findChild<QProgressBar*>() : nullptr;
                         // The bar must have moved since the last read was let through. Without
                         // this test several reads could pass between two updates and the list of
                         // values would differ from run to run.
                         if (bar != nullptr && (shownWhenLetThrough.empty() ||
                                                bar->value() != shownWhenLetThrough.back()))
                         {
                             shownWhenLetThrough.push_back(bar->value());
                             held.Allow(1);
                         }
                     });
    // Started before Run, but its ticks are delivered only once the window's event loop turns.
    probe.start();

    const fs::path host = Work("host.wav");
    const fs::path ownJournal = OwnJournal();
    const auto whileKept = [&]
    {
        QWidget* window = OpenProgress();
        EXPECT_EQ(window->windowTitle(), AfxGetAppName());
        EXPECT_TRUE(window->isModal());
        ASSERT_NE(window->findChild<QLabel*>(), nullptr);
        EXPECT_EQ(window->findChild<QLabel*>()->text(),
                  "Keeping the take of 20.0 seconds (stereo)...");
        ASSERT_NE(window->findChild<QPushButton*>(), nullptr);
        EXPECT_EQ(window->findChild<QPushButton*>()->text(), "Cancel");
    };
    const auto afterKept = [&](CRecorderDialog& d)
    {
        EXPECT_FALSE(held.TimedOut()) << "a read waited for the window's own thread";
        EXPECT_GE(ticksWhileHeld, 10) << "the window's loop stood still while a read stalled";
        // 297, 594 and 891 thousandths are one, two and three pieces of 524288 samples.
        EXPECT_EQ(shownWhenLetThrough, (std::vector<int>{0, 297, 594, 891}));
        EXPECT_EQ(answerer.Messages().size(), 1u) << "a message beside the offer";
        // Kept, and journaled again, sample for sample.
        EXPECT_EQ(fixtures::FileNames(JournalFolder()),
                  std::vector<std::string>{ownJournal.filename().string()});
        EXPECT_EQ(fs::file_size(ownJournal), 44u + kLongTakeSamples * 2);
        int channels = 0;
        EXPECT_EQ(SamplesOf(ownJournal, channels), samples);
        Click(d, IDOK);
    };
    const INT_PTR result =
        Run(Quoted(host.string()).c_str(),
            [&](CRecorderDialog& d)
            {
                When([] { return OpenProgress() != nullptr; }, whileKept);
                // The leftover is deleted only once the take is safely held again, so its
                // disappearance marks the end of the keep.
                When([&] { return !fs::exists(leftover); }, [&] { afterKept(d); });
            });
    EXPECT_EQ(result, IDOK);
    int channels = 0;
    EXPECT_EQ(SamplesOf(host, channels), samples) << "Save && Go wrote another take";
    EXPECT_EQ(channels, 2);
}

TEST_F(LeftoverTakeTest, CancelWhileATakeIsKeptLeavesItsJournalAsItWasAndTheTakeAsItWas)
{
    LeaveJournal(4001, 2, Signal(kLongTakeSamples, 12), 5, 12);
    const fs::path leftover = JournalFolder() / "take-4001.wav";
    const fixtures::Bytes before = fixtures::FileBytes(leftover);
    fixtures::HeldReads held(leftover, 44);
    answerer.SetReply(QMessageBox::Yes);
    // Two pieces go through once the progress shows; the third waits for the Cancel.
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout,
                     [&]
                     {
                         // The limit of two leaves the third read waiting, a fixed point at which
                         // the copy is surely under way when Cancel is clicked.
                         if (OpenProgress() != nullptr && held.Waiting() && held.Passed() < 2)
                             held.Allow(1);
                     });
    probe.start();

    // Needed by the last wait: the recorder window is also enabled before the keep begins, so that
    // alone would not show that the keep is over.
    bool cancelled = false;
    // A window that opens over the keep's is closed, and kept here to be told.
    std::string openedOver;
    const auto closeAnyOver = [&](QWidget* progress)
    {
        // Queued before the presses. Should one of them open a modal window, that window's own
        // loop runs this and closes it, and the test goes on to fail rather than hang. The
        // QPointer turns null if the progress window is gone by then.
        QTimer::singleShot(0,
                           [&openedOver, progress = QPointer<QWidget>(progress)]
                           {
                               QWidget* top = QApplication::activeModalWidget();
                               if (top != nullptr && top != progress)
                               {
                                   openedOver = top->windowTitle().toStdString();
                                   top->close();
                               }
                           });
    };
    const auto cancel = [&](CRecorderDialog& d)
    {
        // Two pieces are in the fresh journal, which a crash now would find empty.
        EXPECT_EQ(fs::file_size(OwnJournal()), 44u + 2 * 1048576);
        // The recorder window takes no click meanwhile, nor a press through assistive
        // technology, which modality alone does not stop.
        EXPECT_FALSE(d.GetWidget()->isEnabled());
        // The count of streams is compared after each attempt, since a Record that got through
        // would have opened one.
        const std::size_t streams = fakepa::Streams().size();
        ClickAsUser(Control(d, IDC_RECORD));
        QAccessibleInterface* record =
            QAccessible::queryAccessibleInterface(Control(d, IDC_RECORD));
        record->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(fakepa::Streams().size(), streams) << "Record started during the keep";
        // Nor a menu command: its actions stay enabled in a disabled window.
        const std::vector<std::string> files = fixtures::FileNames(JournalFolder());
        closeAnyOver(OpenProgress());
        PressMenuItem(d, ID_HELP_ABOUT);
        PressMenuItem(d, ID_FILE_CANCEL);
        EXPECT_TRUE(d.GetWidget()->isVisible()) << "File > Cancel ended the window";
        EXPECT_EQ(fixtures::FileNames(JournalFolder()), files);
        EXPECT_EQ(fakepa::Streams().size(), streams);
        ASSERT_NE(OpenProgress(), nullptr);
        QPushButton* button = OpenProgress()->findChild<QPushButton*>();
        ASSERT_TRUE(button->isEnabled());
        ClickAsUser(button);
        // The button goes grey at once so that it takes no second click, while the progress window
        // stays: the copy is still inside the held read and can stop only when that returns.
        EXPECT_FALSE(button->isEnabled());
        EXPECT_NE(OpenProgress(), nullptr) << "gone before the copy stopped";
        // Set before the read is released, which is what lets the copy notice the Cancel and the
        // keep end.
        cancelled = true;
        held.Allow(1);
    };
    const auto afterCancel = [&](CRecorderDialog& d)
    {
        // The third read was already under way at the Cancel and had to finish; a fourth would
        // mean that the copy had gone on.
        EXPECT_EQ(held.Passed(), 3) << "the copy went on after the Cancel";
        EXPECT_EQ(OpenProgress(), nullptr);
        EXPECT_EQ(Status(d), "Stopped");
        // There is still no take to play.
        Click(d, IDC_PLAY);
        ASSERT_EQ(answerer.Messages().size(), 2u);
        EXPECT_EQ(answerer.Messages()[1].text,
                  "Can't start playback. Error - " + LibraryText(paBadStreamPtr));
        Click(d, IDCANCEL);
    };
    Run(Quoted(Work("take.wav").string()).c_str(),
        [&](CRecorderDialog& d)
        {
            When([&] { return OpenProgress() != nullptr && held.Passed() == 2 && held.Waiting(); },
                 [&] { cancel(d); });
            // The window takes input again once the keep is over.
            When([&] { return cancelled && d.GetWidget()->isEnabled(); }, [&] { afterCancel(d); });
        });
    EXPECT_FALSE(held.TimedOut());
    EXPECT_EQ(openedOver, "") << "opened during the keep";
    EXPECT_EQ(fixtures::FileNames(JournalFolder()), std::vector<std::string>{"take-4001.wav"});
    EXPECT_EQ(fixtures::FileBytes(leftover), before);
    // Free again, and offered whole at the next start.
    const std::vector<CTakeJournal::Leftover> found =
        CTakeJournal(JournalFolder().string(), 4100).FindLeftovers();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Frames(), std::int64_t(kLongTakeSamples / 2));
}

// A journal folder the window cannot keep a take in, and what it says about it.
struct UnusableFolderRow
{
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string why;      // after the folder's path
    int refusedLocks = 0; // the error of every flock, as where the file system has no locks
};

class UnusableJournalFolderTest : public LeftoverTakeTest,
                                  public testing::WithParamInterface<UnusableFolderRow>
{
};

TEST_P(UnusableJournalFolderTest, TheTakeIsRecordedAndTheUserToldOnceWhy)
{
    const UnusableFolderRow& row = GetParam();
    // Only the parent is made, so that each row decides what is found in the folder's place.
    fs::create_directories(JournalFolder().parent_path());
    row.make(JournalFolder());
    // A skip or a failed ASSERT inside `make` returns from that function alone, so the test has to
    // stop here itself.
    if (IsSkipped() || HasFatalFailure())
        return;
    std::optional<fixtures::RefusedLocks> refused;
    // Begins only after the folder is set up, so `make` itself still has working locks.
    if (row.refusedLocks != 0)
        refused.emplace(row.refusedLocks);
    const std::string told = "This take is not kept against a crash: " + row.why + kNotKeptEnd;
    const auto told_at = [&](const std::string& folder)
    {
        std::string text = told;
        // A row's text must contain FOLDER, since replacing at a position that was not found
        // throws. ABOVE is optional and is looked for first.
        text.replace(text.find("FOLDER"), 6, folder);
        if (const std::size_t above = text.find("ABOVE"); above != std::string::npos)
            text.replace(above, 5, fs::path(folder).parent_path().string());
        return text;
    };
    Run(Quoted(Work("take.wav").string()).c_str(),
        [&](CRecorderDialog& d)
        {
            // Holds for the row with a journal in its folder too: takes in a folder that others
            // may write in are not offered.
            EXPECT_FALSE(answerer.WaitForMessages(1, 700ms)) << "something was offered";
            TypeSeconds(d, "5");
            Click(d, IDC_STEREO);
            Click(d, IDC_RECORD);
            // Told at Record, while the take goes on.
            ASSERT_EQ(answerer.Messages().size(), 1u);
            EXPECT_EQ(answerer.Messages()[0].text.toStdString(), told_at(JournalFolder().string()));
            fakepa::Pump(fakepa::Streams().back(), 4096);
            ASSERT_TRUE(WaitUntil([&] { return Status(d) == "Recording"; }));
            Click(d, IDC_STOP);
            // The next take is not told again.
            RecordAndStop(d, IDC_MONO, 1000);
            ASSERT_TRUE(WaitUntil([&] { return Status(d) == "Stopped"; }));
            // A second warning would be message number 2; the whole 700 ms pass when none comes.
            EXPECT_FALSE(answerer.WaitForMessages(2, 700ms));
            Click(d, IDCANCEL);
        });
    EXPECT_EQ(answerer.Messages().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, UnusableJournalFolderTest,
    testing::Values(
        UnusableFolderRow{"writable_by_all_with_a_journal_in_it",
                          [](const fs::path& folder)
                          {
                              // The folder gets its journal while it still has its first
                              // permissions and is opened to all afterwards. That way the row has
                              // a real take in it that could have been offered.
                              fs::create_directory(folder);
                              CTakeJournal left(folder.string(), 4001);
                              left.Begin(2);
                              SampleBuffer take;
                              const std::vector<std::int16_t> samples = Signal(4000, 1);
                              take.samples = const_cast<std::int16_t*>(samples.data());
                              take.recorded.store(4000);
                              left.Append(take, true);
                              chmod(folder.c_str(), 0777);
                          },
                          "the journal folder FOLDER is not yours alone (another user owns it or "
                          "may write in it)"},
        UnusableFolderRow{"to_be_made_in_another_users_folder",
                          [](const fs::path& folder)
                          {
                              if (geteuid() != 0)
                                  GTEST_SKIP() << "a folder of another user needs root to make";
                              // Root could still create the folder here, so the refusal has to
                              // come from a look at who owns the parent and not from a failed
                              // mkdir.
                              ASSERT_EQ(chown(folder.parent_path().c_str(), 65534, 65534), 0);
                          },
                          "the folder FOLDER cannot be made in ABOVE, which is not yours"},
        UnusableFolderRow{"a_file_in_its_place",
                          [](const fs::path& folder) { std::ofstream(folder) << "a file"; },
                          "its journal in FOLDER cannot be written (Not a directory)"},
        UnusableFolderRow{"on_a_file_system_without_locks",
                          [](const fs::path& folder) { fs::create_directory(folder); },
                          "its journal in FOLDER cannot be written (No locks available)", ENOLCK}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LeftoverTakeTest, AJournalStoppedByAFileSizeLimitIsToldWhenTheTakeEndsAndTheTakeIsKept)
{
    Run(Quoted(Work("take.wav").string()).c_str(),
        [&](CRecorderDialog& d)
        {
            TypeSeconds(d, "5");
            Click(d, IDC_STEREO);
            {
                // Room for the journal's header, not for the first append.
                const fixtures::FileSizeLimit limit(1000);
                ASSERT_TRUE(limit.Set());
                Click(d, IDC_RECORD);
                fakepa::Pump(fakepa::Streams().back(), 4096);
                // A refresh sets the status after it has journaled.
                ASSERT_TRUE(WaitUntil([&] { return Status(d) == "Recording"; }));
                EXPECT_TRUE(answerer.Messages().empty()) << "told during the take";
                fakepa::Pump(fakepa::Streams().back(), 1000);
                Click(d, IDC_STOP);
                // Waited for inside the scope, so that the limit still holds when the last samples
                // are to be appended at Stop.
                ASSERT_TRUE(answerer.WaitForMessages(1));
            }
            EXPECT_EQ(answerer.Messages()[0].text.toStdString(),
                      "This take is not kept against a crash: its journal in " +
                          JournalFolder().string() + " cannot be written (File too large)" +
                          kNotKeptEnd);
            // 956 bytes of samples would have fitted under the limit, but none may stay: the file
            // holds just its header again.
            EXPECT_EQ(fs::file_size(OwnJournal()), 44u) << "the journal is not whole";
            // The take is whole in memory: Play plays it from its first sample.
            Click(d, IDC_PLAY);
            const fakepa::Stream* playback = fakepa::Streams().back();
            fakepa::Pump(fakepa::Streams().back(), 512);
            EXPECT_EQ(fakepa::LastOutput(playback).size(), 1024u);
            // The failed journal costs the take nothing: all 4096 + 1000 frames are there, 10192
            // samples.
            EXPECT_EQ(TakeOf(playback).recorded.load(), 5096 * 2);
            Click(d, IDC_STOP);
            Click(d, IDCANCEL);
        });
    EXPECT_EQ(answerer.Messages().size(), 1u);
}

} // namespace
