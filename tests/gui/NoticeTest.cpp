// A notice: hidden in its owner's window until told, then shown with the news as its name,
// as a notification, and hidden again. Offscreen, Qt sends no accessibility event: that each
// news item is heard once shows over AT-SPI, in the end-to-end tests.
#include "platform/windows/Notice.h"

#include "platform/windows/Dialog.h"
#include "tests/gui/TestTemplates.h"
#include "tests/support/DialogDriver.h"

#include <QAccessible>
#include <QWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace
{
class NoticeTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dialog.Create(kDrawnDialog)); }

    // The notification widgets in the dialog's window.
    std::vector<QWidget*> Notices() const
    {
        std::vector<QWidget*> found;
        for (QWidget* child : dialog.GetWidget()->findChildren<QWidget*>())
        {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(child);
            if (accessible != nullptr && accessible->role() == QAccessible::Notification)
                found.push_back(child);
        }
        return found;
    }

    static QString Name(QWidget* notice)
    {
        return QAccessible::queryAccessibleInterface(notice)->text(QAccessible::Name);
    }

    CDialog dialog{kDrawnDialog};
};

TEST_F(NoticeTest, ShowsWithTheNewsAndHidesAgain)
{
    CNotice notice(dialog);
    EXPECT_TRUE(Notices().empty()) << "nothing until the first news";

    notice.Tell("Take ended: 3.0 seconds");
    ASSERT_EQ(Notices().size(), 1u);
    QWidget* shown = Notices().front();
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(Name(shown), "Take ended: 3.0 seconds");
    EXPECT_TRUE(WaitUntil([&] { return !shown->isVisible(); }, std::chrono::seconds(10)))
        << "hidden after";
    EXPECT_EQ(Name(shown), "Take ended: 3.0 seconds") << "still readable once hidden";
}

TEST_F(NoticeTest, NewsThatComesWhileOneShowsTakesItsPlace)
{
    CNotice notice(dialog);
    notice.Tell("Clipped: 1.1 seconds");
    notice.Tell("Take ended: 3.0 seconds");
    ASSERT_EQ(Notices().size(), 1u) << "one notice, told twice";
    EXPECT_TRUE(Notices().front()->isVisible());
    EXPECT_EQ(Name(Notices().front()), "Take ended: 3.0 seconds");
}

TEST_F(NoticeTest, GoesWithItsOwner)
{
    {
        CNotice notice(dialog);
        notice.Tell("Take ended: 3.0 seconds");
        ASSERT_EQ(Notices().size(), 1u);
    }
    EXPECT_TRUE(Notices().empty());
}
} // namespace
