// Dialog data exchange: integers, decimals, texts, radio groups, check boxes and control
// binding, the failed read that stops the exchange and the range checks after a read.
#include "platform/windows/DataExchange.h"

#include "platform/windows/ComboBox.h"
#include "platform/windows/Dialog.h"
#include "platform/windows/WinApp.h"
#include "tests/gui/TestTemplates.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/MessageBoxAnswerer.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <utility>

namespace
{
// Small dialogs over one template list their bindings in DoDataExchange, and UpdateData runs that
// list: with TRUE from the controls into the members, with FALSE the other way. The tests set one
// side, run the exchange and look at the other. The bindings run in the order written, and a
// refused read ends the run there, so the order decides which members keep their old values.
// Refusals show a message box, which the answerer records for the tests to inspect.
class CExchangeDialog : public CDialog
{
public:
    CExchangeDialog() : CDialog(kExchangeDialog) {}

    int m_number = 0;
    int m_choice = 0;
    CString m_text;
    CString m_label;
    CComboBox m_sorted;

protected:
    // The integer comes first on purpose for the tests: when its text is refused, the radio group
    // and the texts behind it must stay unread. Moving it down would break the checks in
    // IntegerRead.
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, kIntegerEdit, m_number);
        // One int stands for the whole group, counted from the first button: 0 is the first, and
        // -1 means that none is checked.
        DDX_Radio(pDX, kFirstRadio, m_choice);
        DDX_Text(pDX, kTextEdit, m_text);
        DDX_Text(pDX, kLabelStatic, m_label);
        DDX_Control(pDX, kSortedCombo, m_sorted);
    }
};

class DataExchange : public testing::Test
{
protected:
    // Create already runs one writing exchange, so the controls start with the members' initial
    // values and m_sorted is bound.
    void SetUp() override { ASSERT_TRUE(m_dialog.Create(kExchangeDialog)); }

    QLineEdit* Edit(int id) { return Control<QLineEdit>(m_dialog, id); }
    // Relies on the group's buttons having consecutive ids from kFirstRadio.
    QRadioButton* Radio(int index) { return Control<QRadioButton>(m_dialog, kFirstRadio + index); }

    // Declared before the dialog, so it exists before the dialog does and outlives it.
    MessageBoxAnswerer m_answerer;
    CExchangeDialog m_dialog;
};

struct IntegerCase
{
    const char* name;
    const char* text;
    std::optional<int> value; // nullopt: not an integer
};

// The ends of int are tested from both sides: 2147483647 is read, 2147483648 is refused. The
// twenty digits exceed 64 bits too, so a reader that only checks a wider integer against the range
// would not be enough.
const IntegerCase kIntegerCases[] = {
    {"zero", "0", 0},
    {"plain", "42", 42},
    {"leading_zeros", "007", 7},
    {"blanks_around", "  12 ", 12},
    {"plus_sign", "+5", 5},
    {"negative", "-17", -17},
    {"largest", "2147483647", INT_MAX},
    {"smallest", "-2147483648", INT_MIN},
    {"empty", "", std::nullopt},
    {"blanks_only", "   ", std::nullopt},
    {"letters", "abc", std::nullopt},
    {"trailing_letter", "12a", std::nullopt},
    {"two_numbers", "1 2", std::nullopt},
    {"one_above_largest", "2147483648", std::nullopt},
    {"one_below_smallest", "-2147483649", std::nullopt},
    {"twenty_digits", "99999999999999999999", std::nullopt},
    {"sign_only", "-", std::nullopt},
    {"plus_only", "+", std::nullopt},
    {"two_signs", "+-3", std::nullopt},
    {"hexadecimal", "0x10", std::nullopt},
    {"fraction", "1.5", std::nullopt},
};

// Takes the parameter through WithParamInterface because the fixture it extends is also used by
// tests without parameters.
class IntegerRead : public DataExchange, public testing::WithParamInterface<IntegerCase>
{
};

TEST_P(IntegerRead, AcceptsIntegersAndStopsTheExchangeOnAnythingElse)
{
    const IntegerCase& row = GetParam();
    // No row reads as 1234, so a member that was kept can be told from one that was overwritten.
    // The radio and text members likewise differ from what the controls are given below.
    m_dialog.m_number = 1234;
    m_dialog.m_choice = 0;
    m_dialog.m_text = "kept";
    Edit(kIntegerEdit)->setText(QString::fromLatin1(row.text));
    Radio(2)->setChecked(true);
    Edit(kTextEdit)->setText("typed");

    const BOOL result = m_dialog.UpdateData(TRUE);

    if (row.value)
    {
        EXPECT_TRUE(result);
        EXPECT_EQ(m_dialog.m_number, *row.value);
        EXPECT_EQ(m_dialog.m_choice, 2);
        EXPECT_EQ(m_dialog.m_text, "typed");
        EXPECT_TRUE(m_answerer.Messages().empty());
        return;
    }
    EXPECT_FALSE(result);
    EXPECT_EQ(m_dialog.m_number, 1234);
    EXPECT_EQ(m_dialog.m_choice, 0) << "the bindings after the failed one are not exchanged";
    EXPECT_EQ(m_dialog.m_text, "kept");
    ASSERT_EQ(m_answerer.Messages().size(), 1u);
    const ShownMessage& message = m_answerer.Messages()[0];
    EXPECT_EQ(message.text, "Please enter an integer.");
    EXPECT_EQ(message.caption, QString::fromLocal8Bit(AfxGetAppName()));
    EXPECT_EQ(message.owner, m_dialog.GetWidget());
    EXPECT_FALSE(message.hasIcon);
    EXPECT_EQ(message.buttons.size(), 1);
    // focusWidget is asked of the window because hasFocus would also need the window to be active,
    // and this fixture never activates it.
    EXPECT_EQ(m_dialog.GetWidget()->focusWidget(), Edit(kIntegerEdit));
    // The refused text is left whole and selected, so typing replaces it.
    EXPECT_EQ(Edit(kIntegerEdit)->selectedText(), QString::fromLatin1(row.text));
}

INSTANTIATE_TEST_SUITE_P(Texts, IntegerRead, testing::ValuesIn(kIntegerCases),
                         [](const testing::TestParamInfo<IntegerCase>& info)
                         { return std::string(info.param.name); });

// A decimal read from the text box, kept between -60 and 0, and an integer kept between 0
// and 500: the fields of an options window.
class CRangeDialog : public CDialog
{
public:
    CRangeDialog() : CDialog(kExchangeDialog) {}

    double m_level = -45.0;
    int m_pad = 10;

protected:
    // Each range check directly follows the read of its own field, since a refusal focuses the
    // field read last. With both checks at the end, a level of -60.1 would focus the integer's
    // box.
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, kTextEdit, m_level);
        DDV_MinMaxDouble(pDX, m_level, -60.0, 0.0);
        DDX_Text(pDX, kIntegerEdit, m_pad);
        DDV_MinMaxInt(pDX, m_pad, 0, 500);
    }
};

struct RangeCase
{
    const char* name;
    const char* level;
    const char* pad;
    // Refusal rows put 0 here, which is not compared.
    double readLevel;    // when accepted
    const char* message; // nullptr: accepted
    int focused;         // the field a refusal focuses
};

// Both ends belong to the range: -60 and 0 pass, -60.1 and 0.5 do not. Infinity and nan are
// refused as not being numbers, before the range is considered. In each refusal row only one field
// is wrong, so the message and the focus point to it.
const RangeCase kRangeCases[] = {
    {"whole", "-45", "10", -45.0, nullptr, 0},
    {"with_a_dot", "-45.5", "10", -45.5, nullptr, 0},
    {"blanks_and_plus", " +0 ", "10", 0.0, nullptr, 0},
    {"lowest_ends", "-60", "0", -60.0, nullptr, 0},
    {"highest_ends", "0", "500", 0.0, nullptr, 0},
    {"decimal_comma", "-45,5", "10", 0, "Please enter a number.", kTextEdit},
    {"letters", "loud", "10", 0, "Please enter a number.", kTextEdit},
    {"empty", "", "10", 0, "Please enter a number.", kTextEdit},
    {"infinity", "-inf", "10", 0, "Please enter a number.", kTextEdit},
    {"not_a_number", "nan", "10", 0, "Please enter a number.", kTextEdit},
    {"below", "-60.1", "10", 0, "Please enter a number between -60 and 0.", kTextEdit},
    {"above", "0.5", "10", 0, "Please enter a number between -60 and 0.", kTextEdit},
    {"integer_above", "-45", "501", 0, "Please enter an integer between 0 and 500.", kIntegerEdit},
    {"integer_below", "-45", "-1", 0, "Please enter an integer between 0 and 500.", kIntegerEdit},
};

class RangeRead : public testing::TestWithParam<RangeCase>
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dialog.Create(kExchangeDialog)); }

    MessageBoxAnswerer m_answerer;
    CRangeDialog m_dialog;
};

TEST_P(RangeRead, ReadsDecimalsWithADotAndRefusesWhatIsOutOfRange)
{
    const RangeCase& row = GetParam();
    Control<QLineEdit>(m_dialog, kTextEdit)->setText(QString::fromLatin1(row.level));
    Control<QLineEdit>(m_dialog, kIntegerEdit)->setText(QString::fromLatin1(row.pad));
    const BOOL result = m_dialog.UpdateData(TRUE);

    if (row.message == nullptr)
    {
        EXPECT_TRUE(result);
        // Exact comparison works because -45, -45.5 and 0 have exact binary forms.
        EXPECT_EQ(m_dialog.m_level, row.readLevel);
        EXPECT_TRUE(m_answerer.Messages().empty());
        return;
    }
    EXPECT_FALSE(result);
    ASSERT_EQ(m_answerer.Messages().size(), 1u);
    EXPECT_EQ(m_answerer.Messages()[0].text, row.message);
    EXPECT_EQ(m_dialog.GetWidget()->focusWidget(), Control(m_dialog, row.focused));
}

INSTANTIATE_TEST_SUITE_P(Texts, RangeRead, testing::ValuesIn(kRangeCases),
                         [](const testing::TestParamInfo<RangeCase>& info)
                         { return std::string(info.param.name); });

// 0.1 has no exact binary form, yet must come out as "0.1" and not as a longer expansion. 30 lies
// above the dialog's range and is still written: the range check refuses only when reading.
TEST(DecimalWrite, PutsTheShortestTextWithADot)
{
    CRangeDialog dialog;
    ASSERT_TRUE(dialog.Create(kExchangeDialog));
    for (const auto& [value, text] : {std::pair{-45.0, "-45"}, std::pair{-45.5, "-45.5"},
                                      std::pair{0.1, "0.1"}, std::pair{30.0, "30"}})
    {
        dialog.m_level = value;
        ASSERT_TRUE(dialog.UpdateData(FALSE));
        EXPECT_EQ(Control<QLineEdit>(dialog, kTextEdit)->text(), text);
    }
}

// The check box of the exchange template, read and written as a bool.
class CCheckDialog : public CDialog
{
public:
    CCheckDialog() : CDialog(kExchangeDialog) {}

    bool m_on = false;

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Check(pDX, kCheckBox, m_on); }
};

// The member goes out as true, the click changes only the control, and the member follows at the
// next read.
TEST(CheckBoxExchange, ReadsAndWritesTheCheckAndClicksSendTheCommand)
{
    CCheckDialog dialog;
    ASSERT_TRUE(dialog.Create(kExchangeDialog));
    auto* box = Control<QAbstractButton>(dialog, kCheckBox);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isCheckable());
    dialog.m_on = true;
    ASSERT_TRUE(dialog.UpdateData(FALSE));
    EXPECT_TRUE(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(box->isChecked()) << "a click unchecks it";
    ASSERT_TRUE(dialog.UpdateData(TRUE));
    EXPECT_FALSE(dialog.m_on);
}

TEST_F(DataExchange, WritingPutsTheDecimalTextsIntoTheControls)
{
    m_dialog.m_number = -305;
    m_dialog.m_text = "hello";
    m_dialog.m_label = "Recording";
    ASSERT_TRUE(m_dialog.UpdateData(FALSE));
    EXPECT_EQ(Edit(kIntegerEdit)->text(), "-305");
    EXPECT_EQ(Edit(kTextEdit)->text(), "hello");
    EXPECT_EQ(Control<QLabel>(m_dialog, kLabelStatic)->text(), "Recording");
}

TEST_F(DataExchange, TextsKeepTheirBytesThroughTheControls)
{
    // A lone E4 byte is not valid UTF-8 while C3 A4 is, so decoding everything as UTF-8 would lose
    // the first. The ampersand is there because a label can take it as the mark of a shortcut
    // letter.
    const CString bytes("Mikro \xE4 \xC3\xA4 &x");
    m_dialog.m_text = bytes;
    m_dialog.m_label = bytes;
    ASSERT_TRUE(m_dialog.UpdateData(FALSE));
    // Emptied so that the comparison can pass only if the read fills them again.
    m_dialog.m_text.Empty();
    m_dialog.m_label.Empty();
    ASSERT_TRUE(m_dialog.UpdateData(TRUE));
    EXPECT_EQ(m_dialog.m_text, bytes);
    EXPECT_EQ(m_dialog.m_label, bytes);
}

TEST_F(DataExchange, InitialisationWritesTheMembers)
{
    CExchangeDialog dialog;
    // Set before Create, because its first exchange is the one under test.
    dialog.m_number = 77;
    dialog.m_choice = 1;
    ASSERT_TRUE(dialog.Create(kExchangeDialog));
    EXPECT_EQ(Control<QLineEdit>(dialog, kIntegerEdit)->text(), "77");
    EXPECT_TRUE(Control<QRadioButton>(dialog, kFirstRadio + 1)->isChecked());
}

struct RadioCase
{
    const char* name;
    int value;
    bool checked[3];
};

const RadioCase kRadioCases[] = {
    {"first", 0, {true, false, false}},
    {"last", 2, {false, false, true}},
    {"none", -1, {false, false, false}},
};

class RadioWrite : public DataExchange, public testing::WithParamInterface<RadioCase>
{
};

TEST_P(RadioWrite, ChecksTheButtonAtTheIndexAndReadsItBack)
{
    const RadioCase& row = GetParam();
    // No row expects button 1 to be checked, so the write has to clear it, even for -1, where no
    // other button takes over.
    Radio(1)->setChecked(true);
    m_dialog.m_choice = row.value;
    ASSERT_TRUE(m_dialog.UpdateData(FALSE));
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ(Radio(index)->isChecked(), row.checked[index]) << "button " << index;
    // No row uses 99, so the read must really store the index.
    m_dialog.m_choice = 99;
    ASSERT_TRUE(m_dialog.UpdateData(TRUE));
    EXPECT_EQ(m_dialog.m_choice, row.value);
}

INSTANTIATE_TEST_SUITE_P(Values, RadioWrite, testing::ValuesIn(kRadioCases),
                         [](const testing::TestParamInfo<RadioCase>& info)
                         { return std::string(info.param.name); });

// The member starts at 0, so Create has checked the first button and the click on the second must
// clear it.
TEST_F(DataExchange, ClickedRadioButtonIsReadAsItsIndexInTheGroup)
{
    m_dialog.GetWidget()->show();
    QTest::mouseClick(Radio(1), Qt::LeftButton);
    ASSERT_TRUE(m_dialog.UpdateData(TRUE));
    EXPECT_EQ(m_dialog.m_choice, 1);
    EXPECT_FALSE(Radio(0)->isChecked()) << "the group is exclusive";
}

TEST_F(DataExchange, ControlBindingFollowsTheWindow)
{
    EXPECT_EQ(m_dialog.m_sorted.GetWidget(), Control(m_dialog, kSortedCombo));
    // The list was empty, so the new entry gets index 0.
    EXPECT_EQ(m_dialog.m_sorted.AddString("x"), 0);

    CExchangeDialog modal;
    QWidget* firstControl = nullptr;
    // The lambda runs while the modal dialog is open. The widget is noted there because the
    // binding is gone once DoModalWith returns.
    DoModalWith(modal,
                [&]
                {
                    firstControl = modal.m_sorted.GetWidget();
                    Control<QPushButton>(modal, IDCANCEL)->click();
                });
    EXPECT_NE(firstControl, nullptr);
    EXPECT_EQ(modal.m_sorted.GetWidget(), nullptr) << "the binding ends with the window";
    EXPECT_EQ(modal.m_sorted.AddString("y"), CB_ERR) << "nothing to add to";

    QWidget* secondControl = nullptr;
    // The same object is opened a second time, to show that the ended binding does not stop a new
    // one.
    DoModalWith(modal,
                [&]
                {
                    secondControl = modal.m_sorted.GetWidget();
                    Control<QPushButton>(modal, IDCANCEL)->click();
                });
    EXPECT_NE(secondControl, nullptr) << "the next window binds again";
}

// The first OK meets an empty integer box and is refused, so the dialog stays open and the second
// click is possible. Its message is counted before the text is corrected to "9", which shows that
// the refusal came from the first click.
TEST_F(DataExchange, OkEndsOnlyAfterASuccessfulRead)
{
    CExchangeDialog modal;
    std::size_t messagesAfterFirstOk = 0;
    const INT_PTR result = DoModalWith(modal,
                                       [&]
                                       {
                                           Control<QLineEdit>(modal, kIntegerEdit)->setText("");
                                           Control<QPushButton>(modal, IDOK)->click();
                                           messagesAfterFirstOk = m_answerer.Messages().size();
                                           Control<QLineEdit>(modal, kIntegerEdit)->setText("9");
                                           Control<QPushButton>(modal, IDOK)->click();
                                       });
    EXPECT_EQ(messagesAfterFirstOk, 1u);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(modal.m_number, 9);
}
} // namespace
