#include "app/views/pianoroll/NotePropsDlg.h"

#include <algorithm>

#include "model/Event.h"
#include "platform/mfc/Wnd.h"

CNotePropsDlg::CNotePropsDlg(ITimePropertyHostProvider* time, const CEvent& note, LONG key, CWnd* parent)
    : CGenDialog(kTemplate, parent),
      m_time(time, static_cast<LONG>((note.GetFixedTicks() + 0x8000) >> 16), 0, 0x7FFFFFFF, FALSE),
      m_pitch(note.GetKey() | note.GetHighBits() << 8, key),
      m_velocity(nullptr, std::clamp(note.GetVelocity(), 1, 127), 1, 127),
      m_duration(time, static_cast<int32_t>(std::min<DWORD>(note.GetDurationTicks(), 0x7FFFFFFF))) {
    m_channel.SetValue(note.GetChannel() + 1);
    BindProperty(kTimeEdit, &m_time);
    BindProperty(kPitchEdit, &m_pitch);
    BindProperty(kVelocityEdit, &m_velocity);
    BindProperty(kDurationEdit, &m_duration);
    BindProperty(kChannelEdit, &m_channel);
    BindProperty(kFretEdit, &m_fret);
    BindProperty(kStringEdit, &m_string);
}

BOOL CNotePropsDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    for (UINT id : {kFretEdit, kStringEdit})
        if (CWnd* control = GetDlgItem(id)) control->EnableWindow(FALSE);
    return TRUE;
}
