// Combo boxes: sorted insertion, selection by the list only, texts kept byte for byte.
#include "platform/windows/ComboBox.h"

#include "platform/windows/DataExchange.h"
#include "platform/windows/Dialog.h"
#include "tests/gui/TestTemplates.h"
#include "tests/support/DialogDriver.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class CListsDialog : public CDialog
{
public:
    CComboBox m_sorted;
    CComboBox m_unsorted;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        // Create runs this exchange, so both members are bound to their controls by the time a
        // test uses them.
        DDX_Control(pDX, kSortedCombo, m_sorted);
        DDX_Control(pDX, kUnsortedCombo, m_unsorted);
    }
};

std::vector<std::string> Items(const CComboBox& box)
{
    std::vector<std::string> items;
    // The count comes from the Qt widget but each text is read through GetLBText, so a comparison
    // checks the wrapper's own reading. The box must be bound to a control.
    const int count = qobject_cast<QComboBox*>(box.GetWidget())->count();
    for (int index = 0; index < count; ++index)
    {
        CString text;
        box.GetLBText(index, text);
        items.emplace_back(text);
    }
    return items;
}

class ComboBox : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dialog.Create(kExchangeDialog));
        m_dialog.ShowWindow(SW_SHOW);
        // Key presses and clicks need a window that is really on the screen. A failed assertion
        // here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog.GetWidget()));
    }

    QComboBox* Sorted() { return Control<QComboBox>(m_dialog, kSortedCombo); }

    CListsDialog m_dialog;
};

struct SortCase
{
    const char* name;
    std::vector<std::string> added;
    // The place each item got when it was added. Later items may have pushed it further down
    // since.
    std::vector<int> indices;
    std::vector<std::string> sorted;
};

// In the first row "beta" goes to 0, "Alpha" before it to 0, "gamma" to the end at 2, and "alpha"
// behind its equal "Alpha" at 1. Letter case doesn't count and equal items stay in the order they
// were added.
const SortCase kSortCases[] = {
    {"case_insensitive_after_equals",
     {"beta", "Alpha", "gamma", "alpha"},
     {0, 0, 2, 1},
     {"Alpha", "alpha", "beta", "gamma"}},
    {"digits_before_letters", {"b2", "B1", "a", "10"}, {0, 0, 0, 0}, {"10", "a", "B1", "b2"}},
    {"duplicates_kept", {"hw:0", "default", "hw:0"}, {0, 0, 2}, {"default", "hw:0", "hw:0"}},
};

class ComboBoxSort : public ComboBox, public testing::WithParamInterface<SortCase>
{
};

TEST_P(ComboBoxSort, SortedListPlacesEachItemAndUnsortedListAppends)
{
    const SortCase& row = GetParam();
    std::vector<int> indices;
    for (const std::string& item : row.added)
    {
        indices.push_back(m_dialog.m_sorted.AddString(item.c_str()));
        // The unsorted box gets the same items and must keep the order of adding, which shows that
        // sorting depends on the control.
        m_dialog.m_unsorted.AddString(item.c_str());
    }
    EXPECT_EQ(indices, row.indices);
    EXPECT_EQ(Items(m_dialog.m_sorted), row.sorted);
    EXPECT_EQ(Items(m_dialog.m_unsorted), row.added);
}

INSTANTIATE_TEST_SUITE_P(Orders, ComboBoxSort, testing::ValuesIn(kSortCases),
                         [](const testing::TestParamInfo<SortCase>& info)
                         { return std::string(info.param.name); });

TEST_F(ComboBox, AddingSelectsNothing)
{
    m_dialog.m_sorted.AddString("Alpha");
    m_dialog.m_sorted.AddString("beta");
    EXPECT_EQ(m_dialog.m_sorted.GetCurSel(), CB_ERR);
    EXPECT_EQ(Sorted()->currentText(), "");
}

TEST_F(ComboBox, TypedTextIsNotASelection)
{
    m_dialog.m_sorted.AddString("Alpha");
    m_dialog.m_sorted.AddString("beta");
    QLineEdit* field = Sorted()->lineEdit();
    Sorted()->setFocus();
    QTest::keyClicks(field, "beta");
    // A plain QComboBox can make a typed text that matches an item current when the field is left
    // or Enter is pressed. Both ways are tried, and neither may select.
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(m_dialog.m_sorted.GetCurSel(), CB_ERR) << "leaving the field";
    Sorted()->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(m_dialog.m_sorted.GetCurSel(), CB_ERR) << "Enter in the field";

    Sorted()->setCurrentIndex(0);
    EXPECT_EQ(m_dialog.m_sorted.GetCurSel(), 0);
    EXPECT_EQ(field->text(), "Alpha");
    field->clear();
    QTest::keyClicks(field, "beta");
    // The field now reads "beta", which is item 1, yet the selection stays at item 0. Code that
    // needs the chosen item must therefore ask for the index and not the text.
    EXPECT_EQ(m_dialog.m_sorted.GetCurSel(), 0) << "typing keeps the selected item";
}

TEST_F(ComboBox, PickingFromTheListSelects)
{
    m_dialog.m_sorted.AddString("Alpha");
    m_dialog.m_sorted.AddString("beta");
    Sorted()->showPopup();
    QAbstractItemView* view = Sorted()->view();
    // The list opens in a window of its own, which has to be visible before its item positions and
    // clicks mean anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    const QRect item = view->visualRect(view->model()->index(1, 0));
    // The item's rectangle is in the viewport's coordinates, so the click goes to the viewport and
    // not to the view.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
    EXPECT_EQ(m_dialog.m_sorted.GetCurSel(), 1);
    EXPECT_EQ(Sorted()->currentText(), "beta");
}

TEST_F(ComboBox, ItemTextsKeepTheirBytes)
{
    // The first name has a lone byte that isn't valid UTF-8, the second has the same letter in
    // UTF-8, and the third has an invalid byte and a control character. A lossy conversion would
    // replace some bytes or make two names alike.
    const std::vector<std::string> names = {"Mikro \xE4", "Mikro \xC3\xA4", "USB \xFF\x01"};
    for (const std::string& name : names)
        m_dialog.m_unsorted.AddString(name.c_str());
    EXPECT_EQ(Items(m_dialog.m_unsorted), names);
    // The starting text shows that the call empties its output. Three items were added, so index 3
    // is the first one outside the list.
    CString text("sentinel");
    m_dialog.m_unsorted.GetLBText(3, text);
    EXPECT_EQ(text, "") << "an index outside the list";
}

TEST(ComboBoxUnbound, EveryOperationFails)
{
    // This object was never bound to a control. Adding and asking for the selection give CB_ERR,
    // and reading a text empties it.
    CComboBox box;
    EXPECT_EQ(box.AddString("x"), CB_ERR);
    EXPECT_EQ(box.GetCurSel(), CB_ERR);
    CString text("sentinel");
    box.GetLBText(0, text);
    EXPECT_EQ(text, "");
}
} // namespace
