// The take view of the recorder window, read as a user and a screen reader meet it: its
// accessible description and the picture it paints, over the fake audio library.
#include "tests/gui/RecorderWindowFixture.h"

#include <QAccessible>
#include <QImage>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace
{
// The colours the view paints its cursor, its lit clip marks and its full-scale columns in.
constexpr QRgb kCursor = qRgb(255, 230, 0);
constexpr QRgb kClipLit = qRgb(255, 32, 32);
constexpr QRgb kFullScale = qRgb(255, 140, 40);

// A square wave of 50-frame halves at half scale on the left and at 8137 on the right, with
// full-scale samples at frames 30000 and 30001 (-32768) and 40000 (32767) of the left,
// all after the first half second.
std::int16_t StereoSignal(std::int64_t sample)
{
    const std::int64_t frame = sample / 2;
    const bool left = sample % 2 == 0;
    if (left && (frame == 30000 || frame == 30001))
        return INT16_MIN;
    if (left && frame == 40000)
        return INT16_MAX;
    const bool up = (frame / 50) % 2 == 0;
    const std::int16_t level = left ? 16384 : 8137;
    return up ? level : static_cast<std::int16_t>(-level);
}

// The same at 1000 in mono, with one sample at 32767 at frame 35000.
std::int16_t MonoSignal(std::int64_t frame)
{
    if (frame == 35000)
        return INT16_MAX;
    return (frame / 50) % 2 == 0 ? 16384 : -16384;
}

std::int16_t QuietSignal(std::int64_t sample)
{
    return static_cast<std::int16_t>(sample % 2 == 0 ? 100 : -100);
}

QWidget* TakeView(CRecorderDialog& d)
{
    return Control(d, IDC_TAKEVIEW);
}

QString Description(CRecorderDialog& d)
{
    return QAccessible::queryAccessibleInterface(TakeView(d))->text(QAccessible::Description);
}

// The columns of the view's picture that hold a pixel of `colour`.
std::vector<int> ColumnsIn(CRecorderDialog& d, QRgb colour)
{
    const QImage image = TakeView(d)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x)
    {
        for (int y = 0; y < image.height(); ++y)
        {
            if (image.pixel(x, y) == colour)
            {
                columns.push_back(x);
                break;
            }
        }
    }
    return columns;
}

void PumpFrames(fakepa::Stream* stream, int frames)
{
    for (int done = 0; done < frames; done += 1050)
        fakepa::Pump(stream, 1050);
}

struct DescribedTake
{
    const char* name;
    int channelsId;
    std::int16_t (*signal)(std::int64_t sample);
    const char* halfway; // after half a second of the 1-second take
    const char* end;
};

void PrintTo(const DescribedTake& take, std::ostream* os)
{
    *os << take.name;
}

class TakeViewTest : public RecorderWindowTest
{
};

class DescribedTakeTest : public RecorderWindowTest,
                          public testing::WithParamInterface<DescribedTake>
{
};

TEST_P(DescribedTakeTest, TheDescriptionFollowsTheTakeAndGivesItsPeaksAndClippedSamples)
{
    const DescribedTake& take = GetParam();
    fakepa::State().inputSignal = take.signal;
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            QAccessibleInterface* view = QAccessible::queryAccessibleInterface(TakeView(d));
            EXPECT_EQ(view->text(QAccessible::Name), "Take");
            EXPECT_EQ(Description(d), "No take");
            EXPECT_EQ(TakeView(d)->focusPolicy(), Qt::NoFocus);

            TypeSeconds(d, "1");
            Click(d, take.channelsId);
            Click(d, IDC_RECORD);
            fakepa::Stream* stream = fakepa::Streams().back();
            PumpFrames(stream, 22050);
            EXPECT_TRUE(WaitUntil([&] { return Description(d) == take.halfway; }))
                << Description(d).toStdString();
            fakepa::PumpUntilFinished(stream);
            EXPECT_TRUE(WaitUntil([&] { return Description(d) == take.end; }))
                << Description(d).toStdString();
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Takes, DescribedTakeTest,
    testing::Values(
        DescribedTake{"stereo_three_clipped", IDC_STEREO, StereoSignal,
                      "0.5 of 1.0 seconds, stereo; peak left -6.0 dBFS, right -12.1 dBFS; 0 "
                      "samples clipped",
                      "1.0 of 1.0 seconds, stereo; peak left 0.0 dBFS, right -12.1 dBFS; 3 "
                      "samples clipped"},
        DescribedTake{"mono_one_clipped", IDC_MONO, MonoSignal,
                      "0.5 of 1.0 seconds, mono; peak -6.0 dBFS; 0 samples clipped",
                      "1.0 of 1.0 seconds, mono; peak 0.0 dBFS; 1 sample clipped"},
        DescribedTake{"silent_stereo", IDC_STEREO, [](std::int64_t) -> std::int16_t { return 0; },
                      "0.5 of 1.0 seconds, stereo; peak left silent, right silent; 0 samples "
                      "clipped",
                      "1.0 of 1.0 seconds, stereo; peak left silent, right silent; 0 samples "
                      "clipped"}),
    [](const testing::TestParamInfo<DescribedTake>& info) { return std::string(info.param.name); });

TEST_F(TakeViewTest, PlaybackMovesTheCursorAcrossTheTakeAndStopTakesItAway)
{
    fakepa::State().inputSignal = StereoSignal;
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            TypeSeconds(d, "1");
            Click(d, IDC_STEREO);
            Click(d, IDC_RECORD);
            fakepa::PumpUntilFinished(fakepa::Streams().back());
            EXPECT_TRUE(WaitUntil([&] { return Status(d) == "Stopped"; }));
            EXPECT_TRUE(ColumnsIn(d, kCursor).empty()) << "no cursor before Play";

            Click(d, IDC_PLAY);
            int first = -1;
            EXPECT_TRUE(WaitUntil(
                [&]
                {
                    const std::vector<int> cursor = ColumnsIn(d, kCursor);
                    first = cursor.empty() ? -1 : cursor.front();
                    return first >= 0;
                }));
            // The take lasts a second: the cursor crosses the lanes within it.
            EXPECT_TRUE(WaitUntil(
                [&]
                {
                    const std::vector<int> cursor = ColumnsIn(d, kCursor);
                    return cursor.size() == 1 && cursor.front() > first + 50;
                }))
                << "from column " << first;
            Click(d, IDC_STOP);
            EXPECT_TRUE(WaitUntil([&] { return ColumnsIn(d, kCursor).empty(); }));
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}

TEST_F(TakeViewTest, ASecondRecordClearsTheClipMarkThatTheFirstLit)
{
    fakepa::State().inputSignal = StereoSignal;
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            EXPECT_TRUE(ColumnsIn(d, kClipLit).empty());
            TypeSeconds(d, "1");
            Click(d, IDC_STEREO);
            Click(d, IDC_RECORD);
            fakepa::PumpUntilFinished(fakepa::Streams().back());
            EXPECT_TRUE(WaitUntil([&] { return Description(d).endsWith("3 samples clipped"); }));
            EXPECT_FALSE(ColumnsIn(d, kClipLit).empty()) << "the clip mark is lit";
            EXPECT_FALSE(ColumnsIn(d, kFullScale).empty()) << "the full-scale columns are marked";
            // It stays lit while the take plays.
            Click(d, IDC_PLAY);
            EXPECT_TRUE(WaitUntil([&] { return Status(d) == "Playing"; }));
            EXPECT_FALSE(ColumnsIn(d, kClipLit).empty());
            Click(d, IDC_STOP);

            fakepa::State().inputSignal = QuietSignal;
            Click(d, IDC_RECORD);
            EXPECT_TRUE(ColumnsIn(d, kClipLit).empty()) << "cleared at Record";
            fakepa::PumpUntilFinished(fakepa::Streams().back());
            EXPECT_TRUE(WaitUntil(
                [&]
                {
                    return Description(d) == "1.0 of 1.0 seconds, stereo; peak left -50.3 dBFS, "
                                             "right -50.3 dBFS; 0 samples clipped";
                }))
                << Description(d).toStdString();
            EXPECT_TRUE(ColumnsIn(d, kClipLit).empty());
            EXPECT_TRUE(ColumnsIn(d, kFullScale).empty());
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}
} // namespace
