// Selecting in the take view and the Edit menu, over the fake audio library: the selection by
// mouse and keys, Escape with and without one, the menu's commands and their greying, undo
// and redo through a chain, and the view's picture of an edited take.
#include "app/TakeSelection.h"
#include "tests/gui/RecorderWindowFixture.h"
#include "tests/gui/TakeViewPicture.h"

#include <QAccessible>
#include <QAction>
#include <QImage>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace
{
// The band: its min/max, its RMS, and the guides' dashes over it.
constexpr QRgb kWave = qRgb(64, 168, 104);
constexpr QRgb kRms = qRgb(150, 230, 175);
constexpr QRgb kGuideOnBand = qRgb(40, 30, 0);
constexpr QRgb kCursor = qRgb(255, 230, 0);
// BandOf and ColumnsIn look for these exact colours, so a change in what the view paints has to be
// repeated here, or the picture checks find no columns.
constexpr QRgb kSelectedLane = qRgb(44, 62, 96);
// The view is made this wide: its lanes are then 441 pixels, 100 frames a pixel over a
// second's take, and column x (from 2) stands at frame (x - 2) * 100.
constexpr int kViewWidth = 445;

// Half a second of silence, a second of a square wave at 8000 (50-frame halves), half a
// second of silence: mono, one sample a frame.
std::int16_t ToneInSilence(std::int64_t frame)
{
    // In frames at 44100 a second, 22050 is 0.5 s and 66150 is 1.5 s. A one-second take therefore
    // ends while the tone still sounds, and only a two-second take has silence after it.
    if (frame < 22050 || frame >= 66150)
        return 0;
    // Each 50-frame half keeps one sign: frame 22050 / 50 is 441, odd, so the tone starts at
    // -8000. A whole period is 100 frames.
    return (frame / 50) % 2 == 0 ? 8000 : -8000;
}

// Has the signature of ToneInSilence, so that RecordWhole can take either as the fake input.
std::int16_t Silence(std::int64_t)
{
    return 0;
}

// Reads what the view tells assistive technology, which lets the tests check length, peak and
// selection as text instead of from pixels.
QString Description(CRecorderDialog& d)
{
    return QAccessible::queryAccessibleInterface(TakeView(d))->text(QAccessible::Description);
}

// The part of the description after "selected", empty without a selection.
std::string Selected(CRecorderDialog& d)
{
    const QString text = Description(d);
    const qsizetype at = text.indexOf("selected ");
    // The cut is made at the word itself, so a result reads "selected 0.023 to 0.113 seconds", and
    // the table's expected strings start with that word too.
    return at < 0 ? std::string() : text.mid(at).toStdString();
}

bool Enabled(CRecorderDialog& d, UINT id)
{
    return MenuCommand(d, id)->isEnabled();
}

void Press(CRecorderDialog& d, UINT id)
{
    MenuCommand(d, id)->trigger();
}

// Plays a whole left-button drag at height 30, which lies inside the 120 rows RecordWhole gives
// the view. The x values are view columns, so over a one-second take 12 to 52 means frames 1000 to
// 5000. `from` may be the larger, for a drag to the left.
void Drag(CRecorderDialog& d, int from, int to, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mousePress(TakeView(d), Qt::LeftButton, modifiers, QPoint(from, 30));
    // A stop halfway makes the view follow the drag over more than one move; the last move then
    // sets the end before the button is let go.
    QTest::mouseMove(TakeView(d), QPoint((from + to) / 2, 30));
    QTest::mouseMove(TakeView(d), QPoint(to, 30));
    QTest::mouseRelease(TakeView(d), Qt::LeftButton, modifiers, QPoint(to, 30));
}

// Sends the key straight to the take view, whichever widget has the focus.
void Key(CRecorderDialog& d, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(TakeView(d), key, modifiers);
}

// The first column and the height, in rows, of the band's widest column.
struct Band
{
    // The first column with any band pixel at all, not the column of `tallest`; it stays -1 when
    // the picture has no band.
    int firstColumn = -1;
    int tallest = 0;
};

// Measures the band by counting its pixels in each column of a grabbed picture. Silence is
// expected to show none of the three band colours, which is what lets firstColumn find the start
// of the tone.
Band BandOf(CRecorderDialog& d)
{
    // RGB32 gives every pixel full alpha, as qRgb does, so the colours can be compared with ==.
    // The picture is in device pixels, so its columns equal the view's x only at a device pixel
    // ratio of 1.
    const QImage image = TakeView(d)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    Band band;
    for (int x = 0; x < image.width(); ++x)
    {
        int rows = 0;
        for (int y = 0; y < image.height(); ++y)
        {
            const QRgb pixel = image.pixel(x, y);
            // The guides' dashes count as band, since otherwise a column crossed by one would come
            // out shorter than it is.
            rows += pixel == kWave || pixel == kRms || pixel == kGuideOnBand ? 1 : 0;
        }
        if (rows > 0 && band.firstColumn < 0)
            band.firstColumn = x;
        band.tallest = std::max(band.tallest, rows);
    }
    return band;
}

// Gives an empty vector when the file can't be opened or isn't mono, so a caller must check the
// size before it looks at the samples.
std::vector<std::int16_t> MonoSamplesOf(const std::filesystem::path& wav)
{
    // libsndfile wants the format field zero before it opens a file for reading, hence the braces.
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    if (file == nullptr || info.channels != 1)
        return {};
    // With one channel a frame is one sample, so the frame count is the buffer's size.
    std::vector<std::int16_t> samples(std::size_t(info.frames));
    sf_read_short(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
    return samples;
}

class TakeEditTest : public RecorderWindowTest
{
protected:
    // Records a mono take of `signal`, `seconds` long, to its end, and waits until the window
    // has seen it end.
    static void RecordWhole(CRecorderDialog& d, std::int16_t (*signal)(std::int64_t),
                            const char* seconds)
    {
        // The signal has to be in place before Record is clicked, because the stream reads it
        // while it is pumped.
        fakepa::State().inputSignal = signal;
        TypeSeconds(d, seconds);
        Click(d, IDC_MONO);
        Click(d, IDC_RECORD);
        // The stream just opened by Record is the last in the list.
        fakepa::PumpUntilFinished(fakepa::Streams().back());
        // Normalise is greyed during recording, so its return shows that the window has taken in
        // the end of the stream. A failure here leaves only this helper: the calling test goes on,
        // with the view not resized.
        ASSERT_TRUE(WaitUntil([&] { return Enabled(d, ID_EDIT_NORMALISE); }))
            << "the take's end is seen";
        // Fixes the scale the tests' column numbers depend on; at another width the same mouse
        // positions would name other frames.
        TakeView(d)->resize(kViewWidth, 120);
    }
};

struct SelectCase
{
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    // A plain function pointer: the table's lambdas convert to it only because they capture
    // nothing.
    void (*act)(CRecorderDialog& d);
    const char* selected; // the description's end, empty for none
    // Whether it is shaded: a selection narrower than a column is marked by the caret alone.
    bool shaded;
};

// GoogleTest finds this by argument type, so it must stay in the struct's namespace. Without it a
// failing case would be printed as raw bytes.
void PrintTo(const SelectCase& selectCase, std::ostream* os)
{
    *os << selectCase.name;
}

// Adds the parameter through WithParamInterface, since the fixture already derives from
// testing::Test and TestWithParam would bring in a second one.
class SelectTest : public TakeEditTest, public testing::WithParamInterface<SelectCase>
{
};

// All cases run on a one-second take at 100 frames a pixel. Column 12 is frame 1000, 1000 / 44100
// = 0.023 s; column 52 is frame 5000, 0.113 s; column 402 is frame 40000, 0.907 s. A drag to
// column 600 stops at the take's last frame, 1.000 s.
const SelectCase kSelectCases[] = {
    {"drag_right", [](CRecorderDialog& d) { Drag(d, 12, 52); }, "selected 0.023 to 0.113 seconds",
     true},
    {"drag_left", [](CRecorderDialog& d) { Drag(d, 52, 12); }, "selected 0.023 to 0.113 seconds",
     true},
    {"drag_past_the_end", [](CRecorderDialog& d) { Drag(d, 402, 600); },
     "selected 0.907 to 1.000 seconds", true},
    {"click_without_drag_clears",
     [](CRecorderDialog& d)
     {
         Drag(d, 12, 52);
         QTest::mouseClick(TakeView(d), Qt::LeftButton, {}, QPoint(30, 30));
     },
     "", false},
    {"shift_click_extends",
     [](CRecorderDialog& d)
     {
         Drag(d, 12, 52);
         QTest::mouseClick(TakeView(d), Qt::LeftButton, Qt::ShiftModifier, QPoint(102, 30));
     },
     "selected 0.023 to 0.227 seconds", true},
    {"shift_click_before_the_anchor",
     [](CRecorderDialog& d)
     {
         // The press at 52 stays the anchor: the Shift-click at 12 moves the other end across it,
         // so the result runs from 12 to 52 and the part up to 102 is dropped.
         Drag(d, 52, 102);
         QTest::mouseClick(TakeView(d), Qt::LeftButton, Qt::ShiftModifier, QPoint(12, 30));
     },
     "selected 0.023 to 0.113 seconds", true},
    {"shift_right_three_times_10_ms_each",
     [](CRecorderDialog& d)
     {
         // The click sets the caret at frame 1000. Three steps of 441 frames bring the end to
         // 2323, which is 0.053 s.
         QTest::mouseClick(TakeView(d), Qt::LeftButton, {}, QPoint(12, 30));
         for (int i = 0; i < 3; ++i)
             Key(d, Qt::Key_Right, Qt::ShiftModifier);
     },
     "selected 0.023 to 0.053 seconds", true},
    {"ctrl_shift_right_1_ms",
     [](CRecorderDialog& d)
     {
         // One millisecond is about 44 frames, less than the 100 of a column, so there is a
         // selection in the text but no shading.
         QTest::mouseClick(TakeView(d), Qt::LeftButton, {}, QPoint(12, 30));
         Key(d, Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier);
     },
     "selected 0.023 to 0.024 seconds", false},
    {"shift_left",
     [](CRecorderDialog& d)
     {
         QTest::mouseClick(TakeView(d), Qt::LeftButton, {}, QPoint(52, 30));
         Key(d, Qt::Key_Left, Qt::ShiftModifier);
     },
     "selected 0.103 to 0.113 seconds", true},
    {"shift_end",
     [](CRecorderDialog& d)
     {
         QTest::mouseClick(TakeView(d), Qt::LeftButton, {}, QPoint(12, 30));
         Key(d, Qt::Key_End, Qt::ShiftModifier);
     },
     "selected 0.023 to 1.000 seconds", true},
    {"shift_home",
     [](CRecorderDialog& d)
     {
         QTest::mouseClick(TakeView(d), Qt::LeftButton, {}, QPoint(52, 30));
         Key(d, Qt::Key_Home, Qt::ShiftModifier);
     },
     "selected 0.000 to 0.113 seconds", true},
    {"arrow_without_shift_clears",
     [](CRecorderDialog& d)
     {
         Drag(d, 12, 52);
         Key(d, Qt::Key_Right);
     },
     "", false},
    {"shift_left_at_the_start_selects_nothing",
     [](CRecorderDialog& d)
     {
         // Home puts the caret on frame 0, and Shift+Left has nowhere to go from there: both ends
         // stay equal, which counts as no selection.
         TakeView(d)->setFocus();
         Key(d, Qt::Key_Home);
         Key(d, Qt::Key_Left, Qt::ShiftModifier);
     },
     "", false},
};

TEST_P(SelectTest, SelectsTheFramesTheUserMarked)
{
    const SelectCase& selectCase = GetParam();
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            RecordWhole(d, ToneInSilence, "1");
            selectCase.act(d);
            EXPECT_EQ(Selected(d), selectCase.selected) << Description(d).toStdString();
            // Trim to Selection must be enabled exactly when the case expects a selection; an
            // empty expected string starts with its terminator.
            EXPECT_EQ(Enabled(d, ID_EDIT_TRIM_TO_SELECTION), *selectCase.selected != '\0');
            EXPECT_EQ(!ColumnsIn(d, kSelectedLane).empty(), selectCase.shaded)
                << "drawn over the lanes";
            Click(d, IDCANCEL);
        });
}

INSTANTIATE_TEST_SUITE_P(Selections, SelectTest, testing::ValuesIn(kSelectCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct SelectionTextCase
{
    const char* name;
    std::int64_t first;
    std::int64_t end;
    const char* text;
    const char* words;
};

void PrintTo(const SelectionTextCase& textCase, std::ostream* os)
{
    *os << textCase.name;
}

class SelectionTextTest : public testing::TestWithParam<SelectionTextCase>
{
};

TEST_P(SelectionTextTest, GivesStartEndAndLengthToTheMillisecond)
{
    const SelectionTextCase& textCase = GetParam();
    CTakeSelection selection;
    // Two seconds of frames, longer than either case reaches, so no end is cut back to the take's
    // length.
    selection.Reset(88200);
    selection.Press(textCase.first, false);
    selection.DragTo(textCase.end);
    EXPECT_EQ(selection.Text(44100), textCase.text);
    EXPECT_EQ(selection.Words(44100), textCase.words);
}

// Frame 22579 is 0.512 s and 55125 is 1.250 s. In the second case 39603 gives 0.898 and 59205
// gives 1.3425, shown as 1.343.
const SelectionTextCase kSelectionTexts[] = {
    {"to_the_millisecond", 22579, 55125, "0.512 \u2013 1.250 s, 0.738 s",
     "selected 0.512 to 1.250 seconds"},
    // 19602 frames are 444.49 ms: the length shown is still 1.343 less 0.898.
    {"length_is_the_difference_of_the_ends_shown", 39603, 59205, "0.898 \u2013 1.343 s, 0.445 s",
     "selected 0.898 to 1.343 seconds"},
};

INSTANTIATE_TEST_SUITE_P(Texts, SelectionTextTest, testing::ValuesIn(kSelectionTexts),
                         [](const auto& info) { return std::string(info.param.name); });

// The same key does two things in turn. The first Escape is used up by the selection; the second
// finds none and cancels the window, taking the place of the Cancel click that ends other tests.
// Nothing may have been saved.
TEST_F(TakeEditTest, EscapeClearsASelectionAndOnlyWithoutOneCancelsTheWindow)
{
    const INT_PTR result = Run(Quoted(Work("take.wav")).c_str(),
                               [&](CRecorderDialog& d)
                               {
                                   RecordWhole(d, ToneInSilence, "1");
                                   Drag(d, 12, 52);
                                   ASSERT_TRUE(TakeView(d)->hasFocus()) << "the drag focused it";
                                   Key(d, Qt::Key_Escape);
                                   EXPECT_EQ(Selected(d), "");
                                   EXPECT_TRUE(d.GetWidget()->isVisible()) << "still open";
                                   Key(d, Qt::Key_Escape);
                               });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(std::filesystem::exists(Work("take.wav")));
}

TEST_F(TakeEditTest, TheViewJoinsTheTabOrderLast)
{
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            QWidget* last = TakeView(d);
            EXPECT_EQ(last->focusPolicy(), Qt::StrongFocus);
            // After the view the chain goes round to the window's first control.
            QWidget* next = last->nextInFocusChain();
            // The focus chain is a ring, so the walk is bound to come back to the view. Widgets
            // without StrongFocus are passed over, as they are no stops in this order.
            while (next != last && next->focusPolicy() != Qt::StrongFocus)
                next = next->nextInFocusChain();
            EXPECT_EQ(next, Control(d, IDOK)) << "Save && Go comes first";
            Click(d, IDCANCEL);
        });
}

TEST_F(TakeEditTest, ItemsAreGreyedWhileTheyCannotAct)
{
    // The order here is the order of the flags in each expected vector below.
    const UINT items[] = {ID_EDIT_TRIM_TO_SELECTION, ID_EDIT_TRIM_SILENCE, ID_EDIT_NORMALISE,
                          ID_EDIT_UNDO, ID_EDIT_REDO};
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            const auto states = [&]
            {
                std::vector<bool> enabled;
                for (const UINT id : items)
                    enabled.push_back(Enabled(d, id));
                return enabled;
            };
            // The parentheses around the vector keep the macro from splitting its arguments at the
            // commas in the braces.
            EXPECT_EQ(states(), (std::vector<bool>{false, false, false, false, false}))
                << "no take";
            RecordWhole(d, ToneInSilence, "1");
            EXPECT_EQ(states(), (std::vector<bool>{false, true, true, false, false}));
            Drag(d, 12, 52);
            EXPECT_EQ(states(), (std::vector<bool>{true, true, true, false, false}));
            Press(d, ID_EDIT_TRIM_TO_SELECTION);
            EXPECT_EQ(states(), (std::vector<bool>{false, true, true, true, false}))
                << "the trim cleared the selection";
            Press(d, ID_EDIT_UNDO);
            // Undo brings back the frames but not the selection, so Trim to Selection stays grey
            // while Redo becomes available.
            EXPECT_EQ(states(), (std::vector<bool>{false, true, true, false, true}));

            // Played with a redo waiting, so that Redo is seen to be greyed by the playing and not
            // by an empty history.
            Click(d, IDC_PLAY);
            EXPECT_EQ(states(), (std::vector<bool>{false, false, false, false, false}))
                << "while playing";
            // A greyed item's command does nothing, however it arrives.
            d.SendMessage(WM_COMMAND, ID_EDIT_REDO);
            Click(d, IDC_STOP);
            EXPECT_TRUE(WaitUntil([&] { return Enabled(d, ID_EDIT_REDO); }));
            // A redo would have trimmed the take to the 4000 selected frames again, and the status
            // would then tell how much was kept.
            EXPECT_EQ(Status(d), "Stopped") << "the redo was not made while playing";

            fakepa::State().inputSignal = ToneInSilence;
            Click(d, IDC_RECORD);
            EXPECT_EQ(states(), (std::vector<bool>{false, false, false, false, false}))
                << "while recording";
            fakepa::PumpUntilFinished(fakepa::Streams().back());
            EXPECT_TRUE(WaitUntil([&] { return Enabled(d, ID_EDIT_NORMALISE); }));
            // The redo left over from the first take must be gone: applied to the new one, it
            // would name frames of another recording.
            EXPECT_EQ(states(), (std::vector<bool>{false, true, true, false, false}))
                << "a new take has a new history";
            Click(d, IDCANCEL);
        });
}

TEST_F(TakeEditTest, AcceleratorsReachTheCommands)
{
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            // Two seconds, so that there is silence on both sides of the tone for the shortcut to
            // trim.
            RecordWhole(d, ToneInSilence, "2");
            // Qt matches a window's shortcuts only while that window is active, so the keys below
            // would not reach the commands without this wait.
            d.GetWidget()->activateWindow();
            ASSERT_TRUE(WaitUntil([&] { return d.GetWidget()->isActiveWindow(); }));
            TakeView(d)->setFocus();
            Key(d, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
            EXPECT_TRUE(WaitUntil([&] { return Status(d) == "Stopped, 1.0 of 2.0 seconds kept"; }))
                << Status(d).toStdString();
            Key(d, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_TRUE(WaitUntil([&] { return Status(d) == "Stopped"; }));
            Key(d, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            EXPECT_TRUE(WaitUntil([&] { return Status(d) == "Stopped, 1.0 of 2.0 seconds kept"; }));
            Click(d, IDCANCEL);
        });
}

// Makes three edits (trim silence, normalise, trim to selection), undoes all of them, redoes all
// of them, then undoes one and saves. The file must hold the state after the second edit, which
// tells apart saving the take shown from saving the recording or the last edit made.
TEST_F(TakeEditTest, UndoAndRedoWalkAChainAndSaveAndGoWritesTheStateShown)
{
    const INT_PTR result =
        Run(Quoted(Work("take.wav")).c_str(),
            [&](CRecorderDialog& d)
            {
                RecordWhole(d, ToneInSilence, "2");
                const QString whole = Description(d);
                // The peak is 8000 of 32768, and 20 * log10(0.244) is -12.2 dBFS.
                EXPECT_EQ(whole.toStdString(),
                          "2.0 of 2.0 seconds, mono; peak -12.2 dBFS; 0 samples clipped");
                Press(d, ID_EDIT_TRIM_SILENCE);
                // 45643 frames are 1.03 s, shown as 1.0.
                EXPECT_EQ(Status(d), "Stopped, 1.0 of 2.0 seconds kept");
                Press(d, ID_EDIT_NORMALISE);
                EXPECT_EQ(Description(d).toStdString(),
                          "1.0 of 2.0 seconds kept, mono; peak -1.0 dBFS; 0 samples clipped");
                // Frames 1035 to 23805 of the 45643 kept.
                Drag(d, 12, 232);
                // The view now spreads 45643 frames over 441 columns, about 103.5 each, so the
                // columns no longer stand at multiples of 100 frames: 10 * 103.5 is 1035 and 230 *
                // 103.5 is 23805.
                EXPECT_EQ(Selected(d), "selected 0.023 to 0.540 seconds");
                Press(d, ID_EDIT_TRIM_TO_SELECTION);
                EXPECT_EQ(Status(d), "Stopped, 0.5 of 2.0 seconds kept");
                EXPECT_EQ(Selected(d), "") << "the frames it named are gone";

                // The first two are alike because undoing the normalise changes the level and not
                // the length.
                const char* const back[] = {"Stopped, 1.0 of 2.0 seconds kept",
                                            "Stopped, 1.0 of 2.0 seconds kept", "Stopped"};
                for (const char* status : back)
                {
                    ASSERT_TRUE(Enabled(d, ID_EDIT_UNDO));
                    Press(d, ID_EDIT_UNDO);
                    EXPECT_EQ(Status(d), status);
                }
                EXPECT_FALSE(Enabled(d, ID_EDIT_UNDO)) << "back to the take as recorded";
                // The full description also covers the peak, so this shows that the gain was taken
                // back exactly, which the status alone could not.
                EXPECT_EQ(Description(d), whole);
                for (int i = 0; i < 3; ++i)
                    Press(d, ID_EDIT_REDO);
                EXPECT_FALSE(Enabled(d, ID_EDIT_REDO));
                EXPECT_EQ(Status(d), "Stopped, 0.5 of 2.0 seconds kept");
                // Takes back only the trim to the selection, leaving the normalised 45643 frames
                // to be saved.
                Press(d, ID_EDIT_UNDO);
                Click(d, IDOK);
            });
    ASSERT_EQ(result, IDOK);
    // Trimmed to the tone with 10 ms before it and 25 ms after, normalised to -1 dBFS.
    const std::vector<std::int16_t> samples = MonoSamplesOf(Work("take.wav"));
    // 441 + 44100 + 1102 frames. It has to be an ASSERT, as front() and back() below are undefined
    // on an empty vector.
    ASSERT_EQ(samples.size(), 45643u);
    EXPECT_EQ(samples.front(), 0);
    EXPECT_EQ(samples.back(), 0);
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    // -1 dBFS is 0.8913 of 32768, rounded to 29205; the wave is symmetric, so its low end has the
    // same size.
    EXPECT_EQ(*high, 29205);
    EXPECT_EQ(*low, -29205);
}

TEST_F(TakeEditTest, TrimSilenceOfASilentTakeTellsThereIsNoSoundToKeep)
{
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            // With no frame above silence there is no start or end to trim to. The command must
            // then only put up its note, without an undo step that would change nothing.
            RecordWhole(d, Silence, "1");
            Press(d, ID_EDIT_TRIM_SILENCE);
            EXPECT_EQ(Status(d), "No sound to keep");
            EXPECT_FALSE(Enabled(d, ID_EDIT_UNDO)) << "the take is left as it is";
            Press(d, ID_EDIT_NORMALISE);
            EXPECT_EQ(Status(d), "Stopped") << "the next command clears the note";
            Click(d, IDCANCEL);
        });
}

TEST_F(TakeEditTest, TheViewDrawsTheTrimmedAndNormalisedTake)
{
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            RecordWhole(d, ToneInSilence, "2");
            // The picture of the take as recorded, at 200 frames a column, is the measure for the
            // two that follow.
            const Band recorded = BandOf(d);
            // The tone begins a quarter of the way in: column 2 + 441 / 4.
            EXPECT_NEAR(recorded.firstColumn, 112, 1);
            Press(d, ID_EDIT_TRIM_SILENCE);
            const Band trimmed = BandOf(d);
            // 441 of the 45643 frames kept come before the tone: under ten columns.
            EXPECT_NEAR(trimmed.firstColumn, 6, 1);
            // The scale went from 200 to about 103 frames a column, but both hold at least one
            // whole 100-frame period, so a column still reaches both +8000 and -8000.
            EXPECT_EQ(trimmed.tallest, recorded.tallest) << "no gain yet";
            Press(d, ID_EDIT_NORMALISE);
            const Band normalised = BandOf(d);
            // Normalising changes the level only, so the tone must start in the same column as
            // before.
            EXPECT_EQ(normalised.firstColumn, trimmed.firstColumn);
            // 8000 became 29205, on the linear scale: the band 3.65 times as tall, give or
            // take the rows its ends round to.
            EXPECT_GT(normalised.tallest, 3 * trimmed.tallest);
            EXPECT_LT(normalised.tallest, 4 * trimmed.tallest);
            Click(d, IDCANCEL);
        });
}

// Checks the selection in two ways: by the number of buffers the stream asks for, and by where the
// cursor is drawn once the clock has moved.
TEST_F(TakeEditTest, PlayWithASelectionPlaysItTheCursorWithinIt)
{
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            RecordWhole(d, ToneInSilence, "1");
            Drag(d, 102, 202); // frames 10000 to 20000
            fakepa::State().outputLatency = 0;
            // The fake clock must be set before Play, since the later reading of 10.1 only means a
            // tenth of a second played if playing began at 10.0.
            fakepa::State().streamTime = 10.0;
            Click(d, IDC_PLAY);
            fakepa::Stream* stream = fakepa::Streams().back();
            // The selection's 10000 frames in buffers of 1024, not the take's 44100, then the
            // trail of silence: the clock here stands still, so the stream's latency (none)
            // and a buffer.
            EXPECT_EQ(fakepa::PumpUntilFinished(stream), 10 + 1);
            // A tenth of a second is 4410 frames, which puts the cursor near frame 14410, about
            // column 146. The check takes any single column within the selection, so it doesn't
            // depend on the exact moment of drawing.
            fakepa::State().streamTime = 10.1;
            EXPECT_TRUE(WaitUntil(
                [&]
                {
                    const std::vector<int> cursor = ColumnsIn(d, kCursor);
                    return cursor.size() == 1 && cursor.front() >= 102 && cursor.front() <= 202;
                }));
            Click(d, IDC_STOP);
            Click(d, IDCANCEL);
        });
}
// A click leaves a caret at frame 20000 but selects nothing, and playing must ignore it. Starting
// at the caret would leave 24100 frames, 24 buffers instead of 44.
TEST_F(TakeEditTest, PlayWithTheCaretAloneLeftPlaysTheWholeTakeFromItsStart)
{
    Run(Quoted(Work("take.wav")).c_str(),
        [&](CRecorderDialog& d)
        {
            RecordWhole(d, ToneInSilence, "1");
            QTest::mouseClick(TakeView(d), Qt::LeftButton, {}, QPoint(202, 30));
            ASSERT_EQ(Selected(d), "");
            fakepa::State().outputLatency = 0;
            fakepa::State().streamTime = 10.0;
            Click(d, IDC_PLAY);
            // Looked at before the stream is pumped and with the clock still at 10.0, so the
            // cursor must stand on frame 0, which is column 2; the caret is at 202.
            EXPECT_TRUE(WaitUntil([&] { return ColumnsIn(d, kCursor) == std::vector<int>{2}; }))
                << "the cursor starts at the take's start, not at the caret";
            EXPECT_EQ(fakepa::PumpUntilFinished(fakepa::Streams().back()), 44 + 1)
                << "the take's 44100 frames in buffers of 1024, then its trail";
            Click(d, IDC_STOP);
            Click(d, IDCANCEL);
        });
}
} // namespace
