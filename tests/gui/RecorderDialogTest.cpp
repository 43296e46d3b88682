// The recorder window, driven through its controls over the fake audio library.
#include "tests/gui/RecorderWindowFixture.h"
#include "tests/support/RefusedAllocation.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{
// Adds a check of written files to the window fixture. The fake library records a known ramp, so a
// file can be compared sample by sample, and a lost, doubled or shifted sample shows at its index.
class RecorderDialogTest : public RecorderWindowTest
{
protected:
    // The file at `path` holds the first `frames` frames of the fake library's ramp, at
    // 44100 Hz with `channels` channels.
    static void ExpectRampTake(const fs::path& path, int channels, int frames)
    {
        // By descriptor: libsndfile refuses names past its own limit of about 1000 bytes.
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // A failed ASSERT leaves this helper but not the test that called it, so the caller's next
        // lines still run.
        ASSERT_GE(fd, 0) << path;
        SF_INFO info{};
        // SF_TRUE hands the descriptor to libsndfile, so sf_close closes it as well and it must
        // not be closed here again.
        SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
        // Without a handle, the library's text for the last failed open is had by passing null.
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.samplerate, 44100);
        EXPECT_EQ(info.channels, channels);
        EXPECT_EQ(info.frames, frames);
        // Samples are interleaved, so 1024 stereo frames make 2048 values. With 0 frames the
        // vector is empty and the read must give 0.
        std::vector<short> samples(std::size_t(frames * channels));
        EXPECT_EQ(sf_read_short(file, samples.data(), sf_count_t(samples.size())),
                  frames * channels);
        sf_close(file);
        // The ramp counts samples, not frames: in stereo, frame 0 holds Ramp(0) and Ramp(1). The
        // loop stops at the first difference instead of reporting each sample after it.
        for (int n = 0; n < frames * channels; ++n)
            ASSERT_EQ(samples[std::size_t(n)], fakepa::Ramp(n)) << n;
    }
};

TEST_F(RecorderDialogTest, StartsStoppedWithTheSessionOpenAndEndsItOnCancel)
{
    const INT_PTR result = Run(Quoted(Work("take.wav")).c_str(),
                               [&](CRecorderDialog& d)
                               {
                                   EXPECT_EQ(Status(d), "Stopped");
                                   EXPECT_EQ(MaxSeconds(d)->text(), "0");
                                   EXPECT_TRUE(Control<QRadioButton>(d, IDC_MONO)->isChecked());
                                   // One session is open while the window is up. Cancel must have
                                   // ended it by the time the click returns, since the count is
                                   // read again at once.
                                   EXPECT_EQ(fakepa::InitializeCount(), 1);
                                   Click(d, IDCANCEL);
                                   EXPECT_EQ(fakepa::InitializeCount(), 0);
                               });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(answerer.Messages().empty());
}

// The geometry of every control of the window, by its place among the client's children.
std::vector<QRect> ControlPlaces(CRecorderDialog& d)
{
    // Takes direct children only, so the inner parts of a compound control do not count. The
    // children keep their order between two calls, which lets the caller compare the lists index
    // by index.
    std::vector<QRect> places;
    for (const QWidget* child : Control(d, IDC_TAKEVIEW)
                                    ->parentWidget()
                                    ->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        places.push_back(child->geometry());
    return places;
}

TEST_F(RecorderDialogTest, AGrownWindowGivesTheTakeViewAllItGrewAndStartsAtThatSizeNextTime)
{
    // Declared outside the runs, because the second window is compared with what the first one
    // had.
    QSize grownTo;
    QRect templateView;
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            QWidget* window = d.GetWidget();
            QWidget* view = Control(d, IDC_TAKEVIEW);
            QWidget* meter = Control(d, IDC_LEVEL);
            // Sizes are taken from the window as it opened, so the test holds no pixel numbers of
            // the template itself.
            const QSize templateSize = window->size();
            templateView = view->geometry();
            const QRect templateMeter = meter->geometry();
            const std::vector<QRect> before = ControlPlaces(d);

            // Never below the template's size.
            window->resize(templateSize - QSize(40, 30));
            EXPECT_TRUE(WaitUntil([&] { return window->size() == templateSize; }, 2s))
                << window->width() << "x" << window->height();

            grownTo = templateSize + QSize(300, 200);
            // Grows by different amounts in width and height, so an exchange of the two would
            // show.
            window->resize(grownTo);
            EXPECT_TRUE(WaitUntil(
                [&] { return view->size() == templateView.size() + QSize(300, 200); }, 2s))
                << view->width() << "x" << view->height();
            // The view grows to the right and downwards; its top left corner stays put.
            EXPECT_EQ(view->pos(), templateView.topLeft());
            // The level meter stays beside it, as tall as it.
            EXPECT_EQ(meter->geometry(), templateMeter.translated(300, 0).adjusted(0, 0, 0, 200));
            const std::vector<QRect> after = ControlPlaces(d);
            // The lists are paired by index below, so they must be equally long first.
            ASSERT_EQ(after.size(), before.size());
            for (std::size_t i = 0; i < after.size(); ++i)
            {
                // The two controls that may change are recognised by their old places; each of the
                // others must be exactly where it was.
                if (before[i] != templateView && before[i] != templateMeter)
                {
                    EXPECT_EQ(after[i], before[i]) << "control " << i << " moved";
                }
            }
            Click(d, IDCANCEL);
        });
    // A second window is opened after the first was cancelled: Cancel drops the take but still
    // keeps the size.
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            EXPECT_TRUE(WaitUntil([&] { return d.GetWidget()->size() == grownTo; }, 2s))
                << d.GetWidget()->width() << "x" << d.GetWidget()->height();
            EXPECT_EQ(Control(d, IDC_TAKEVIEW)->size(), templateView.size() + QSize(300, 200));
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}

TEST_F(RecorderDialogTest, AKeptSizeLargerThanTheScreenIsCutToTheScreen)
{
    CDeviceSettings settings;
    // Written through the settings class before the window opens, so the size is found as if an
    // earlier window had left it there.
    settings.SetWindowSize(CSize(20000, 15000));
    ASSERT_TRUE(settings.SaveLayoutToRegistry());
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            // The screen it opens on, with room for its title bar (no window manager draws
            // one here: the style's height stands for it).
            QWidget* window = d.GetWidget();
            const QRect screen = window->screen()->availableGeometry();
            const int titleBar = window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
            // With a height of 0 the comparison below could not tell whether room was left for the
            // title bar.
            ASSERT_GT(titleBar, 0);
            const QSize size = window->size();
            // The full width, and the height less the title bar: an area of 1000 by 800 with a bar
            // of 20 would give 1000 by 780.
            EXPECT_EQ(size, screen.size() - QSize(0, titleBar))
                << size.width() << "x" << size.height();
            Click(d, IDCANCEL);
        });
}

TEST_F(RecorderDialogTest, AMaximisedWindowKeepsTheSizeItHadShownNormally)
{
    QSize grownTo;
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            QWidget* window = d.GetWidget();
            // Differs from the size the window opened with, so the second run can tell a kept size
            // from the default one.
            grownTo = window->size() + QSize(40, 30);
            window->resize(grownTo);
            ASSERT_TRUE(WaitUntil([&] { return window->size() == grownTo; }, 2s));
            window->showMaximized();
            // Waits for the size to change as well as the state. If both sizes were equal, the
            // second run could not show which of them was kept.
            ASSERT_TRUE(
                WaitUntil([&] { return window->isMaximized() && window->size() != grownTo; }, 2s))
                << window->width() << "x" << window->height();
            Click(d, IDCANCEL);
        });
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            // The new window must have the size from before it was maximised, although it was
            // closed while maximised.
            EXPECT_TRUE(WaitUntil([&] { return d.GetWidget()->size() == grownTo; }, 2s))
                << d.GetWidget()->width() << "x" << d.GetWidget()->height();
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}

TEST_F(RecorderDialogTest, RecordWithZeroSecondsDoesNothing)
{
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            // The seconds are left at the 0 the window starts with, so there is nothing to record.
            Click(d, IDC_RECORD);
            EXPECT_TRUE(fakepa::Streams().empty());
            // The status follows at a refresh rather than in the click itself, so its staying the
            // same has to be watched for a while.
            EXPECT_FALSE(WaitUntil([&] { return Status(d) != "Stopped"; }, 700ms));
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}

// One row for each channel choice: the radio button to click, and the count the stream must be
// opened with.
struct ChannelCase
{
    const char* name;
    int radioId;
    int channels;
};

class RecordSettingsTest : public RecorderDialogTest,
                           public testing::WithParamInterface<ChannelCase>
{
};

TEST_P(RecordSettingsTest, RecordHandsTheEngineTheTakesSettings)
{
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            TypeSeconds(d, "5");
            Click(d, GetParam().radioId);
            Click(d, IDC_RECORD);

            // Stops here if no stream was opened, since the next line takes the first one.
            ASSERT_EQ(fakepa::Streams().size(), 1u);
            const fakepa::Stream* stream = fakepa::Streams()[0];
            EXPECT_TRUE(stream->hasInput);
            EXPECT_EQ(stream->input.channelCount, GetParam().channels);
            EXPECT_EQ(stream->input.sampleFormat, paInt16);
            EXPECT_EQ(stream->sampleRate, 44100.0);
            EXPECT_EQ(stream->framesPerBuffer, 1024u);
            EXPECT_EQ(stream->input.suggestedLatency, 0.1) << "0 buffers: the device's high";
            // The limit is in frames and does not depend on the channels: 5 seconds are 220500
            // frames in mono and in stereo.
            EXPECT_EQ(TakeOf(stream).frameLimit, 5 * 44100);
            EXPECT_EQ(stream->starts, 1);
            EXPECT_TRUE(WaitUntil([&] { return Status(d) == "Recording"; }));
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Channels, RecordSettingsTest,
                         testing::Values(ChannelCase{"stereo", IDC_STEREO, 2},
                                         ChannelCase{"mono", IDC_MONO, 1}),
                         [](const auto& info) { return info.param.name; });

TEST_F(RecorderDialogTest, AClearedMaxSecondsAsksOnceAndGetsTheLastValueBack)
{
    // Messages now stay open until AnswerOpen, so the test can see what happens while one is up.
    answerer.HoldOpen(true);
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            // Record reads 7 into the window; Stop leaves it there.
            TypeSeconds(d, "7");
            // Recording makes 7 the last value accepted. That is the one the field must get back.
            Click(d, IDC_RECORD);
            Click(d, IDC_STOP);

            // The message runs its own loop under the refresh that showed it, so what the
            // user does meanwhile is scheduled from that loop.
            const auto cleared = std::chrono::steady_clock::now();
            std::chrono::steady_clock::duration shownAfter{};
            std::size_t shownWhileOpen = 0;
            bool answered = false;
            // Set up before the field is cleared, because the message comes from a refresh and the
            // wait below covers both its showing and its answer.
            When([&] { return answerer.OpenCount() == 1; },
                 [&]
                 {
                     shownAfter = std::chrono::steady_clock::now() - cleared;
                     // No refresh asks again while the message is open.
                     QTimer::singleShot(1200,
                                        [&]
                                        {
                                            // Counted before the answer is given. 1200 ms is
                                            // longer than the 1000 ms allowed for a refresh to
                                            // ask, so a second message would have come by now.
                                            shownWhileOpen = answerer.Messages().size();
                                            answered = true;
                                            answerer.AnswerOpen();
                                        });
                 });
            TypeSeconds(d, "");
            // Waits for the answer and the restored text together; either alone could be true too
            // early, as the answer is given before the field is put right.
            ASSERT_TRUE(WaitUntil([&] { return answered && MaxSeconds(d)->text() == "7"; }, 5s));

            // The next tick asks; the bound leaves room for a loaded machine.
            EXPECT_LE(shownAfter, 1000ms);
            EXPECT_EQ(shownWhileOpen, 1u);
            EXPECT_EQ(answerer.Messages()[0].text, "Please enter an integer.");
            EXPECT_EQ(answerer.Messages()[0].caption, AfxGetAppName());
            answerer.HoldOpen(false);
            Click(d, IDCANCEL);
        });
    // Checked after the window has gone: with a valid number back in the field, no later refresh
    // asked again.
    EXPECT_EQ(answerer.Messages().size(), 1u);
}

TEST_F(RecorderDialogTest, RecordAfterAFailedReadGoesOnWithTheLastAcceptedSeconds)
{
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            TypeSeconds(d, "3");
            Click(d, IDC_RECORD);
            // The first take makes 3 the accepted value, and its stream stays in the list, so the
            // next take is the second entry.
            Click(d, IDC_STOP);
            TypeSeconds(d, "");
            // Clicked right after the field was cleared, so Record itself meets the empty text. It
            // shows one message and then records all the same.
            Click(d, IDC_RECORD);
            ASSERT_EQ(answerer.Messages().size(), 1u);
            EXPECT_EQ(answerer.Messages()[0].text, "Please enter an integer.");
            ASSERT_EQ(fakepa::Streams().size(), 2u);
            // The limit is 3 * 44100 = 132300 frames, from the value accepted before and not from
            // the empty field.
            EXPECT_EQ(TakeOf(fakepa::Streams()[1]).frameLimit, 3 * 44100);
            EXPECT_EQ(MaxSeconds(d)->text(), "3");
            Click(d, IDCANCEL);
        });
}

TEST_F(RecorderDialogTest, PlayUsesTheChannelsOfTheLastRecordNotTheRadioButtons)
{
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            RecordAndStop(d, IDC_MONO, 1024);
            // Changes the choice after the take was made. Playing a mono take as stereo would read
            // its samples in wrong pairs.
            Click(d, IDC_STEREO);
            Click(d, IDC_PLAY);
            const fakepa::Stream* playback = fakepa::Streams().back();
            EXPECT_TRUE(playback->hasOutput);
            EXPECT_EQ(playback->output.channelCount, 1);
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}

TEST_F(RecorderDialogTest, StopEndsAPlaybackAndReportsAFailedStop)
{
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            RecordAndStop(d, IDC_STEREO, 1024);
            Click(d, IDC_PLAY);
            Click(d, IDC_STOP);
            // Stop closes the playback stream as well as ending it, without a message when the
            // library reports no error.
            EXPECT_EQ(fakepa::StateOf(fakepa::Streams().back()), fakepa::StreamState::Closed);
            EXPECT_TRUE(answerer.Messages().empty());

            Click(d, IDC_PLAY);
            // The named library function fails at its next call with this error. It is set after
            // Play, so the failure falls on Stop.
            fakepa::State().failNext["Pa_StopStream"] = paInternalError;
            Click(d, IDC_STOP);
            ASSERT_EQ(answerer.Messages().size(), 1u);
            EXPECT_EQ(answerer.Messages()[0].text, "Error " + LibraryText(paInternalError));
            // A failed stop is reported, but the stream is closed all the same, so none stays
            // open.
            EXPECT_EQ(fakepa::OpenStreamCount(), 0);
            Click(d, IDCANCEL);
        });
}

TEST_F(RecorderDialogTest, PlayBeforeAnyRecordTellsWhyItCannotStart)
{
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            Click(d, IDC_PLAY);
            ASSERT_EQ(answerer.Messages().size(), 1u);
            // The text is the library's own for a bad stream pointer, after a prefix that differs
            // from the one Record uses.
            EXPECT_EQ(answerer.Messages()[0].text,
                      "Can't start playback. Error - " + LibraryText(paBadStreamPtr));
            EXPECT_EQ(answerer.Messages()[0].caption, AfxGetAppName());
            // The message belongs to the recorder window.
            EXPECT_EQ(answerer.Messages()[0].owner, d.GetWidget());
            EXPECT_FALSE(answerer.Messages()[0].hasIcon);
            Click(d, IDCANCEL);
        });
}

// One row describes the audio devices, the choice of channels and the command that must fail on
// them.
struct OpenFailureCase
{
    const char* name;
    // Each device has a name, its input channels and its output channels, so {"Mic", 2, 0} can
    // record in stereo but not play.
    std::vector<fakepa::Device> devices;
    // An index into the devices, or paNoDevice for none.
    PaDeviceIndex defaultInput;
    PaDeviceIndex defaultOutput;
    // The radio button to click; the play rows make their take with it.
    int channelsId;
    int command;
    QString message;
};

class OpenFailureTest : public RecorderDialogTest,
                        public testing::WithParamInterface<OpenFailureCase>
{
};

TEST_P(OpenFailureTest, RecordAndPlaySayWhyTheStreamDidNotOpen)
{
    const OpenFailureCase& c = GetParam();
    // Set before the window opens, so its session starts with these devices.
    fakepa::State().devices = c.devices;
    fakepa::State().defaultInput = c.defaultInput;
    fakepa::State().defaultOutput = c.defaultOutput;
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            // Play needs a take first, so the play rows have an input that can record the chosen
            // channels. The failure then comes from the output.
            if (c.command == IDC_PLAY)
                RecordAndStop(d, c.channelsId, 1024);
            else
            {
                TypeSeconds(d, "1");
                Click(d, c.channelsId);
            }
            Click(d, c.command);
            // Exactly one message: making the take for a play row must not have shown one of its
            // own.
            ASSERT_EQ(answerer.Messages().size(), 1u);
            EXPECT_EQ(answerer.Messages()[0].text, c.message);
            EXPECT_EQ(fakepa::OpenStreamCount(), 0);
            Click(d, IDCANCEL);
        });
}

// For recording and for playing alike, one row has no device at all and one has a device with too
// few channels. The two causes carry different library errors.
INSTANTIATE_TEST_SUITE_P(Devices, OpenFailureTest,
                         testing::Values(OpenFailureCase{"record_without_a_device",
                                                         {},
                                                         paNoDevice,
                                                         paNoDevice,
                                                         IDC_MONO,
                                                         IDC_RECORD,
                                                         "Error " + LibraryText(paInvalidDevice)},
                                         OpenFailureCase{"record_stereo_from_a_mono_device",
                                                         {{"Mono mic", 1, 2}},
                                                         0,
                                                         0,
                                                         IDC_STEREO,
                                                         IDC_RECORD,
                                                         "Error " +
                                                             LibraryText(paInvalidChannelCount)},
                                         OpenFailureCase{"play_without_an_output",
                                                         {{"Mic", 2, 0}},
                                                         0,
                                                         paNoDevice,
                                                         IDC_STEREO,
                                                         IDC_PLAY,
                                                         "Can't start playback. Error - " +
                                                             LibraryText(paInvalidDevice)},
                                         OpenFailureCase{"play_stereo_on_a_mono_output",
                                                         {{"Mic", 2, 1}},
                                                         0,
                                                         0,
                                                         IDC_STEREO,
                                                         IDC_PLAY,
                                                         "Can't start playback. Error - " +
                                                             LibraryText(paInvalidChannelCount)}),
                         [](const auto& info) { return info.param.name; });

// One row for each way a take can end. The warning about gaps must follow each of them.
struct TakeEndCase
{
    const char* name;
    // Ends the running take of `stream` as the row says.
    void (*end)(CRecorderDialog& d, fakepa::Stream* stream);
    std::size_t messages; // a device that gave out is told first
};

class TakeWithGapsTest : public RecorderDialogTest, public testing::WithParamInterface<TakeEndCase>
{
};

TEST_P(TakeWithGapsTest, IsReportedOnceAtTheRefreshThatSeesItsEndAndTheTakeStays)
{
    const fs::path output = Work("take.wav");
    const INT_PTR result = Run(
        Quoted(output).c_str(),
        [&](CRecorderDialog& d)
        {
            TypeSeconds(d, "1");
            Click(d, IDC_RECORD);
            fakepa::Stream* stream = fakepa::Streams().back();
            // Four buffers, of which two carry the overflow flag. The plain one and the underflow
            // must not be counted, hence the 2 in the warning.
            for (const PaStreamCallbackFlags flags :
                 {paInputOverflow, PaStreamCallbackFlags{0}, paInputOverflow, paInputUnderflow})
                fakepa::Pump(stream, 1024, false, flags);
            // The overflows have already happened, but a message now would interrupt the
            // recording, so the window keeps them until the take has ended.
            EXPECT_FALSE(WaitUntil([&] { return !answerer.Messages().empty(); }, 700ms))
                << "nothing while the take runs";

            const std::size_t told = GetParam().messages;
            GetParam().end(d, stream);
            // Waits for the row's number of messages: when the device gave out, the warning is the
            // second one, which is why the last message is compared.
            ASSERT_TRUE(answerer.WaitForMessages(told, 2s));
            EXPECT_EQ(answerer.Messages().back().text,
                      "Warning: the input overflowed 2 times while recording; the take has gaps.");
            EXPECT_EQ(answerer.Messages().back().caption, AfxGetAppName());
            EXPECT_EQ(answerer.Messages().back().buttons, QStringList{"OK"});
            EXPECT_EQ(Status(d), "Stopped");
            // Watches well past the next refresh, because a flag left standing would make each
            // refresh tell it again.
            EXPECT_FALSE(WaitUntil([&] { return answerer.Messages().size() > told; }, 1200ms))
                << "told once";

            // A new take counts from 0: without an overflow it ends without a word.
            Click(d, IDC_RECORD);
            // Fills the new take to its limit of one second without overflow flags. A count
            // carried over from the first take would show as another warning.
            fakepa::PumpUntilFinished(fakepa::Streams().back());
            EXPECT_FALSE(WaitUntil([&] { return answerer.Messages().size() > told; }, 1200ms));
            Click(d, IDOK);
        });
    EXPECT_EQ(result, IDOK);
    // The file holds the second take, which was full: 44 bytes of header and 44100 mono frames of
    // 2 bytes, 88244 in all.
    EXPECT_EQ(fs::file_size(output), 44u + 44100u * 2u);
}

// The rows end a take by reaching its limit, by the Stop button, and by the stream ending before
// either.
INSTANTIATE_TEST_SUITE_P(Ends, TakeWithGapsTest,
                         testing::Values(TakeEndCase{"full",
                                                     [](CRecorderDialog&, fakepa::Stream* stream)
                                                     { fakepa::PumpUntilFinished(stream); },
                                                     1},
                                         TakeEndCase{"stopped",
                                                     [](CRecorderDialog& d, fakepa::Stream*) {
                                                         Control<QPushButton>(d, IDC_STOP)->click();
                                                     },
                                                     1},
                                         TakeEndCase{"input_device_gone",
                                                     [](CRecorderDialog&, fakepa::Stream* stream)
                                                     { fakepa::EndByItself(stream); },
                                                     2}),
                         [](const auto& info) { return info.param.name; });

TEST_F(RecorderDialogTest, ATakeWhoseDeviceStopsEarlyIsToldAndSavesWhatArrivedAfterARecordFails)
{
    const fs::path output = Work("take.wav");
    const INT_PTR result = Run(
        Quoted(output).c_str(),
        [&](CRecorderDialog& d)
        {
            TypeSeconds(d, "8");
            Click(d, IDC_STEREO);
            Click(d, IDC_RECORD);
            fakepa::Stream* stream = fakepa::Streams().back();
            // 108 * 1024 = 110592 frames, or about 2.508 seconds at 44100 Hz. The message rounds
            // this to 2.5, well short of the 8 seconds asked for.
            for (int call = 0; call < 108; ++call) // 2.508 s
                fakepa::Pump(stream, 1024);
            fakepa::EndByItself(stream);
            ASSERT_TRUE(answerer.WaitForMessages(1, 2s));
            EXPECT_EQ(answerer.Messages()[0].text, "The input device stopped after 2.5 "
                                                   "seconds; the take holds what was recorded.");
            EXPECT_EQ(answerer.Messages()[0].buttons, QStringList{"OK"});
            EXPECT_EQ(Status(d), "Stopped");
            // The early end is noticed at a refresh, so several more refreshes are let pass to
            // show that it is not told again.
            EXPECT_FALSE(WaitUntil([&] { return answerer.Messages().size() > 1; }, 1200ms))
                << "told once";
            // Record again while the device is still gone: the take that was cut short stays.
            fakepa::State().failNext["Pa_OpenStream"] = paUnanticipatedHostError;
            Click(d, IDC_RECORD);
            // The failed open adds its own message and nothing about the earlier take.
            ASSERT_EQ(answerer.Messages().size(), 2u);
            EXPECT_EQ(answerer.Messages()[1].text,
                      "Error " + LibraryText(paUnanticipatedHostError));
            Click(d, IDOK);
        });
    EXPECT_EQ(result, IDOK);
    // The file has the 110592 stereo frames that arrived, so a Record that fails to open its
    // stream must not have emptied the take before.
    ExpectRampTake(output, 2, 108 * 1024);
}

TEST_F(RecorderDialogTest, StopEndsARecordingAndDoesNothingWhenNothingRuns)
{
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            // Stop with nothing running opens no stream and, as the last check shows, gives no
            // message.
            Click(d, IDC_STOP);
            EXPECT_TRUE(fakepa::Streams().empty());

            TypeSeconds(d, "5");
            Click(d, IDC_RECORD);
            ASSERT_TRUE(WaitUntil([&] { return Status(d) == "Recording"; }));
            Click(d, IDC_STOP);
            // The stream is closed when the click returns, while the status text is waited for
            // because it follows at a refresh.
            EXPECT_EQ(fakepa::StateOf(fakepa::Streams()[0]), fakepa::StreamState::Closed);
            EXPECT_TRUE(WaitUntil([&] { return Status(d) == "Stopped"; }));
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}

TEST_F(RecorderDialogTest, ATakeThatFillsUpEndsByItselfAndThenPlays)
{
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            TypeSeconds(d, "1");
            Click(d, IDC_RECORD);
            // The stream finishes by itself when the take is full. No button is clicked, so the
            // window has to find the end out at a refresh.
            fakepa::PumpUntilFinished(fakepa::Streams().back());
            EXPECT_TRUE(WaitUntil([&] { return Status(d) == "Stopped"; }));

            Click(d, IDC_PLAY);
            EXPECT_TRUE(WaitUntil([&] { return Status(d) == "Playing"; }));
            // Playback ends in the same way when the take has been played through, and the status
            // must go back without Stop.
            fakepa::PumpUntilFinished(fakepa::Streams().back());
            EXPECT_TRUE(WaitUntil([&] { return Status(d) == "Stopped"; }));
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}

TEST_F(RecorderDialogTest, LibraryFailuresOfStartAndStopAreShownWithTheirText)
{
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            TypeSeconds(d, "5");
            // Lets the stream open and fail only at its start. The failure is used up by that
            // call, so the next Record starts normally.
            fakepa::State().failNext["Pa_StartStream"] = paDeviceUnavailable;
            Click(d, IDC_RECORD);
            ASSERT_EQ(answerer.Messages().size(), 1u);
            EXPECT_EQ(answerer.Messages()[0].text, "Error " + LibraryText(paDeviceUnavailable));

            Click(d, IDC_RECORD);
            // Set after the second Record, so that it meets the Stop below.
            fakepa::State().failNext["Pa_StopStream"] = paTimedOut;
            Click(d, IDC_STOP);
            ASSERT_EQ(answerer.Messages().size(), 2u);
            EXPECT_EQ(answerer.Messages()[1].text, "Error " + LibraryText(paTimedOut));
            Click(d, IDCANCEL);
        });
}

TEST_F(RecorderDialogTest, ASessionThatDoesNotOpenIsReportedAndTheWindowStillWorks)
{
    // Must be set before the window opens, because the session is started then.
    fakepa::State().failNext["Pa_Initialize"] = paInternalError;
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            // Stops here if nothing was reported, since the next line reads the first message.
            ASSERT_GE(answerer.Messages().size(), 1u);
            EXPECT_EQ(answerer.Messages()[0].text,
                      "Error initializing audio engine - " + LibraryText(paInternalError));
            TypeSeconds(d, "5");
            Click(d, IDC_RECORD);
            ASSERT_EQ(answerer.Messages().size(), 2u);
            // Without a session, Record still runs its normal course and reports the library's own
            // error for it, so the window neither closes nor goes silent.
            EXPECT_EQ(answerer.Messages()[1].text, "Error " + LibraryText(paNotInitialized));
            Click(d, IDCANCEL);
        });
}

struct MaxSecondsCase
{
    const char* name;
    // Typed as text, because some rows hold what is no 32-bit integer or nothing at all.
    const char* typed;
    int radioId;
    // The take's frames when it records; 0 when Record starts none.
    int frames;
    // The first message shown, "" for none.
    const char* message;
};

class MaxSecondsEdgeTest : public RecorderDialogTest,
                           public testing::WithParamInterface<MaxSecondsCase>
{
};

// A WAV file keeps its sizes in 32 bits. In stereo a second takes 176400 bytes: 24347 seconds make
// 4294810800, below 2^32 = 4294967296, and 24348 make 4294987200, above it. Mono takes half of
// that, so its limit is 48695 seconds.
TEST_P(MaxSecondsEdgeTest, RecordsTheLongestTakeAWavFileHoldsAndSaysWhyItRefusesALongerOne)
{
    const MaxSecondsCase& c = GetParam();
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            // The channels are chosen before Record, because the longest take depends on them.
            Click(d, c.radioId);
            TypeSeconds(d, c.typed);
            Click(d, IDC_RECORD);
            if (c.frames > 0)
            {
                // Stops if no stream was opened, as the next line reads the first one.
                ASSERT_EQ(fakepa::Streams().size(), 1u);
                EXPECT_EQ(TakeOf(fakepa::Streams()[0]).frameLimit, c.frames);
                EXPECT_TRUE(WaitUntil([&] { return Status(d) == "Recording"; }));
            }
            else
            {
                // A refused take must leave no stream open and the status as it was.
                EXPECT_EQ(fakepa::OpenStreamCount(), 0);
                EXPECT_EQ(Status(d), "Stopped");
            }
            Click(d, IDCANCEL);
        });
    // An empty text in the row means that no message may have been shown in the whole run, closing
    // included.
    if (*c.message == '\0')
    {
        // The streamed text is evaluated only when the check fails. There is a first message then,
        // so the index is valid.
        EXPECT_TRUE(answerer.Messages().empty()) << answerer.Messages()[0].text.toStdString();
        return;
    }
    // Asks for at least one message, since the row fixes just the first.
    ASSERT_GE(answerer.Messages().size(), 1u);
    EXPECT_EQ(answerer.Messages()[0].text.toStdString(), c.message);
}

// The rows go in pairs around each limit: the last length that records and the first that is
// refused. The longest mono take, 48695 * 44100 = 2147449500 frames, still fits in an int.
// 2147483647 is read as a number and refused for its length, while 2147483648 is no longer read as
// an integer.
INSTANTIATE_TEST_SUITE_P(
    Seconds, MaxSecondsEdgeTest,
    testing::Values(
        MaxSecondsCase{"stereo_longest", "24347", IDC_STEREO, 24347 * 44100, ""},
        MaxSecondsCase{"stereo_one_second_too_long", "24348", IDC_STEREO, 0,
                       "A take of 24348 seconds is longer than a WAV file can hold: the longest "
                       "stereo take is 24347 seconds."},
        MaxSecondsCase{"mono_longest", "48695", IDC_MONO, 48695 * 44100, ""},
        MaxSecondsCase{"mono_one_second_too_long", "48696", IDC_MONO, 0,
                       "A take of 48696 seconds is longer than a WAV file can hold: the longest "
                       "mono take is 48695 seconds."},
        MaxSecondsCase{"mono_far_too_long", "999999", IDC_MONO, 0,
                       "A take of 999999 seconds is longer than a WAV file can hold: the longest "
                       "mono take is 48695 seconds."},
        MaxSecondsCase{"largest_integer", "2147483647", IDC_STEREO, 0,
                       "A take of 2147483647 seconds is longer than a WAV file can hold: the "
                       "longest stereo take is 24347 seconds."},
        MaxSecondsCase{"zero", "0", IDC_STEREO, 0, ""},
        MaxSecondsCase{"beyond_32_bits", "2147483648", IDC_STEREO, 0, "Please enter an integer."},
        MaxSecondsCase{"empty", "", IDC_MONO, 0, "Please enter an integer."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecorderDialogTest, ATakeThatCannotBeHadKeepsTheLastOneForSaveAndGo)
{
    const fs::path output = Work("take.wav");
    const INT_PTR result = Run(
        Quoted(output).c_str(),
        [&](CRecorderDialog& d)
        {
            // Twice 44100 frames are sent, yet the file at the end has 44100: what comes after the
            // take is full is dropped.
            RecordAndStop(d, IDC_STEREO, 2 * 44100);
            // 20000 seconds are below the longest mono take, so the length is accepted. The
            // 1764000000 bytes needed are what fails.
            TypeSeconds(d, "20000");
            // The refused take is mono and the kept one stereo, so the file's 2 channels show that
            // the failed try did not change the take's format either.
            Click(d, IDC_MONO);
            {
                // The limit of 2^30 = 1073741824 bytes lies below what the take needs. The inner
                // block ends the refusal right after the click, so the checks and the save run
                // with normal memory.
                const refusedallocation::Scope shortOfMemory(std::size_t{1} << 30);
                Click(d, IDC_RECORD);
            }
            ASSERT_EQ(answerer.Messages().size(), 1u);
            EXPECT_EQ(answerer.Messages()[0].text, "Error " + LibraryText(paInsufficientMemory));
            EXPECT_EQ(Status(d), "Stopped");
            Click(d, IDOK);
        });
    EXPECT_EQ(result, IDOK);
    // The first take is written whole, so its samples must still be there after the failed request
    // for new memory.
    ExpectRampTake(output, 2, 44100);
}

TEST_F(RecorderDialogTest, ATakeThatCannotBeHadWhileOneRunsKeepsThatOneItsJournalAndItsGaps)
{
    const fs::path output = Work("take.wav");
    // The journal's name has the process number in it: process 1234 would write take-1234.wav.
    const fs::path journal = JournalFolder() / ("take-" + std::to_string(getpid()) + ".wav");
    const INT_PTR result = Run(
        Quoted(output).c_str(),
        [&](CRecorderDialog& d)
        {
            TypeSeconds(d, "5");
            Click(d, IDC_STEREO);
            Click(d, IDC_RECORD);
            fakepa::Stream* stream = fakepa::Streams().back();
            // The first of 4096 frames come with an overflow, so the running take has one gap to
            // tell when it ends.
            fakepa::Pump(stream, 1024, false, paInputOverflow);
            fakepa::Pump(stream, 3072);
            TypeSeconds(d, "20000");
            {
                // In stereo the 20000 seconds need 3528000000 bytes, again within the longest take
                // but above the limit set here.
                const refusedallocation::Scope shortOfMemory(std::size_t{1} << 30);
                Click(d, IDC_RECORD);
            }
            // The take that was running ended there: its refresh tells its gaps.
            ASSERT_TRUE(answerer.WaitForMessages(2, 2s));
            // The failure is told by the click and the gaps by the refresh after it, which fixes
            // the order of the two.
            EXPECT_EQ(answerer.Messages()[0].text, "Error " + LibraryText(paInsufficientMemory));
            EXPECT_EQ(answerer.Messages()[1].text,
                      "Warning: the input overflowed 1 times while recording; the take has gaps.");
            EXPECT_EQ(Status(d), "Stopped");
            // Read while the window is still open: the journal must already hold the frames 1024 +
            // 3072 = 4096 and be a readable file.
            ExpectRampTake(journal, 2, 4096);
            Click(d, IDOK);
        });
    EXPECT_EQ(result, IDOK);
    // Saving adds no message, and the gaps are not told a second time.
    EXPECT_EQ(answerer.Messages().size(), 2u);
    ExpectRampTake(output, 2, 4096);
}

// Two ways to save when no take exists; they differ in where the file goes and in whether the
// window closes.
struct EmptySaveCase
{
    const char* name;
    bool saveAndGo; // else Save, through the save dialog
};

class SaveBeforeAnyRecordTest : public RecorderDialogTest,
                                public testing::WithParamInterface<EmptySaveCase>
{
};

TEST_P(SaveBeforeAnyRecordTest, WritesAnEmptyStereoFileAt44100Hz)
{
    const fs::path output = Work("host.wav");
    const fs::path chosen = Work("chosen.wav");
    const INT_PTR result =
        Run(Quoted(output).c_str(),
            [&](CRecorderDialog& d)
            {
                // Save and go ends the window, so the rest of the lambda is for Save alone.
                if (GetParam().saveAndGo)
                {
                    Click(d, IDOK);
                    return;
                }
                // Set up before the click, because the file dialog opens inside it and has to be
                // answered from there.
                When([] { return ActiveFileDialog() != nullptr; }, [&]
                     { ChooseFile(ActiveFileDialog(), QString::fromStdString(chosen.string())); });
                Click(d, IDC_SAVE);
                // Unlike save and go, Save leaves the window open, so it is closed with Cancel.
                EXPECT_TRUE(d.GetWidget()->isVisible());
                Click(d, IDCANCEL);
            });
    EXPECT_TRUE(answerer.Messages().empty());
    EXPECT_EQ(result, GetParam().saveAndGo ? IDOK : IDCANCEL);
    // Each way has its own file, so one that wrote to the other's place would be found here.
    const fs::path written = GetParam().saveAndGo ? output : chosen;
    EXPECT_EQ(fs::file_size(written), 44u);
    // Stereo, although the window starts with mono chosen: with no take, the format does not come
    // from the radio buttons.
    ExpectRampTake(written, 2, 0);
}

INSTANTIATE_TEST_SUITE_P(Commands, SaveBeforeAnyRecordTest,
                         testing::Values(EmptySaveCase{"save_and_go", true},
                                         EmptySaveCase{"save", false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(RecorderDialogTest, AHostPathOf1300BytesIsKeptWholeAndWritten)
{
    // Folders of 200-byte names down to a path of exactly 1300 bytes.
    fs::path output = Work("");
    // Each round adds a separator and 200 letters, 201 bytes, as long as room stays for a file
    // name. From a folder path of 30 bytes, the sixth round reaches 1236, and a seventh would pass
    // the bound.
    while (output.string().size() + 201 < 1300 - 4)
        output /= std::string(200, 'f');
    // The 5 bytes taken off are the separator and ".wav". From 1236 bytes the name gets 1300 -
    // 1236 - 5 = 59 letters, and 1236 + 1 + 59 + 4 = 1300.
    output /= std::string(1300 - output.string().size() - 5, 't') + ".wav";
    // Checks the sum, as the letters above depend on how long the work folder's path is on this
    // machine.
    ASSERT_EQ(output.string().size(), 1300u);
    // The folders must exist, or the save would fail for a reason that has nothing to do with the
    // length.
    fs::create_directories(output.parent_path());

    const INT_PTR result = Run(Quoted(output).c_str(),
                               [&](CRecorderDialog& d)
                               {
                                   RecordAndStop(d, IDC_MONO, 10);
                                   Click(d, IDOK);
                               });
    EXPECT_TRUE(answerer.Messages().empty());
    EXPECT_EQ(result, IDOK);
    ExpectRampTake(output, 1, 10);
    // The fallback file would be here if the long path had been dropped and taken for a missing
    // one.
    EXPECT_FALSE(fs::exists(Work("DebugPelto.wav")));
}

TEST_F(RecorderDialogTest, SaveAndGoWithoutAnOutputPathWritesTheFallbackFileAndCloses)
{
    // The output path is the third parameter. Here it is present but empty, which must count as
    // having none.
    const INT_PTR result = Run("\"a\" \"b\" \"\" \"d\"",
                               [&](CRecorderDialog& d)
                               {
                                   RecordAndStop(d, IDC_MONO, 1024);
                                   Click(d, IDOK);
                               });
    EXPECT_EQ(result, IDOK);
    // 1024 mono frames of 2 bytes make the 2048 bytes after the header.
    EXPECT_EQ(fs::file_size(Work("DebugPelto.wav")), 44u + 2048u);
    EXPECT_TRUE(answerer.Messages().empty());
}

TEST_F(RecorderDialogTest, SaveAndGoWithANonIntegerWritesTheFileButStaysOpen)
{
    const fs::path output = Work("host take.wav");
    const INT_PTR result =
        Run(Quoted(output).c_str(),
            [&](CRecorderDialog& d)
            {
                RecordAndStop(d, IDC_STEREO, 100);
                // Done twice, because the window stays open and the second try must behave like
                // the first.
                for (int attempt = 1; attempt <= 2; ++attempt)
                {
                    // Removes the file of the round before, so the size below is that of a file
                    // written in this round.
                    fs::remove(output);
                    TypeSeconds(d, "99999999999"); // more than 32 bits hold
                    Click(d, IDOK);
                    // 100 stereo frames of 4 bytes. The take is written although the seconds
                    // cannot be read, since it does not depend on them.
                    EXPECT_EQ(fs::file_size(output), 44u + 400u) << "attempt " << attempt;
                    // One message for each try, so the count equals the attempt's number.
                    ASSERT_EQ(answerer.Messages().size(), std::size_t(attempt));
                    EXPECT_EQ(answerer.Messages().back().text, "Please enter an integer.");
                    EXPECT_TRUE(d.GetWidget()->isVisible());
                }
                Click(d, IDCANCEL);
            });
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(RecorderDialogTest, AFailedSaveAndGoSaysWhyAndKeepsTheTake)
{
    // Its folder is not created, so the file cannot be opened and the system's text for that
    // follows in the message.
    const fs::path missing = Work("missing/take.wav");
    const fs::path elsewhere = Work("elsewhere.wav");
    Run(Quoted(missing).c_str(),
        [&](CRecorderDialog& d)
        {
            RecordAndStop(d, IDC_MONO, 100);
            Click(d, IDOK);
            ASSERT_EQ(answerer.Messages().size(), 1u);
            EXPECT_EQ(answerer.Messages()[0].text,
                      "Error saving WAV file - No such file or directory");
            // The window must stay, or the take would be lost together with it.
            EXPECT_TRUE(d.GetWidget()->isVisible());

            // The take is still there to save elsewhere.
            When([] { return ActiveFileDialog() != nullptr; }, [&]
                 { ChooseFile(ActiveFileDialog(), QString::fromStdString(elsewhere.string())); });
            Click(d, IDC_SAVE);
            Click(d, IDCANCEL);
        });
    EXPECT_FALSE(fs::exists(missing));
    // 100 mono frames of 2 bytes, the same take that could not be written the first time.
    EXPECT_EQ(fs::file_size(elsewhere), 44u + 200u);
}

TEST_F(RecorderDialogTest, SaveWritesWhereTheDialogSaysAndNothingOnCancel)
{
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            RecordAndStop(d, IDC_MONO, 10);
            When([] { return ActiveFileDialog() != nullptr; },
                 [] { ActiveFileDialog()->reject(); });
            Click(d, IDC_SAVE);
            // The work folder is still empty, so a cancelled dialog left not even an empty file
            // behind.
            EXPECT_TRUE(fs::is_empty(Work("")));

            When([] { return ActiveFileDialog() != nullptr; },
                 [&] {
                     // The name is given without an extension, and the file is looked for as
                     // chosen.wav, so the save adds it.
                     ChooseFile(ActiveFileDialog(),
                                QString::fromStdString(Work("chosen").string()));
                 });
            Click(d, IDC_SAVE);
            // 44 bytes of header and 10 mono frames of 2 bytes.
            EXPECT_EQ(fs::file_size(Work("chosen.wav")), 64u);
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}

TEST_F(RecorderDialogTest, EnterInMaxSecondsRunsSaveAndGo)
{
    const fs::path output = Work("entered.wav");
    const INT_PTR result = Run(Quoted(output).c_str(),
                               [&](CRecorderDialog& d)
                               {
                                   RecordAndStop(d, IDC_MONO, 10);
                                   // The focus goes to the field first, so Enter is handled as if
                                   // pressed while typing there.
                                   MaxSeconds(d)->setFocus();
                                   PressKey(d.GetWidget(), Qt::Key_Return);
                               });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(fs::file_size(output), 64u);
}

// One row for each way to cancel. Each runs while a take is being recorded.
struct CancelCase
{
    const char* name;
    std::function<void(CRecorderDialog&)> cancel;
};

class CancelDuringRecordingTest : public RecorderDialogTest,
                                  public testing::WithParamInterface<CancelCase>
{
};

TEST_P(CancelDuringRecordingTest, EndsTheSessionAndWritesNothing)
{
    const fs::path output = Work("take.wav");
    const INT_PTR result = Run(Quoted(output).c_str(),
                               [&](CRecorderDialog& d)
                               {
                                   TypeSeconds(d, "5");
                                   Click(d, IDC_RECORD);
                                   // Some sound has arrived by now, so there is a take that could
                                   // be written by mistake.
                                   fakepa::Pump(fakepa::Streams().back(), 1024);
                                   GetParam().cancel(d);
                                   // Read inside the lambda, right after cancelling: the stream is
                                   // closed and the session ended before control comes back here.
                                   EXPECT_EQ(fakepa::InitializeCount(), 0);
                                   EXPECT_EQ(fakepa::OpenStreamCount(), 0);
                               });
    EXPECT_EQ(result, IDCANCEL);
    // The whole folder is checked and not just the output path, so a fallback file would be
    // noticed too.
    EXPECT_TRUE(fs::is_empty(Work("")));
}

// The button, the key, the close box and the menu command reach the window by different routes and
// must all end in the same clean-up.
INSTANTIATE_TEST_SUITE_P(Ways, CancelDuringRecordingTest,
                         testing::Values(CancelCase{"cancel_button",
                                                    [](CRecorderDialog& d)
                                                    {
                                                        Control<QPushButton>(d, IDCANCEL)->click();
                                                    }},
                                         CancelCase{"escape_key",
                                                    [](CRecorderDialog& d)
                                                    {
                                                        PressKey(d.GetWidget(), Qt::Key_Escape);
                                                    }},
                                         CancelCase{"close_box",
                                                    [](CRecorderDialog& d)
                                                    {
                                                        d.GetWidget()->close();
                                                    }},
                                         CancelCase{"file_menu_cancel",
                                                    [](CRecorderDialog& d)
                                                    {
                                                        MenuCommand(d, ID_FILE_CANCEL)->trigger();
                                                    }}),
                         [](const auto& info) { return info.param.name; });

TEST_F(RecorderDialogTest, InvalidParametersWarnFirstThenTheWindowWorks)
{
    const fs::path output = Work("third.wav");
    // Three parameters: the third is parsed and used all the same.
    const std::string line = "\"a\" \"b\" \"" + output.string() + "\"";
    const INT_PTR result = Run(line.c_str(),
                               [&](CRecorderDialog& d)
                               {
                                   RecordAndStop(d, IDC_MONO, 10);
                                   Click(d, IDOK);
                               });
    // One message for the whole run: the wrong number of parameters warns once and does not stop
    // the recording or the save.
    ASSERT_EQ(answerer.Messages().size(), 1u);
    EXPECT_EQ(answerer.Messages()[0].text, "No or Invalid Parameters from Quorix.");
    EXPECT_EQ(answerer.Messages()[0].caption, "Invalid Parameters from Quorix.");
    // The message has no owner, unlike those shown from the open recorder window.
    EXPECT_FALSE(answerer.Messages()[0].hasOwner);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(fs::file_size(output), 64u);
}

// The About box that is open now, closed with its OK button; false when none is open.
bool CloseAboutBox()
{
    // Checks the title and that there is a single OK button before clicking. A different window is
    // left as it is, and the false result keeps the caller's count from rising.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal->windowTitle() != "About Pelto")
        return false;
    const auto buttons = modal->findChildren<QPushButton*>();
    if (buttons.size() != 1 || buttons[0]->text() != "OK")
        return false;
    buttons[0]->click();
    return true;
}

TEST_F(RecorderDialogTest, AboutOpensFromTheHelpMenuTheSystemMenuAndSystemCommands16To31)
{
    int opened = 0;
    // Waits for one box and closes it, so it is called again before each opening. It must come
    // before the command, because the box is modal and holds up the code that opened it.
    auto expectAbout = [&]
    {
        When(
            []
            {
                return QApplication::activeModalWidget() != nullptr &&
                       QApplication::activeModalWidget()->windowTitle() == "About Pelto";
            },
            [&] { opened += CloseAboutBox(); });
    };
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            expectAbout();
            MenuCommand(d, ID_HELP_ABOUT)->trigger();
            EXPECT_EQ(opened, 1);

            // Offscreen, nothing gives the activation back once the About box has gone.
            d.GetWidget()->window()->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(d.GetWidget()->window()));
            // Puts the focus on a button, so that Alt and Space are pressed from a control inside
            // the window.
            Control(d, IDC_RECORD)->setFocus();
            PressKey(d.GetWidget(), Qt::Key_Space, Qt::AltModifier);
            ASSERT_TRUE(WaitUntil([] { return OpenSystemMenu() != nullptr; }));
            QAction* about = MenuAction(OpenSystemMenu(), "&About Pelto...");
            ASSERT_NE(about, nullptr);
            expectAbout();
            about->trigger();
            // The box's closing is waited for here, so the counts below start from 2.
            ASSERT_TRUE(WaitUntil([&] { return opened == 2; }));

            // Windows uses the low four bits of a system command for itself, so 16 to 31 all stand
            // for the command 16: 31 without those bits is 16, while 15 gives 0 and 32 stays 32.
            for (UINT command = 16; command <= 31; ++command)
            {
                expectAbout();
                d.SendMessage(WM_SYSCOMMAND, command, 0);
            }
            // The 2 boxes from the menus and one for each of the 16 commands.
            EXPECT_EQ(opened, 18);
            // Neighbours of the range go to the default processing.
            d.SendMessage(WM_SYSCOMMAND, 15, 0);
            d.SendMessage(WM_SYSCOMMAND, 32, 0);
            EXPECT_EQ(opened, 18);
            Click(d, IDCANCEL);
        });
}
} // namespace
