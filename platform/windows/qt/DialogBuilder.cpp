#include "platform/windows/qt/DialogBuilder.h"

#include "platform/windows/Dialog.h"
#include "platform/windows/qt/ClientArea.h"
#include "platform/windows/qt/DialogWidget.h"
#include "platform/windows/qt/IconHandle.h"
#include "platform/windows/qt/OwnerDrawnControl.h"
#include "platform/windows/qt/WidgetText.h"
#include "platform/windows/qt/WndAccess.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// Dialog units: a quarter of the font's average character width across, an eighth of its
// height down.
class DialogUnits
{
public:
    explicit DialogUnits(const QFont& font)
    {
        const QFontMetrics metrics(font);
        const int alphabet = metrics.horizontalAdvance(
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        // Rounds the average width of the 52 letters to a whole pixel: alphabet / 26 is twice the
        // average, and the added 1 makes the halving round to nearest. An alphabet 338 pixels wide
        // gives 13, then 14 / 2 = 7.
        m_baseX = (alphabet / 26 + 1) / 2;
        m_baseY = metrics.height();
    }

    // Edges convert separately, so that neighbouring controls stay flush.
    QRect Rect(int x, int y, int cx, int cy) const
    {
        // With m_baseX 7, x 2 and cx 2 give left 4 and width 3, because the right edge is X(4) =
        // 7. Converting cx alone would give 4 and overlap a neighbour at x 4 by one pixel.
        const int left = X(x);
        const int top = Y(y);
        return QRect(left, top, X(x + cx) - left, Y(y + cy) - top);
    }
    QSize Size(int cx, int cy) const { return QSize(X(cx), Y(cy)); }

private:
    // The floating-point divisor keeps the fraction for qRound; an integer division would cut it
    // off first.
    int X(int units) const { return qRound(units * m_baseX / 4.0); }
    int Y(int units) const { return qRound(units * m_baseY / 8.0); }

    int m_baseX;
    int m_baseY;
};

QFont DialogFont(const DialogTemplate& dialogTemplate)
{
    const QString name =
        ToQString(dialogTemplate.fontName != nullptr ? dialogTemplate.fontName : "MS Shell Dlg");
    // The original's logical dialog font name stands for the desktop's sans-serif face.
    QFont font(name.startsWith(QStringLiteral("MS Shell Dlg")) ? QStringLiteral("Sans Serif")
                                                               : name);
    font.setStyleHint(QFont::SansSerif);
    // A template without a positive point size gets 8 points. The size also scales the whole
    // dialog, since the dialog units are measured from this font.
    font.setPointSize(dialogTemplate.pointSize > 0 ? dialogTemplate.pointSize : 8);
    return font;
}

// The low two bits of the style hold the alignment as one number, not as separate flags, hence the
// mask and the comparison. The caller passes the centre and right values of its own control kind;
// any other value aligns left.
Qt::Alignment TextAlignment(DWORD style, DWORD centre, DWORD right)
{
    if ((style & 0x3) == centre)
        return Qt::AlignHCenter;
    if ((style & 0x3) == right)
        return Qt::AlignRight;
    return Qt::AlignLeft;
}

// Sends at once and returns when the handlers have run. The cast keeps the low 16 bits of the id,
// so -1 would arrive as 65535. lParam is 0, so a handler can tell the control only by its id.
void SendCommand(CDialog& dialog, int id, WORD code)
{
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code), 0);
}

QWidget* CreateControl(CDialog& dialog, const ControlTemplate& control, QWidget* client,
                       QButtonGroup*& radioGroup)
{
    const DWORD style = control.style;
    const bool tabStop = (style & WS_TABSTOP) != 0;
    if ((style & WS_GROUP) != 0)
        radioGroup = nullptr;
    QWidget* widget = nullptr;
    switch (control.kind)
    {
        case ControlKind::PushButton:
        {
            auto* button = new QPushButton(client);
            button->setAutoDefault(false);
            button->setDefault((style & 0xF) == BS_DEFPUSHBUTTON);
            QObject::connect(button, &QPushButton::clicked, button,
                             [&dialog, id = control.id] { SendCommand(dialog, id, BN_CLICKED); });
            widget = button;
            break;
        }
        case ControlKind::RadioButton:
        {
            // Left auto-exclusive, which the group overrides anyway, so that the
            // accessibility tree tells a radio button from a check box.
            auto* radio = new QRadioButton(client);
            if (radioGroup == nullptr)
                radioGroup = new QButtonGroup(client);
            radioGroup->addButton(radio);
            QObject::connect(radio, &QRadioButton::clicked, radio,
                             [&dialog, id = control.id] { SendCommand(dialog, id, BN_CLICKED); });
            widget = radio;
            break;
        }
        case ControlKind::GroupBox:
            widget = new QGroupBox(client);
            break;
        case ControlKind::Static:
        {
            auto* label = new QLabel(client);
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setAlignment(TextAlignment(style, SS_CENTER, SS_RIGHT) | Qt::AlignTop);
            if ((style & SS_SUNKEN) != 0)
            {
                // The original draws the text just inside the edge; Qt would indent it
                // from the edge on both sides and need more height than the template has.
                label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
                label->setIndent(0);
                label->setMargin(1);
            }
            widget = label;
            break;
        }
        case ControlKind::Picture:
        {
            auto* picture = new QLabel(client);
            picture->setPixmap(LoadBitmapResource(control.imageId));
            picture->setScaledContents(true);
            widget = picture;
            break;
        }
        case ControlKind::Edit:
        {
            auto* edit = new QLineEdit(client);
            edit->setFrame((style & WS_BORDER) != 0);
            edit->setAlignment(TextAlignment(style, ES_CENTER, ES_RIGHT) | Qt::AlignVCenter);
            if ((style & ES_NUMBER) != 0)
                edit->setValidator(new QRegularExpressionValidator(
                    QRegularExpression(QStringLiteral("[0-9]*")), edit));
            widget = edit;
            break;
        }
        case ControlKind::ComboBox:
        {
            auto* combo = new QComboBox(client);
            if ((style & 0x3) == CBS_DROPDOWN)
            {
                combo->setEditable(true);
                combo->setInsertPolicy(QComboBox::NoInsert);
                combo->setCompleter(nullptr);
                // Typed text never selects an item: Qt's combo box would select the item
                // matching the field on Enter and when the field loses the focus.
                QObject::disconnect(combo->lineEdit(), &QLineEdit::returnPressed, combo, nullptr);
                QObject::disconnect(combo->lineEdit(), &QLineEdit::editingFinished, combo, nullptr);
            }
            combo->setMaxVisibleItems(30);
            widget = combo;
            break;
        }
        case ControlKind::Custom:
            widget = new OwnerDrawnControl(client);
            // Named as a window is on the original platform: by its caption.
            if (control.caption != nullptr)
                widget->setAccessibleName(StripMnemonics(ToQString(control.caption)));
            break;
    }
    widget->setProperty("peltoId", control.id);
    widget->setProperty("peltoStyle", static_cast<uint>(style));
    if (control.id != IDC_STATIC)
        widget->setObjectName(QStringLiteral("id_%1").arg(control.id));
    // A control the program draws takes the focus only when its template says so.
    const bool focusable =
        control.kind != ControlKind::Static && control.kind != ControlKind::Picture &&
        control.kind != ControlKind::GroupBox && (control.kind != ControlKind::Custom || tabStop);
    if (!focusable)
        widget->setFocusPolicy(Qt::NoFocus);
    else
        widget->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    widget->setEnabled((style & WS_DISABLED) == 0);
    return widget;
}

QMenuBar* CreateMenuBar(CDialog& dialog, const MenuTemplate& menuTemplate, QWidget* window)
{
    auto* bar = new QMenuBar(window);
    bar->setNativeMenuBar(false);
    for (const MenuPopupTemplate& popup : menuTemplate.popups)
    {
        QMenu* menu = bar->addMenu(ToQString(popup.caption));
        menu->menuAction()->setEnabled((popup.flags & (MF_GRAYED | MF_DISABLED)) == 0);
        for (const MenuItemTemplate& item : popup.items)
        {
            if ((item.flags & MF_SEPARATOR) != 0)
            {
                menu->addSeparator();
                continue;
            }
            // The text after a tab names the item's accelerator, as the original's menus
            // show it ("Undo\tCtrl+Z"); the accelerator works while the window is active.
            const QString caption = ToQString(item.caption);
            const qsizetype tab = caption.indexOf(QLatin1Char('\t'));
            QAction* action = menu->addAction(caption.left(tab));
            if (tab >= 0)
                action->setShortcut(
                    QKeySequence::fromString(caption.mid(tab + 1), QKeySequence::PortableText));
            action->setObjectName(QStringLiteral("id_%1").arg(item.id));
            action->setEnabled((item.flags & (MF_GRAYED | MF_DISABLED)) == 0);
            // An action stays enabled in a disabled window, and assistive technology presses
            // it there: the window takes no command while another holds the input.
            QObject::connect(action, &QAction::triggered, bar,
                             [&dialog, bar, id = item.id]
                             {
                                 if (bar->isEnabled())
                                     SendCommand(dialog, static_cast<int>(id), 0);
                             });
        }
    }
    return bar;
}

// An edit or combo box has no caption of its own: it takes the name of the static text
// beside it on its row, the nearest one, as a reader of the window pairs them.
void NameUncaptionedControls(const std::vector<WndState::Control>& controls)
{
    // A combo box's rectangle includes its drop-down list; its row is the field's.
    constexpr int kFieldHeight = 14;
    for (const WndState::Control& entry : controls)
    {
        const ControlTemplate& control = *entry.control;
        if (control.kind != ControlKind::Edit && control.kind != ControlKind::ComboBox)
            continue;
        const int top = control.y;
        // A combo box at y 20 with cy 80 gets bottom 20 + 14 = 34, so a label at y 22 is on its
        // row and one at y 40, beside the dropped list, is not.
        const int bottom = control.y + std::min<int>(control.cy, kFieldHeight);
        const ControlTemplate* label = nullptr;
        int nearest = 0;
        for (const WndState::Control& other : controls)
        {
            const ControlTemplate& text = *other.control;
            // The two vertical ranges must really overlap: a label that ends exactly at `top` or
            // starts exactly at `bottom` belongs to another row.
            if (text.kind != ControlKind::Static || text.caption == nullptr || text.y >= bottom ||
                text.y + text.cy <= top)
                continue;
            // The horizontal distance between the two rectangles, or 0 when they overlap. A label
            // at x 7 with cx 40 ends at 47, so a field at x 50 has a gap of 3. At equal gaps the
            // label that comes first in the template wins.
            const int gap =
                std::max({0, text.x - (control.x + control.cx), control.x - (text.x + text.cx)});
            if (label == nullptr || gap < nearest)
            {
                label = &text;
                nearest = gap;
            }
        }
        if (label != nullptr)
            entry.widget->setAccessibleName(StripMnemonics(ToQString(label->caption)));
    }
}
} // namespace

DialogWidget* CreateDialogWindow(CDialog& dialog, const DialogTemplate& dialogTemplate,
                                 QWidget* owner)
{
    const DWORD style = dialogTemplate.style;
    Qt::WindowFlags flags =
        (dialogTemplate.exStyle & WS_EX_APPWINDOW) != 0 ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if ((style & WS_SYSMENU) != 0)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

    auto* window = new DialogWidget(&dialog, owner, flags);
    window->setObjectName(QStringLiteral("dialog_%1").arg(dialogTemplate.id));
    const QFont font = DialogFont(dialogTemplate);
    window->setFont(font);
    SetWidgetText(window, dialogTemplate.caption != nullptr ? dialogTemplate.caption : "");

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A window with a sizing border grows from its template's size, never below it.
    const bool sizable = (style & WS_THICKFRAME) != 0;
    layout->setSizeConstraint(sizable ? QLayout::SetMinimumSize : QLayout::SetFixedSize);
    if (const MenuTemplate* menu = AfxFindMenuTemplate(dialogTemplate.menuId))
    {
        QMenuBar* bar = CreateMenuBar(dialog, *menu, window);
        layout->setMenuBar(bar);
        WndAccess::State(dialog).menuBar = bar;
    }

    const DialogUnits units(font);
    auto* client = new ClientArea(&dialog, window);
    const QSize clientSize = units.Size(dialogTemplate.cx, dialogTemplate.cy);
    if (sizable)
    {
        client->setMinimumSize(clientSize);
        client->resize(clientSize);
    }
    else
        client->setFixedSize(clientSize);
    layout->addWidget(client);

    WndState& state = WndAccess::State(dialog);
    state.widget = window;
    state.ownsWidget = true;
    state.client = client;
    state.dialogTemplate = &dialogTemplate;

    QButtonGroup* radioGroup = nullptr;
    for (const ControlTemplate& control : dialogTemplate.controls)
    {
        QWidget* widget = CreateControl(dialog, control, client, radioGroup);
        widget->setGeometry(units.Rect(control.x, control.y, control.cx, control.cy));
        if (control.kind == ControlKind::ComboBox)
            widget->resize(widget->width(), widget->sizeHint().height());
        widget->installEventFilter(window);
        if (auto* combo = qobject_cast<QComboBox*>(widget); combo != nullptr && combo->isEditable())
            combo->lineEdit()->installEventFilter(window);
        state.controls.push_back({&control, widget});
    }
    for (const WndState::Control& entry : state.controls)
    {
        if (entry.control->caption != nullptr)
            SetWidgetText(entry.widget, entry.control->caption);
    }
    NameUncaptionedControls(state.controls);

    // The original's window manager opens the system menu on Alt+Space.
    auto* systemMenuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), window);
    QObject::connect(systemMenuKey, &QShortcut::activated, window,
                     [&dialog] { dialog.SendMessage(WM_SYSCOMMAND, SC_KEYMENU, ' '); });
    // At its template's size from the start, as the original creates it, so that
    // OnInitDialog measures the controls in their template places.
    window->resize(window->minimumSizeHint());
    layout->activate();
    return window;
}
