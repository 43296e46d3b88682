// The Qt window of a CDialog (platform-internal), which turns keys and the close box into
// messages and opens owned modeless windows beside itself.
#pragma once

#include "platform/windows/qt/Internal.h"

#include <QDialog>

class CDialog;

class DialogWidget : public QDialog
{
public:
    DialogWidget(CDialog* dialog, QWidget* owner, Qt::WindowFlags flags);

    // Detaches the window from its CDialog before it is destroyed.
    void Detach() { m_dialog = nullptr; }

    // Enter, Escape and F1 as the dialog's commands; TRUE when the key was one of them.
    bool HandleDialogKey(QObject* target, QKeyEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool IsModeless() const;
    // Moves this window beside `owner`, where the screen has room, so that it covers none
    // of it.
    void PlaceBeside(const QWidget& owner);

    CDialog* m_dialog;
    bool m_placed = false;
};
