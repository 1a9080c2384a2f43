/*
 * Fills three bound fields from a pedal event, runs the dialog and writes them back when it ends
 * with IDOK. WriteTo compares the time with m_shownTicks, so FillFrom has to run first.
 */
#include "app/views/staff/PedalPropsDlg.h"

#include "app/RecordModeDlg.h"
#include "model/Event.h"
#include "platform/user/Dialog.h"

CPedalPropsDlg::CPedalPropsDlg(ITimePropertyHostProvider* time, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_time(time, 0, 0, 0x7FFFFFFF, FALSE) {
    BindProperty(kTimeEdit, &m_time);
    BindProperty(kChannelEdit, &m_channel);
    BindProperty(kValueEdit, &m_value);
}

CPedalPropsDlg::CPedalPropsDlg(CSeq* project, CWnd* parent) : CPedalPropsDlg(&m_projectTime, parent) {
    // The project can only be set here, once the delegated constructor has built m_projectTime;
    // m_time was given its address before that.
    m_projectTime.seq = project;
}

void CPedalPropsDlg::FillFrom(const CEvent& pedal) {
    m_shownTicks = WholeTicksOf(pedal.GetFixedTicks());
    m_time.SetValue(m_shownTicks);
    m_channel.SetValue(pedal.GetChannel() + 1);
    m_value.SetValue(pedal.GetCtrlVal() & 0x7F);
}

void CPedalPropsDlg::WriteTo(CEvent* pedal) const {
    if (!pedal) return;
    // Rounded to whole ticks for the field: untouched, the fraction stays.
    if (m_time.GetValue() != m_shownTicks) pedal->SetTicks(m_time.GetValue());
    // Shown as 1..16 and stored as 0..15, undoing FillFrom's plus 1.
    pedal->SetChannel(static_cast<BYTE>(m_channel.GetValue() - 1));
    pedal->SetCtrlVal(m_value.GetValue());
}

INT_PTR CPedalPropsDlg::Edit(CEvent* pedal) {
    if (!pedal) return IDCANCEL;
    FillFrom(*pedal);
    const INT_PTR result = DoModal();
    if (result == IDOK) WriteTo(pedal);
    return result;
}
