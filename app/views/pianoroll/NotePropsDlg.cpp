#include "app/views/pianoroll/NotePropsDlg.h"

#include <algorithm>

#include "model/Event.h"
#include "model/TabLayout.h"
#include "platform/mfc/WinApp.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/MessageBox.h"

BEGIN_MESSAGE_MAP(CNotePropsDlg, CGenDialog)
    ON_EN_KILLFOCUS(CNotePropsDlg::kFretEdit, &CNotePropsDlg::OnFretKillFocus)
    ON_EN_KILLFOCUS(CNotePropsDlg::kPitchEdit, &CNotePropsDlg::OnPitchKillFocus)
    ON_EN_KILLFOCUS(CNotePropsDlg::kStringEdit, &CNotePropsDlg::OnStringKillFocus)
END_MESSAGE_MAP()

CNotePropsDlg::CNotePropsDlg(ITimePropertyHostProvider* time, const CEvent& note, LONG key, const CTabLayout* tab,
                             CWnd* parent)
    : CGenDialog(kTemplate, parent),
      m_tab(tab),
      m_tabString(note.GetTabString()),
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
    ReadTablature();
}

BOOL CNotePropsDlg::IsTablatureInUse() const { return m_tab && m_tab->IsEnabled(); }

LONG CNotePropsDlg::GetString() const {
    const LONG string = m_string.GetValue();
    if (!IsTablatureInUse()) return string;
    return CTabLayout::FretOfPitch(m_tab, m_pitch.GetValue() & 0x7F, string) == -1 ? 0 : string;
}

void CNotePropsDlg::EnableTab(BOOL fret, BOOL string) {
    if (CWnd* control = GetDlgItem(kFretEdit)) control->EnableWindow(fret);
    if (CWnd* control = GetDlgItem(kStringEdit)) control->EnableWindow(string);
}

BOOL CNotePropsDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    EnableTab(m_fretOpen, IsTablatureInUse());
    return TRUE;
}

// Before the controls are bound, so that Cancel puts these values back.
void CNotePropsDlg::ReadTablature() {
    if (!IsTablatureInUse()) return;
    const LONG highest = std::max<LONG>(0, m_tab->GetHighestFret());
    m_string.SetValue(m_tabString);
    if (m_tabString == 0) {
        m_fret.SetValue(0);
        return;
    }
    m_string.SetLimits(1, std::max<LONG>(1, m_tab->GetStringCount()));
    const LONG f = CTabLayout::FretOfPitch(m_tab, m_pitch.GetValue() & 0x7F, m_tabString);
    m_fret.SetValue(f);
    if (f >= 0 && f <= highest) {
        m_fret.SetLimits(0, highest);
        m_fretOpen = TRUE;
    } else if (f < 0) {
        // The string cannot play the note: the fret shows why and waits for another string.
        m_fret.SetLimits(f, highest);
    } else {
        m_fret.SetLimits(0, f);
    }
}

BOOL CNotePropsDlg::TakeFretOfPitch() {
    const LONG f = CTabLayout::FretOfPitch(m_tab, m_pitch.GetValue() & 0x7F, m_string.GetValue());
    if (f == -1) return FALSE;
    m_fret.SetLimits(0, std::max<LONG>(0, m_tab->GetHighestFret()));
    m_fret.SetValue(f);
    EnableTab(TRUE, TRUE);
    UpdateData(FALSE);
    return TRUE;
}

void CNotePropsDlg::PutBack(UINT id, const CProperty& property) {
    CString text;
    property.Format(text);
    SetDlgItemText(static_cast<int>(id), text.GetString());
}

BOOL CNotePropsDlg::OnFretChanged() {
    if (!IsTablatureInUse() || m_reacting) return TRUE;
    m_reacting = TRUE;
    const CPropInt was = m_fret;
    BOOL ok = UpdateData(TRUE);
    if (ok) {
        const LONG pitch = CTabLayout::PitchOfFret(m_tab, m_fret.GetValue(), m_string.GetValue());
        if (pitch >= 0) {
            m_pitch.SetValue(pitch);  // a fretted pitch has no spelling of its own
            m_fret.SetLimits(0, std::max<LONG>(0, m_tab->GetHighestFret()));
        } else {
            m_fret = was;
            ok = FALSE;
        }
        UpdateData(FALSE);
    } else {
        PutBack(kFretEdit, was);
    }
    m_reacting = FALSE;
    return ok;
}

BOOL CNotePropsDlg::OnStringChanged() {
    if (!IsTablatureInUse() || m_reacting) return TRUE;
    m_reacting = TRUE;
    const CPropInt was = m_string;
    BOOL ok = UpdateData(TRUE);
    if (!ok) {
        PutBack(kStringEdit, was);
    } else if (m_string.GetValue() != was.GetValue() || m_string.GetValue() != 0) {
        if (TakeFretOfPitch()) {
            m_string.SetLimits(1, std::max<LONG>(1, m_tab->GetStringCount()));
        } else {
            AfxMessageBox(kStringCannotPlay, MB_ICONEXCLAMATION);
            m_string = was;
            PutBack(kStringEdit, was);
            if (CWnd* control = GetDlgItem(kStringEdit)) control->SetFocus();
            ok = FALSE;
        }
    }
    m_reacting = FALSE;
    return ok;
}

BOOL CNotePropsDlg::OnPitchChanged() {
    if (!IsTablatureInUse() || m_reacting) return TRUE;
    m_reacting = TRUE;
    const CPropPitch was = m_pitch;
    BOOL ok = UpdateData(TRUE);
    if (ok) {
        if (!TakeFretOfPitch()) {
            // Out of the string's reach: the fret no longer applies until another string is given.
            if (CWnd* control = GetDlgItem(kFretEdit)) control->EnableWindow(FALSE);
        }
    } else {
        PutBack(kPitchEdit, was);
    }
    m_reacting = FALSE;
    return ok;
}

void CNotePropsDlg::OnOK() {
    // Enter in a field closes the dialog without its focus leaving: the field's change is taken
    // first, so the values read back agree with each other.
    if (IsTablatureInUse()) {
        const CWnd* focus = CWnd::GetFocus();
        const int id = focus ? focus->GetDlgCtrlID() : 0;
        BOOL ok = TRUE;
        if (id == static_cast<int>(kFretEdit)) ok = OnFretChanged();
        else if (id == static_cast<int>(kStringEdit)) ok = OnStringChanged();
        else if (id == static_cast<int>(kPitchEdit)) ok = OnPitchChanged();
        if (!ok) return;
    }
    CGenDialog::OnOK();
}
