// The take view of the recorder window, read as a user and a screen reader meet it: its
// accessible description and the picture it paints, over the fake audio library.
#include "tests/gui/RecorderWindowFixture.h"
#include "tests/gui/TakeViewPicture.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace
{
// The colours the view paints its cursor and its marks of clipping in, and the level meter
// its lit clip marks.
constexpr QRgb kCursor = qRgb(255, 230, 0);
constexpr QRgb kClipLit = qRgb(255, 32, 32);
// Close to the meter's red but not equal to it. Pixels are compared exactly, so a colour changed
// in the painting code has to change here as well.
constexpr QRgb kClipMark = qRgb(255, 48, 48);

// A square wave of 50-frame halves at half scale on the left and at 8137 on the right, with
// full-scale samples at frames 30000 and 30001 (-32768) and 40000 (32767) of the left,
// all after the first half second.
std::int16_t StereoSignal(std::int64_t sample)
{
    // Samples are interleaved, left first: sample 60000 is frame 30000 on the left and sample
    // 60001 the same frame on the right.
    const std::int64_t frame = sample / 2;
    const bool left = sample % 2 == 0;
    if (left && (frame == 30000 || frame == 30001))
        return INT16_MIN;
    if (left && frame == 40000)
        return INT16_MAX;
    // Frames 0 to 49 are up, 50 to 99 down. 16384 of 32768 is -6.0 dBFS and 8137 is -12.1 dBFS,
    // the peaks the descriptions expect.
    const bool up = (frame / 50) % 2 == 0;
    const std::int16_t level = left ? 16384 : 8137;
    return up ? level : static_cast<std::int16_t>(-level);
}

// The same at 1000 in mono, with one sample at 32767 at frame 35000.
std::int16_t MonoSignal(std::int64_t frame)
{
    // Frame 35000 lies past 22050, the half-second point, so the halfway description still counts
    // 0 clipped samples.
    if (frame == 35000)
        return INT16_MAX;
    return (frame / 50) % 2 == 0 ? 16384 : -16384;
}

// Read as stereo, the left channel is a steady 100 and the right a steady -100. Both peak at 20 *
// log10(100 / 32768) = -50.3 dBFS, far from clipping.
std::int16_t QuietSignal(std::int64_t sample)
{
    return static_cast<std::int16_t>(sample % 2 == 0 ? 100 : -100);
}

// Renders the view as it stands now, so a picture taken earlier does not follow later changes.
// RGB32 makes every pixel opaque, which lets it compare equal to a qRgb constant.
QImage Picture(CRecorderDialog& d)
{
    return TakeView(d)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QString Description(CRecorderDialog& d)
{
    return QAccessible::queryAccessibleInterface(TakeView(d))->text(QAccessible::Description);
}

// Hands over whole buffers of 1050 frames, so a count that is no multiple of 1050 is rounded up.
// The counts used here divide evenly: 22050 is 21 buffers and 44100 is 42.
void PumpFrames(fakepa::Stream* stream, int frames)
{
    for (int done = 0; done < frames; done += 1050)
        fakepa::Pump(stream, 1050);
}

// The signal is a plain function pointer, so a lambda used in a row must capture nothing.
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
protected:
    // Starts a mono take of `signal`.
    static void RecordMono(CRecorderDialog& d, std::int16_t (*signal)(std::int64_t),
                           const char* seconds = "1")
    {
        // The signal, the length and the channel choice are all in place before Record is clicked,
        // because that click starts the take. The caller then fetches the new stream and pumps it.
        fakepa::State().inputSignal = signal;
        TypeSeconds(d, seconds);
        Click(d, IDC_MONO);
        Click(d, IDC_RECORD);
    }
};

// The window fixture is already a GoogleTest fixture, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second testing::Test base.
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
            // An image with a description: the role screen readers read with both.
            EXPECT_EQ(view->role(), QAccessible::Graphic);
            // Checked before anything is recorded: the view must describe itself even with no take
            // to show.
            EXPECT_EQ(Description(d), "No take");
            EXPECT_EQ(TakeView(d)->focusPolicy(), Qt::StrongFocus) << "it selects from the keys";

            TypeSeconds(d, "1");
            Click(d, take.channelsId);
            Click(d, IDC_RECORD);
            fakepa::Stream* stream = fakepa::Streams().back();
            // 22050 frames are half a second at 44100 a second, which stops the take short of its
            // clipped samples.
            PumpFrames(stream, 22050);
            // The description is waited for, not read at once, since the window may take up the
            // pumped frames later than the pump returns. A failure prints the text last seen.
            EXPECT_TRUE(WaitUntil([&] { return Description(d) == take.halfway; }))
                << Description(d).toStdString();
            fakepa::PumpUntilFinished(stream);
            EXPECT_TRUE(WaitUntil([&] { return Description(d) == take.end; }))
                << Description(d).toStdString();
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}

// Both ends of the range count as clipped: two samples at -32768 and one at 32767 make 3. A single
// one reads "sample", not "samples". All zeros have no finite level in dBFS, so the peak is given
// as silence.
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
                      "0.5 of 1.0 seconds, stereo; peak: silence; 0 samples clipped",
                      "1.0 of 1.0 seconds, stereo; peak: silence; 0 samples clipped"}),
    [](const testing::TestParamInfo<DescribedTake>& info) { return std::string(info.param.name); });

// The one column of the cursor, -1 when there is none or more than one.
int CursorColumn(CRecorderDialog& d)
{
    const std::vector<int> cursor = ColumnsIn(d, kCursor);
    // A -1 also fails the checks that allow some distance: it lies 3 + width / 4 columns from the
    // quarter point, well outside their tolerance.
    return cursor.size() == 1 ? cursor.front() : -1;
}

TEST_F(TakeViewTest, TheCursorStandsAtTheFrameHeardByTheStreamsClockAndStopTakesItAway)
{
    fakepa::State().inputSignal = StereoSignal;
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            TypeSeconds(d, "1");
            Click(d, IDC_STEREO);
            Click(d, IDC_RECORD);
            fakepa::PumpUntilFinished(fakepa::Streams().back());
            // Playing starts from a finished take, so the whole second has to be in the view
            // before Play is clicked.
            EXPECT_TRUE(WaitUntil([&] { return Description(d).startsWith("1.0 of 1.0"); }));
            EXPECT_TRUE(ColumnsIn(d, kCursor).empty()) << "no cursor before Play";
            const QImage image = Picture(d);
            // The lanes run from column 2 to column 2 + width - 1, and the cursor positions below
            // are counted from there.
            const int width = image.width() - 4; // the lanes, inside a pad of 2 each side

            // Each buffer is heard a quarter of a second after the callback has it.
            fakepa::State().outputLatency = 0.25;
            // Latency and clock are set before Play, so the first buffer is due to be heard at
            // 10.0 + 0.25 = 10.25 on the stream's clock.
            fakepa::State().streamTime = 10.0;
            Click(d, IDC_PLAY);
            // Play opens a stream of its own, so the newest one is fetched again; the recording
            // stream is finished.
            fakepa::Stream* stream = fakepa::Streams().back();
            EXPECT_TRUE(WaitUntil([&] { return CursorColumn(d) == 2; }))
                << "at the start before the first call: column " << CursorColumn(d);
            // Half the take handed over at once, none of it heard yet.
            for (int done = 0; done < 22050; done += 1050)
                fakepa::Pump(stream, 1050);
            // The clock still reads 10.0, before the 10.25 at which sound is heard. A cursor that
            // followed the frames handed over would already stand in the middle.
            EXPECT_TRUE(WaitUntil([&] { return CursorColumn(d) == 2; }))
                << "the sound is still on its way: column " << CursorColumn(d);
            // A quarter of a second on the clock is the first quarter of a second heard.
            fakepa::State().streamTime = 10.5;
            // 10.5 - 10.25 = 0.25 s heard, which is frame 11025 of 44100, a quarter of the width.
            // One column either way is allowed for rounding.
            EXPECT_TRUE(WaitUntil([&] { return std::abs(CursorColumn(d) - (2 + width / 4)) <= 1; }))
                << "column " << CursorColumn(d) << " of " << width;
            // A quarter of a second lies midway between two tenths, so the text may read 0.2 or
            // 0.3.
            EXPECT_TRUE(WaitUntil(
                [&]
                {
                    return QRegularExpression(R"(^Playing, 0\.[23] of 1\.0 seconds, stereo; .*)")
                        .match(Description(d))
                        .hasMatch();
                }))
                << Description(d).toStdString();
            // However far the clock runs, nothing past the last buffer handed over is heard: a
            // device that has not started hears nothing.
            fakepa::State().streamTime = 12.0;
            // By the clock alone 1.75 s would have been heard, more than the whole take. With
            // 22050 frames handed over, the cursor has to hold at the middle.
            EXPECT_TRUE(WaitUntil(
                [&] { return std::abs(CursorColumn(d) - (2 + width * 22050 / 44100)) <= 4; }))
                << "column " << CursorColumn(d);
            // The rest handed over, and all of it heard: the cursor at the take's end.
            for (int done = 22050; done < 44100; done += 1050)
                fakepa::Pump(stream, 1050);
            // The end of the take would fall one column past the lanes, so the cursor is expected
            // in their last column, 2 + width - 1.
            EXPECT_TRUE(WaitUntil([&] { return CursorColumn(d) == 2 + width - 1; }))
                << "column " << CursorColumn(d);
            Click(d, IDC_STOP);
            EXPECT_TRUE(WaitUntil([&] { return ColumnsIn(d, kCursor).empty(); }));
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}

// Records a clipped take, plays it, then records a quiet one over it, following the meter's lit
// mark and the view's own marks through all three steps.
TEST_F(TakeViewTest, ASecondRecordClearsTheClipMarkThatTheFirstLit)
{
    fakepa::State().inputSignal = StereoSignal;
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            // The meter is read through the `id` argument; without it ColumnsIn would search the
            // take view.
            EXPECT_TRUE(ColumnsIn(d, kClipLit, IDC_LEVEL).empty());
            TypeSeconds(d, "1");
            Click(d, IDC_STEREO);
            Click(d, IDC_RECORD);
            fakepa::PumpUntilFinished(fakepa::Streams().back());
            EXPECT_TRUE(WaitUntil([&] { return Description(d).endsWith("3 samples clipped"); }));
            EXPECT_FALSE(ColumnsIn(d, kClipLit, IDC_LEVEL).empty()) << "the clip mark is lit";
            EXPECT_FALSE(ColumnsIn(d, kClipMark).empty()) << "the full-scale columns are marked";
            // It stays lit while the take plays.
            Click(d, IDC_PLAY);
            EXPECT_TRUE(WaitUntil([&] { return Status(d) == "Playing"; }));
            EXPECT_FALSE(ColumnsIn(d, kClipLit, IDC_LEVEL).empty());
            Click(d, IDC_STOP);

            fakepa::State().inputSignal = QuietSignal;
            Click(d, IDC_RECORD);
            // Read straight after the click, with no wait and no frame pumped, so the click itself
            // must clear the mark and not the quiet sound that follows.
            EXPECT_TRUE(ColumnsIn(d, kClipLit, IDC_LEVEL).empty()) << "cleared at Record";
            fakepa::PumpUntilFinished(fakepa::Streams().back());
            EXPECT_TRUE(WaitUntil(
                [&]
                {
                    return Description(d) == "1.0 of 1.0 seconds, stereo; peak left -50.3 dBFS, "
                                             "right -50.3 dBFS; 0 samples clipped";
                }))
                << Description(d).toStdString();
            EXPECT_TRUE(ColumnsIn(d, kClipLit, IDC_LEVEL).empty());
            // The view's marks belong to the take it shows, so the ones from the first take must
            // be gone too.
            EXPECT_TRUE(ColumnsIn(d, kClipMark).empty());
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}
// The colours of the lanes.
constexpr QRgb kLane = qRgb(16, 18, 21);
constexpr QRgb kAxis = qRgb(120, 128, 138);
// A dash of a guide on the bare lane; over the waveform a dash takes the darker colour below,
// since this one is light like the waveform itself.
constexpr QRgb kGuide = qRgb(150, 130, 80);
constexpr QRgb kGuideOnBand = qRgb(40, 30, 0);
// The waveform is painted in two colours, this one and the paler one below. The tests accept
// either as sound.
constexpr QRgb kWave = qRgb(64, 168, 104);
constexpr QRgb kRms = qRgb(150, 230, 175);

// The band, with the guides' dashes drawn over it.
bool IsSound(QRgb pixel)
{
    // A dash over the band replaces pixels of the band, so it counts as sound; otherwise rows and
    // columns would seem to have holes. A dash on the bare lane and a clip mark do not count.
    return pixel == kWave || pixel == kRms || pixel == kGuideOnBand;
}

// The columns of the mono lane: from its first column to its last, along the zero line.
struct Lane
{
    // The fields stay at -1 until they are found. A negative `zero` tells the caller that there
    // was no lane to measure, which is what the tests assert on first.
    int left = -1;
    int right = -1; // exclusive
    int zero = -1;
    int top = -1;
    int bottom = -1; // exclusive
};

// Finds the lane from the painted colours alone, so the tests need no knowledge of the view's
// layout. It expects a single lane; with two it would measure the lower one.
Lane MonoLane(const QImage& image)
{
    constexpr QRgb kBackground = qRgb(32, 36, 40);
    Lane lane;
    // Up from the foot of the picture, in a column just inside the lane: its bottom, then
    // its top.
    const int x = 4;
    // Climbs past the padding under the lane. Image rows count downward, so the last row is height
    // - 1.
    int y = image.height() - 1;
    while (y > 0 && image.pixel(x, y) == kBackground)
        --y;
    // The progress line and the gap above it are not the lane.
    while (y > 0 && image.pixel(x, y) != kLane && image.pixel(x, y) != kAxis &&
           image.pixel(x, y) != kGuide && !IsSound(image.pixel(x, y)))
        --y;
    // y is the lowest row of the lane and `bottom` is exclusive, hence the 1. The climb to the top
    // then runs until the row above is background.
    lane.bottom = y + 1;
    while (y > 0 && image.pixel(x, y - 1) != kBackground)
        --y;
    lane.top = y;
    // Fewer than 8 rows is taken as no lane at all. `zero`, `left` and `right` are still -1 here,
    // so the caller's assertion stops the test.
    if (lane.bottom - lane.top < 8)
        return lane;
    // With top 10 and 101 rows this is row 60, the exact middle. With 100 rows it is also 60, the
    // lower of the two middle rows, with 50 rows above it and 49 below.
    lane.zero = lane.top + (lane.bottom - lane.top) / 2;
    lane.left = x;
    while (lane.left > 0 && image.pixel(lane.left - 1, lane.zero) != kBackground)
        --lane.left;
    // The right edge is searched along the lane's last row and the loop stops on the first
    // background column, which makes `right` exclusive.
    lane.right = x;
    while (lane.right < image.width() && image.pixel(lane.right, lane.bottom - 1) != kBackground)
        ++lane.right;
    return lane;
}

// Rows of the picture outside the lane that hold sound or a clip mark, listed "x,y".
std::string DrawnOutside(const QImage& image, const Lane& lane)
{
    // Collects every stray pixel instead of stopping at the first, so a failed comparison with ""
    // shows where the drawing spilled over.
    std::string drawn;
    for (int y = 0; y < image.height(); ++y)
    {
        if (y >= lane.top && y < lane.bottom)
            continue;
        for (int x = 0; x < image.width(); ++x)
        {
            const QRgb pixel = image.pixel(x, y);
            if (IsSound(pixel) || pixel == kClipMark)
                drawn += std::to_string(x) + "," + std::to_string(y) + " ";
        }
    }
    return drawn;
}

// Relative luminance as WCAG defines it, from 0 for black to 1 for white. The channels are made
// linear before they are weighted, as equal steps in sRGB are not equal steps of light.
double Luminance(QRgb colour)
{
    const auto linear = [](int c)
    {
        const double s = c / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) +
           0.0722 * linear(qBlue(colour));
}

// The order of the two colours does not matter. Equal colours give 1, and black on white gives
// 1.05 / 0.05 = 21; the 0.05 also keeps the division clear of zero. The tests ask for at least 3.
double Contrast(QRgb a, QRgb b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Half a second of exact zeros, then a square wave at -40 dBFS (328).
std::int16_t ZerosThenQuiet(std::int64_t frame)
{
    // Frame 22050 is the middle of a 1-second take, so the zeros fill the left half of the lane.
    // 328 / 32768 is about 0.01, which is -40 dBFS.
    if (frame < 22050)
        return 0;
    return (frame / 50) % 2 == 0 ? 328 : -328;
}

// Half scale, with 32767 at frame 11025 and -32768 at frame 33075.
std::int16_t ClippedOnceEachWay(std::int64_t frame)
{
    // Frame 11025 is a quarter of the way through 44100 frames and 33075 three quarters, which is
    // where the marks are looked for.
    if (frame == 11025)
        return INT16_MAX;
    if (frame == 33075)
        return INT16_MIN;
    return (frame / 50) % 2 == 0 ? 16384 : -16384;
}

// From -31900 up by 640 a frame: a slope across 100 frames that is never exactly 0.
std::int16_t SteepRamp(std::int64_t frame)
{
    // The values run from -31900 to -31900 + 640 * 99 = 31460, inside 16 bits and short of
    // clipping. The sign changes between frame 49 at -540 and frame 50 at 100.
    return static_cast<std::int16_t>(-31900 + 640 * (frame % 100));
}

TEST_F(TakeViewTest, AQuietPassageDrawsOffTheZeroLineAndExactZerosDoNot)
{
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            RecordMono(d, ZerosThenQuiet);
            fakepa::PumpUntilFinished(fakepa::Streams().back());
            ASSERT_TRUE(WaitUntil([&] { return Description(d).startsWith("1.0 of 1.0"); }));
            const QImage image = Picture(d);
            const Lane lane = MonoLane(image);
            ASSERT_GE(lane.zero, 0);
            const int width = lane.right - lane.left;
            ASSERT_GT(width, 100);
            int quiet = 0;
            for (int x = lane.left; x < lane.right; ++x)
            {
                // The zero line has its own colour whatever the sound, so the rows next to it are
                // read. On a linear scale 328 reaches a hundredth of the way to the rail, half a
                // row in a lane of 100 rows, yet it must still show.
                const bool offLine = IsSound(image.pixel(x, lane.zero - 1)) ||
                                     IsSound(image.pixel(x, lane.zero + 1));
                // Three columns around the middle are left unjudged, because rounding may put the
                // change from zeros to sound in any of them.
                if (x < lane.left + width / 2 - 1)
                {
                    EXPECT_FALSE(offLine) << "zeros drawn at column " << x;
                }
                else if (x > lane.left + width / 2 + 1)
                {
                    EXPECT_TRUE(offLine) << "-40 dBFS not drawn at column " << x;
                    quiet += offLine ? 1 : 0;
                }
            }
            // The quiet part is about half the width; asking for over a third makes sure that the
            // loop really met it.
            EXPECT_GT(quiet, width / 3);
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}

// Full scale short of clipping, each way in turn: 32766 up, -32767 down.
std::int16_t NearFullScale(std::int64_t frame)
{
    // One step short of the clipped values on both sides, so no clip mark is painted over the rail
    // rows that the test reads.
    return (frame / 50) % 2 == 0 ? 32766 : -32767;
}

// A lane of an odd number of rows and one of an even number: the window grown by 0 and by
// 1 row.
struct LaneHeight
{
    const char* name;
    int grownBy;
};

void PrintTo(const LaneHeight& height, std::ostream* os)
{
    *os << height.name;
}

// Built on TakeViewTest for its RecordMono; the parameter adds the height of the lane to each
// test.
class LaneRailsTest : public TakeViewTest, public testing::WithParamInterface<LaneHeight>
{
protected:
    // Run before recording, so the picture is taken at the final height. It returns nothing
    // because ASSERT_TRUE needs a void function.
    void GrowTheLane(CRecorderDialog& d)
    {
        QWidget* window = d.GetWidget();
        QWidget* view = TakeView(d);
        const int viewHeight = view->height();
        window->resize(window->size() + QSize(0, GetParam().grownBy));
        // The layout may settle after the resize, so this waits until the view itself has taken
        // the extra row. For a growth of 0 the condition holds at once.
        ASSERT_TRUE(WaitUntil([&] { return view->height() == viewHeight + GetParam().grownBy; }))
            << view->height();
    }
};

TEST_P(LaneRailsTest, AClippedColumnKeepsItsWaveformWithAMarkAtTheRailItHit)
{
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            GrowTheLane(d);
            RecordMono(d, ClippedOnceEachWay);
            fakepa::PumpUntilFinished(fakepa::Streams().back());
            ASSERT_TRUE(WaitUntil([&] { return Description(d).startsWith("1.0 of 1.0"); }));
            const QImage image = Picture(d);
            const Lane lane = MonoLane(image);
            ASSERT_GE(lane.zero, 0);
            // Covers the wave and the marks together: nothing may spill into the padding or onto
            // the line under the lane.
            EXPECT_EQ(DrawnOutside(image, lane), "") << "drawn outside the lane";
            const std::vector<int> marked = ColumnsIn(d, kClipMark);
            ASSERT_FALSE(marked.empty());
            const int width = lane.right - lane.left;
            int top = 0;
            int bottom = 0;
            for (const int x : marked)
            {
                // A mark is 4 rows deep, so its first and last rows are both read: top and top + 3
                // here, bottom - 1 and bottom - 4 at the other rail.
                const bool atTop = image.pixel(x, lane.top) == kClipMark &&
                                   image.pixel(x, lane.top + 3) == kClipMark;
                const bool atBottom = image.pixel(x, lane.bottom - 1) == kClipMark &&
                                      image.pixel(x, lane.bottom - 4) == kClipMark;
                // Exactly one of the two must hold. A marked column that touches neither rail
                // fails as well as one that touches both.
                EXPECT_NE(atTop, atBottom) << "one rail at column " << x;
                // 32767 a quarter in, -32768 three quarters in.
                if (atTop)
                {
                    // A mark reaches one column to each side of its centre, and rounding may shift
                    // the centre by one more, hence the 2.
                    EXPECT_NEAR(x - lane.left, width / 4, 2);
                    ++top;
                }
                if (atBottom)
                {
                    EXPECT_NEAR(x - lane.left, 3 * width / 4, 2);
                    ++bottom;
                }
                // The half-scale wave around the clipped sample reaches about halfway to each
                // rail, so rows 3 off the zero line belong to the band and must not be covered by
                // the mark.
                EXPECT_TRUE(IsSound(image.pixel(x, lane.zero - 3)) &&
                            IsSound(image.pixel(x, lane.zero + 3)))
                    << "the waveform stays drawn at column " << x;
            }
            // Each mark is 3 columns wide, 4 rows deep: one readable mark at each rail.
            EXPECT_EQ(top, 3);
            EXPECT_EQ(bottom, 3);
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}

TEST_P(LaneRailsTest, FullScaleReachesTheLanesFirstAndLastRowsAndNoFurther)
{
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            GrowTheLane(d);
            RecordMono(d, NearFullScale);
            fakepa::PumpUntilFinished(fakepa::Streams().back());
            ASSERT_TRUE(WaitUntil([&] { return Description(d).startsWith("1.0 of 1.0"); }));
            const QImage image = Picture(d);
            const Lane lane = MonoLane(image);
            ASSERT_GE(lane.zero, 0);
            EXPECT_EQ(DrawnOutside(image, lane), "") << "drawn outside the lane";
            for (int x = lane.left; x < lane.right; ++x)
            {
                // The levels are so near full scale that rounding must land on the rail: with 50
                // rows from zero to rail, 32766 / 32768 * 50 is 49.998. A lane scaled one row
                // short fails here, and one scaled too far fails DrawnOutside.
                EXPECT_TRUE(IsSound(image.pixel(x, lane.top))) << "top rail at column " << x;
                EXPECT_TRUE(IsSound(image.pixel(x, lane.bottom - 1)))
                    << "bottom rail at column " << x;
            }
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}

// Whichever parity the unchanged window gives the lane, one more row gives the other, so the
// rounding around the middle row is tested both ways.
INSTANTIATE_TEST_SUITE_P(Heights, LaneRailsTest,
                         testing::Values(LaneHeight{"template", 0},
                                         LaneHeight{"one_row_taller", 1}),
                         [](const testing::TestParamInfo<LaneHeight>& info)
                         { return std::string(info.param.name); });

// Stops a take after 100 frames, so that there are fewer frames than columns and the view has to
// join neighbouring samples.
TEST_F(TakeViewTest, AHundredFrameRampDrawsAsASlope)
{
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            RecordMono(d, SteepRamp);
            fakepa::Pump(fakepa::Streams().back(), 100);
            Click(d, IDC_STOP);
            // 100 / 44100 s is 2.27 ms, read as 2 ms. The stopped take then spreads over the whole
            // lane.
            ASSERT_TRUE(WaitUntil([&] { return Description(d).startsWith("2 ms of 1.0"); }))
                << Description(d).toStdString();
            const QImage image = Picture(d);
            const Lane lane = MonoLane(image);
            ASSERT_GE(lane.zero, 0);
            // The highest pixel of sound in each column climbs from left to right.
            std::vector<int> tops;
            for (int x = lane.left; x < lane.right; ++x)
            {
                // Rows count downward, so a climbing slope means falling values of y. A column
                // with no sound yields `bottom`, which would break the descent and so reveals a
                // gap.
                int y = lane.top;
                while (y < lane.bottom && !IsSound(image.pixel(x, y)))
                    ++y;
                tops.push_back(y);
            }
            ASSERT_GT(tops.size(), 100u);
            EXPECT_GT(tops.front(), lane.zero) << "the ramp starts near -full scale";
            EXPECT_LT(tops.back(), lane.zero) << "and ends near +full scale";
            // Equal neighbours are allowed, since several columns share one frame's step; a column
            // that drops back is not.
            for (std::size_t i = 1; i < tops.size(); ++i)
                EXPECT_LE(tops[i], tops[i - 1]) << "column " << i;
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}

TEST_F(TakeViewTest, TheZeroLineAndTheMinus6DbfsGuidesStandOutFromTheLane)
{
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            // A silent take leaves the guides and the zero line uncovered, so their colours are
            // read against the bare lane.
            RecordMono(d, [](std::int64_t) -> std::int16_t { return 0; });
            fakepa::PumpUntilFinished(fakepa::Streams().back());
            ASSERT_TRUE(WaitUntil([&] { return Description(d).startsWith("1.0 of 1.0"); }));
            const QImage image = Picture(d);
            const Lane lane = MonoLane(image);
            ASSERT_GE(lane.zero, 0);
            const int x = lane.left + 1;
            // One row below the top edge, clear of the zero line and both guides.
            const QRgb laneColour = image.pixel(x, lane.top + 1);
            EXPECT_GE(Contrast(image.pixel(x, lane.zero), laneColour), 3.0);
            // -6 dBFS is half of full scale: the guides stand halfway to each rail.
            const int half = (lane.bottom - lane.top - 1) / 2;
            int dashes = 0;
            // With 101 rows `half` is 50, so the guides are looked for 25 rows above and below the
            // zero line.
            for (int y : {lane.zero - half / 2, lane.zero + half / 2})
            {
                int guide = -1;
                // One row either way is accepted, because the halfway point may fall between two
                // rows. The search stops at the first match.
                for (int dy = -1; dy <= 1 && guide < 0; ++dy)
                {
                    if (image.pixel(x, y + dy) == kGuide)
                        guide = y + dy;
                }
                ASSERT_GE(guide, 0) << "no guide near row " << y;
                EXPECT_GE(Contrast(image.pixel(x, guide), laneColour), 3.0);
                bool gap = false;
                // A single pixel of lane colour in the guide's row is enough to show that the line
                // is broken.
                for (int gx = lane.left; gx < lane.right; ++gx)
                    gap = gap || image.pixel(gx, guide) == laneColour;
                EXPECT_TRUE(gap) << "the guide is dashed";
                ++dashes;
            }
            EXPECT_EQ(dashes, 2);
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}
constexpr QRgb kProgress = qRgb(90, 160, 255);

// The rows of sound in column x of the lane.
int SoundRows(const QImage& image, const Lane& lane, int x)
{
    // Counts rows wherever they lie in the lane, so it measures how tall the sound is drawn, not
    // where. The zero line is not sound and is left out.
    int rows = 0;
    for (int y = lane.top; y < lane.bottom; ++y)
        rows += IsSound(image.pixel(x, y)) ? 1 : 0;
    return rows;
}

// The columns of the lane with sound in them, from its left.
int SoundColumns(const QImage& image, const Lane& lane)
{
    // A column counts once however tall its sound is, which gives the width the take covers.
    int columns = 0;
    for (int x = lane.left; x < lane.right; ++x)
        columns += SoundRows(image, lane, x) > 0 ? 1 : 0;
    return columns;
}

// Opens the take view's context menu and chooses `item` in it.
void ChooseScale(CRecorderDialog& d, const QString& item, const QString& checkedBefore)
{
    QWidget* view = TakeView(d);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                            view->mapToGlobal(QPoint(10, 10)));
    // The event goes straight to the view, with no real mouse. The menu has to be shown without
    // blocking, since it is looked up after this call returns.
    QApplication::sendEvent(view, &event);
    QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "no context menu";
    QAction* checked = nullptr;
    for (QAction* action : menu->actions())
    {
        if (action->isChecked())
            checked = action;
    }
    ASSERT_NE(checked, nullptr);
    // Tells the caller which scale was in force before the choice, and so whether a stored scale
    // was taken up.
    EXPECT_EQ(checked->text(), checkedBefore);
    QAction* chosen = MenuAction(menu, item);
    ASSERT_NE(chosen, nullptr);
    // The action is triggered while its menu is still open; closing comes last, as the action was
    // found through that menu.
    chosen->trigger();
    menu->close();
}

TEST_F(TakeViewTest, DecibelsChosenFromTheContextMenuSpreadQuietSoundAndAreKeptForTheNextStart)
{
    // Kept outside both windows, so the rows measured in the first can be compared with those in
    // the second.
    int linearRows = 0;
    int decibelRows = 0;
    const auto quietRows = [&](CRecorderDialog& d)
    {
        const QImage image = Picture(d);
        const Lane lane = MonoLane(image);
        // Five columns from the right edge is well inside the quiet second half, away from the
        // last column's rounding.
        return SoundRows(image, lane, lane.right - 5);
    };
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            RecordMono(d, ZerosThenQuiet);
            fakepa::PumpUntilFinished(fakepa::Streams().back());
            ASSERT_TRUE(WaitUntil([&] { return Description(d).startsWith("1.0 of 1.0"); }));
            linearRows = quietRows(d);
            ChooseScale(d, "Decibels", "Linear");
            // The repaint may come after the menu closes, so the taller sound is waited for before
            // its height is kept.
            EXPECT_TRUE(WaitUntil([&] { return quietRows(d) > linearRows; }));
            decibelRows = quietRows(d);
            Click(d, IDCANCEL);
        });
    // Read from a new settings object once the window is closed, which shows that the choice was
    // stored and not just held by the view.
    EXPECT_EQ(CDeviceSettings().GetLaneScale(), CDeviceSettings::LaneScale::Decibels);
    // -40 dBFS stands a third of the way from the zero line to each edge: -60 to 0 dBFS.
    EXPECT_LE(linearRows, 3);
    // (60 - 40) / 60 is a third of the way to each edge, so the sound covers many more rows than
    // the few it has on the linear scale.
    EXPECT_GE(decibelRows, 9);
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            RecordMono(d, ZerosThenQuiet);
            fakepa::PumpUntilFinished(fakepa::Streams().back());
            ASSERT_TRUE(WaitUntil([&] { return Description(d).startsWith("1.0 of 1.0"); }));
            // No menu has been opened in this second window, so equal rows mean that it started in
            // decibels by itself.
            EXPECT_EQ(quietRows(d), decibelRows);
            // Goes back the other way and expects the first height again, exactly: the scale
            // changes the drawing, not the take.
            ChooseScale(d, "Linear", "Decibels");
            EXPECT_TRUE(WaitUntil([&] { return quietRows(d) == linearRows; }));
            Click(d, IDCANCEL);
        });
    EXPECT_EQ(CDeviceSettings().GetLaneScale(), CDeviceSettings::LaneScale::Linear);
    EXPECT_TRUE(answerer.Messages().empty());
}

TEST_F(TakeViewTest, WhileRecordingTheLanesSpanTenSecondsOrTheTakeWithTheLimitAsALineUnderThem)
{
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            RecordMono(d, MonoSignal, "20");
            fakepa::Stream* stream = fakepa::Streams().back();
            PumpFrames(stream, 5 * 44100);
            ASSERT_TRUE(WaitUntil([&] { return Description(d).startsWith("5.0 of 20.0"); }))
                << Description(d).toStdString();
            QImage image = Picture(d);
            Lane lane = MonoLane(image);
            const int width = lane.right - lane.left;
            // 5 s of the 10 s the lanes span; 5 s of the 20 s limit.
            EXPECT_NEAR(SoundColumns(image, lane), width / 2, 2);
            // The line under the lanes measures against the limit, so it covers 5 / 20 of the
            // width while the sound above it covers 5 / 10.
            EXPECT_NEAR(int(ColumnsIn(d, kProgress).size()), width / 4, 2);

            // Ten more seconds make 15, past the ten that the lanes span at the start, so from
            // here they span the take itself.
            PumpFrames(stream, 10 * 44100);
            ASSERT_TRUE(WaitUntil([&] { return Description(d).startsWith("15.0 of 20.0"); }))
                << Description(d).toStdString();
            image = Picture(d);
            lane = MonoLane(image);
            EXPECT_NEAR(SoundColumns(image, lane), width, 1) << "the take fills the lanes";
            // 15 / 20 of the limit. The line must go on measuring against the limit after the
            // lanes have changed their span.
            EXPECT_NEAR(int(ColumnsIn(d, kProgress).size()), 3 * width / 4, 2);

            Click(d, IDC_STOP);
            // The limit means nothing once recording has stopped, so the line has to go, while the
            // take goes on filling the lanes.
            ASSERT_TRUE(WaitUntil([&] { return ColumnsIn(d, kProgress).empty(); }));
            image = Picture(d);
            EXPECT_NEAR(SoundColumns(image, MonoLane(image)), width, 1);
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}
} // namespace

TEST_F(TakeViewTest, TheMinus6DbfsGuidesStaySeenOverALouderBand)
{
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            // 24000 / 32768 is 0.73 of full scale, beyond the guides at one half, so the band runs
            // across both of their rows.
            RecordMono(d,
                       [](std::int64_t frame) -> std::int16_t
                       { return (frame / 50) % 2 == 0 ? 24000 : -24000; });
            fakepa::PumpUntilFinished(fakepa::Streams().back());
            ASSERT_TRUE(WaitUntil([&] { return Description(d).startsWith("1.0 of 1.0"); }));
            const QImage image = Picture(d);
            const Lane lane = MonoLane(image);
            ASSERT_GE(lane.zero, 0);
            const int half = (lane.bottom - lane.top - 1) / 2;
            for (int y : {lane.zero - half / 2, lane.zero + half / 2})
            {
                int guide = -1;
                for (int dy = -1; dy <= 1 && guide < 0; ++dy)
                {
                    // Searched in the lane's first column, so a dash has to begin there. Its
                    // colour must be the one for the band, as the wave covers this row.
                    if (image.pixel(lane.left, y + dy) == kGuideOnBand)
                        guide = y + dy;
                }
                ASSERT_GE(guide, 0) << "no guide over the band near row " << y;
                int dashed = 0;
                int band = 0;
                for (int x = lane.left; x < lane.right; ++x)
                {
                    const QRgb pixel = image.pixel(x, guide);
                    dashed += pixel == kGuideOnBand ? 1 : 0;
                    band += pixel == kWave || pixel == kRms ? 1 : 0;
                    if (pixel == kGuideOnBand)
                    {
                        EXPECT_GE(Contrast(pixel, kWave), 3.0);
                        EXPECT_GE(Contrast(pixel, kRms), 3.0);
                    }
                }
                // Dashes and gaps must each take over a third of the row: the guide stays easy to
                // follow and the waveform still shows between its dashes.
                EXPECT_GT(dashed, (lane.right - lane.left) / 3) << "row " << guide;
                EXPECT_GT(band, (lane.right - lane.left) / 3) << "the gaps show the band";
            }
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}
