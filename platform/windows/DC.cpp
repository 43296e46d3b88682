/*
 * Draws through the QPainter held in the HDC__, which may be absent: the drawing calls then do
 * nothing. Colour and background mode are kept beside the painter and applied by TextOut, so they
 * can be set at any time.
 */
#include "platform/windows/DC.h"

#include "platform/windows/qt/DCHandle.h"
#include "platform/windows/qt/IconHandle.h"
#include "platform/windows/qt/WidgetText.h"

#include <QFontMetrics>

// Defined here, where HDC__ is a complete type; the header's unique_ptr needs only its
// declaration.
void CDC::HDCDeleter::operator()(HDC__* dc) const
{
    delete dc;
}

CDC::CDC() : m_hDC(new HDC__) {}

CDC::~CDC() = default;

BOOL CDC::DrawIcon(int x, int y, HICON hIcon)
{
    if (m_hDC->painter == nullptr || hIcon == nullptr)
        return FALSE;
    const int cx = GetSystemMetrics(SM_CXICON);
    const int cy = GetSystemMetrics(SM_CYICON);
    m_hDC->painter->drawImage(QRect(x, y, cx, cy), IconImage(hIcon, cx));
    return TRUE;
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color)
{
    if (m_hDC->painter != nullptr)
        m_hDC->painter->fillRect(x, y, cx, cy, ToQColor(color));
}

COLORREF CDC::SetTextColor(COLORREF color)
{
    const COLORREF previous = m_hDC->textColor;
    m_hDC->textColor = color;
    return previous;
}

int CDC::SetBkMode(int mode)
{
    const int previous = m_hDC->bkMode;
    m_hDC->bkMode = mode;
    return previous;
}

BOOL CDC::TextOut(int x, int y, const CString& text)
{
    QPainter* painter = m_hDC->painter.get();
    if (painter == nullptr)
        return FALSE;
    const QString shown = ToQString(text);
    const QFontMetrics metrics(painter->font());
    // The background goes first, or it would cover the text.
    if (m_hDC->bkMode == OPAQUE)
        painter->fillRect(x, y, metrics.horizontalAdvance(shown), metrics.height(),
                          ToQColor(m_hDC->bkColor));
    painter->setPen(ToQColor(m_hDC->textColor));
    // Qt places text by its baseline, so the ascent is added: a cell at y 10 with ascent 12 has
    // its baseline at 22.
    painter->drawText(x, y + metrics.ascent(), shown);
    return TRUE;
}

CSize CDC::GetTextExtent(const CString& text) const
{
    if (m_hDC->painter == nullptr)
        return CSize();
    const QFontMetrics metrics(m_hDC->painter->font());
    return CSize(metrics.horizontalAdvance(ToQString(text)), metrics.height());
}
