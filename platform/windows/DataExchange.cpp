/*
 * Moves values between a dialog's controls and its members, one call per field, in the direction
 * the exchange object carries. Each call that reaches its control first records the id in that
 * object, and this record is how a later failure knows which control to focus. A failure sets a
 * flag that is tested at the start of each exchange and range check, so the rest of the sequence
 * passes without effect. Range checks look up no control themselves and rely on the record, so
 * they must directly follow the exchange of their field.
 */
#include "platform/windows/DataExchange.h"

#include "platform/core/NumberText.h"
#include "platform/windows/Wnd.h"
#include "platform/windows/qt/WidgetText.h"
#include "platform/windows/qt/WndAccess.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLineEdit>

#include <cmath>
#include <string>

namespace
{
// An optionally signed decimal number, blanks around it allowed: the shared reading takes
// no '+' of its own.
template <class Number>
bool ParseTyped(const CString& text, Number& value)
{
    const char* begin = text;
    const char* end = begin + text.GetLength();
    auto blank = [](char c)
    {
        return c == ' ' || c == '\t';
    };
    while (begin != end && blank(*begin))
        ++begin;
    while (end != begin && blank(end[-1]))
        --end;
    // One leading plus is dropped here, and a second sign after it is refused: " +5 " is read from
    // "5", while "+-5" fails instead of passing as -5. A plus alone fails too.
    if (begin != end && *begin == '+')
    {
        ++begin;
        if (begin == end || *begin == '-' || *begin == '+')
            return false;
    }
    return ParseNumber(begin, end, value);
}

// The control with the id, remembered as the one a failure focuses; nullptr when the
// dialog has none (nothing is exchanged then).
QWidget* PrepareControl(CDataExchange* pDX, int nIDC, bool edit)
{
    // Recorded before the lookup, so a missing control also replaces the earlier one; a failure
    // then focuses nothing rather than the wrong field.
    WndAccess::LastControl(*pDX) = nIDC;
    WndAccess::EditLastControl(*pDX) = edit ? TRUE : FALSE;
    const WndState::Control* entry = WndAccess::FindControl(*pDX->m_pDlgWnd, nIDC);
    return entry != nullptr ? entry->widget.data() : nullptr;
}
} // namespace

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd)
{
}

void CDataExchange::Fail()
{
    // Only the first failure moves the focus; a repeated call leaves it where it is.
    if (!m_bFailed)
    {
        if (const WndState::Control* entry = WndAccess::FindControl(*m_pDlgWnd, m_idLastControl))
        {
            entry->widget->setFocus(Qt::OtherFocusReason);
            // Text exchanges set the edit flag for statics as well, so the cast decides whether
            // there is text to select.
            if (auto* edit = qobject_cast<QLineEdit*>(entry->widget.data());
                edit != nullptr && m_bEditLastControl)
                edit->selectAll();
        }
    }
    m_bFailed = TRUE;
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value)
{
    if (pDX->HasFailed())
        return;
    QWidget* control = PrepareControl(pDX, nIDC, true);
    if (control == nullptr)
        return;
    if (!pDX->m_bSaveAndValidate)
    {
        SetWidgetText(control, std::to_string(value).c_str());
        return;
    }
    // Parsed into a local, so that nothing a failed parse leaves behind reaches the member.
    int parsed = 0;
    if (!ParseTyped(WidgetText(control), parsed))
    {
        WndAccess::ShowValidationMessage(*pDX->m_pDlgWnd, "Please enter an integer.");
        pDX->Fail();
        return;
    }
    value = parsed;
}

void DDX_Text(CDataExchange* pDX, int nIDC, double& value)
{
    if (pDX->HasFailed())
        return;
    QWidget* control = PrepareControl(pDX, nIDC, true);
    if (control == nullptr)
        return;
    if (!pDX->m_bSaveAndValidate)
    {
        SetWidgetText(control, NumberText(value).c_str());
        return;
    }
    double parsed = 0;
    // Infinity and not-a-number are words, not numbers a user types.
    if (!ParseTyped(WidgetText(control), parsed) || !std::isfinite(parsed))
    {
        WndAccess::ShowValidationMessage(*pDX->m_pDlgWnd, "Please enter a number.");
        pDX->Fail();
        return;
    }
    value = parsed;
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    if (pDX->HasFailed())
        return;
    QWidget* control = PrepareControl(pDX, nIDC, true);
    if (control == nullptr)
        return;
    if (pDX->m_bSaveAndValidate)
        value = WidgetText(control);
    else
        SetWidgetText(control, value);
}

void DDX_Radio(CDataExchange* pDX, int nIDC, int& value)
{
    if (pDX->HasFailed() || PrepareControl(pDX, nIDC, false) == nullptr)
        return;
    const std::vector<WndState::Control>& controls = WndAccess::State(*pDX->m_pDlgWnd).controls;
    std::size_t first = 0;
    // The search has no bound of its own: it relies on the control that PrepareControl has just
    // found being in this list.
    while (controls[first].control->id != nIDC)
        ++first;
    std::vector<QAbstractButton*> group;
    for (std::size_t i = first; i < controls.size(); ++i)
    {
        // The first control carries WS_GROUP itself, so only later ones can end the group.
        if (i > first && (controls[i].control->style & WS_GROUP) != 0)
            break;
        // Other kinds of control are skipped without using up an index: for radio, radio, static,
        // radio, the value 2 means the last one.
        if (controls[i].control->kind == ControlKind::RadioButton)
            group.push_back(static_cast<QAbstractButton*>(controls[i].widget.data()));
    }
    if (pDX->m_bSaveAndValidate)
    {
        value = -1;
        for (std::size_t index = 0; index < group.size(); ++index)
        {
            if (group[index]->isChecked())
                value = static_cast<int>(index);
        }
        return;
    }
    for (std::size_t index = 0; index < group.size(); ++index)
    {
        // An exclusive group would refuse to uncheck its last checked button.
        QButtonGroup* buttons = group[index]->group();
        const bool exclusive = buttons != nullptr && buttons->exclusive();
        if (exclusive)
            buttons->setExclusive(false);
        // An index outside the group, such as -1, equals none of the positions, so every button is
        // unchecked.
        group[index]->setChecked(static_cast<int>(index) == value);
        if (exclusive)
            buttons->setExclusive(true);
    }
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    // An already bound control returns before PrepareControl, so on later exchanges the last
    // recorded control stays that of the preceding call.
    if (pDX->HasFailed() || rControl.GetWidget() != nullptr)
        return;
    if (QWidget* control = PrepareControl(pDX, nIDC, false))
        WndAccess::Attach(rControl, control);
}

void DDX_Check(CDataExchange* pDX, int nIDC, bool& value)
{
    if (pDX->HasFailed())
        return;
    // The cast gives null both for a missing control and for one that is no button; either way the
    // member stays as it is.
    auto* box = qobject_cast<QAbstractButton*>(PrepareControl(pDX, nIDC, false));
    if (box == nullptr)
        return;
    if (pDX->m_bSaveAndValidate)
        value = box->isChecked();
    else
        box->setChecked(value);
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minValue, int maxValue)
{
    if (pDX->HasFailed() || !pDX->m_bSaveAndValidate || (value >= minValue && value <= maxValue))
        return;
    const std::string text = "Please enter an integer between " + std::to_string(minValue) +
                             " and " + std::to_string(maxValue) + ".";
    WndAccess::ShowValidationMessage(*pDX->m_pDlgWnd, text.c_str());
    pDX->Fail();
}

void DDV_MinMaxDouble(CDataExchange* pDX, double value, double minValue, double maxValue)
{
    // A NaN fails both comparisons and so counts as out of range.
    if (pDX->HasFailed() || !pDX->m_bSaveAndValidate || (value >= minValue && value <= maxValue))
        return;
    const std::string text = "Please enter a number between " + NumberText(minValue) + " and " +
                             NumberText(maxValue) + ".";
    WndAccess::ShowValidationMessage(*pDX->m_pDlgWnd, text.c_str());
    pDX->Fail();
}
