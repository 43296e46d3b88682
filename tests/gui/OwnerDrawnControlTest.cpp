// A control the program draws itself: bound by DDX_Control, painted through its window's
// WM_PAINT with the device context's fills and text, its own timers, an accessible
// description and role (that a change is announced once shows over AT-SPI, in the
// end-to-end test: offscreen, Qt sends no accessibility event).
#include "platform/windows/DataExchange.h"
#include "platform/windows/Dialog.h"
#include "platform/windows/PaintDC.h"
#include "tests/gui/TestTemplates.h"
#include "tests/support/DialogDriver.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QImage>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace std::chrono_literals;

namespace
{
// The two colours sit far apart in red and blue: the fill has red 10 and blue 200, the ink red 250
// and blue 30. A test for red above 200 with blue below 100 therefore takes in the ink and leaves
// out the fill.
constexpr COLORREF kFill = RGB(10, 120, 200);
constexpr COLORREF kInk = RGB(250, 20, 30);

// Counts its own paints and ticks, so a test can wait on them instead of on a fixed time.
class CDrawn : public CWnd
{
public:
    int paints = 0;
    int ticks = 0;
    // Read at each paint, so a new value shows in the next picture and not before.
    int textMode = TRANSPARENT;
    // Written by OnPaint, so it tells the text's size once a paint has run.
    CSize extent;

    void Start() { SetTimer(1, 10, nullptr); }
    BOOL Stop() { return KillTimer(1); }

protected:
    afx_msg void OnPaint()
    {
        ++paints;
        CPaintDC dc(this);
        CRect client;
        GetClientRect(&client);
        dc.FillSolidRect(0, 0, client.Width(), client.Height(), kFill);
        // Covers x 5 to 7 and y 5 to 8, which makes 12 pixels. The text starts at x 20, clear of
        // it.
        dc.FillSolidRect(5, 5, 3, 4, RGB(0, 0, 0));
        // The setters return the value they replace, so these two lines set the context up and
        // check its defaults together. Each paint makes a new context, so the defaults must hold
        // again at the second paint.
        EXPECT_EQ(dc.SetTextColor(kInk), RGB(0, 0, 0)) << "black at first";
        EXPECT_EQ(dc.SetBkMode(textMode), OPAQUE) << "opaque at first";
        dc.TextOut(20, 2, "WWW");
        extent = dc.GetTextExtent("WWW");
    }
    afx_msg void OnTimer(UINT_PTR) { ++ticks; }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDrawn, CWnd)
ON_WM_PAINT()
ON_WM_TIMER()
END_MESSAGE_MAP()

class CDrawnDialog : public CDialog
{
public:
    CDrawnDialog() : CDialog(kDrawnDialog) {}
    CDrawn drawn;

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, kDrawnControl, drawn); }
};

// Grabbing renders the widget afresh, which runs OnPaint and picks up a changed textMode without
// Invalidate. The 32-bit format makes each pixel comparable with a qRgb value.
QImage Picture(CDrawn& drawn)
{
    return drawn.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// QRect's bottom and right are the last row and column inside it, hence the inclusive loops. The
// area must lie within the image.
int PixelsOf(const QImage& image, QRgb colour, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixel(x, y) == colour ? 1 : 0;
    return count;
}

TEST(OwnerDrawnControl, PaintsThroughTheBoundWindowWithFillsAndText)
{
    CDrawnDialog dialog;
    ASSERT_TRUE(dialog.Create(kDrawnDialog));
    ASSERT_NE(dialog.drawn.GetWidget(), nullptr) << "bound at the first exchange";
    QImage image = Picture(dialog.drawn);
    EXPECT_GE(dialog.drawn.paints, 1);
    EXPECT_EQ(image.pixel(60, 30), qRgb(10, 120, 200));
    EXPECT_EQ(PixelsOf(image, qRgb(0, 0, 0), image.rect()), 12) << "the 3 by 4 rectangle";
    EXPECT_EQ(image.pixel(5, 5), qRgb(0, 0, 0));
    // The first column past the rectangle, 5 + 3, has the fill again, so the width is exact.
    EXPECT_EQ(image.pixel(8, 5), qRgb(10, 120, 200));

    // Text must be measured in the widget's own font, or these sizes differ.
    const QFontMetrics metrics(dialog.drawn.GetWidget()->font());
    EXPECT_EQ(dialog.drawn.extent.cx, metrics.horizontalAdvance("WWW"));
    EXPECT_EQ(dialog.drawn.extent.cy, metrics.height());
    const QRect cell(20, 2, dialog.drawn.extent.cx, dialog.drawn.extent.cy);
    const int cellPixels = cell.width() * cell.height();
    const QRgb fill = qRgb(10, 120, 200);
    EXPECT_GT(cellPixels - PixelsOf(image, fill, cell), 20) << "the text's ink";
    int reddish = 0;
    // Smoothed glyph edges mix ink with fill, so the pixels are sorted by a range of red and blue
    // rather than by the exact ink colour.
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            reddish += qRed(image.pixel(x, y)) > 200 && qBlue(image.pixel(x, y)) < 100 ? 1 : 0;
    EXPECT_GT(reddish, 5) << "in the text colour";
    // Starts one row past the cell's last row, so ink reaching below the measured height would be
    // found.
    const QRect below(cell.left(), cell.bottom() + 1, cell.width(), 10);
    EXPECT_EQ(PixelsOf(image, fill, below), below.width() * below.height()) << "no ink below";
    EXPECT_EQ(PixelsOf(image, qRgb(255, 255, 255), cell), 0) << "transparent";

    dialog.drawn.textMode = OPAQUE;
    image = Picture(dialog.drawn);
    EXPECT_GT(PixelsOf(image, qRgb(255, 255, 255), cell), 10) << "the white cell behind it";
    // Opaque text paints its whole cell, so no pixel of the fill may be left between the letters.
    EXPECT_EQ(PixelsOf(image, qRgb(10, 120, 200), cell), 0);
}

TEST(OwnerDrawnControl, InvalidatePaintsAgainAndItsTimerTicksUntilKilled)
{
    CDrawnDialog dialog;
    ASSERT_TRUE(dialog.Create(kDrawnDialog));
    ASSERT_TRUE(WaitUntil([&] { return dialog.drawn.paints > 0; }));
    const int painted = dialog.drawn.paints;
    dialog.drawn.Invalidate();
    EXPECT_TRUE(WaitUntil([&] { return dialog.drawn.paints > painted; }));

    EXPECT_FALSE(dialog.drawn.Stop()) << "not running yet";
    dialog.drawn.Start();
    EXPECT_TRUE(WaitUntil([&] { return dialog.drawn.ticks >= 5; }));
    EXPECT_TRUE(dialog.drawn.Stop());
    // Taken right after the timer was killed, with no turn of the loop in between, so a higher
    // count later can come from the killed timer alone.
    const int ticks = dialog.drawn.ticks;
    // A probe proves the loop ran long enough for ticks to have come.
    int probe = 0;
    CDrawnDialog other;
    ASSERT_TRUE(other.Create(kDrawnDialog));
    other.drawn.Start();
    EXPECT_TRUE(WaitUntil([&] { return other.drawn.ticks >= 10; }));
    probe = other.drawn.ticks;
    EXPECT_GE(probe, 10);
    EXPECT_EQ(dialog.drawn.ticks, ticks) << "no tick after KillTimer";
}

TEST(OwnerDrawnControl, IsNamedByItsCaptionTakesNoFocusAndCarriesItsDescription)
{
    CDrawnDialog dialog;
    ASSERT_TRUE(dialog.Create(kDrawnDialog));
    QWidget* widget = dialog.drawn.GetWidget();
    EXPECT_EQ(widget->focusPolicy(), Qt::NoFocus);
    // Qt owns this interface, so the test does not delete it. It is read again after each change
    // and must give the new text.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Picture");

    dialog.drawn.SetAccessibleDescription("one");
    EXPECT_EQ(accessible->text(QAccessible::Description), "one");
    dialog.drawn.SetAccessibleDescription("two, 1.5");
    EXPECT_EQ(accessible->text(QAccessible::Description), "two, 1.5");
}

TEST(OwnerDrawnControl, TellsTheRoleItsOwnerGave)
{
    CDrawnDialog dialog;
    ASSERT_TRUE(dialog.Create(kDrawnDialog));
    QAccessibleInterface* accessible =
        QAccessible::queryAccessibleInterface(dialog.drawn.GetWidget());
    ASSERT_NE(accessible, nullptr);
    // The role before the owner gives one.
    EXPECT_EQ(accessible->role(), QAccessible::Client);
    dialog.drawn.SetAccessibleRole(ROLE_SYSTEM_GRAPHIC);
    EXPECT_EQ(accessible->role(), QAccessible::Graphic);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Picture") << "named as before";
}
} // namespace
