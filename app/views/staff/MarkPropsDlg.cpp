/*
 * Runs the property dialogs of the expression and hairpin marks. In both, Edit copies the event
 * into the bound fields with FillFrom, shows the dialog and calls WriteTo on IDOK. WriteTo relies
 * on the m_shownTicks that FillFrom stored to tell an edited time from an untouched one, so
 * FillFrom must come first.
 */
#include "app/views/staff/MarkPropsDlg.h"

#include <algorithm>

#include "app/RecordModeDlg.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "platform/user/Dialog.h"

CExpressionPropsDlg::CExpressionPropsDlg(ITimePropertyHostProvider* time, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_time(time, 0, 0, 0x7FFFFFFF, FALSE) {
    BindProperty(kTimeEdit, &m_time);
    BindProperty(kTextEdit, &m_text);
}

CExpressionPropsDlg::CExpressionPropsDlg(CSeq* project, CWnd* parent) : CExpressionPropsDlg(&m_projectTime, parent) {
    // Set only after the delegated constructor has run, since that one initialises m_projectTime
    // with a null project.
    m_projectTime.seq = project;
}

void CExpressionPropsDlg::FillFrom(const CEvent& expression) {
    m_shownTicks = WholeTicksOf(expression.GetFixedTicks());
    m_time.SetValue(m_shownTicks);
    m_text.SetText(expression.GetText());
}

BOOL CExpressionPropsDlg::WriteTo(CEvent* expression) const {
    if (!expression || expression->GetKind() != EventKind::EXPRESSION) return FALSE;
    // Changes go to a copy, so a text that is refused leaves the event as it was.
    CEvent changed = *expression;
    if (!changed.SetText(m_text.GetText().GetString())) return FALSE;
    // Rounded to whole ticks for the field: untouched, the fraction stays.
    if (m_time.GetValue() != m_shownTicks) changed.SetTicks(m_time.GetValue());
    *expression = changed;
    return TRUE;
}

INT_PTR CExpressionPropsDlg::Edit(CEvent* expression) {
    if (!expression) return IDCANCEL;
    FillFrom(*expression);
    const INT_PTR result = DoModal();
    // A refused write is reported as IDCANCEL, so IDOK means that the event was written.
    if (result == IDOK && !WriteTo(expression)) return IDCANCEL;
    return result;
}

CHairpinPropsDlg::CHairpinPropsDlg(ITimePropertyHostProvider* time, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_time(time, 0, 0, 0x7FFFFFFF, FALSE), m_length(time, 0) {
    BindProperty(kTimeEdit, &m_time);
    BindProperty(kKindEdit, &m_kind);
    BindProperty(kLengthEdit, &m_length);
}

CHairpinPropsDlg::CHairpinPropsDlg(CSeq* project, CWnd* parent) : CHairpinPropsDlg(&m_projectTime, parent) {
    m_projectTime.seq = project;
}

void CHairpinPropsDlg::FillFrom(const CEvent& hairpin) {
    m_shownTicks = WholeTicksOf(hairpin.GetFixedTicks());
    m_time.SetValue(m_shownTicks);
    m_kind.SetValue(hairpin.GetHairpinDirection() != 0 ? 0 : 1);
    // Capped before the cast, as a duration of 0x80000000 would turn negative.
    m_length.SetTicks(static_cast<int32_t>(std::min<DWORD>(hairpin.GetDurationTicks(), 0x7FFFFFFF)));
}

void CHairpinPropsDlg::WriteTo(CEvent* hairpin) const {
    if (!hairpin || hairpin->GetKind() != EventKind::HAIRPIN) return;
    // A start of 480.25 shows as 480 and stays 480.25 unless another time is entered.
    if (m_time.GetValue() != m_shownTicks) hairpin->SetTicks(m_time.GetValue());
    hairpin->SetHairpinDirection(m_kind.GetValue() == 0);
    // A negative length becomes 0; cast directly, -1 would be 4294967295 ticks.
    hairpin->SetDuration(static_cast<DWORD>(std::max<int32_t>(0, m_length.GetTicks())));
}

INT_PTR CHairpinPropsDlg::Edit(CEvent* hairpin) {
    if (!hairpin) return IDCANCEL;
    FillFrom(*hairpin);
    const INT_PTR result = DoModal();
    if (result == IDOK) WriteTo(hairpin);
    return result;
}
