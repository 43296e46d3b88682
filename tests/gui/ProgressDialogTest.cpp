// The progress window for work on another thread: work that ends at once shows nothing; longer
// work keeps the loop turning with the owner disabled, shows after half a second and goes
// when the work ends; Cancel, Escape and the close box ask the work to stop, once.
#include "platform/windows/ProgressDialog.h"

#include "platform/windows/Dialog.h"
#include "platform/windows/WinApp.h"
#include "tests/gui/TestTemplates.h"
#include "tests/support/DialogDriver.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace
{
// Counts the windows that show while it lives.
class ShownWindows : public QObject
{
public:
    ShownWindows() { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }
    int Count() const { return m_count; }

protected:
    // Installed on the application, the filter sees events on their way to other objects.
    // Returning false lets each go on to its receiver, so counting changes nothing.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Child widgets get Show events too, hence the test for a window. The type check comes
        // first because it makes the cast valid.
        if (event->type() == QEvent::Show && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            ++m_count;
        return false;
    }

private:
    int m_count = 0;
};

// The work the window watches: how far it is, and whether it has ended.
struct Work
{
    int permille = 250;
    bool ended = false;
    int cancels = 0;

    // A value other than kFinished is the position in thousandths: 250 puts the bar at 250.
    // kFinished ends DoModal.
    int Poll() const { return ended ? CProgressDialog::kFinished : permille; }
};

TEST(ProgressDialog, WorkThatEndsAtOnceShowsNothingAndLeavesTheOwnerAsItWas)
{
    CDialog owner;
    ASSERT_TRUE(owner.Create(kVisibleDialog));
    // Made after the owner was created, so the owner's own showing is not counted.
    const ShownWindows shown;
    int polls = 0;
    CProgressDialog progress("Working...", &owner);
    const INT_PTR result = progress.DoModal(
        [&]
        {
            // The calls give 500, 500 and then kFinished. A count of 3 afterwards shows that
            // polling stops at the first kFinished.
            ++polls;
            return polls < 3 ? 500 : CProgressDialog::kFinished;
        },
        [] { ADD_FAILURE() << "cancelled"; });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(shown.Count(), 0);
    EXPECT_TRUE(owner.GetWidget()->isEnabled());
}

TEST(ProgressDialog, LongerWorkKeepsTheLoopTurningShowsItsProgressAndGoesWhenItEnds)
{
    CDialog owner;
    ASSERT_TRUE(owner.Create(kVisibleDialog));
    QWidget* list = Control(owner, kModelessCombo);
    owner.GetWidget()->activateWindow();
    list->setFocus();
    // The list must really hold the focus first, or its return at the end would prove nothing.
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == list; }));
    int ticks = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { ++ticks; });
    // Ticks come only while the event loop turns. Half a second has room for about 50 of them, so
    // asking for 10 leaves a wide margin.
    probe.start(10);
    Work work;
    // Set up before DoModal, which returns only when the work has ended. These checks run from the
    // loop inside it.
    When([] { return OpenProgress() != nullptr; },
         [&]
         {
             EXPECT_GE(ticks, 10) << "the loop stood still before the window showed";
             EXPECT_FALSE(owner.GetWidget()->isEnabled());
             QWidget* window = OpenProgress();
             EXPECT_EQ(window->windowTitle(), AfxGetAppName());
             EXPECT_EQ(window->findChild<QLabel*>()->text(), "Working...");
             EXPECT_EQ(window->findChild<QProgressBar*>()->value(), 250);
             EXPECT_TRUE(window->findChild<QPushButton*>()->isEnabled());
             work.permille = 600;
             // The work ends only after the bar has shown 600, so a window that stopped polling
             // would not get there. The pointer is captured by value because the enclosing action
             // has returned by the time this one runs.
             When([window] { return window->findChild<QProgressBar*>()->value() == 600; },
                  [&] { work.ended = true; });
         });
    CProgressDialog progress("Working...", &owner);
    EXPECT_EQ(progress.DoModal([&] { return work.Poll(); }, [&] { ++work.cancels; }), IDOK);
    EXPECT_EQ(work.cancels, 0);
    EXPECT_EQ(OpenProgress(), nullptr);
    EXPECT_TRUE(owner.GetWidget()->isEnabled());
    EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == list; }))
        << "the focus did not come back";
}

// A way the user asks for the work to stop.
struct CancelRow
{
    // Becomes the end of the test's name, so it keeps to letters, digits and underscores.
    const char* name;
    std::function<void(QWidget* window)> ask;
};

// Runs one test body over the ways to cancel, which must all behave alike.
class ProgressDialogCancelTest : public testing::TestWithParam<CancelRow>
{
};

TEST_P(ProgressDialogCancelTest, AsksTheWorkToStopOnceAndGoesOnlyWhenItHasEnded)
{
    CDialog owner;
    ASSERT_TRUE(owner.Create(kVisibleDialog));
    Work work;
    When([] { return OpenProgress() != nullptr; },
         [&]
         {
             QWidget* window = OpenProgress();
             // Asked twice on purpose: the second request must not reach the work, so the count
             // stays at 1.
             GetParam().ask(window);
             GetParam().ask(window);
             EXPECT_EQ(work.cancels, 1);
             EXPECT_FALSE(window->findChild<QPushButton*>()->isEnabled());
             // A request does not close the window, because the work may still be running. It
             // stays until the poll reports the end.
             EXPECT_EQ(OpenProgress(), window) << "gone before the work ended";
             // Set last, after the checks on the open window, since DoModal waits for it.
             work.ended = true;
         });
    CProgressDialog progress("Working...", &owner);
    // The poll ends with kFinished here as well, yet the result is IDCANCEL because a stop was
    // asked for.
    EXPECT_EQ(progress.DoModal([&] { return work.Poll(); }, [&] { ++work.cancels; }), IDCANCEL);
    EXPECT_EQ(work.cancels, 1);
    EXPECT_EQ(OpenProgress(), nullptr);
    EXPECT_TRUE(owner.GetWidget()->isEnabled());
}

// Each row takes its own route into the window: the button, the key, and the window's close event.
INSTANTIATE_TEST_SUITE_P(Ways, ProgressDialogCancelTest,
                         testing::Values(CancelRow{"cancel_button",
                                                   [](QWidget* window)
                                                   {
                                                       ClickAsUser(
                                                           window->findChild<QPushButton*>());
                                                   }},
                                         CancelRow{"escape",
                                                   [](QWidget* window)
                                                   {
                                                       PressKey(window, Qt::Key_Escape);
                                                   }},
                                         CancelRow{"close_box",
                                                   [](QWidget* window)
                                                   {
                                                       window->close();
                                                   }}),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
