#include "platform/windows/ProgressDialog.h"

#include "platform/windows/WinApp.h"
#include "platform/windows/Wnd.h"
#include "platform/windows/qt/WidgetText.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace
{
constexpr qint64 kWaitBeforeLoopMs = 100;
constexpr int kPollMs = 50;
constexpr qint64 kShowAfterMs = 500;
constexpr int kSteps = 1000;

// Escape and the close box ask for a Cancel: the window goes only when the work has ended.
class ProgressWindow : public QDialog
{
public:
    ProgressWindow(QWidget* owner, std::function<void()> onCancel)
        : QDialog(owner), m_onCancel(std::move(onCancel))
    {
    }
    void reject() override { m_onCancel(); }

private:
    std::function<void()> m_onCancel;
};
} // namespace

CProgressDialog::CProgressDialog(LPCTSTR lpszText, CWnd* pParentWnd)
    : m_text(lpszText), m_parent(pParentWnd)
{
}

INT_PTR CProgressDialog::DoModal(const std::function<int()>& poll,
                                 const std::function<void()>& cancel)
{
    QWidget* owner = m_parent != nullptr ? m_parent->GetWidget() : nullptr;
    QWidget* ownerWindow = owner != nullptr ? owner->window() : nullptr;
    bool cancelled = false;
    QPushButton* button = nullptr;
    const auto askCancel = [&]
    {
        if (cancelled)
            return;
        cancelled = true;
        button->setEnabled(false);
        cancel();
    };
    ProgressWindow window(ownerWindow, askCancel);
    window.setWindowTitle(ToQString(AfxGetAppName()));
    window.setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(ToQString(m_text), &window);
    label->setTextFormat(Qt::PlainText);
    auto* bar = new QProgressBar(&window);
    bar->setRange(0, kSteps);
    bar->setValue(0);
    bar->setAccessibleName(label->text());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &window);
    button = buttons->button(QDialogButtonBox::Cancel);
    QObject::connect(button, &QPushButton::clicked, askCancel);
    layout->addWidget(label);
    layout->addWidget(bar);
    layout->addWidget(buttons);

    // Short work is over before anything shows or changes; the wait is too short to notice.
    QElapsedTimer running;
    running.start();
    bool ended = poll() == kFinished;
    while (!ended && running.elapsed() < kWaitBeforeLoopMs)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ended = poll() == kFinished;
    }
    if (ended)
        return IDOK;

    // Longer work: the loop goes on, and the owner takes nothing, not even through assistive
    // technology, until the work has ended, as under any modal window. Until the window
    // shows, the user's input waits.
    const bool ownerWasEnabled = ownerWindow != nullptr && ownerWindow->isEnabled();
    const QPointer<QWidget> focused = QApplication::focusWidget();
    if (ownerWasEnabled)
        ownerWindow->setEnabled(false);
    // A window is enabled on its own, whatever its owner is; disabling the owner disabled it.
    window.setEnabled(true);
    QEventLoop beforeShowing;
    QTimer timer;
    timer.setInterval(kPollMs);
    QObject::connect(&timer, &QTimer::timeout,
                     [&]
                     {
                         const int done = poll();
                         ended = done == kFinished;
                         if (!ended)
                             bar->setValue(std::clamp(done, 0, kSteps));
                         if (window.isVisible() && ended)
                             window.done(0);
                         else if (!window.isVisible() &&
                                  (ended || running.elapsed() >= kShowAfterMs))
                             beforeShowing.quit();
                     });
    timer.start();
    beforeShowing.exec(QEventLoop::ExcludeUserInputEvents);
    if (!ended)
        window.exec();
    // The owner takes the input again where it was, as after any modal window.
    if (ownerWasEnabled)
    {
        ownerWindow->setEnabled(true);
        ownerWindow->activateWindow();
    }
    if (focused != nullptr)
        focused->setFocus();
    return cancelled ? IDCANCEL : IDOK;
}
