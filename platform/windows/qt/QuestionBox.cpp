/*
 * Drops the cancel key and refuses close events, while other keys still go to QMessageBox.
 */
#include "platform/windows/qt/QuestionBox.h"

#include <QCloseEvent>
#include <QKeyEvent>

void QuestionBox::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel))
        return;
    QMessageBox::keyPressEvent(event);
}

void QuestionBox::closeEvent(QCloseEvent* event)
{
    event->ignore();
}
