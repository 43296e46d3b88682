// bench_take_view: the take view's three costs.
//
// take_view_fold: folding 50 ms of stereo into the summary, as each refresh does, over the
// first 10 s of a take, against a plain min/max scan of the same samples; both passes
// alternate and take the same samples, which are not in the cache for either. The summary
// reads with the widest lanes this processor runs; take_view_fold_sse2 is the same with SSE2
// lanes, as on a processor without AVX2.
// take_view_paint: one repaint of the recorder window's take view for a 60-minute stereo
// take against the same repaint for a 10-second take (the cost must not grow with the take).
// take_view_memory: the summary's memory for a 60-minute stereo take against 4 MiB.
// take_view_paint_wide: the same pair of repaints with the view grown to 1600x400 px. A
// column of the 10-second take spans 276 frames there, over one 256-frame block, so both
// repaints read the summary; only a take short enough is ever read from its samples.
#include "app/TakeView.h"
#include "bench/Figure.h"
#include "engine/audio/AudioEngine.h"
#include "engine/take/SampleLanes.h"
#include "engine/take/TakeSummary.h"
#include "platform/windows/DataExchange.h"
#include "platform/windows/Dialog.h"
#include "platform/windows/WinApp.h"
#include "res/PeltoResources.h"
#include "res/resource.h"
#include "setup/DeviceSettings.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kRate = 44100;
constexpr std::int64_t kChunkFrames = kRate / 20;
constexpr int kRounds = 21;

// Keeps the compiler from dropping work whose result it cannot see used.
void Touch(const void* memory)
{
    asm volatile("" : : "r"(memory) : "memory");
}

// A 440 Hz sine at half scale on the left, a third of that on the right: no sample at full
// scale, as in most takes.
std::vector<std::int16_t> Sine(std::int64_t frames)
{
    std::vector<std::int16_t> samples(std::size_t(frames) * 2);
    for (std::int64_t f = 0; f < frames; ++f)
    {
        const double s = std::sin(2 * M_PI * 440 * double(f) / kRate);
        samples[std::size_t(2 * f)] = std::int16_t(16384 * s);
        samples[std::size_t(2 * f + 1)] = std::int16_t(5461 * s);
    }
    return samples;
}

// The plain scan: the lowest and highest sample of each channel.
void Scan(const std::int16_t* samples, std::int64_t frames, std::int16_t* bands)
{
    std::int16_t low0 = INT16_MAX, high0 = INT16_MIN, low1 = INT16_MAX, high1 = INT16_MIN;
    for (std::int64_t f = 0; f < frames; ++f)
    {
        low0 = std::min(low0, samples[2 * f]);
        high0 = std::max(high0, samples[2 * f]);
        low1 = std::min(low1, samples[2 * f + 1]);
        high1 = std::max(high1, samples[2 * f + 1]);
    }
    bands[0] = low0;
    bands[1] = high0;
    bands[2] = low1;
    bands[3] = high1;
}

template <typename Pass>
double Microseconds(Pass pass, int times)
{
    const auto start = Clock::now();
    pass();
    const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
    return elapsed.count() / times;
}

void FoldFigure(const char* name, LaneWidth width)
{
    CTakeSummary::UseLanes(width);
    const std::int64_t frames = 10 * kRate;
    const std::vector<std::int16_t> take = Sine(frames);
    const int chunks = int(frames / kChunkFrames);
    CTakeSummary summary;
    std::int16_t bands[4];
    // The scan gets the count at run time, as the fold does: a count the compiler knows
    // would build a different loop.
    volatile std::int64_t opaqueFrames = kChunkFrames;
    const std::int64_t chunkFrames = opaqueFrames;
    const auto ours = [&]
    {
        summary.Reset(2);
        for (int c = 0; c < chunks; ++c)
            summary.Fold(take.data() + c * kChunkFrames * 2, kChunkFrames);
        Touch(&summary);
    };
    const auto limit = [&]
    {
        for (int c = 0; c < chunks; ++c)
        {
            Scan(take.data() + c * chunkFrames * 2, chunkFrames, bands);
            Touch(bands);
        }
    };
    ours();
    limit();
    std::vector<double> oursTimes, limitTimes;
    for (int round = 0; round < kRounds; ++round)
    {
        oursTimes.push_back(Microseconds(ours, chunks));
        limitTimes.push_back(Microseconds(limit, chunks));
    }
    PrintFigure(name, Median(oursTimes), Median(limitTimes), "us",
                "a plain min/max scan of the same 50 ms");
}

void MemoryFigure()
{
    const std::vector<std::int16_t> second = Sine(kRate);
    CTakeSummary summary;
    summary.Reset(2);
    for (int s = 0; s < 3600; ++s)
        summary.Fold(second.data(), kRate);
    PrintFigure("take_view_memory", double(summary.MemoryBytes()) / 1024, 4096.0, "KiB");
}

// The recorder window's template with the take view bound, as the window binds it.
class CViewWindow : public CDialog
{
public:
    explicit CViewWindow(const CAudioEngine& engine)
        : CDialog(IDD_PELTO_DIALOG), view(engine, settings)
    {
    }
    CDeviceSettings settings;
    CTakeView view;

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, IDC_TAKEVIEW, view); }
};

// `size`: the view's own, or the template's when empty.
double RepaintMicroseconds(std::int64_t seconds, QSize size = QSize())
{
    CAudioEngine engine;
    const std::vector<std::int16_t> second = Sine(kRate);
    engine.RestoreTake(2, kRate, seconds * kRate * 2,
                       [&](std::int16_t* samples)
                       {
                           for (std::int64_t s = 0; s < seconds; ++s)
                               std::copy(second.begin(), second.end(), samples + s * kRate * 2);
                           return true;
                       });
    CViewWindow window(engine);
    window.Create(IDD_PELTO_DIALOG);
    window.view.ShowTake();
    QWidget* widget = window.view.GetWidget();
    if (!size.isEmpty())
        widget->resize(size);
    // Rendered into an image: the offscreen platform draws nothing for a plain repaint.
    QImage image(widget->size(), QImage::Format_RGB32);
    constexpr int kRepaints = 50;
    const auto repaint = [&]
    {
        for (int r = 0; r < kRepaints; ++r)
            widget->render(&image);
        Touch(image.constBits());
    };
    repaint();
    std::vector<double> times;
    for (int round = 0; round < kRounds; ++round)
        times.push_back(Microseconds(repaint, kRepaints));
    return Median(times);
}

void PaintFigure()
{
    const double tenSeconds = RepaintMicroseconds(10);
    const double hour = RepaintMicroseconds(3600);
    PrintFigure("take_view_paint", hour, tenSeconds, "us", "the same repaint for a 10-second take");
    const QSize wide(1600, 400);
    const double wideTenSeconds = RepaintMicroseconds(10, wide);
    const double wideHour = RepaintMicroseconds(3600, wide);
    PrintFigure("take_view_paint_wide", wideHour, wideTenSeconds, "us",
                "the same 1600x400 px repaint for a 10-second take");
}
} // namespace

int main(int argc, char** argv)
{
    // The view reads its scale from the settings store: a store of the bench's own.
    std::string folder = (std::filesystem::temp_directory_path() / "pelto-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr)
        return 1;
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    FoldFigure("take_view_fold", FastestLaneWidth());
    FoldFigure("take_view_fold_sse2", LaneWidth::Sse2);
    CTakeSummary::UseLanes(FastestLaneWidth());
    MemoryFigure();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    AfxAddResourceTable(PeltoResources());
    CWinApp app;
    AfxWinInit(argc, argv);
    PaintFigure();
    std::filesystem::remove_all(folder);
    return 0;
}
