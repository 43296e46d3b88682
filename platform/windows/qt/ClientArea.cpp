/*
 * Turns paint, right-click and resize events of the area behind a dialog's controls into messages
 * to the dialog or its system menu. Once Detach has cleared the dialog pointer, the handlers do
 * nothing.
 */
#include "platform/windows/qt/ClientArea.h"

#include "platform/windows/Dialog.h"
#include "platform/windows/qt/WndAccess.h"

#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QResizeEvent>

ClientArea::ClientArea(CDialog* dialog, QWidget* parent) : QWidget(parent), m_dialog(dialog)
{
    setObjectName(QStringLiteral("client"));
}

void ClientArea::paintEvent(QPaintEvent*)
{
    if (m_dialog == nullptr)
        return;
    WndState& state = WndAccess::State(*m_dialog);
    state.painting = true;
    m_dialog->SendMessage(WM_PAINT);
    state.painting = false;
}

void ClientArea::contextMenuEvent(QContextMenuEvent* event)
{
    // Labels and group boxes count as background, so a right click on a caption opens the menu as
    // bare space does.
    QWidget* child = childAt(event->pos());
    const bool background =
        child == nullptr || qobject_cast<QLabel*>(child) || qobject_cast<QGroupBox*>(child);
    if (m_dialog != nullptr && background)
        WndAccess::OpenSystemMenu(*m_dialog, event->globalPos());
}

void ClientArea::resizeEvent(QResizeEvent* event)
{
    if (m_dialog == nullptr)
        return;
    const QSize size = event->size();
    // Width goes in the low word and height in the high word, each cut to 16 bits.
    m_dialog->SendMessage(
        WM_SIZE, SIZE_RESTORED,
        MAKELPARAM(static_cast<WORD>(size.width()), static_cast<WORD>(size.height())));
}
