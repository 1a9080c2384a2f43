/*
 * Edit copies a lyric event into the fields, runs the dialog and on IDOK writes the fields back by
 * way of a copy, so the event takes both changes or neither.
 */
#include "app/views/lyrics/LyricPropsDlg.h"

#include "app/RecordModeDlg.h"
#include "model/Event.h"
#include "platform/user/Dialog.h"
#include "model/EventKinds.h"

CLyricPropsDlg::CLyricPropsDlg(ITimePropertyHostProvider* time, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_time(time, 0, 0, 0x7FFFFFFF, FALSE) {
    BindProperty(kTimeEdit, &m_time);
    BindProperty(kTextEdit, &m_text);
}

// The delegated constructor has already built m_projectTime without a project, so seq is set in
// the body, before the dialog can run.
CLyricPropsDlg::CLyricPropsDlg(CSeq* project, CWnd* parent) : CLyricPropsDlg(&m_projectTime, parent) {
    m_projectTime.seq = project;
}

void CLyricPropsDlg::FillFrom(const CEvent& lyric) {
    // Remembered so that WriteTo can tell a typed time from an untouched one.
    m_shownTicks = WholeTicksOf(lyric.GetFixedTicks());
    m_time.SetValue(m_shownTicks);
    m_text.SetText(lyric.GetText());
}

BOOL CLyricPropsDlg::WriteTo(CEvent* lyric) const {
    if (!lyric || lyric->GetKind() != EventKind::LYRIC) return FALSE;
    // The text first: when it cannot be stored the time stays too.
    CEvent changed = *lyric;
    if (!changed.SetText(m_text.GetText().GetString())) return FALSE;
    // Rounded to whole ticks for the field: untouched, the fraction stays.
    if (m_time.GetValue() != m_shownTicks) changed.SetTicks(m_time.GetValue());
    *lyric = changed;
    return TRUE;
}

INT_PTR CLyricPropsDlg::Edit(CEvent* lyric) {
    if (!lyric) return IDCANCEL;
    FillFrom(*lyric);
    const INT_PTR result = DoModal();
    // Text that cannot be stored turns the answer into IDCANCEL, so IDOK means the event was
    // written.
    if (result == IDOK && !WriteTo(lyric)) return IDCANCEL;
    return result;
}
