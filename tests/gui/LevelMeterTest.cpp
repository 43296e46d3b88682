// The level meter beside the take view, read as a user and a screen reader meet it: its
// picture, its description and its timer, over the fake audio library.
#include "app/PeakMeter.h"
#include "tests/gui/RecorderWindowFixture.h"

#include <QAccessible>
#include <QColor>
#include <QImage>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace
{
// The colours of the meter's bars, its holds and its lit clip marks.
constexpr QRgb kGreen = qRgb(64, 200, 100);
constexpr QRgb kYellow = qRgb(240, 210, 40);
constexpr QRgb kRed = qRgb(240, 50, 40);
constexpr QRgb kHold = qRgb(240, 240, 240);
constexpr QRgb kClipLit = qRgb(255, 32, 32);
constexpr QRgb kBarBack = qRgb(16, 18, 21);
constexpr QRgb kTickColour = qRgb(150, 156, 164);
constexpr QRgb kThreshold = qRgb(80, 170, 255);

QWidget* Meter(CRecorderDialog& d)
{
    return Control(d, IDC_LEVEL);
}

QString MeterDescription(CRecorderDialog& d)
{
    return QAccessible::queryAccessibleInterface(Meter(d))->text(QAccessible::Description);
}

// The pixels of the meter's picture that are `colour`.
int PixelsIn(CRecorderDialog& d, QRgb colour)
{
    const QImage image = Meter(d)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
    {
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == colour ? 1 : 0;
    }
    return count;
}

bool ShowsALevel(CRecorderDialog& d)
{
    return PixelsIn(d, kGreen) + PixelsIn(d, kYellow) + PixelsIn(d, kRed) + PixelsIn(d, kHold) > 0;
}

bool TimerRuns(CRecorderDialog& d)
{
    for (const QTimer* timer : Meter(d)->findChildren<QTimer*>())
    {
        if (timer->isActive())
            return true;
    }
    return false;
}

// Half scale on the left, a quarter on the right, as square waves.
std::int16_t HalfAndQuarter(std::int64_t sample)
{
    const std::int64_t frame = sample / 2;
    const std::int16_t level = sample % 2 == 0 ? 16384 : 8192;
    return (frame / 50) % 2 == 0 ? level : static_cast<std::int16_t>(-level);
}

// Half scale, with one sample at 32767 at frame 30000 of the left in each second (a stream
// that starts again goes on counting).
std::int16_t HalfWithOneClip(std::int64_t sample)
{
    if (sample % (2 * 44100) == 2 * 30000)
        return INT16_MAX;
    return HalfAndQuarter(sample);
}

class LevelMeterTest : public RecorderWindowTest
{
protected:
    // Records 0.5 s of HalfAndQuarter in stereo, with the take still going, until the meter
    // reads it.
    static void RecordHalfAndQuarter(CRecorderDialog& d)
    {
        TypeSeconds(d, "10");
        Click(d, IDC_STEREO);
        Click(d, IDC_RECORD);
        fakepa::Stream* stream = fakepa::Streams().back();
        for (int done = 0; done < 22050; done += 1050)
            fakepa::Pump(stream, 1050);
        ASSERT_TRUE(WaitUntil(
            [&] {
                return MeterDescription(d) == "left -6.0 dBFS, right -12.0 dBFS, 0 samples clipped";
            },
            2s))
            << MeterDescription(d).toStdString();
    }
};

TEST_F(LevelMeterTest, IsALevelControlBesideTheTakeViewAsTallAsIt)
{
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            QAccessibleInterface* meter = QAccessible::queryAccessibleInterface(Meter(d));
            EXPECT_EQ(meter->text(QAccessible::Name), "Level");
            EXPECT_EQ(meter->role(), QAccessible::Graphic);
            EXPECT_EQ(MeterDescription(d), "silent");
            const QRect view = Control(d, IDC_TAKEVIEW)->geometry();
            const QRect level = Meter(d)->geometry();
            EXPECT_EQ(level.top(), view.top());
            EXPECT_EQ(level.height(), view.height());
            EXPECT_GT(level.left(), view.right());
            Click(d, IDCANCEL);
        });
}

TEST_F(LevelMeterTest, AfterStopTheMeterFallsToNothingWithinThreeSecondsAndItsTimerStops)
{
    fakepa::State().inputSignal = HalfAndQuarter;
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            EXPECT_FALSE(TimerRuns(d)) << "idle at start";
            ASSERT_NO_FATAL_FAILURE(RecordHalfAndQuarter(d));
            EXPECT_TRUE(ShowsALevel(d));
            EXPECT_TRUE(TimerRuns(d));

            Click(d, IDC_STOP);
            // It falls, not empties at once; how fast is the meter's own (below).
            EXPECT_TRUE(ShowsALevel(d)) << "just after Stop";
            EXPECT_TRUE(WaitUntil([&] { return !ShowsALevel(d) && !TimerRuns(d); }, 10s));
            EXPECT_EQ(MeterDescription(d), "silent");
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}

TEST_F(LevelMeterTest, AClipStaysLitUntilClickedOrTheNextRecordAndIsCounted)
{
    fakepa::State().inputSignal = HalfWithOneClip;
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            EXPECT_EQ(PixelsIn(d, kClipLit), 0);
            TypeSeconds(d, "1");
            Click(d, IDC_STEREO);
            Click(d, IDC_RECORD);
            fakepa::PumpUntilFinished(fakepa::Streams().back());
            EXPECT_TRUE(
                WaitUntil([&] { return MeterDescription(d).endsWith(", 1 sample clipped"); }, 2s))
                << MeterDescription(d).toStdString();
            EXPECT_TRUE(WaitUntil([&] { return PixelsIn(d, kClipLit) > 0; }, 2s));
            const int lit = PixelsIn(d, kClipLit);
            QTest::mouseClick(Meter(d), Qt::LeftButton);
            EXPECT_TRUE(WaitUntil([&] { return PixelsIn(d, kClipLit) == 0; }, 2s))
                << "put out by a click";

            Click(d, IDC_RECORD);
            fakepa::PumpUntilFinished(fakepa::Streams().back());
            EXPECT_TRUE(WaitUntil([&] { return PixelsIn(d, kClipLit) == lit; }, 2s))
                << "lit again by the next take's clip";
            Click(d, IDC_RECORD);
            EXPECT_TRUE(WaitUntil([&] { return PixelsIn(d, kClipLit) == 0; }, 2s))
                << "put out by Record";
            Click(d, IDC_STOP);
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}
// The meter's picture at the window's template size, read as rows and columns: where its bars
// stand, the rows of its ticks on each side, and the runs of rows that hold a label's text.
struct MeterPicture
{
    explicit MeterPicture(const QImage& image) : image(image)
    {
        const int middle = image.height() / 2;
        for (int x = 0; x < image.width(); ++x)
        {
            if (IsBar(x, middle))
            {
                barsLeft = barsLeft < 0 ? x : barsLeft;
                barsRight = x;
            }
        }
        for (int y = 0; y < image.height(); ++y)
        {
            if (IsBar(barsLeft, y))
            {
                barsTop = barsTop < 0 ? y : barsTop;
                barsBottom = y;
            }
        }
    }

    bool IsBar(int x, int y) const
    {
        const QRgb pixel = image.pixel(x, y);
        return pixel == kBarBack || pixel == kGreen || pixel == kYellow || pixel == kRed ||
               pixel == kHold;
    }
    // The rows holding a tick within 6 columns of the bars' edge, on the left or the right.
    std::vector<int> TickRows(bool left) const
    {
        std::vector<int> rows;
        for (int y = barsTop; y <= barsBottom; ++y)
        {
            for (int d = 1; d <= 6; ++d)
            {
                if (image.pixel(left ? barsLeft - d : barsRight + d, y) == kTickColour)
                {
                    rows.push_back(y);
                    break;
                }
            }
        }
        return rows;
    }
    // The runs of rows, first and last, in which the label column on that side holds text.
    std::vector<std::pair<int, int>> LabelRuns(bool left) const
    {
        std::vector<std::pair<int, int>> runs;
        bool inRun = false;
        for (int y = barsTop - 8; y <= barsBottom + 4; ++y)
        {
            bool text = false;
            const int from = left ? 0 : barsRight + 6;
            const int to = left ? barsLeft - 6 : image.width() - 1;
            for (int x = from; x <= to; ++x)
            {
                const QColor c(image.pixel(x, y));
                // Text is light on the dark ground, its edges blended into it.
                text = text || (c.red() > 110 && c.green() > 110 && c.blue() > 110);
            }
            if (text && !inRun)
                runs.emplace_back(y, y);
            if (text)
                runs.back().second = y;
            inRun = text;
        }
        return runs;
    }
    // The highest row of the bar whose columns hold `x` that shows a level or a hold.
    int LevelTop(int x) const
    {
        for (int y = barsTop; y <= barsBottom; ++y)
        {
            if (image.pixel(x, y) != kBarBack)
                return y;
        }
        return -1;
    }

    QImage image;
    int barsLeft = -1;
    int barsRight = -1;
    int barsTop = -1;
    int barsBottom = -1;
};

MeterPicture PictureOf(CRecorderDialog& d)
{
    return MeterPicture(Meter(d)->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

TEST_F(LevelMeterTest, AtTheTemplateSizeEverySixMarksHasItsTicksAndLabelAndTheBarsReadBy)
{
    fakepa::State().inputSignal = HalfAndQuarter;
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            ASSERT_NO_FATAL_FAILURE(RecordHalfAndQuarter(d));
            const MeterPicture picture = PictureOf(d);
            ASSERT_GT(picture.barsTop, 0);
            // 0, -6, -12, -20, -40 and -60 dBFS: the top 20 dB take 60% of the height.
            const double fractions[] = {1.0, 0.82, 0.64, 0.4, 0.2, 0.0};
            const int span = picture.barsBottom - picture.barsTop;
            std::vector<int> expected;
            for (const double f : fractions)
                expected.push_back(picture.barsTop + int(std::lround((1 - f) * span)));
            for (const bool left : {true, false})
            {
                SCOPED_TRACE(left ? "left" : "right");
                const std::vector<int> ticks = picture.TickRows(left);
                ASSERT_EQ(ticks.size(), 6u);
                for (std::size_t i = 0; i < ticks.size(); ++i)
                    EXPECT_NEAR(ticks[i], expected[i], 1) << "mark " << i;
                // The labels alternate: 0, -12, -40 on the left, -6, -20, -60 on the right,
                // each beside its tick (the lowest kept inside the meter).
                const std::vector<std::pair<int, int>> runs = picture.LabelRuns(left);
                ASSERT_EQ(runs.size(), 3u);
                for (std::size_t i = 0; i < runs.size(); ++i)
                {
                    const int tick = ticks[2 * i + (left ? 0 : 1)];
                    EXPECT_LE(runs[i].first, tick + 1) << "label " << i;
                    EXPECT_GE(runs[i].second, tick - 4) << "label " << i;
                }
            }
            // The left bar stands at -6 dBFS, the right at -12, by the same scale as the ticks.
            const int barWidth = (picture.barsRight - picture.barsLeft) / 2;
            EXPECT_NEAR(picture.LevelTop(picture.barsLeft + barWidth / 2), expected[1], 1);
            EXPECT_NEAR(picture.LevelTop(picture.barsRight - barWidth / 2), expected[2], 1);
            Click(d, IDC_STOP);
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}

// The start threshold's marker against the tick of the same level.
struct MarkerCase
{
    const char* name;
    double dbfs;
    std::size_t tick; // among 0, -6, -12, -20, -40 and -60 dBFS
};

void PrintTo(const MarkerCase& c, std::ostream* os)
{
    *os << c.name;
}

class ThresholdMarkerTest : public LevelMeterTest, public testing::WithParamInterface<MarkerCase>
{
};

TEST_P(ThresholdMarkerTest, StandsOnItsTickAcrossTheBarsAlone)
{
    const MarkerCase& c = GetParam();
    options.startOnSound = true;
    options.startThresholdDbfs = c.dbfs;
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            ASSERT_TRUE(WaitUntil([&] { return PixelsIn(d, kThreshold) > 0; }, 2s));
            const MeterPicture picture = PictureOf(d);
            const std::vector<int> ticks = picture.TickRows(true);
            ASSERT_EQ(ticks.size(), 6u);
            int markerTop = -1;
            int markerRight = -1;
            for (int y = 0; y < picture.image.height(); ++y)
            {
                for (int x = 0; x < picture.image.width(); ++x)
                {
                    if (picture.image.pixel(x, y) != kThreshold)
                        continue;
                    markerTop = markerTop < 0 ? y : markerTop;
                    markerRight = std::max(markerRight, x);
                }
            }
            EXPECT_EQ(markerTop, ticks[c.tick]);
            EXPECT_EQ(markerRight, picture.barsRight) << "the right-hand scale stays clear";
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(answerer.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Thresholds, ThresholdMarkerTest,
                         testing::Values(MarkerCase{"minus_40", -40, 4},
                                         MarkerCase{"minus_20", -20, 3},
                                         MarkerCase{"minus_6", -6, 1}),
                         [](const auto& info) { return info.param.name; });

// The meter's own clock, driven a refresh (50 ms) at a time from the Stop.
struct FallCase
{
    const char* name;
    std::int16_t sample; // the level before the Stop, held for as long as a hold lasts
    int ticksAtLeast;    // refreshes after the Stop still showing a level
};

void PrintTo(const FallCase& c, std::ostream* os)
{
    *os << c.name;
}

class MeterFallTest : public testing::TestWithParam<FallCase>
{
};

TEST_P(MeterFallTest, EmptiesWithinItsBoundOfTheStopFromAnyLevel)
{
    const FallCase& c = GetParam();
    constexpr auto kTick = 50ms;
    CPeakMeter meter;
    meter.Reset(2);
    const std::vector<std::int16_t> frames(2 * 2205, c.sample);
    CPeakMeter::Clock::time_point now{};
    meter.Measure(frames.data(), 2205, now);
    ASSERT_FALSE(meter.Empty());
    now += kTick;
    meter.Fall(now);
    int ticks = 0;
    while (!meter.Empty() && ticks < 1000)
    {
        now += kTick;
        meter.Fall(now);
        ++ticks;
    }
    EXPECT_LE(ticks * kTick, CPeakMeter::kEmptyWithin);
    EXPECT_GE(ticks, c.ticksAtLeast) << "it falls, not empties at once";
    EXPECT_EQ(meter.HoldDb(0), CPeakMeter::kFloorDb);
    EXPECT_EQ(meter.LevelDb(1), CPeakMeter::kFloorDb);
}

INSTANTIATE_TEST_SUITE_P(Levels, MeterFallTest,
                         testing::Values(FallCase{"full_scale", INT16_MIN, 45},
                                         FallCase{"clipped_positive", INT16_MAX, 45},
                                         FallCase{"minus_6_dbfs", 16384, 35},
                                         FallCase{"just_above_the_foot", 34, 1}),
                         [](const testing::TestParamInfo<FallCase>& info)
                         { return std::string(info.param.name); });
} // namespace
