// The level meter beside the take view, read as a user and a screen reader meet it: its
// picture, its description and its timer, over the fake audio library.
#include "app/PeakMeter.h"
#include "tests/gui/RecorderWindowFixture.h"

#include <QAccessible>
#include <QImage>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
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
            TypeSeconds(d, "10");
            Click(d, IDC_STEREO);
            Click(d, IDC_RECORD);
            fakepa::Stream* stream = fakepa::Streams().back();
            for (int done = 0; done < 22050; done += 1050)
                fakepa::Pump(stream, 1050);
            ASSERT_TRUE(WaitUntil(
                [&] {
                    return MeterDescription(d) ==
                           "left -6.0 dBFS, right -12.0 dBFS, 0 samples clipped";
                },
                2s))
                << MeterDescription(d).toStdString();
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
