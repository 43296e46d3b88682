// Message maps: buttons, menu items, keys, the close box and the system menu stand-in all
// arrive through the dialog's table, chained to the base tables.
#include "platform/windows/Dialog.h"
#include "platform/windows/Menu.h"
#include "tests/gui/TestTemplates.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/MessageBoxAnswerer.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Windows keeps the low four bits of a system command for itself, so handlers compare after
// masking with 0xFFF0. The id must therefore be a multiple of 16: 16 & 0xFFF0 is 16, while an id
// such as 18 would never equal its own masked value.
constexpr UINT kAboutCommand = 16;

std::string Hex(UINT value)
{
    // A 32-bit value prints as at most eight hex digits and a terminator, so 16 bytes leave room.
    // SC_CLOSE comes out as "F060", the form the expected logs use.
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// Writes each handler's name to `log` before doing the handler's work. The log belongs to the C++
// object and not to the window, so the tests can still read it after DoModal has destroyed the
// window.
class CCommandDialog : public CDialog
{
public:
    CCommandDialog() : CDialog(kCommandsDialog) {}

    std::vector<std::string> log;

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // FALSE asks for the menu in order to change it; TRUE would put the standard menu back.
        // The two items land after the standard ones, which
        // SystemMenuHoldsTheStandardItemsThenTheAppendedOnes checks.
        if (CMenu* menu = GetSystemMenu(FALSE))
        {
            menu->AppendMenu(MF_SEPARATOR);
            menu->AppendMenu(MF_STRING, kAboutCommand, "&About Commands...");
        }
        return TRUE;
    }
    void OnOK() override
    {
        // Logged before the base call, because that call ends the dialog. OnCancel keeps the same
        // order.
        log.push_back("OnOK");
        CDialog::OnOK();
    }
    void OnCancel() override
    {
        log.push_back("OnCancel");
        CDialog::OnCancel();
    }
    // Logs the unmasked id, then keeps the About item to itself and passes everything else on. For
    // the close box 0xF060 & 0xFFF0 is not 16, so the base class runs and its handling leads to
    // OnCancel; for the appended item the log entry is the only effect.
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam)
    {
        log.push_back("OnSysCommand " + Hex(nID));
        if ((nID & 0xFFF0) != kAboutCommand)
            CDialog::OnSysCommand(nID, lParam);
    }
    afx_msg void OnAlpha() { log.push_back("OnAlpha"); }
    afx_msg void OnBeta() { log.push_back("OnBeta"); }
    afx_msg void OnFirst() { log.push_back("OnFirst"); }

    DECLARE_MESSAGE_MAP()
};

// OnOK and OnCancel have no entries because they are virtual functions that the base class calls
// for IDOK and IDCANCEL. kSecondCommand has no entry either, and the row
// menu_item_without_entry_does_nothing depends on that.
BEGIN_MESSAGE_MAP(CCommandDialog, CDialog)
ON_WM_SYSCOMMAND()
ON_BN_CLICKED(kAlphaButton, &CCommandDialog::OnAlpha)
ON_BN_CLICKED(kBetaButton, &CCommandDialog::OnBeta)
ON_COMMAND(kFirstCommand, &CCommandDialog::OnFirst)
END_MESSAGE_MAP()

// A derived table takes Beta over; Alpha still reaches the base table's handler.
class CDerivedCommandDialog : public CCommandDialog
{
protected:
    // Does not call OnBeta, so a log with "OnDerivedBeta" and no "OnBeta" shows that the search
    // stopped at the first matching entry.
    afx_msg void OnDerivedBeta() { log.push_back("OnDerivedBeta"); }

    DECLARE_MESSAGE_MAP()
};

// The second macro argument names the class whose table is searched when this one has no match.
// That is how a click on Alpha still finds CCommandDialog's entry.
BEGIN_MESSAGE_MAP(CDerivedCommandDialog, CCommandDialog)
ON_BN_CLICKED(kBetaButton, &CDerivedCommandDialog::OnDerivedBeta)
END_MESSAGE_MAP()

// An entry for IDOK replaces OnOK, as the recorder's "Save && Go" does.
class COwnOkDialog : public CCommandDialog
{
protected:
    afx_msg void OnOwnOk()
    {
        log.push_back("OnOwnOk");
        // IDABORT is a result that neither OnOK nor OnCancel gives, so the tests can tell from
        // DoModal's return value that this handler ended the dialog.
        EndDialog(IDABORT);
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(COwnOkDialog, CCommandDialog)
ON_BN_CLICKED(IDOK, &COwnOkDialog::OnOwnOk)
END_MESSAGE_MAP()

QWidget* Window(CDialog& dialog)
{
    return dialog.GetWidget();
}

// Gives the control the keyboard focus before a test presses a key. The window is activated first
// because Qt gives real focus only to a widget in the active window; setFocus in an inactive one
// is merely remembered.
void Focus(CDialog& dialog, int id)
{
    QWidget* control = Control(dialog, id);
    Window(dialog)->activateWindow();
    control->setFocus(Qt::OtherFocusReason);
}

// What the user does, then (when the dialog is still open) Cancel.
struct DispatchCase
{
    // Becomes the last part of the test's name, so it must be unique among the rows and use only
    // letters, digits and underscores.
    const char* name;
    // A plain function pointer, so a row's lambda can't capture; it has to reach everything it
    // needs through `dialog`.
    void (*act)(CDialog& dialog);
    // Compared whole and in order, so an extra handler call fails the row just as a missing one
    // does.
    std::vector<std::string> expectedLog;
    INT_PTR expectedResult;
};

// Rows whose action leaves the dialog open finish with this. It ends the modal loop, which is why
// their logs end in "OnCancel" and their result is IDCANCEL.
void ClickCancel(CDialog& dialog)
{
    Control<QPushButton>(dialog, IDCANCEL)->click();
}

const DispatchCase kDispatchCases[] = {
    {"button_click",
     [](CDialog& dialog)
     {
         QTest::mouseClick(Control(dialog, kAlphaButton), Qt::LeftButton);
         ClickCancel(dialog);
     },
     {"OnAlpha", "OnCancel"},
     IDCANCEL},
    {"space_on_focused_button",
     [](CDialog& dialog)
     {
         Focus(dialog, kBetaButton);
         QTest::keyClick(Control(dialog, kBetaButton), Qt::Key_Space);
         ClickCancel(dialog);
     },
     {"OnBeta", "OnCancel"},
     IDCANCEL},
    {"enter_in_edit_box_presses_default_button",
     [](CDialog& dialog)
     {
         Focus(dialog, kNumberEdit);
         // No Cancel follows: the default button's OnOK has ended the dialog already. A stray
         // "OnCancel" in the log would fail the row.
         PressKey(Window(dialog), Qt::Key_Return);
     },
     {"OnOK"},
     IDOK},
    {"keypad_enter_presses_default_button",
     [](CDialog& dialog)
     {
         Focus(dialog, kNumberEdit);
         // Qt reports the keypad's key as Key_Enter and the main keyboard's as Key_Return, so a
         // dialog that tests for just one of them would pass the row above and fail here.
         PressKey(Window(dialog), Qt::Key_Enter, Qt::KeypadModifier);
     },
     {"OnOK"},
     IDOK},
    {"enter_on_other_push_button_presses_it",
     [](CDialog& dialog)
     {
         Focus(dialog, kBetaButton);
         // The focused push button wins over the default one: the log shows "OnBeta" and no
         // "OnOK", and the dialog stays open until Cancel.
         PressKey(Window(dialog), Qt::Key_Return);
         ClickCancel(dialog);
     },
     {"OnBeta", "OnCancel"},
     IDCANCEL},
    {"escape_is_cancel",
     [](CDialog& dialog)
     {
         Focus(dialog, kNumberEdit);
         PressKey(Window(dialog), Qt::Key_Escape);
     },
     {"OnCancel"},
     IDCANCEL},
    {"close_box_is_sc_close_then_cancel",
     [](CDialog& dialog) { Window(dialog)->close(); },
     {"OnSysCommand F060", "OnCancel"},
     IDCANCEL},
    {"menu_item",
     [](CDialog& dialog)
     {
         MenuCommand(dialog, kFirstCommand)->trigger();
         ClickCancel(dialog);
     },
     {"OnFirst", "OnCancel"},
     IDCANCEL},
    {"menu_item_without_entry_does_nothing",
     [](CDialog& dialog)
     {
         MenuCommand(dialog, kSecondCommand)->trigger();
         ClickCancel(dialog);
     },
     {"OnCancel"},
     IDCANCEL},
    {"alt_mnemonic_presses_button",
     [](CDialog& dialog)
     {
         // The cast holds because MessageMapDispatch runs every row on a CCommandDialog. A row
         // that needs the log can't be used with a plain CDialog.
         auto* log = &static_cast<CCommandDialog&>(dialog).log;
         Focus(dialog, kNumberEdit);
         PressKey(Window(dialog), Qt::Key_A, Qt::AltModifier);
         // The mnemonic may take effect only once the event loop runs. Clicking Cancel without
         // waiting could close the dialog before OnAlpha was reached.
         ASSERT_TRUE(WaitUntil([log] { return !log->empty(); }));
         ClickCancel(dialog);
     },
     {"OnAlpha", "OnCancel"},
     IDCANCEL},
    {"system_menu_item_by_alt_space",
     [](CDialog& dialog)
     {
         Focus(dialog, kAlphaButton);
         // Alt+Space arrives as the system command SC_KEYMENU, logged as F100, and the base class
         // answers it by opening the menu. The chosen item then sends a second command, 16, logged
         // in hex as 10.
         PressKey(Window(dialog), Qt::Key_Space, Qt::AltModifier);
         ASSERT_TRUE(WaitUntil([] { return OpenSystemMenu() != nullptr; }));
         MenuAction(OpenSystemMenu(), "&About Commands...")->trigger();
         ClickCancel(dialog);
     },
     {"OnSysCommand F100", "OnSysCommand 10", "OnCancel"},
     IDCANCEL},
    {"system_menu_close_by_right_click_on_background",
     [](CDialog& dialog)
     {
         QWidget* client = Window(dialog)->findChild<QWidget*>("client");
         // A point two pixels in from the bottom right corner of the client area. The check that
         // no child lies there makes the row fail if a control is ever placed on it, since the
         // click would then no longer be on the background.
         const QPoint empty(client->width() - 2, client->height() - 2);
         ASSERT_EQ(client->childAt(empty), nullptr);
         QContextMenuEvent click(QContextMenuEvent::Mouse, empty, client->mapToGlobal(empty));
         QApplication::sendEvent(client, &click);
         ASSERT_TRUE(WaitUntil([] { return OpenSystemMenu() != nullptr; }));
         // Qt shows what follows the tab as the shortcut column, but it is part of the action's
         // text and has to be matched too. The log has no F100 here, because a right click opens
         // the menu without going through SC_KEYMENU.
         MenuAction(OpenSystemMenu(), "&Close\tAlt+F4")->trigger();
     },
     {"OnSysCommand F060", "OnCancel"},
     IDCANCEL},
};

class MessageMapDispatch : public testing::TestWithParam<DispatchCase>
{
protected:
    // Collects the message boxes shown while a row runs, so the test can check that dispatching a
    // command brought up none.
    MessageBoxAnswerer m_answerer;
};

TEST_P(MessageMapDispatch, ReachesTheHandlerThroughTheTable)
{
    const DispatchCase& row = GetParam();
    CCommandDialog dialog;
    // The row's action runs while the dialog is modal, and DoModal's result comes back once the
    // dialog has ended. The dialog object is still alive then, so its log can be compared
    // afterwards.
    const INT_PTR result = DoModalWith(dialog, [&] { row.act(dialog); });
    EXPECT_EQ(dialog.log, row.expectedLog);
    EXPECT_EQ(result, row.expectedResult);
    EXPECT_TRUE(m_answerer.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Commands, MessageMapDispatch, testing::ValuesIn(kDispatchCases),
                         [](const testing::TestParamInfo<DispatchCase>& info)
                         { return std::string(info.param.name); });

TEST(MessageMap, DerivedTableTakesPrecedenceAndChainsToTheBase)
{
    CDerivedCommandDialog dialog;
    DoModalWith(dialog,
                [&]
                {
                    Control<QPushButton>(dialog, kAlphaButton)->click();
                    Control<QPushButton>(dialog, kBetaButton)->click();
                    ClickCancel(dialog);
                });
    EXPECT_EQ(dialog.log, (std::vector<std::string>{"OnAlpha", "OnDerivedBeta", "OnCancel"}));
}

TEST(MessageMap, EntryForIdokReplacesOnOkForButtonAndEnter)
{
    // Each way of pressing OK gets its own dialog, so that each log holds one entry and neither
    // result can come from the other's run.
    COwnOkDialog clicked;
    EXPECT_EQ(DoModalWith(clicked, [&] { Control<QPushButton>(clicked, IDOK)->click(); }), IDABORT);
    EXPECT_EQ(clicked.log, std::vector<std::string>{"OnOwnOk"});

    COwnOkDialog entered;
    EXPECT_EQ(DoModalWith(entered,
                          [&]
                          {
                              Focus(entered, kNumberEdit);
                              PressKey(entered.GetWidget(), Qt::Key_Return);
                          }),
              IDABORT);
    EXPECT_EQ(entered.log, std::vector<std::string>{"OnOwnOk"});
}

TEST(MessageMap, PlainDialogEndsWithTheButtonsId)
{
    for (const int button : {IDOK, IDCANCEL})
    {
        CDialog dialog(kCommandsDialog);
        EXPECT_EQ(DoModalWith(dialog, [&] { Control<QPushButton>(dialog, button)->click(); }),
                  button);
        // The C++ object outlives its window: once DoModal has returned, GetWidget gives null and
        // must not be dereferenced.
        EXPECT_EQ(dialog.GetWidget(), nullptr) << "the window is destroyed after DoModal";
    }
    CDialog closed(kCommandsDialog);
    EXPECT_EQ(DoModalWith(closed, [&] { closed.GetWidget()->close(); }), IDCANCEL);
}

TEST(MessageMap, RightClickOnAControlOpensNoSystemMenu)
{
    CCommandDialog dialog;
    // Starts as the wrong answer, so the test fails if the lambda stops before it has looked for
    // the menu.
    bool menuOpened = true;
    DoModalWith(dialog,
                [&]
                {
                    QWidget* client = dialog.GetWidget()->findChild<QWidget*>("client");
                    QWidget* button = Control(dialog, kAlphaButton);
                    // The button's geometry is in its parent's coordinates, hence mapToGlobal on
                    // the client area; its rect starts at 0,0 and gives the event's local
                    // position. Mixing the two up would put the click elsewhere.
                    const QPoint inButton = button->geometry().center();
                    QContextMenuEvent click(QContextMenuEvent::Mouse, button->rect().center(),
                                            client->mapToGlobal(inButton));
                    QApplication::sendEvent(button, &click);
                    // Lets an opening that was merely queued happen before the check, so that
                    // finding no menu means more than looking too early.
                    QApplication::processEvents();
                    menuOpened = OpenSystemMenu() != nullptr;
                    ClickCancel(dialog);
                });
    EXPECT_FALSE(menuOpened);
}

TEST(MessageMap, SystemMenuHoldsTheStandardItemsThenTheAppendedOnes)
{
    CCommandDialog dialog;
    QStringList texts;
    DoModalWith(dialog,
                [&]
                {
                    // The message that Alt+Space produces on Windows: SC_KEYMENU with the space
                    // character as its last parameter. Sending it directly needs no focused
                    // control.
                    dialog.SendMessage(WM_SYSCOMMAND, SC_KEYMENU, ' ');
                    ASSERT_TRUE(WaitUntil([] { return OpenSystemMenu() != nullptr; }));
                    // Separators carry no text worth comparing, so they are listed as "-". The
                    // first one in the expected list is a standard item and the second is the one
                    // OnInitDialog appended.
                    for (QAction* action : OpenSystemMenu()->actions())
                        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
                    OpenSystemMenu()->close();
                    ClickCancel(dialog);
                });
    EXPECT_EQ(texts, (QStringList{"&Move", "-", "&Close\tAlt+F4", "-", "&About Commands..."}));
}

TEST(MessageMap, DisabledPopupCannotBeOpened)
{
    CCommandDialog dialog;
    // Both flags start opposite to what is expected, so a popup missing from the menu bar fails
    // the test as well as one in the wrong state.
    bool hiddenEnabled = true;
    bool fileEnabled = false;
    DoModalWith(dialog,
                [&]
                {
                    auto* bar = dialog.GetWidget()->findChild<QMenuBar*>();
                    for (QAction* popup : bar->actions())
                    {
                        if (popup->text() == "Off")
                            hiddenEnabled = popup->isEnabled();
                        if (popup->text() == "File")
                            fileEnabled = popup->isEnabled();
                    }
                    ClickCancel(dialog);
                });
    EXPECT_FALSE(hiddenEnabled);
    EXPECT_TRUE(fileEnabled);
}

TEST(MessageMap, EnterDoesNothingWhenTheDefaultButtonIsDisabled)
{
    CCommandDialog dialog;
    DoModalWith(dialog,
                [&]
                {
                    // With IDOK disabled, Enter in the edit box must neither reach OnOK nor fall
                    // through to another button. The log then holds nothing but the Cancel that
                    // closes the dialog.
                    Control(dialog, IDOK)->setEnabled(false);
                    Focus(dialog, kNumberEdit);
                    PressKey(dialog.GetWidget(), Qt::Key_Return);
                    ClickCancel(dialog);
                });
    EXPECT_EQ(dialog.log, std::vector<std::string>{"OnCancel"});
}
} // namespace

namespace
{
class CFocusDialog : public CDialog
{
public:
    explicit CFocusDialog(bool platformFocus)
        : CDialog(kCommandsDialog), m_platformFocus(platformFocus)
    {
    }

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // TRUE from OnInitDialog leaves the choice of the first focus to the dialog. FALSE says
        // the handler has set it, and the dialog must then leave Beta focused.
        if (m_platformFocus)
            return TRUE;
        Control(*this, kBetaButton)->setFocus();
        return FALSE;
    }

private:
    bool m_platformFocus;
};

TEST(DialogFocus, TrueFromOnInitDialogFocusesTheFirstTabStop)
{
    for (const bool platformFocus : {true, false})
    {
        CFocusDialog dialog(platformFocus);
        QString focused;
        DoModalWith(dialog,
                    [&]
                    {
                        // focusWidget gives the child that has or would get the window's focus,
                        // whether or not the window is active, and null when there is none. An
                        // unset `focused` stays empty and matches neither name.
                        if (QWidget* widget = dialog.GetWidget()->focusWidget())
                            focused = widget->objectName();
                        ClickCancel(dialog);
                    });
        // Controls are named "id_" and their number: id_1 is IDOK, the first tab stop, and id_9102
        // is the Beta button that OnInitDialog focused.
        EXPECT_EQ(focused, platformFocus ? "id_1" : "id_9102");
    }
}

// The About box runs from the system menu's item, inside the menu's own activation.
class CAboutFromMenuDialog : public CCommandDialog
{
public:
    // Starts at 0, which is not IDCANCEL, so the test can see that the inner dialog really ran and
    // was ended by Escape.
    INT_PTR aboutResult = 0;

protected:
    // Not virtual, so it takes over only through this class's own ON_WM_SYSCOMMAND entry. It calls
    // CDialog directly, past CCommandDialog's handler, and therefore adds nothing to the log.
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam)
    {
        if ((nID & 0xFFF0) != kAboutCommand)
        {
            CDialog::OnSysCommand(nID, lParam);
            return;
        }
        CDialog about(kEmptyDialog);
        // Must be set up before DoModal, which does not return until the dialog ends. The
        // condition tests for null first because the window does not exist until DoModal creates
        // it.
        When([&about] { return about.GetWidget() != nullptr && about.GetWidget()->isVisible(); },
             [&about] { PressKey(about.GetWidget(), Qt::Key_Escape); });
        aboutResult = about.DoModal();
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CAboutFromMenuDialog, CCommandDialog)
ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

TEST(SystemMenu, ItemMayRunAModalDialog)
{
    CAboutFromMenuDialog dialog;
    DoModalWith(dialog,
                [&]
                {
                    dialog.SendMessage(WM_SYSCOMMAND, SC_KEYMENU, ' ');
                    ASSERT_TRUE(WaitUntil([] { return OpenSystemMenu() != nullptr; }));
                    QMenu* menu = OpenSystemMenu();
                    QAction* about = MenuAction(menu, "&About Commands...");
                    // A mouse click at the item's centre goes through the menu's own event
                    // handling, which QAction::trigger would skip. The modal dialog must be able
                    // to run and end inside that handling.
                    QTest::mouseClick(menu, Qt::LeftButton, {},
                                      menu->actionGeometry(about).center());
                    ClickCancel(dialog);
                });
    EXPECT_EQ(dialog.aboutResult, IDCANCEL);
    EXPECT_EQ(OpenSystemMenu(), nullptr);
}

TEST(Modality, ModalDialogBlocksItsOwner)
{
    CCommandDialog owner;
    ASSERT_TRUE(owner.Create(kCommandsDialog));
    owner.ShowWindow(SW_SHOW);
    CDialog child(kEmptyDialog, &owner);
    DoModalWith(child,
                [&]
                {
                    EXPECT_EQ(child.GetWidget()->parentWidget(), owner.GetWidget());
                    // Goes the way a user's click does, so that modality can stop it;
                    // QPushButton::click would call the handler whether or not the window was
                    // blocked.
                    ClickAsUser(Control(owner, kAlphaButton));
                    child.EndDialog(IDOK);
                });
    EXPECT_TRUE(owner.log.empty()) << "the owner was blocked";
    ClickAsUser(Control(owner, kAlphaButton));
    // Exactly one entry: the click made while the child was open was dropped, not kept and
    // delivered once the owner was free again.
    EXPECT_EQ(owner.log, std::vector<std::string>{"OnAlpha"});
}
} // namespace
