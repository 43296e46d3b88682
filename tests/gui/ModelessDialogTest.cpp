// Modeless dialogs: created hidden unless the template is visible, hidden and kept by
// EndDialog, destroyed with their owner.
#include "platform/windows/ComboBox.h"
#include "platform/windows/DataExchange.h"
#include "platform/windows/Dialog.h"
#include "tests/gui/TestTemplates.h"
#include "tests/support/DialogDriver.h"

#include <QComboBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <string>

namespace
{
// Binds its combo box through data exchange and counts the calls of OnOK, so a test can tell OK
// from Cancel although both just hide a modeless window.
class CListDialog : public CDialog
{
public:
    CComboBox m_list;
    int okCount = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, kModelessCombo, m_list); }
    void OnOK() override
    {
        ++okCount;
        CDialog::OnOK();
    }
};

TEST(ModelessDialog, CreatedHiddenUnlessTheTemplateIsVisible)
{
    CListDialog hidden;
    ASSERT_TRUE(hidden.Create(kModelessDialog));
    EXPECT_NE(hidden.GetWidget(), nullptr);
    EXPECT_FALSE(hidden.GetWidget()->isVisible());
    // The member and the lookup by id give the same widget, so the exchange that binds `m_list`
    // has run by the time Create returns.
    EXPECT_EQ(hidden.m_list.GetWidget(), Control(hidden, kModelessCombo))
        << "initialisation bound the list";
    EXPECT_FALSE(hidden.Create(kModelessDialog)) << "the window exists already";

    CListDialog visible;
    ASSERT_TRUE(visible.Create(kVisibleDialog));
    EXPECT_TRUE(visible.GetWidget()->isVisible());
}

TEST(ModelessDialog, ShowWindowShowsHidesAndTellsThePreviousState)
{
    CListDialog dialog;
    ASSERT_TRUE(dialog.Create(kModelessDialog));
    // Each return value is the visibility before the call: hidden gives false, a second SW_SHOW
    // gives true, and SW_HIDE also gives true because the window was still showing.
    EXPECT_FALSE(dialog.ShowWindow(SW_SHOW));
    EXPECT_TRUE(dialog.GetWidget()->isVisible());
    EXPECT_TRUE(dialog.ShowWindow(SW_SHOW));
    EXPECT_TRUE(dialog.ShowWindow(SW_HIDE));
    EXPECT_FALSE(dialog.GetWidget()->isVisible());
}

struct EndCase
{
    const char* name;
    void (*end)(CDialog& dialog);
    // 1 for the ways that go through OnOK, 0 for those that go through Cancel. Hiding alone would
    // not show which one ran.
    int okCount;
};

// The key rows send the key to the combo box itself, so they also check that the list passes
// Escape and Enter on to the dialog while it is closed.
const EndCase kEndCases[] = {
    {"ok_button", [](CDialog& d) { Control<QPushButton>(d, IDOK)->click(); }, 1},
    {"cancel_button", [](CDialog& d) { Control<QPushButton>(d, IDCANCEL)->click(); }, 0},
    {"escape", [](CDialog& d) { QTest::keyClick(Control(d, kModelessCombo), Qt::Key_Escape); }, 0},
    {"enter", [](CDialog& d) { QTest::keyClick(Control(d, kModelessCombo), Qt::Key_Return); }, 1},
    {"close_box", [](CDialog& d) { d.GetWidget()->close(); }, 0},
};

class ModelessEnd : public testing::TestWithParam<EndCase>
{
};

TEST_P(ModelessEnd, HidesTheWindowAndKeepsItsControls)
{
    CListDialog dialog;
    ASSERT_TRUE(dialog.Create(kModelessDialog));
    dialog.ShowWindow(SW_SHOW);
    dialog.m_list.AddString("beta");
    dialog.m_list.AddString("alpha");
    auto* list = Control<QComboBox>(dialog, kModelessCombo);
    list->setCurrentIndex(1);
    // Kept as a raw pointer so that the test can show the same window comes back. This is valid
    // only because EndDialog hides a modeless window and does not destroy it.
    QWidget* window = dialog.GetWidget();

    GetParam().end(dialog);

    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(dialog.GetWidget(), window);
    EXPECT_EQ(dialog.okCount, GetParam().okCount);
    dialog.ShowWindow(SW_SHOW);
    EXPECT_TRUE(window->isVisible());
    // The same combo box with its two strings and its selection: had the window been rebuilt, the
    // list would be a new one and empty.
    EXPECT_EQ(Control<QComboBox>(dialog, kModelessCombo), list);
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(dialog.m_list.GetCurSel(), 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, ModelessEnd, testing::ValuesIn(kEndCases),
                         [](const testing::TestParamInfo<EndCase>& info)
                         { return std::string(info.param.name); });

TEST(ModelessDialog, OwnedWindowGoesWithItsOwnersWindow)
{
    // Declared outside the owner's block, so this C++ object outlives the owner and can be asked
    // what became of its window.
    CListDialog owned;
    {
        CDialog owner;
        ASSERT_TRUE(owner.Create(kVisibleDialog));
        ASSERT_TRUE(owned.Create(kModelessDialog, &owner));
        EXPECT_EQ(owned.GetWidget()->parentWidget(), owner.GetWidget());
        // In Qt a child widget normally sits inside its parent. The owned dialog has the owner as
        // parent, and so is destroyed with it, but stays a window of its own.
        EXPECT_TRUE(owned.GetWidget()->isWindow());
        owned.m_list.AddString("device");
    }
    EXPECT_EQ(owned.GetWidget(), nullptr);
    EXPECT_EQ(owned.m_list.GetWidget(), nullptr) << "the binding ends with the window";
    ASSERT_TRUE(owned.Create(kModelessDialog)) << "a new window can be created afterwards";
    // The string added earlier went with the old window; the new combo box starts empty.
    EXPECT_EQ(Control<QComboBox>(owned, kModelessCombo)->count(), 0);
}

TEST(ModelessDialog, StaysUsableWhileItsOwnerRunsModally)
{
    CDialog owner(kCommandsDialog);
    CListDialog owned;
    DoModalWith(owner,
                [&]
                {
                    // Created with the modal dialog as its owner. Qt lets the children of a modal
                    // window take input, so that parent is what keeps this one usable while the
                    // owner's loop runs.
                    ASSERT_TRUE(owned.Create(kModelessDialog, &owner));
                    owned.ShowWindow(SW_SHOW);
                    // A click sent as the user would send it needs a window that is really on the
                    // screen, so the test waits for that first.
                    ASSERT_TRUE(QTest::qWaitForWindowExposed(owned.GetWidget()));
                    ClickAsUser(Control(owned, IDOK));
                    Control<QPushButton>(owner, IDCANCEL)->click();
                });
    EXPECT_EQ(owned.okCount, 1);
}
// The window a dialog takes on the screen, frame included.
QRect Frame(const CWnd& wnd)
{
    return wnd.GetWidget()->frameGeometry();
}

// Shows a modeless window of its own while it initialises, before it is up itself.
class COwnerDialog : public CDialog
{
public:
    COwnerDialog() : CDialog(kCommandsDialog) {}
    CListDialog early;

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // The owner has no final place on the screen yet, so putting this window beside it can't
        // be settled by the ShowWindow below alone. The test checks the placement once both are
        // up.
        early.Create(kModelessDialog, this);
        early.ShowWindow(SW_SHOW);
        return TRUE;
    }
};

TEST(ModelessDialog, OpensBesideItsOwnerWhetherShownBeforeOrAfterIt)
{
    COwnerDialog owner;
    CListDialog late;
    DoModalWith(owner,
                [&]
                {
                    // The available geometry leaves out task bars and the like. Both windows must
                    // fit in it whole, frame included, without touching the owner's frame.
                    const QRect screen = owner.GetWidget()->screen()->availableGeometry();
                    EXPECT_TRUE(owner.early.GetWidget()->isVisible());
                    EXPECT_FALSE(Frame(owner.early).intersects(Frame(owner)));
                    EXPECT_TRUE(screen.contains(Frame(owner.early)));

                    ASSERT_TRUE(late.Create(kModelessDialog, &owner));
                    late.ShowWindow(SW_SHOW);
                    EXPECT_FALSE(Frame(late).intersects(Frame(owner)));
                    EXPECT_TRUE(screen.contains(Frame(late)));
                    Control<QPushButton>(owner, IDCANCEL)->click();
                });
}
} // namespace
