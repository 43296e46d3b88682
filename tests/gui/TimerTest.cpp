// Window timers: ticks arrive as WM_TIMER through the message map, and are held back while
// a validation message of the window is open.
#include "platform/windows/DataExchange.h"
#include "platform/windows/Dialog.h"
#include "tests/gui/TestTemplates.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/MessageBoxAnswerer.h"

#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr UINT_PTR kTimerId = 7;
constexpr UINT_PTR kSecondTimerId = 8;
constexpr UINT kPeriodMs = 20;

// Reads its integer box on every tick, as the recorder's status refresh does.
class CTimerDialog : public CDialog
{
public:
    explicit CTimerDialog(bool readOnTick) : CDialog(kExchangeDialog), m_readOnTick(readOnTick) {}

    std::vector<UINT_PTR> ticks;
    UINT_PTR timerBeforeWindow = 99;
    UINT_PTR timerAtInit = 0;
    int m_number = 0;

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        timerAtInit = SetTimer(kTimerId, kPeriodMs, nullptr);
        if (m_readOnTick)
            SetTimer(kSecondTimerId, kPeriodMs, nullptr);
        return TRUE;
    }
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, kIntegerEdit, m_number); }
    afx_msg void OnTimer(UINT_PTR nIDEvent)
    {
        ticks.push_back(nIDEvent);
        if (m_readOnTick)
            UpdateData(TRUE);
    }

    DECLARE_MESSAGE_MAP()

private:
    bool m_readOnTick;
};

BEGIN_MESSAGE_MAP(CTimerDialog, CDialog)
ON_WM_TIMER()
END_MESSAGE_MAP()

TEST(Timer, TicksArriveThroughTheMessageMapWithTheirId)
{
    CTimerDialog dialog(false);
    dialog.timerBeforeWindow = dialog.SetTimer(kTimerId, kPeriodMs, nullptr);
    ASSERT_TRUE(dialog.Create(kExchangeDialog));
    EXPECT_EQ(dialog.timerBeforeWindow, 0u) << "no timer without a window";
    EXPECT_EQ(dialog.timerAtInit, kTimerId);
    ASSERT_TRUE(WaitUntil([&] { return dialog.ticks.size() >= 3; }));
    for (const UINT_PTR id : dialog.ticks)
        EXPECT_EQ(id, kTimerId);
}

// Qt never re-enters the tick that opened the message; the window's other timers are held
// back by the platform.
TEST(Timer, TicksAreHeldBackWhileTheValidationMessageIsOpen)
{
    MessageBoxAnswerer answerer;
    answerer.HoldOpen(true);
    CTimerDialog dialog(true);
    ASSERT_TRUE(dialog.Create(kExchangeDialog));
    auto* edit = Control<QLineEdit>(dialog, kIntegerEdit);
    edit->setText("");

    std::size_t ticksAtMessage = 0;
    std::size_t ticksWhileOpen = 0;
    std::size_t messagesWhileOpen = 0;
    bool checked = false;
    // Runs inside the message's own loop, where the window's ticks would arrive.
    When([&] { return answerer.OpenCount() >= 1; },
         [&]
         {
             ticksAtMessage = dialog.ticks.size();
             int probeTicks = 0;
             QTimer probe;
             QObject::connect(&probe, &QTimer::timeout, [&] { ++probeTicks; });
             probe.start(kPeriodMs);
             EXPECT_TRUE(WaitUntil([&] { return probeTicks >= 10; }));
             ticksWhileOpen = dialog.ticks.size() - ticksAtMessage;
             messagesWhileOpen = answerer.Messages().size();
             edit->setText("5");
             answerer.AnswerOpen();
             checked = true;
         });
    ASSERT_TRUE(WaitUntil([&] { return checked && dialog.ticks.size() >= ticksAtMessage + 3; }));
    EXPECT_EQ(ticksWhileOpen, 0u);
    EXPECT_EQ(messagesWhileOpen, 1u);
    EXPECT_EQ(answerer.Messages().size(), 1u);
    EXPECT_EQ(dialog.m_number, 5) << "the ticks after the message read the box again";
}
} // namespace
