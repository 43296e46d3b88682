// The client area of a CDialog's window (platform-internal): the parent of the controls,
// which paints through WM_PAINT and opens the system menu stand-in on a right click on the
// background, and tells the dialog its new size (WM_SIZE).
#pragma once

#include "platform/windows/qt/Internal.h"

#include <QWidget>

class CDialog;

class ClientArea : public QWidget
{
public:
    ClientArea(CDialog* dialog, QWidget* parent);

    void Detach() { m_dialog = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CDialog* m_dialog;
};
