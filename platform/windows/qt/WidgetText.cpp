/*
 * Moves text between 8-bit strings and whichever Qt property displays it on a given kind of
 * widget. SetWidgetText also leaves two dynamic properties on the widget: the original bytes and
 * the text the widget then showed. WidgetText compares the second with what is shown now, and
 * returns the stored bytes on a match or a fresh conversion otherwise. Message boxes use the same
 * conversion for their text and caption.
 */
#include "platform/windows/qt/WidgetText.h"

#include "platform/core/WinDefs.h"
#include "platform/windows/qt/QuestionBox.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVariant>

#include <memory>

namespace
{
// The bytes last set and the text they were shown as.
constexpr const char* kBytesProperty = "peltoTextBytes";
constexpr const char* kShownProperty = "peltoTextShown";

// Must cover the same widget kinds as Show, since SetWidgetText reads back through this what Show
// has just written.
QString ShownText(const QWidget* widget)
{
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText();
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(widget))
        return group->title();
    return widget->windowTitle();
}

void Show(QWidget* widget, const QString& text)
{
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
    {
        // Rewriting the same text would move the caret under the user's typing.
        if (edit->text() != text)
            edit->setText(text);
    }
    else if (auto* combo = qobject_cast<QComboBox*>(widget))
        combo->setEditText(text);
    else if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
        group->setTitle(text);
    else
        widget->setWindowTitle(text);
}

// A static shows '&' as a mnemonic mark unless SS_NOPREFIX; Qt's label would show the
// mark itself (it underlines only for a buddy, and no static has one), so it is taken out.
QString LabelText(const QLabel* label, const QString& text)
{
    // A label without the property yields style 0, so its marks are taken out.
    const DWORD style = label->property("peltoStyle").toUInt();
    if ((style & SS_NOPREFIX) != 0)
        return text;
    return StripMnemonics(text);
}
} // namespace

QString ToQString(const char* bytes)
{
    return QString::fromLocal8Bit(bytes);
}

CString ToCString(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    return CString(bytes.constData(), static_cast<int>(bytes.size()));
}

QString StripMnemonics(const QString& caption)
{
    QString result;
    result.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i)
    {
        // Skipping the mark and copying the next character unseen handles both cases: "&Record"
        // gives "Record", and "Save && Go" gives "Save & Go". A lone '&' at the very end has
        // nothing to mark and is kept.
        if (caption[i] == u'&' && i + 1 < caption.size())
            ++i;
        result.append(caption[i]);
    }
    return result;
}

void SetWidgetText(QWidget* widget, const char* bytes)
{
    QString text = ToQString(bytes);
    if (auto* label = qobject_cast<QLabel*>(widget))
        text = LabelText(label, text);
    Show(widget, text);
    widget->setProperty(kBytesProperty, QByteArray(bytes));
    // Read back from the widget, not taken from `text`, because the two can differ: a line edit
    // cuts text at its maximum length. For a static set to "&Input" this stores "Input", which
    // later matches, so WidgetText returns "&Input" with its mark.
    widget->setProperty(kShownProperty, ShownText(widget));
}

CString WidgetText(const QWidget* widget)
{
    const QString shown = ShownText(widget);
    const QVariant stored = widget->property(kShownProperty);
    // A widget never set here has no stored text and is converted. Text edited and then restored
    // by the user matches again and gives the original bytes.
    if (stored.isValid() && stored.toString() == shown)
    {
        const QByteArray bytes = widget->property(kBytesProperty).toByteArray();
        return CString(bytes.constData(), static_cast<int>(bytes.size()));
    }
    return ToCString(shown);
}

int ShowMessageBox(QWidget* owner, const char* text, const char* caption, unsigned type)
{
    QWidget* window = owner != nullptr ? owner->window() : nullptr;
    const bool question = (type & MB_YESNO) == MB_YESNO;
    std::unique_ptr<QMessageBox> box =
        question ? std::make_unique<QuestionBox>(window) : std::make_unique<QMessageBox>(window);
    box->setIcon(QMessageBox::NoIcon);
    // Keeps Qt from detecting markup, so a text with tags in it appears literally.
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(ToQString(caption));
    box->setText(ToQString(text));
    box->setStandardButtons(question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    box->setWindowModality(window != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    const int answer = box->exec();
    // With OK as the only button, closing the box in another way counts as OK too.
    if (!question)
        return IDOK;
    return answer == QMessageBox::Yes ? IDYES : IDNO;
}
