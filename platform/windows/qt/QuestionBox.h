// The Qt window of a Yes/No message box (platform-internal). A question must be answered
// with one of its buttons: Escape and the close box, which Qt would take for No, do nothing.
#pragma once

#include "platform/windows/qt/Internal.h"

#include <QMessageBox>

class QuestionBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};
