/*
 * A filter on the whole application sees each message box as it is shown, copies its texts into
 * the record and queues an answer. The answer runs later from the event loop, unless boxes are
 * being held, and then AnswerOpen gives it. Boxes are kept as guarded pointers, so one destroyed
 * in the meantime is skipped.
 */
#include "tests/support/MessageBoxAnswerer.h"

#include "tests/support/DialogDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>

MessageBoxAnswerer::MessageBoxAnswerer()
{
    qApp->installEventFilter(this);
}

MessageBoxAnswerer::~MessageBoxAnswerer()
{
    qApp->removeEventFilter(this);
}

bool MessageBoxAnswerer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Show)
        return false;
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (box == nullptr)
        return false;
    QStringList buttons;
    for (QAbstractButton* button : box->buttons())
        buttons << button->text();
    QWidget* owner = box->parentWidget();
    m_messages.push_back({box->windowTitle(), box->text(), owner != nullptr, owner,
                          box->icon() != QMessageBox::NoIcon, buttons});
    m_open.emplace_back(box);
    // Queued, because the box is still inside its show call here and exec has not yet entered its
    // own loop.
    if (!m_hold)
        QMetaObject::invokeMethod(
            this, [this, guarded = QPointer<QMessageBox>(box)] { Answer(guarded); },
            Qt::QueuedConnection);
    return false;
}

void MessageBoxAnswerer::Answer(QMessageBox* box)
{
    if (box == nullptr || !box->isVisible())
        return;
    QAbstractButton* button = box->button(m_reply);
    if (button == nullptr)
        button = box->escapeButton();
    if (button != nullptr)
        button->click();
    else
        box->reject();
}

void MessageBoxAnswerer::AnswerOpen()
{
    // The list is copied and emptied first: a click can run code that shows another box, which
    // adds to m_open during the loop.
    const std::vector<QPointer<QMessageBox>> open = m_open;
    m_open.clear();
    for (const QPointer<QMessageBox>& box : open)
        Answer(box);
}

int MessageBoxAnswerer::OpenCount() const
{
    int count = 0;
    for (const QPointer<QMessageBox>& box : m_open)
    {
        if (box != nullptr && box->isVisible())
            ++count;
    }
    return count;
}

bool MessageBoxAnswerer::WaitForMessages(std::size_t count, std::chrono::milliseconds timeout)
{
    return WaitUntil([&] { return m_messages.size() >= count; }, timeout);
}
