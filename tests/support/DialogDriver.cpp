/*
 * Lets a test operate a modal dialog from the same thread, although showing the dialog blocks the
 * caller in an event loop. Steps are therefore queued as polling timers before the dialog opens,
 * and that loop runs them. The timers hang under qApp with a shared name, which is how steps still
 * waiting are found and cancelled when the dialog ends. The lookup functions give null when
 * nothing matches and do not wait, so they suit the conditions that are polled, while the input
 * functions need a widget that is already there.
 */
#include "tests/support/DialogDriver.h"

#include "tests/support/WaitUntil.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    return fixtures::WaitUntil(condition, timeout, [] { QTest::qWait(5); });
}

namespace
{
// The name of the timers that wait to run a scheduled step; one stops once its step has run
// or has failed to become ready.
const char* const kStepTimer = "scheduledStep";

QList<QTimer*> WaitingSteps()
{
    QList<QTimer*> waiting;
    // A step that has run or expired may still be a child of qApp until its deferred deletion, so
    // only active timers count.
    for (QTimer* timer : qApp->findChildren<QTimer*>(kStepTimer, Qt::FindDirectChildrenOnly))
        if (timer->isActive())
            waiting.append(timer);
    return waiting;
}
} // namespace

void When(std::function<bool()> ready, std::function<void()> action,
          std::chrono::milliseconds timeout)
{
    auto* timer = new QTimer(qApp);
    timer->setObjectName(kStepTimer);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Readiness is tested before the deadline, so a step that becomes ready at the last tick still
    // runs.
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer, deadline, ready = std::move(ready), action = std::move(action)]
                     {
                         if (ready())
                         {
                             // Stopping comes before the action because the action may open an
                             // event loop of its own, where a live timer would fire again and
                             // repeat the step. The deferred deletion waits for that inner loop to
                             // end, so the captures outlive the action.
                             timer->stop();
                             timer->deleteLater();
                             action();
                         }
                         else if (std::chrono::steady_clock::now() >= deadline)
                         {
                             timer->stop();
                             timer->deleteLater();
                             ADD_FAILURE() << "a scheduled step never became ready";
                         }
                     });
    timer->start(5);
}

INT_PTR DoModalWith(CDialog& dialog, std::function<void()> steps, std::chrono::milliseconds timeout)
{
    // Must be taken before the step below is queued. With one outer step waiting here and two
    // added later, of which one runs, the cleanup cancels one and leaves the outer step alone.
    const QList<QTimer*> waitingBefore = WaitingSteps();
    When([&dialog] { return dialog.GetWidget() != nullptr && dialog.GetWidget()->isVisible(); },
         std::move(steps));
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout,
                     [&dialog]
                     {
                         ADD_FAILURE() << "the dialog was still open at the deadline";
                         // Windows stacked above the dialog run loops inside its own, so they are
                         // closed first. Closing one may reveal or open another, hence the repeat,
                         // bounded at 20 in case one refuses to close.
                         for (int attempt = 0; attempt < 20; ++attempt)
                         {
                             QWidget* modal = QApplication::activeModalWidget();
                             if (modal == nullptr || modal == dialog.GetWidget())
                                 break;
                             if (auto* window = qobject_cast<QDialog*>(modal))
                                 window->done(QDialog::Rejected);
                             else
                                 modal->hide();
                         }
                         dialog.EndDialog(-1);
                     });
    guard.start(timeout);
    const INT_PTR result = dialog.DoModal();

    // A step that has not run by now never will: what it was to check went unchecked. Its
    // captures may die with the test, so it must not run later either.
    int neverRan = 0;
    for (QTimer* timer : WaitingSteps())
        if (!waitingBefore.contains(timer))
        {
            timer->stop();
            timer->deleteLater();
            ++neverRan;
        }
    if (neverRan > 0)
        ADD_FAILURE() << neverRan << " scheduled step(s) never ran: the dialog ended first";
    return result;
}

QAction* MenuCommand(const CWnd& dialog, unsigned id)
{
    QWidget* window = dialog.GetWidget();
    return window != nullptr ? window->findChild<QAction*>(QStringLiteral("id_%1").arg(id))
                             : nullptr;
}

QWidget* OpenProgress()
{
    QWidget* modal = QApplication::activeModalWidget();
    // The search also reaches child windows, so a bar counts only when its own window is the modal
    // one.
    const auto* bar =
        modal != nullptr && modal->isVisible() ? modal->findChild<QProgressBar*>() : nullptr;
    return bar != nullptr && bar->window() == modal ? modal : nullptr;
}

QMenu* OpenSystemMenu()
{
    for (QWidget* window : QApplication::topLevelWidgets())
    {
        auto* menu = qobject_cast<QMenu*>(window);
        if (menu != nullptr && menu->objectName() == QLatin1String("systemMenu") &&
            menu->isVisible())
            return menu;
    }
    return nullptr;
}

QAction* MenuAction(QMenu* menu, const QString& text)
{
    if (menu == nullptr)
        return nullptr;
    for (QAction* action : menu->actions())
    {
        // The match is exact, including any & mnemonic, and submenus are not searched.
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

QFileDialog* ActiveFileDialog()
{
    return qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
}

void ChooseFile(QFileDialog* dialog, const QString& name)
{
    // This line edit belongs to Qt's own file dialog; a native one does not have it.
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
    // QFileDialog::accept checks the default suffix and asks before replacing a file.
    static_cast<QDialog*>(dialog)->accept();
}

void PressKey(QWidget* window, int key, Qt::KeyboardModifiers modifiers)
{
    QWidget* target = window->focusWidget() != nullptr ? window->focusWidget() : window;
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

void ClickAsUser(QWidget* widget)
{
    // The click goes to the native window, so Qt picks the receiver by position and a covering
    // widget or a modal block takes effect as for a user. An 80 by 20 widget at (10, 30) is
    // clicked at (49, 39). The window must have been shown, or it has no handle.
    QWidget* window = widget->window();
    const QPoint inWindow = widget->mapTo(window, widget->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, inWindow);
}
