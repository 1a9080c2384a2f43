/*
 * Lets the user edit one marker in a dialog, and adds new markers to the project. The dialog works
 * on its own copy of the record, which EditMarker writes back to the caller after OK. The time
 * lives in m_time; the text box only shows it, so ReadTime has to parse the box before the display
 * form changes or the dialog closes. InsertMarkerAt builds a new record, has it named by the
 * marker list or through EditMarker, and then adds it as an undoable step.
 */
#include "app/views/track/ruler/MarkerDlg.h"

#include "app/documents/FenwirthDoc.h"
#include "commands/undo/UndoGroups.h"
#include "model/Seq.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"

namespace {
constexpr UINT kNoPitchText = 18160, kNotATimeText = 17192;
}  // namespace

BEGIN_MESSAGE_MAP(CMarkerDlg, CDialog)
    ON_BN_CLICKED(kMarkerLock, &CMarkerDlg::OnLockClicked)
END_MESSAGE_MAP()

CMarkerDlg::CMarkerDlg(CMarkerMap* markers, const MarkerEntry& entry, CSeq* project, CWnd* parent)
    : CDialog(kMarkerDialog, parent),
      m_markers(markers),
      m_project(project),
      m_entry(entry),
      m_time(this, CXTime(project ? project->GetTimeServer() : nullptr, markers ? markers->GetMarkerTicks(entry) : 0),
             nullptr, nullptr) {}

// Without a project there is no host, and the time property gets null.
ITimePropertyHost* CMarkerDlg::GetTimePropertyHost() { return m_project ? m_project->GetTimePropertyHost() : nullptr; }

BOOL CMarkerDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetDlgItemText(kMarkerName, m_entry.name.GetString());
    CheckDlgButton(kMarkerLock, m_entry.timeKind != MARKER_MUSICAL ? BST_CHECKED : BST_UNCHECKED);
    // The form is set before Format, so the first text already matches the lock box.
    m_time.SetForm(m_entry.timeKind != MARKER_MUSICAL ? CPropXTime::kSmpte : CPropXTime::kMusical);
    CString text;
    m_time.Format(text);
    SetDlgItemText(kMarkerTime, text.GetString());
    if (CWnd* box = GetDlgItem(kMarkerPitch)) {
        CString none;
        none.LoadString(kNoPitchText);
        box->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none.GetString()));
        for (LONG p = 0; p < 12; ++p) box->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(GetMarkerPitchName(p)));
        // Item 0 means no pitch, so pitch p stands at item p + 1: pitch 3 selects item 4. A value
        // outside 0 to 11 becomes -1 and selects item 0. OnOK reverses this, so both rely on the
        // items keeping the order in which they were added.
        const LONG pitch = m_entry.pitch >= 0 && m_entry.pitch <= 11 ? m_entry.pitch : -1;
        box->SendMessage(CB_SETCURSEL, WPARAM(pitch + 1));
    }
    return TRUE;
}

// Takes at most 127 characters from the box into m_time; FALSE means the text is not a time.
BOOL CMarkerDlg::ReadTime() {
    WCHAR text[128] = {};
    ::GetDlgItemTextW(m_hWnd, kMarkerTime, text, 128);
    return m_time.Parse(text);
}

void CMarkerDlg::OnLockClicked() {
    const BOOL locked = IsDlgButtonChecked(kMarkerLock) == BST_CHECKED;
    // A text that does not parse keeps the time it had.
    ReadTime();
    // Switched only after the read, because the text in the box was still written in the old form.
    m_time.SetForm(locked ? CPropXTime::kSmpte : CPropXTime::kMusical);
    CString text;
    m_time.Format(text);
    SetDlgItemText(kMarkerTime, text.GetString());
}

// A time that does not parse returns before m_entry is touched and before the base class closes
// the dialog, so the user can correct the text.
void CMarkerDlg::OnOK() {
    if (!ReadTime()) {
        CString message;
        message.LoadString(kNotATimeText);
        MessageBox(message.GetString(), nullptr, MB_OK | MB_ICONWARNING);
        if (HWND edit = ::GetDlgItem(m_hWnd, kMarkerTime)) ::SetFocus(edit);
        return;
    }
    WCHAR name[256] = {};
    ::GetDlgItemTextW(m_hWnd, kMarkerName, name, 256);
    m_entry.name = name;
    // Set before SetMarkerTime is given the record, so that call sees the new kind.
    m_entry.timeKind = IsDlgButtonChecked(kMarkerLock) == BST_CHECKED ? MARKER_SMPTE : MARKER_MUSICAL;
    const LRESULT pick = GetDlgItem(kMarkerPitch) ? GetDlgItem(kMarkerPitch)->SendMessage(CB_GETCURSEL) : 0;
    // Item 4 gives pitch 3. Item 0, no selection (-1) and a missing box all give -1, no pitch.
    m_entry.pitch = pick >= 1 && pick <= 12 ? LONG(pick - 1) : -1;
    if (m_markers) m_markers->SetMarkerTime(&m_entry, m_time.GetValue().GetFixedTicks());
    CDialog::OnOK();
}

// Changes the caller's record only; putting it into the marker list is left to the caller.
BOOL EditMarker(CMarkerMap* markers, MarkerEntry* entry, CSeq* project, CWnd* parent) {
    if (!markers || !entry) return FALSE;
    CMarkerDlg dlg(markers, *entry, project, parent);
    if (dlg.DoModal() != IDOK) return FALSE;
    *entry = dlg.GetEntry();
    return TRUE;
}

BOOL InsertMarkerAt(CFenwirthDoc* doc, LONGLONG t, const MarkerEntry* base, BOOL playing, CWnd* parent) {
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    CMarkerMap* markers = project ? project->GetMarkerMap() : nullptr;
    if (!markers) return FALSE;
    MarkerEntry entry;
    InitMarkerEntry(&entry);
    if (base) entry = *base;
    // Comes after the copy of base, so a marker made from another one takes t and not the time of
    // its model.
    markers->SetMarkerTime(&entry, t);
    // While playing, the marker list supplies the name and no modal dialog opens. Otherwise the
    // user may change the time as well, and a cancel returns before anything is added.
    if (playing) {
        WCHAR name[32] = {};
        markers->NextAutoName(name, 32);
        entry.name = name;
    } else if (!EditMarker(markers, &entry, project, parent)) {
        return FALSE;
    }
    if (!AddMarkerUndoable(doc->GetSelection(), entry)) return FALSE;
    doc->NotifyViews(nullptr, 1, -1);
    return TRUE;
}
