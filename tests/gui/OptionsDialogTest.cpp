// The Options window and the Sample Options' "Start on sound" box, over the fake audio
// library and a fresh registry store: what each field refuses, what OK stores and the
// recorder window applies, what Cancel leaves.
#include "setup/RecorderOptionsStore.h"
#include "tests/gui/RecorderWindowFixture.h"
#include "tests/support/StoreHolder.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QPushButton>

#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <utility>

namespace
{
const char* const kLine = "\"a\" \"b\" \"take.wav\" \"d\"";
// The key that SetUp deletes and the tests read back directly. It has to be the one
// CRecorderOptionsStore writes under: with another path, NothingStored would hold whatever had
// been saved.
constexpr const char* kUserOptions = "SOFTWARE\\Pelto\\Setup\\UserOptions";

// Puts the twelve options into one tuple, so that a single EXPECT_EQ compares them all. The tuple
// holds copies, so a temporary such as the result of Load() can be passed. An option missing from
// this list would go unchecked in the tests that compare through it.
auto Fields(const RecorderOptions& o)
{
    return std::tuple(o.showInputLevel, o.startOnSound, o.startThresholdDbfs, o.preRollMs,
                      o.stopAfterSilence, o.silenceSeconds, o.trimThresholdDbfs, o.headPadMs,
                      o.tailPadMs, o.fadeInMs, o.fadeOutMs, o.normaliseTargetDbfs);
}

// Runs `step` once, when the watched window hides: after its OK has been handled, before the
// code that opened it goes on.
class OnHide : public QObject
{
public:
    explicit OnHide(std::function<void()> step) : m_step(std::move(step)) {}

protected:
    // The step is taken out of m_step before it is called, so a second Hide, even one that the
    // step itself brings about, finds nothing to run. Returning false lets the event go on to the
    // window, which hides as usual.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && m_step)
            std::exchange(m_step, nullptr)();
        return false;
    }

private:
    std::function<void()> m_step;
};

class OptionsDialogTest : public RecorderWindowTest
{
protected:
    // A store that never held options: the window opens on the defaults.
    void SetUp() override
    {
        RecorderWindowTest::SetUp();
        // The result is not looked at: a key that is already absent is just the state wanted here.
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUserOptions);
        // Assigned after the base SetUp, so that these defaults stand over any values it gave, and
        // agree with the key just deleted.
        options = m_stored = RecorderOptions{};
    }

    // Replaces the field's whole text. setText does not hold the text to a validator, so values
    // out of range and words get in too, and it is OK that has to judge them. Used only inside the
    // steps given to WithOptions, while the window is up.
    static void SetField(int id, const char* text)
    {
        Field<QLineEdit>(id)->setText(QString::fromLatin1(text));
    }
    // click() runs the button's connected handlers before it returns, so the line after a Press
    // can already check the outcome. On a disabled button it does nothing.
    static void Press(int id) { Field<QPushButton>(id)->click(); }

    // Looks in the registry itself, since Load on an empty store gives the defaults and could not
    // tell "nothing stored" from "defaults stored". Two values stand for the whole set.
    static bool NothingStored()
    {
        return !GetValue(HKEY_LOCAL_MACHINE, kUserOptions, "StartThresholdDbfs") &&
               !GetValue(HKEY_LOCAL_MACHINE, kUserOptions, "StartOnSound");
    }
};

// A field given a value it refuses, and the message that names its range.
struct RefusalCase
{
    // Becomes the end of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores only, as googletest requires.
    const char* name;
    int field;
    const char* text;
    // Compared with the whole text of the message, so a change to a range or its wording has to be
    // made here as well.
    const char* message;
};

// For text that is no number at all, such as "loud", "-45,5" with its comma, or an empty field. A
// number outside the range, such as -60.5, gets the message with the range instead.
constexpr const char* kNumber = "Please enter a number.";
// 12.5 lies between 0 and 1000 but still gets this message: in a field for integers, being whole
// is asked before the range.
constexpr const char* kInteger = "Please enter an integer.";
constexpr const char* kLevel = "Please enter a number between -60 and 0.";

// Many rows lie one small step outside a limit: 1001 against 1000, 0.4 against 0.5, -20.1 against
// -20. The limits themselves are accepted, which the test that stores every field shows with 1000,
// 0.5, -60, 500, 100 and -20. If a range moves, both places move with it.
const RefusalCase kRefusals[] = {
    {"start_threshold_below", IDC_START_THRESHOLD, "-60.5", kLevel},
    {"start_threshold_above", IDC_START_THRESHOLD, "1", kLevel},
    {"start_threshold_word", IDC_START_THRESHOLD, "loud", kNumber},
    {"start_threshold_comma", IDC_START_THRESHOLD, "-45,5", kNumber},
    {"pre_roll_above", IDC_PRE_ROLL, "1001", "Please enter an integer between 0 and 1000."},
    {"pre_roll_below", IDC_PRE_ROLL, "-1", "Please enter an integer between 0 and 1000."},
    {"pre_roll_fraction", IDC_PRE_ROLL, "12.5", kInteger},
    {"silence_below", IDC_SILENCE_SECONDS, "0.4", "Please enter a number between 0.5 and 30."},
    {"silence_above", IDC_SILENCE_SECONDS, "30.5", "Please enter a number between 0.5 and 30."},
    {"silence_empty", IDC_SILENCE_SECONDS, "", kNumber},
    {"trim_threshold_below", IDC_TRIM_THRESHOLD, "-61", kLevel},
    {"trim_threshold_above", IDC_TRIM_THRESHOLD, "0.1", kLevel},
    {"head_pad_above", IDC_HEAD_PAD, "501", "Please enter an integer between 0 and 500."},
    {"tail_pad_below", IDC_TAIL_PAD, "-1", "Please enter an integer between 0 and 500."},
    {"tail_pad_word", IDC_TAIL_PAD, "long", kInteger},
    {"fade_in_above", IDC_FADE_IN, "101", "Please enter an integer between 0 and 100."},
    {"fade_out_below", IDC_FADE_OUT, "-5", "Please enter an integer between 0 and 100."},
    {"normalise_target_below", IDC_NORMALISE_TARGET, "-20.1",
     "Please enter a number between -20 and 0."},
    {"normalise_target_above", IDC_NORMALISE_TARGET, "0.5",
     "Please enter a number between -20 and 0."},
};

// A class of its own, so that the plain TEST_F tests on OptionsDialogTest need no parameter.
class OptionsRefusalTest : public OptionsDialogTest, public testing::WithParamInterface<RefusalCase>
{
};

TEST_P(OptionsRefusalTest, OkRefusesTheValueNamingTheRangeAndStaysOnTheField)
{
    const RefusalCase& row = GetParam();
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            WithOptions(d,
                        [&]
                        {
                            SetField(row.field, row.text);
                            Press(IDOK);
                            // Guards the [0] below: a failing ASSERT leaves this lambda at once,
                            // before a message that is not there is read.
                            ASSERT_EQ(answerer.Messages().size(), 1u);
                            EXPECT_EQ(answerer.Messages()[0].text, row.message);
                            // The message belongs to the Options window, not to the recorder
                            // window behind it.
                            EXPECT_EQ(answerer.Messages()[0].owner, OptionsWindow());
                            EXPECT_TRUE(OptionsShowing());
                            // focusWidget() gives the window's own focus child, which does not
                            // depend on the window being the active one.
                            EXPECT_EQ(OptionsWindow()->focusWidget(), Field(row.field));
                            // The refusal left the window up, so the step has to close it itself.
                            Press(IDCANCEL);
                        });
            EXPECT_EQ(Fields(d.GetOptions()), Fields(RecorderOptions{}));
            Click(d, IDCANCEL);
        });
    // Asked after Run, so it also covers what closing the recorder window might have stored.
    EXPECT_TRUE(NothingStored());
}

INSTANTIATE_TEST_SUITE_P(Fields, OptionsRefusalTest, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OptionsDialogTest, OkStoresAndAppliesEveryFieldAndTheNextShowingAndStartHaveThem)
{
    // startOnSound keeps its default here, because OK in this window leaves it as it was.
    RecorderOptions wanted;
    // The values differ from the defaults where the first showing below checks those: level shown,
    // no stop after silence, -45, 2 and -1. A field that was not carried over would therefore show
    // up. Most of the numbers are limits of their ranges, which must be accepted.
    wanted.showInputLevel = false;
    wanted.startThresholdDbfs = -45.5;
    wanted.preRollMs = 1000;
    wanted.stopAfterSilence = true;
    wanted.silenceSeconds = 0.5;
    wanted.trimThresholdDbfs = -60;
    wanted.headPadMs = 0;
    wanted.tailPadMs = 500;
    wanted.fadeInMs = 100;
    wanted.fadeOutMs = 0;
    wanted.normaliseTargetDbfs = -20;
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            WithOptions(d,
                        [&]
                        {
                            // The window opens on the options in use.
                            EXPECT_TRUE(Field<QCheckBox>(IDC_SHOW_INPUT_LEVEL)->isChecked());
                            EXPECT_FALSE(Field<QCheckBox>(IDC_STOP_AFTER_SILENCE)->isChecked());
                            EXPECT_EQ(Field<QLineEdit>(IDC_START_THRESHOLD)->text(), "-45");
                            EXPECT_EQ(Field<QLineEdit>(IDC_SILENCE_SECONDS)->text(), "2");
                            EXPECT_EQ(Field<QLineEdit>(IDC_NORMALISE_TARGET)->text(), "-1");
                            // click() toggles, so these two lines reach the wanted false and true
                            // only from the defaults checked above.
                            Field<QCheckBox>(IDC_SHOW_INPUT_LEVEL)->click();
                            Field<QCheckBox>(IDC_STOP_AFTER_SILENCE)->click();
                            SetField(IDC_START_THRESHOLD, "-45.5");
                            SetField(IDC_PRE_ROLL, "1000");
                            // The spaces around the number are dropped: 0.5 is stored, and the
                            // next showing has "0.5".
                            SetField(IDC_SILENCE_SECONDS, " 0.5 ");
                            SetField(IDC_TRIM_THRESHOLD, "-60");
                            SetField(IDC_HEAD_PAD, "0");
                            SetField(IDC_TAIL_PAD, "500");
                            SetField(IDC_FADE_IN, "100");
                            SetField(IDC_FADE_OUT, "0");
                            SetField(IDC_NORMALISE_TARGET, "-20");
                            Press(IDOK);
                        });
            EXPECT_TRUE(answerer.Messages().empty());
            EXPECT_EQ(Fields(d.GetOptions()), Fields(wanted));
            // Read through a new store object, apart from the options the recorder window holds.
            EXPECT_EQ(Fields(CRecorderOptionsStore().Load()), Fields(wanted));
            WithOptions(d,
                        [&]
                        {
                            EXPECT_FALSE(Field<QCheckBox>(IDC_SHOW_INPUT_LEVEL)->isChecked());
                            EXPECT_TRUE(Field<QCheckBox>(IDC_STOP_AFTER_SILENCE)->isChecked());
                            EXPECT_EQ(Field<QLineEdit>(IDC_START_THRESHOLD)->text(), "-45.5");
                            EXPECT_EQ(Field<QLineEdit>(IDC_SILENCE_SECONDS)->text(), "0.5");
                            EXPECT_EQ(Field<QLineEdit>(IDC_TAIL_PAD)->text(), "500");
                            Press(IDCANCEL);
                        });
            Click(d, IDCANCEL);
        });
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            EXPECT_EQ(Fields(d.GetOptions()), Fields(wanted)) << "loaded at start";
            Click(d, IDCANCEL);
        });
}

// The pre-roll is filled in first, yet the start threshold is told: the order in the window
// decides, not the order of the edits. There is one message for the three refused fields, and
// focus goes to the field it speaks of.
TEST_F(OptionsDialogTest, OfTwoRefusedFieldsTheFirstInTheWindowIsTold)
{
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            WithOptions(d,
                        [&]
                        {
                            SetField(IDC_PRE_ROLL, "1001");
                            SetField(IDC_START_THRESHOLD, "1");
                            SetField(IDC_FADE_OUT, "-5");
                            Press(IDOK);
                            ASSERT_EQ(answerer.Messages().size(), 1u);
                            EXPECT_EQ(answerer.Messages()[0].text, kLevel);
                            EXPECT_EQ(OptionsWindow()->focusWidget(), Field(IDC_START_THRESHOLD));
                            Press(IDCANCEL);
                        });
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(NothingStored());
}

struct CancelCase
{
    const char* name;
    // How the window is closed without OK. It is a plain function pointer, so the lambdas in the
    // table can capture nothing and are handed the Options window instead.
    void (*end)(QWidget* options);
};

class OptionsCancelTest : public OptionsDialogTest, public testing::WithParamInterface<CancelCase>
{
};

TEST_P(OptionsCancelTest, ChangesNothingInUseOrStored)
{
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            WithOptions(d,
                        [&]
                        {
                            // These edits are all values that OK would accept, so if nothing
                            // changes, that is due to the way the window was closed and not to a
                            // refusal.
                            Field<QCheckBox>(IDC_SHOW_INPUT_LEVEL)->click();
                            SetField(IDC_START_THRESHOLD, "-20");
                            SetField(IDC_FADE_OUT, "5");
                            GetParam().end(OptionsWindow());
                        });
            EXPECT_EQ(Fields(d.GetOptions()), Fields(RecorderOptions{}));
            // The next showing starts from the options in use, not from the edits.
            WithOptions(d,
                        [&]
                        {
                            EXPECT_TRUE(Field<QCheckBox>(IDC_SHOW_INPUT_LEVEL)->isChecked());
                            EXPECT_EQ(Field<QLineEdit>(IDC_START_THRESHOLD)->text(), "-45");
                            Press(IDCANCEL);
                        });
            Click(d, IDCANCEL);
        });
    EXPECT_TRUE(NothingStored());
    // Edits are dropped without a question or a warning.
    EXPECT_TRUE(answerer.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, OptionsCancelTest,
                         testing::Values(CancelCase{"cancel_button",
                                                    [](QWidget* w)
                                                    {
                                                        // Press is a protected member of the fixture and out
                                                        // of reach here, so the button is found by its
                                                        // object name; 2 is the value of IDCANCEL.
                                                        w->findChild<QPushButton*>("id_2")->click();
                                                    }},
                                         CancelCase{"escape_key",
                                                    [](QWidget* w)
                                                    {
                                                        PressKey(w, Qt::Key_Escape);
                                                    }},
                                         CancelCase{"close_box",
                                                    [](QWidget* w)
                                                    {
                                                        // close() sends the window the same close event as
                                                        // the box in its title bar.
                                                        w->close();
                                                    }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OptionsDialogTest, AStoreThatDoesNotKeepThemIsToldAndTheWindowStays)
{
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            WithOptions(d,
                        [&]
                        {
                            SetField(IDC_PRE_ROLL, "500");
                            // Taken only once the window is open and filled in, so that the hold
                            // meets nothing but the save that OK makes.
                            StoreHolder holder(REGISTRY_HELPER, "immediate");
                            // Without the hold, OK would save normally and the checks below would
                            // say nothing about a busy store.
                            ASSERT_TRUE(holder.Held());
                            Press(IDOK);
                            ASSERT_EQ(answerer.Messages().size(), 1u);
                            EXPECT_EQ(answerer.Messages()[0].text,
                                      "Error saving options - the settings store is busy");
                            EXPECT_TRUE(OptionsShowing());
                            // Let go before Cancel, so that the rest of the test, the registry
                            // read at its end included, finds the store free.
                            holder.Release();
                            Press(IDCANCEL);
                        });
            // Options that could not be stored are not applied either: 500 was accepted by the
            // field but never came into use.
            EXPECT_EQ(d.GetOptions().preRollMs, RecorderOptions{}.preRollMs);
            Click(d, IDCANCEL);
        });
    EXPECT_FALSE(GetValue(HKEY_LOCAL_MACHINE, kUserOptions, "PreRollMs"));
}

TEST_F(OptionsDialogTest, StartOnSoundIsStoredAtAClickAndShownAtTheNextStart)
{
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            // Control looks in the recorder window, where this box is; Field serves the Options
            // window.
            auto* box = Control<QCheckBox>(d, IDC_START_ON_SOUND);
            ASSERT_NE(box, nullptr);
            EXPECT_FALSE(box->isChecked());
            EXPECT_FALSE(d.GetOptions().startOnSound);
            box->click();
            EXPECT_TRUE(d.GetOptions().startOnSound);
            // Checked while the recorder window is still open: the click itself stores the option,
            // with no OK or closing needed.
            EXPECT_TRUE(CRecorderOptionsStore().Load().startOnSound);
            // The Options window keeps it as it is.
            WithOptions(d, [&] { Press(IDOK); });
            EXPECT_TRUE(d.GetOptions().startOnSound);
            EXPECT_TRUE(box->isChecked());
            Click(d, IDCANCEL);
        });
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            auto* box = Control<QCheckBox>(d, IDC_START_ON_SOUND);
            EXPECT_TRUE(box->isChecked());
            EXPECT_TRUE(d.GetOptions().startOnSound);
            // The refreshes read the window's fields, the box among them: they keep the click.
            ASSERT_TRUE(WaitUntil([&] { return Status(d) == "Stopped"; }));
            box->click();
            // Called directly, so that at least one refresh is sure to come between the click and
            // the check.
            d.RefreshStatus();
            EXPECT_FALSE(d.GetOptions().startOnSound);
            Click(d, IDCANCEL);
        });
    EXPECT_FALSE(CRecorderOptionsStore().Load().startOnSound);
    EXPECT_TRUE(answerer.Messages().empty());
}

TEST_F(OptionsDialogTest, OkAppliesWhatTheWindowAcceptedWhateverTheStoreGivesBackAfter)
{
    // Once OK has stored the options, the store is another one (as XDG_CONFIG_HOME names it
    // anew), which holds none: reading back would give the defaults.
    const std::string home = std::getenv("XDG_CONFIG_HOME");
    // home is a string of its own, not the pointer from getenv, since the setenv calls below may
    // change what that points at.
    const std::string elsewhere = home + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    // Declared outside Run, so it outlives the window it is installed on. It takes elsewhere by
    // reference, which lives as long.
    OnHide move([&] { setenv("XDG_CONFIG_HOME", elsewhere.c_str(), 1); });
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            WithOptions(d,
                        [&]
                        {
                            SetField(IDC_PRE_ROLL, "500");
                            SetField(IDC_START_THRESHOLD, "-30");
                            // Installed just before OK, so the one hide it acts on is the one that
                            // OK causes.
                            OptionsWindow()->installEventFilter(&move);
                            Press(IDOK);
                        });
            EXPECT_TRUE(answerer.Messages().empty());
            EXPECT_EQ(d.GetOptions().preRollMs, 500);
            EXPECT_EQ(d.GetOptions().startThresholdDbfs, -30.0);
            // Puts the first store back, both for closing the window and for the Load at the end,
            // which must find the 500 that OK saved there before the move.
            setenv("XDG_CONFIG_HOME", home.c_str(), 1);
            Click(d, IDCANCEL);
        });
    EXPECT_EQ(CRecorderOptionsStore().Load().preRollMs, 500);
}

// "-0" can be read as a floating-point negative zero, which passes the range of -60 to 0 and
// equals 0 in a comparison, but may be written with its sign. That is why the field's text and the
// stored characters are checked, not the number.
TEST_F(OptionsDialogTest, ANegativeZeroIsStoredAndShownAsZero)
{
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            WithOptions(d,
                        [&]
                        {
                            SetField(IDC_START_THRESHOLD, "-0");
                            Press(IDOK);
                        });
            EXPECT_TRUE(answerer.Messages().empty());
            WithOptions(d,
                        [&]
                        {
                            EXPECT_EQ(Field<QLineEdit>(IDC_START_THRESHOLD)->text(), "0");
                            Press(IDCANCEL);
                        });
            Click(d, IDCANCEL);
        });
    // The value is a string: the character 0 and its terminating zero byte.
    EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, kUserOptions, "StartThresholdDbfs"),
              (StoredValue{REG_SZ, {'0', 0}}));
}

TEST_F(OptionsDialogTest, StartOnSoundStoresItselfAloneAndKeepsWhatAnotherWindowStored)
{
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            // Another instance stores its options once this window has loaded its own.
            RecorderOptions other;
            other.preRollMs = 700;
            other.normaliseTargetDbfs = -3;
            ASSERT_TRUE(CRecorderOptionsStore().Save(other));
            // The window still holds the default pre-roll. Had the click saved all the options in
            // use, it would have put that back over the 700 just stored.
            Control<QCheckBox>(d, IDC_START_ON_SOUND)->click();
            EXPECT_TRUE(d.GetOptions().startOnSound);
            // The click does not load the other instance's values into this window either.
            EXPECT_EQ(d.GetOptions().preRollMs, RecorderOptions{}.preRollMs);
            Click(d, IDCANCEL);
        });
    RecorderOptions stored;
    stored.preRollMs = 700;
    stored.normaliseTargetDbfs = -3;
    stored.startOnSound = true;
    // Compares the options whole: the two values from the other instance and the box from this one
    // must stand side by side.
    EXPECT_EQ(CRecorderOptionsStore().Load(), stored);
    EXPECT_TRUE(answerer.Messages().empty());
}

TEST_F(OptionsDialogTest, ToolsSetupShowsTheSetupWindow)
{
    Run(kLine,
        [&](CRecorderDialog& d)
        {
            QAction* setup = MenuCommand(d, ID_TOOLS_SETUP);
            ASSERT_NE(setup, nullptr);
            EXPECT_TRUE(setup->isEnabled());
            // trigger() returns with the Setup window still showing, so it can be looked for
            // straight away.
            setup->trigger();
            bool shown = false;
            // topLevelWidgets() lists hidden windows too, so the name alone is not enough and
            // visibility is asked as well.
            for (QWidget* window : QApplication::topLevelWidgets())
                shown = shown || (window->objectName() == QLatin1String("dialog_140") &&
                                  window->isVisible());
            EXPECT_TRUE(shown);
            EXPECT_FALSE(OptionsShowing());
            Click(d, IDCANCEL);
        });
}
} // namespace
