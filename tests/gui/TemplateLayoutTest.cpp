// The recorder's dialog templates as built: every control with its id, text, place in the
// tab order, accessible name and rectangle converted from dialog units.
//
// The rectangles are pixels for the fixed test font (tests/gui/fonts.conf: DejaVu Sans,
// 8 pt at the offscreen screen's 96 dpi). Its alphabet is 359 px wide and its lines 13 px
// high, so the base units are (359 / 26 + 1) / 2 = 7 across and 13 down: x·7/4 and y·13/8
// pixels, rounded, each edge on its own. Worked out by hand from the templates' dialog
// units, apart from the product's own conversion.
#include "platform/core/ResourceTable.h"
#include "platform/windows/Dialog.h"
#include "platform/windows/WinApp.h"
#include "res/resource.h"
#include "tests/support/DialogDriver.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace
{
// Left, top, width and height in pixels, in template order. A combo box's rectangle
// includes its drop-down list.
const QRect kAboutRects[] = {
    {348, 106, 77, 97},
    {21, 10, 208, 13},
    {331, 10, 87, 26},
    {26, 148, 272, 42},
};
// A size is the difference of two rounded edges, so equal widths in dialog units can differ by a
// pixel. Record, at x 6 and 50 wide, has its edges at 10.5 and 98, which become 11 and 98: 87
// pixels. The default button, at x 71 and also 50 wide, has 124.25 and 211.75, which become 124
// and 212: 88 pixels. The rows pair by index with kRecorderControls further down.
const QRect kRecorderRects[] = {
    {124, 41, 88, 26},  {126, 68, 88, 26},   {11, 39, 87, 23},  {11, 98, 87, 22},
    {11, 68, 87, 23},   {231, 11, 184, 106}, {254, 29, 58, 17}, {254, 49, 65, 16},
    {298, 85, 98, 13},  {252, 78, 46, 23},   {124, 98, 88, 22}, {12, 140, 205, 19},
    {12, 166, 328, 94}, {345, 166, 87, 94},
};
// The first combo box is 83, 23, 152, 38 in dialog units. Its left and right edges, 145.25 and
// 411.25, give 145 and a width of 266; its top and bottom, 37.375 and 99.125, give 37 and a height
// of 62.
const QRect kSetupRects[] = {
    {460, 36, 88, 23},   {460, 63, 88, 23}, {145, 37, 266, 62},
    {145, 104, 266, 59}, {44, 41, 73, 13},  {44, 107, 82, 13},
};

// One dialog's expectations for TemplateLayout. The span only borrows its rectangles, so it must
// point at an array that outlives the tests, as the constants above do.
struct TemplateCase
{
    // Ends the generated test name, so it must be unique among the rows and hold only letters,
    // digits and underscores, which is what gtest accepts.
    const char* name;
    UINT id;
    const char* caption;
    // Whether Create alone leaves the window showing; the tests never call a show function
    // themselves.
    bool visibleAfterCreate;
    QSize client;
    std::span<const QRect> rects;
};

// The client sizes follow the same conversion from the template's own size: the recorder's 254 by
// 165 units are 444.5 by 268.125 pixels, rounded to 445 by 268.
const TemplateCase kTemplates[] = {
    {"about_box", IDD_ABOUTBOX, "About Pelto", false, {438, 215}, kAboutRects},
    {"recorder", IDD_PELTO_DIALOG, "Pelto", true, {445, 268}, kRecorderRects},
    {"setup", IDD_SETUP, "Setup", false, {560, 189}, kSetupRects},
};

// A null caption becomes an empty string, so edit boxes, combo boxes and the picture are expected
// to show no text at all.
QString Caption(const ControlTemplate& control)
{
    return QString::fromUtf8(control.caption != nullptr ? control.caption : "");
}

// Gives the text a reader sees once the keyboard markers are gone: "&Record" becomes "Record" and
// "Save && Go" becomes "Save & Go".
QString WithoutMnemonics(QString text)
{
    // The doubled ampersand has to be set aside before the single ones are removed. In the other
    // order both halves of "&&" would vanish and the literal ampersand with them.
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

// Tries the Qt classes in turn, since each keeps its visible text under a different property. Push
// buttons and radio buttons both match QAbstractButton.
QString ShownText(QWidget* widget)
{
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget))
        return group->title();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentText();
    // Custom controls such as "Take" and "Level" match none of the classes above, so their caption
    // is expected in the window title, which Qt keeps for child widgets too.
    return widget->windowTitle();
}

// The names of the boxes that have no caption, by template and control.
const std::map<std::pair<UINT, int>, QString> kFieldNames{
    {{IDD_PELTO_DIALOG, IDC_MAXSECONDS}, "Max Seconds"},
    {{IDD_SETUP, IDC_INPUT_DEVICE}, "Input Device"},
    {{IDD_SETUP, IDC_OUTPUT_DEVICE}, "Output Device"},
};

// Creates the dialog named by the parameter and lines up its widgets with the template's controls,
// so that index i means the same control in m_controls and in m_template->controls. Each test gets
// a fresh dialog.
class TemplateLayout : public testing::TestWithParam<TemplateCase>
{
protected:
    void SetUp() override
    {
        // A failed ASSERT here returns from SetUp, and gtest then skips the test body, so the
        // tests may use these pointers without checking them again.
        m_template = AfxFindDialogTemplate(GetParam().id);
        ASSERT_NE(m_template, nullptr);
        ASSERT_TRUE(m_dialog.Create(GetParam().id));
        m_window = m_dialog.GetWidget();
        // QFontInfo reports the font Qt actually found, while QFont would only repeat the one
        // asked for. With another font the base units change and the expected pixel values no
        // longer apply.
        ASSERT_EQ(QFontInfo(m_window->font()).family(), "DejaVu Sans")
            << "not the fixed test font: FONTCONFIG_FILE=tests/gui/fonts.conf";
        m_client = m_window->findChild<QWidget*>("client");
        ASSERT_NE(m_client, nullptr);
        // Qt keeps children in the order they were added unless one is raised or lowered, so this
        // list gives the creation order. Children that are not widgets are left out, since they
        // would shift the indexes.
        for (QObject* child : m_client->children())
        {
            if (auto* widget = qobject_cast<QWidget*>(child))
                m_controls.push_back(widget);
        }
    }

    const DialogTemplate* m_template = nullptr;
    CDialog m_dialog;
    QWidget* m_window = nullptr;
    QWidget* m_client = nullptr;
    // These are borrowed pointers to the client's children, valid only while the dialog's widgets
    // exist.
    std::vector<QWidget*> m_controls; // in creation order
};

TEST_P(TemplateLayout, WindowHasTheCaptionFontAndClientSize)
{
    EXPECT_EQ(m_window->windowTitle(), GetParam().caption);
    EXPECT_EQ(m_window->isVisible(), GetParam().visibleAfterCreate);
    EXPECT_EQ(m_window->font().pointSize(), 8);
    EXPECT_EQ(QFontInfo(m_window->font()).styleHint(), QFont::SansSerif);
    EXPECT_EQ(m_client->size(), GetParam().client);
    // QRect::bottom() is top + height - 1, the last row inside the rectangle, hence the - 1 on the
    // other side.
    EXPECT_EQ(m_client->geometry().bottom(), m_window->sizeHint().height() - 1)
        << "the client area ends the window";
}

TEST_P(TemplateLayout, ControlsStandInTemplateOrderAtTheirRectangles)
{
    // Both sizes must agree before the loop, which uses one index for the widgets, the template
    // and the expected rectangles.
    ASSERT_EQ(m_controls.size(), m_template->controls.size());
    ASSERT_EQ(GetParam().rects.size(), m_controls.size());
    for (std::size_t i = 0; i < m_controls.size(); ++i)
    {
        const ControlTemplate& control = m_template->controls[i];
        QWidget* widget = m_controls[i];
        SCOPED_TRACE("control " + std::to_string(i) + " " + Caption(control).toStdString());
        const QRect& expected = GetParam().rects[i];
        // The expected height of a combo box counts the open list, while the widget is only the
        // closed field. Position and width must match exactly, but the height only has to stay
        // within the limit.
        if (control.kind == ControlKind::ComboBox)
        {
            EXPECT_EQ(widget->pos(), expected.topLeft());
            EXPECT_EQ(widget->width(), expected.width());
            EXPECT_LE(widget->height(), expected.height()) << "the list drops below the field";
        }
        else
            EXPECT_EQ(widget->geometry(), expected);
        // IDC_STATIC is shared by several controls, so it cannot serve as a unique object name.
        // Others are named after their id: control 1000 is "id_1000".
        if (control.id != IDC_STATIC)
        {
            EXPECT_EQ(widget->objectName(), QStringLiteral("id_%1").arg(control.id));
        }
        // Buttons and group boxes keep the ampersands, because Qt reads them as mnemonics itself.
        // In the remaining widgets they must already be gone, or the user would see them.
        const QString shown = ShownText(widget);
        if (qobject_cast<QAbstractButton*>(widget) != nullptr ||
            qobject_cast<QGroupBox*>(widget) != nullptr)
            EXPECT_EQ(shown, Caption(control)) << "Qt marks mnemonics as the original does";
        else
            EXPECT_EQ(shown, WithoutMnemonics(Caption(control)));
    }
}

TEST_P(TemplateLayout, EveryCaptionIsTheAccessibleName)
{
    for (std::size_t i = 0; i < m_controls.size(); ++i)
    {
        const ControlTemplate& control = m_template->controls[i];
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(m_controls[i]);
        ASSERT_NE(accessible, nullptr);
        // The caption is the expected name unless the control is an edit or combo box. For those,
        // kFieldNames is looked up by template and id together, as ids repeat: 1010 is a radio
        // button in the recorder and a combo box in the setup. A new box needs an entry there,
        // since at() throws on a missing key.
        QString expected = WithoutMnemonics(Caption(control));
        // A box without a caption is named by the text beside it on its row.
        if (control.kind == ControlKind::Edit || control.kind == ControlKind::ComboBox)
            expected = kFieldNames.at({GetParam().id, control.id});
        EXPECT_EQ(accessible->text(QAccessible::Name), expected) << "control " << i;
        if (control.kind == ControlKind::RadioButton)
        {
            EXPECT_EQ(accessible->role(), QAccessible::RadioButton) << "control " << i;
        }
    }
}

TEST_P(TemplateLayout, TabOrderIsTheTemplateOrderOfTabStops)
{
    std::vector<QWidget*> expected;
    for (std::size_t i = 0; i < m_controls.size(); ++i)
    {
        // The expected order comes from the template's style bits, not from the widgets, so a
        // control that lost its tab stop on the way to Qt shows as a difference.
        if ((m_template->controls[i].style & WS_TABSTOP) != 0)
            expected.push_back(m_controls[i]);
    }
    std::vector<QWidget*> chain;
    // The focus chain is a ring, so the walk ends when it comes back to the window.
    for (QWidget* widget = m_window->nextInFocusChain(); widget != m_window;
         widget = widget->nextInFocusChain())
    {
        // The ring also holds widgets the template does not list, such as the menu bar or the
        // inner parts of a control. Only direct children of the client that accept Tab are
        // compared.
        if ((widget->focusPolicy() & Qt::TabFocus) != 0 && widget->parentWidget() == m_client)
            chain.push_back(widget);
    }
    EXPECT_EQ(chain, expected);
}

TEST_P(TemplateLayout, NoTextIsClipped)
{
    for (std::size_t i = 0; i < m_controls.size(); ++i)
    {
        QWidget* widget = m_controls[i];
        SCOPED_TRACE("control " + std::to_string(i));
        auto* label = qobject_cast<QLabel*>(widget);
        // Labels may wrap, so the test asks for the height the text needs at the label's real
        // width. A label with a picture has no text to measure.
        if (label != nullptr && label->pixmap().isNull())
        {
            EXPECT_LE(label->heightForWidth(label->width()), label->height());
        }
        if (qobject_cast<QAbstractButton*>(widget) != nullptr)
        {
            EXPECT_LE(widget->sizeHint().width(), widget->width());
        }
        // Only push buttons are checked for height as well; radio buttons are held to the width
        // check alone.
        if (qobject_cast<QPushButton*>(widget) != nullptr)
        {
            EXPECT_LE(widget->sizeHint().height(), widget->height());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Templates, TemplateLayout, testing::ValuesIn(kTemplates),
                         [](const testing::TestParamInfo<TemplateCase>& info)
                         { return std::string(info.param.name); });

TEST(RecorderTemplate, MenuBarStandsAboveTheClientArea)
{
    CDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_PELTO_DIALOG));
    auto* bar = dialog.GetWidget()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    // The client widget starts right under the menu bar, yet GetClientRect must report a top of 0
    // and the client's own height, so client coordinates leave the bar out.
    EXPECT_EQ(dialog.GetWidget()->findChild<QWidget*>("client")->y(), bar->height());
    CRect client;
    dialog.GetClientRect(&client);
    EXPECT_EQ(client.top, 0);
    EXPECT_EQ(client.Height(), dialog.GetWidget()->findChild<QWidget*>("client")->height());

    QStringList popups;
    std::vector<bool> enabled;
    for (QAction* popup : bar->actions())
    {
        popups << popup->text();
        enabled.push_back(popup->isEnabled());
    }
    EXPECT_EQ(popups, (QStringList{"File", "Edit", "Tools", "Help"}));
    EXPECT_EQ(enabled, (std::vector<bool>{true, true, false, true}));
    const QList<QAction*> file = bar->actions()[0]->menu()->actions();
    ASSERT_EQ(file.size(), 2);
    EXPECT_TRUE(file[0]->isSeparator());
    EXPECT_EQ(file[1]->text(), "Cancel");
    // Compares the action itself, not its text: the command looked up by id must be the very
    // object that sits in the menu.
    EXPECT_EQ(file[1], MenuCommand(dialog, ID_FILE_CANCEL));
    QStringList edits;
    // Joining text and shortcut shows that the key was split off the caption: a tab left in the
    // text would break the match. toString() uses Qt's portable form, so the result does not
    // depend on the language.
    for (QAction* item : bar->actions()[1]->menu()->actions())
        edits << (item->isSeparator() ? "-" : item->text() + " " + item->shortcut().toString());
    EXPECT_EQ(edits,
              (QStringList{"Trim to Selection Ctrl+T", "Trim Silence Ctrl+Shift+T",
                           "Normalise Ctrl+Shift+N", "-", "Undo Ctrl+Z", "Redo Ctrl+Shift+Z"}));
    EXPECT_EQ(bar->actions()[2]->menu()->actions().value(0), MenuCommand(dialog, ID_TOOLS_OPTIONS));
    EXPECT_EQ(MenuCommand(dialog, ID_TOOLS_OPTIONS)->text(), "Options");
    EXPECT_EQ(MenuCommand(dialog, ID_HELP_ABOUT)->text(), "About");
}

TEST(RecorderTemplate, ControlsBehaveAsTheirStylesSay)
{
    CDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_PELTO_DIALOG));
    EXPECT_TRUE(Control<QPushButton>(dialog, IDOK)->isDefault());
    EXPECT_FALSE(Control<QPushButton>(dialog, IDCANCEL)->isDefault());
    auto* seconds = Control<QLineEdit>(dialog, IDC_MAXSECONDS);
    EXPECT_EQ(seconds->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // The letter, the minus sign and the space must be refused one by one while the digits around
    // them still go in.
    QTest::keyClicks(seconds, "1a-2 3");
    EXPECT_EQ(seconds->text(), "123") << "digits only";
    auto* status = Control<QLabel>(dialog, IDC_STATUS);
    EXPECT_EQ(status->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(status->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    // The group of the radio buttons is exclusive.
    QTest::mouseClick(Control(dialog, IDC_STEREO), Qt::LeftButton);
    // Stereo is clicked first so that this click has something to release, whichever button was
    // checked at the start.
    QTest::mouseClick(Control(dialog, IDC_MONO), Qt::LeftButton);
    EXPECT_TRUE(Control<QAbstractButton>(dialog, IDC_MONO)->isChecked());
    EXPECT_FALSE(Control<QAbstractButton>(dialog, IDC_STEREO)->isChecked());
}

TEST(AboutTemplate, ShowsThePictureAndTheCredits)
{
    CDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_ABOUTBOX));
    QWidget* client = dialog.GetWidget()->findChild<QWidget*>("client");
    // Children are reached by template position, because these controls carry IDC_STATIC and have
    // no id to search for: 0 is the picture and 3 the credits. Reordering the template means
    // changing these indexes.
    auto* picture = qobject_cast<QLabel*>(client->children().value(0));
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->pixmap().isNull());
    const QString credits = qobject_cast<QLabel*>(client->children().value(3))->text();
    EXPECT_TRUE(credits.contains("PortAudio"));
    EXPECT_TRUE(credits.contains("LibSndFile"));
    EXPECT_FALSE(credits.contains("http"));
    EXPECT_FALSE(credits.contains("www"));
}

TEST(Resources, StringIconAndBitmapAreKnown)
{
    CString about;
    ASSERT_TRUE(about.LoadString(IDS_ABOUTBOX));
    EXPECT_EQ(about, "&About Pelto...");
    // Starts with text in it, so the test can tell a failed load that leaves the string alone from
    // one that empties it.
    CString unchanged("kept");
    EXPECT_FALSE(unchanged.LoadString(4711));
    EXPECT_EQ(unchanged, "kept");

    const HICON icon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(AfxGetApp()->LoadIcon(IDR_MAINFRAME), icon) << "loaded once, shared";
    EXPECT_EQ(AfxGetApp()->LoadIcon(4711), nullptr);
    const IconTemplate* iconTemplate = AfxFindIconTemplate(IDR_MAINFRAME);
    std::vector<int> sizes;
    // Decodes the images in table order, so the sizes checked below also fix that order, smallest
    // first.
    for (const ImageData& image : iconTemplate->images)
    {
        QImage decoded;
        ASSERT_TRUE(decoded.loadFromData(image.bytes, static_cast<int>(image.size)));
        EXPECT_EQ(decoded.width(), decoded.height());
        EXPECT_TRUE(decoded.hasAlphaChannel());
        sizes.push_back(decoded.width());
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48}));
    const BitmapTemplate* bitmap = AfxFindBitmapTemplate(IDB_ABOUT);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_FALSE(
        QImage::fromData(bitmap->image.bytes, static_cast<int>(bitmap->image.size)).isNull());
}
} // namespace

namespace
{
// The controls each window must have, written out apart from the resource table, so that a
// slip in the table shows. Nullptr: no caption (edit and combo boxes, the picture); the
// About box's credit line is checked for the two libraries it names.
struct ExpectedControl
{
    // Mostly written as plain numbers, so renumbering a control in the resource header fails the
    // test instead of changing both sides at once.
    int id;
    ControlKind kind;
    const char* caption;
    // Dialog units, not pixels. They are short because the comparison below puts them in a
    // std::array, and arrays of different element types do not compare.
    short x, y, cx, cy;
};

const ExpectedControl kRecorderControls[] = {
    {IDOK, ControlKind::PushButton, "Save && Go", 71, 25, 50, 16},
    {IDCANCEL, ControlKind::PushButton, "Cancel", 72, 42, 50, 16},
    {1000, ControlKind::PushButton, "&Record", 6, 24, 50, 14},
    {1001, ControlKind::PushButton, "Play", 6, 60, 50, 14},
    {1005, ControlKind::PushButton, "&Stop", 6, 42, 50, 14},
    {IDC_STATIC, ControlKind::GroupBox, "Sample Options", 132, 7, 105, 65},
    {1010, ControlKind::RadioButton, "Mono", 145, 18, 33, 10},
    {1011, ControlKind::RadioButton, "Stereo", 145, 30, 37, 10},
    {IDC_STATIC, ControlKind::Static, "Max Seconds", 170, 52, 56, 8},
    {1013, ControlKind::Edit, nullptr, 144, 48, 26, 14},
    {1012, ControlKind::PushButton, "Save", 71, 60, 50, 14},
    {1015, ControlKind::Static, "Static", 7, 86, 117, 12},
    {1016, ControlKind::Custom, "Take", 7, 102, 187, 58},
    {1017, ControlKind::Custom, "Level", 197, 102, 50, 58},
};

const ExpectedControl kAboutControls[] = {
    {IDC_STATIC, ControlKind::Picture, nullptr, 199, 65, 44, 60},
    {IDC_STATIC, ControlKind::Static, "Pelto Version 0.1 Beta", 12, 6, 119, 8},
    {IDOK, ControlKind::PushButton, "OK", 189, 6, 50, 16},
    {IDC_STATIC, ControlKind::Static, nullptr, 15, 91, 155, 26},
};

const ExpectedControl kSetupControls[] = {
    {IDOK, ControlKind::PushButton, "OK", 263, 22, 50, 14},
    {IDCANCEL, ControlKind::PushButton, "Cancel", 263, 39, 50, 14},
    {1009, ControlKind::ComboBox, nullptr, 83, 23, 152, 38},
    {1010, ControlKind::ComboBox, nullptr, 83, 64, 152, 36},
    {IDC_STATIC, ControlKind::Static, "Input Device", 25, 25, 42, 8},
    {IDC_STATIC, ControlKind::Static, "Output Device", 25, 66, 47, 8},
};

struct ExpectedTemplate
{
    const char* name;
    UINT id;
    const char* caption;
    short cx, cy;
    std::span<const ExpectedControl> controls;
};

// Needs no shared state: it only gives the tests their parameter, and no window is created.
class TemplateData : public testing::TestWithParam<ExpectedTemplate>
{
};

TEST_P(TemplateData, HoldsTheWindowsControlsInTheirOrder)
{
    const ExpectedTemplate& expected = GetParam();
    const DialogTemplate* found = AfxFindDialogTemplate(expected.id);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->caption, expected.caption);
    EXPECT_EQ(found->cx, expected.cx);
    EXPECT_EQ(found->cy, expected.cy);
    // The table keeps the Windows face name, while TemplateLayout checks the font Qt ends up
    // using.
    EXPECT_STREQ(found->fontName, "MS Shell Dlg");
    EXPECT_EQ(found->pointSize, 8);
    ASSERT_EQ(found->controls.size(), expected.controls.size());
    for (std::size_t i = 0; i < expected.controls.size(); ++i)
    {
        const ExpectedControl& want = expected.controls[i];
        const ControlTemplate& have = found->controls[i];
        SCOPED_TRACE("control " + std::to_string(i));
        EXPECT_EQ(have.id, want.id);
        EXPECT_EQ(have.kind, want.kind);
        // Null in the expected list means that the caption is not compared, not that it must be
        // null.
        if (want.caption != nullptr)
        {
            EXPECT_STREQ(have.caption, want.caption);
        }
        // Compared as one value, so a failure prints all four numbers together.
        EXPECT_EQ((std::array{have.x, have.y, have.cx, have.cy}),
                  (std::array{want.x, want.y, want.cx, want.cy}));
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, TemplateData,
                         testing::Values(ExpectedTemplate{"recorder", IDD_PELTO_DIALOG, "Pelto",
                                                          254, 165, kRecorderControls},
                                         ExpectedTemplate{"about_box", IDD_ABOUTBOX, "About Pelto",
                                                          250, 132, kAboutControls},
                                         ExpectedTemplate{"setup", IDD_SETUP, "Setup", 320, 116,
                                                          kSetupControls}),
                         [](const auto& info) { return info.param.name; });

// A plain TEST, so it runs as TemplateData, whereas the parameterised cases run as
// Windows/TemplateData; a filter for one does not select the other.
TEST(TemplateData, TheAboutBoxCreditsBothLibrariesWithoutAddresses)
{
    const std::string credits = AfxFindDialogTemplate(IDD_ABOUTBOX)->controls[3].caption;
    EXPECT_NE(credits.find("PortAudio"), std::string::npos);
    EXPECT_NE(credits.find("LibSndFile"), std::string::npos);
    EXPECT_EQ(credits.find("http"), std::string::npos);
    EXPECT_EQ(credits.find("www"), std::string::npos);
}
} // namespace
