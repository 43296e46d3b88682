// Keys, the mouse and accelerators: a control the program draws takes the focus, the keys
// and the left button's drags; it takes Escape from its dialog only while it says it wants
// it (WM_GETDLGCODE); a menu item's accelerator, from the text after its tab, sends its
// command until the item is greyed.
#include "platform/windows/DataExchange.h"
#include "platform/windows/Dialog.h"
#include "platform/windows/Menu.h"
#include "tests/gui/TestTemplates.h"
#include "tests/support/DialogDriver.h"

#include <QAction>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace
{
// Handlers of the control and its dialog add lines of text to one log, and the tests send key
// presses and mouse events, then compare the whole log with the lines they expect. Order and
// absence are thus checked along with content. The log belongs to the fixture, and this pointer
// lets the handlers reach it. It is set before the dialog is created and cleared after each test,
// so handlers may log only in between.
std::vector<std::string>* g_log = nullptr;

// Uses the pointer unchecked, so a handler that logs outside the fixture's SetUp and TearDown
// would dereference null.
void Log(const std::string& entry)
{
    g_log->push_back(entry);
}

// Each word brings its own leading blank, so the result can follow a number directly and is empty
// when no flag is set. MK_LBUTTON with MK_SHIFT at x 5 gives "down 5 button shift".
std::string Keys(UINT flags)
{
    return std::string((flags & MK_LBUTTON) != 0 ? " button" : "") +
           ((flags & MK_SHIFT) != 0 ? " shift" : "") + ((flags & MK_CONTROL) != 0 ? " ctrl" : "");
}

class CStrip : public CWnd
{
public:
    // Read at every WM_GETDLGCODE, so a test can change it after the dialog exists.
    bool wantsEscape = false;

protected:
    // The message does not carry the modifiers, so they are asked of GetKeyState, which is
    // negative while a key is down. Ctrl+Shift+Left becomes "key 37 x1 shift ctrl".
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT)
    {
        Log("key " + std::to_string(nChar) + " x" + std::to_string(nRepCnt) +
            (GetKeyState(VK_SHIFT) < 0 ? " shift" : "") +
            (GetKeyState(VK_CONTROL) < 0 ? " ctrl" : ""));
    }
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point)
    {
        Log("down " + std::to_string(point.x) + Keys(nFlags));
    }
    afx_msg void OnMouseMove(UINT nFlags, CPoint point)
    {
        Log("move " + std::to_string(point.x) + Keys(nFlags));
    }
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point)
    {
        Log("up " + std::to_string(point.x) + Keys(nFlags));
    }
    // The key asked about comes in as the first parameter. Only Escape is ever claimed, so Enter
    // stays the dialog's even while wantsEscape is set. The arrow keys get 0 here and still reach
    // the control.
    afx_msg LRESULT OnGetDlgCode(WPARAM key, LPARAM)
    {
        return key == VK_ESCAPE && wantsEscape ? DLGC_WANTMESSAGE : 0;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CStrip, CWnd)
ON_WM_KEYDOWN()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_MESSAGE(WM_GETDLGCODE, &CStrip::OnGetDlgCode)
END_MESSAGE_MAP()

class CKeyedDialog : public CDialog
{
public:
    CKeyedDialog() : CDialog(kKeyedDialog) {}
    CStrip strip;

protected:
    // Binds the member to the control during the exchange that Create runs, after which
    // strip.GetWidget() is the control's widget.
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, kKeyedControl, strip); }
    // Neither this nor OnCancel calls the base class, so Enter and Escape are only logged and the
    // dialog stays open for the rest of the test.
    void OnOK() override { Log("OnOK"); }
    void OnCancel() override { Log("OnCancel"); }
    afx_msg void OnTrim() { Log("OnTrim"); }
    afx_msg void OnSilence() { Log("OnSilence"); }
    afx_msg void OnUndo() { Log("OnUndo"); }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CKeyedDialog, CDialog)
ON_COMMAND(kTrimCommand, &CKeyedDialog::OnTrim)
ON_COMMAND(kSilenceCommand, &CKeyedDialog::OnSilence)
ON_COMMAND(kUndoCommand, &CKeyedDialog::OnUndo)
END_MESSAGE_MAP()

class ControlKeysTest : public ::testing::Test
{
protected:
    // The log is connected before Create, so messages sent during creation can already be logged.
    // The wait is needed because a Qt widget has the focus only while its window is active.
    void SetUp() override
    {
        g_log = &log;
        ASSERT_TRUE(dialog.Create(kKeyedDialog));
        dialog.GetWidget()->activateWindow();
        ASSERT_TRUE(WaitUntil([this] { return dialog.GetWidget()->isActiveWindow(); }));
    }
    void TearDown() override { g_log = nullptr; }

    QWidget* Strip() const { return dialog.strip.GetWidget(); }

    std::vector<std::string> log;
    CKeyedDialog dialog;
};

struct KeyCase
{
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool wantsEscape;
    // The whole log after the key; an empty list means that no handler ran.
    std::vector<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const KeyCase& keyCase, std::ostream* os)
{
    *os << keyCase.name;
}

class ControlKeys : public ControlKeysTest, public ::testing::WithParamInterface<KeyCase>
{
};

const KeyCase kKeyCases[] = {
    {"left", Qt::Key_Left, Qt::NoModifier, false, {"key 37 x1"}},
    {"shift_right", Qt::Key_Right, Qt::ShiftModifier, false, {"key 39 x1 shift"}},
    {"ctrl_shift_left",
     Qt::Key_Left,
     Qt::ControlModifier | Qt::ShiftModifier,
     false,
     {"key 37 x1 shift ctrl"}},
    {"home", Qt::Key_Home, Qt::NoModifier, false, {"key 36 x1"}},
    {"shift_end", Qt::Key_End, Qt::ShiftModifier, false, {"key 35 x1 shift"}},
    {"escape_wanted_stays_with_the_control", Qt::Key_Escape, Qt::NoModifier, true, {"key 27 x1"}},
    {"escape_not_wanted_cancels", Qt::Key_Escape, Qt::NoModifier, false, {"OnCancel"}},
    {"enter_is_the_dialogs_while_escape_is_wanted", Qt::Key_Return, Qt::NoModifier, true, {"OnOK"}},
    {"a_key_without_a_code_is_not_sent", Qt::Key_A, Qt::NoModifier, false, {}},
};

TEST_P(ControlKeys, ReachTheFocusedControlOrItsDialog)
{
    const KeyCase& keyCase = GetParam();
    dialog.strip.wantsEscape = keyCase.wantsEscape;
    Strip()->setFocus(Qt::TabFocusReason);
    // Without this check, a key that went elsewhere would look like a wrong log.
    ASSERT_TRUE(Strip()->hasFocus());
    PressKey(dialog.GetWidget(), keyCase.key, keyCase.modifiers);
    EXPECT_EQ(log, keyCase.expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, ControlKeys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControlKeysTest, TabStopControlTakesTheFocusByTabAndByClick)
{
    EXPECT_EQ(Strip()->focusPolicy(), Qt::StrongFocus);
    // The focus starts on OK both times, so the Tab and the click each have to move it.
    Control(dialog, IDOK)->setFocus(Qt::OtherFocusReason);
    PressKey(dialog.GetWidget(), Qt::Key_Tab);
    EXPECT_TRUE(Strip()->hasFocus()) << "the tab order wraps round to the control";
    Control(dialog, IDOK)->setFocus(Qt::OtherFocusReason);
    QTest::mouseClick(Strip(), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(Strip()->hasFocus());
}

// mouseMove takes no modifiers, so its line lacks "shift" although the press had it. The release
// no longer counts the left button as held, hence "up 40 shift" without "button". The last move,
// at 50, must leave no line.
TEST_F(ControlKeysTest, DragSendsDownMovesAndUpWithTheKeysHeld)
{
    QTest::mousePress(Strip(), Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 6));
    QTest::mouseMove(Strip(), QPoint(30, 6));
    QTest::mouseRelease(Strip(), Qt::LeftButton, Qt::ShiftModifier, QPoint(40, 6));
    QTest::mouseMove(Strip(), QPoint(50, 6));
    const std::vector<std::string> expected = {"down 5 button shift", "move 30 button",
                                               "up 40 shift"};
    EXPECT_EQ(log, expected) << "no move once the button is up";
}

TEST_F(ControlKeysTest, AcceleratorsSendTheirCommandsUntilGreyed)
{
    CMenu* menu = dialog.GetMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(MenuCommand(dialog, kTrimCommand)->text(), "Trim") << "the accelerator apart";
    EXPECT_EQ(MenuCommand(dialog, kSilenceCommand)->shortcut(), QKeySequence("Ctrl+Shift+T"));
    Control(dialog, IDOK)->setFocus(Qt::OtherFocusReason);
    PressKey(dialog.GetWidget(), Qt::Key_T, Qt::ControlModifier);
    PressKey(dialog.GetWidget(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(log, (std::vector<std::string>{"OnTrim", "OnSilence"}));

    // EnableMenuItem returns the state before the call, so greying an enabled item gives
    // MF_ENABLED.
    EXPECT_EQ(menu->EnableMenuItem(kSilenceCommand, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(menu->GetMenuState(kSilenceCommand, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    EXPECT_FALSE(MenuCommand(dialog, kSilenceCommand)->isEnabled());
    PressKey(dialog.GetWidget(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    // Ctrl+T still works, which shows that greying one item leaves the other's accelerator alone.
    PressKey(dialog.GetWidget(), Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(log, (std::vector<std::string>{"OnTrim", "OnSilence", "OnTrim"}))
        << "the greyed item's accelerator does nothing";

    // The previous state is returned again, this time with the grey bit set.
    EXPECT_NE(menu->EnableMenuItem(kSilenceCommand, MF_BYCOMMAND | MF_ENABLED) & MF_GRAYED, 0u);
    PressKey(dialog.GetWidget(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(log.back(), "OnSilence");
    // No item has this command, and the answer is -1 as an unsigned value.
    EXPECT_EQ(menu->EnableMenuItem(12345, MF_BYCOMMAND | MF_GRAYED), static_cast<UINT>(-1));
}

TEST_F(ControlKeysTest, AnAcceleratorComesBeforeTheFocusedEditBoxUnlessGreyed)
{
    auto* edit = Control<QLineEdit>(dialog, kKeyedEdit);
    edit->setFocus(Qt::OtherFocusReason);
    // Typed key by key because setText would clear the box's undo history, and the last check
    // needs something to undo.
    QTest::keyClicks(edit, "12");
    PressKey(dialog.GetWidget(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(log, (std::vector<std::string>{"OnUndo"}));
    EXPECT_EQ(edit->text(), "12") << "the box did not undo its typing";

    dialog.GetMenu()->EnableMenuItem(kUndoCommand, MF_BYCOMMAND | MF_GRAYED);
    PressKey(dialog.GetWidget(), Qt::Key_Z, Qt::ControlModifier);
    // The log still holds just the first OnUndo, so the second Ctrl+Z sent no command and went to
    // the box.
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(edit->text(), "") << "the box's own undo, with the menu's greyed";
}

TEST(ControlKeysMenu, WindowWithoutMenuHasNone)
{
    CDialog dialog(kEmptyDialog);
    ASSERT_TRUE(dialog.Create(kEmptyDialog));
    EXPECT_EQ(dialog.GetMenu(), nullptr);
}
} // namespace
