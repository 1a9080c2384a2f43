#include "dialogs/DrmMapRowPropsDlg.h"

#include "dialogs/DrumMapText.h"
#include "midiplugins/DrumMap.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"

namespace {

// The map, let go at the end of the scope.
struct HeldMap {
    IDrumMap* map;
    ~HeldMap() {
        if (map) map->Release();
    }
};

}  // namespace

CDrmMapRowPropsDlg::CDrmMapRowPropsDlg(IDrumRowSite* site, int row, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_site(site), m_row(row) {
    LoadRow();
    Create(kTemplate, parent);
}

CDrmMapRowPropsDlg::~CDrmMapRowPropsDlg() {
    if (GetSafeHwnd()) DestroyWindow();
}

BOOL CDrmMapRowPropsDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    if (CWnd* name = GetDlgItem(kNameEdit)) name->SendMessage(EM_LIMITTEXT, kNameChars, 0);
    // The input note is the entry's key: shown, not changed here.
    if (CWnd* input = GetDlgItem(kInputNoteEdit)) input->EnableWindow(FALSE);
    ShowFields();
    return TRUE;
}

void CDrmMapRowPropsDlg::SetRowIndex(int row) {
    if (row == m_row) return;
    m_row = row;
    Reload();
}

void CDrmMapRowPropsDlg::Reload() {
    LoadRow();
    ShowFields();
}

void CDrmMapRowPropsDlg::FocusFirstField() {
    if (CWnd* name = GetSafeHwnd() ? GetDlgItem(kNameEdit) : nullptr) GotoDlgCtrl(name);
}

void CDrmMapRowPropsDlg::LoadRow() {
    int note = 0;
    CString newName;
    if (!m_site || !m_site->GetRowNote(m_row, &note, &newName)) return;
    HeldMap held{m_site->GetRowDrumMap()};
    if (!held.map) return;
    DrumMapKey key;
    key.note = note;
    LONG index = 0;
    DrumMapEntry entry;
    m_inNote = note;
    if (held.map->FindEntry(key, &index, &entry) == S_OK) {
        m_rowExists = TRUE;
        m_outNote = static_cast<int>(entry.outNote);
        m_name = DrumMapEntryName(entry);
    } else {
        m_rowExists = FALSE;
        m_outNote = note;
        m_name = newName;
    }
}

void CDrmMapRowPropsDlg::ShowFields() {
    if (!GetSafeHwnd()) return;
    SetDlgItemText(kNameEdit, m_name.GetString());
    SetDlgItemInt(kInputNoteEdit, static_cast<UINT>(m_inNote), FALSE);
    SetDlgItemInt(kOutputNoteEdit, static_cast<UINT>(m_outNote), FALSE);
}

BOOL CDrmMapRowPropsDlg::ApplyChanges() {
    if (m_applying || !GetSafeHwnd() || !m_site) return FALSE;
    m_applying = TRUE;
    struct Guard {
        BOOL& on;
        ~Guard() { on = FALSE; }
    } guard{m_applying};
    BOOL numeric = FALSE;
    const int out = static_cast<int>(GetDlgItemInt(kOutputNoteEdit, &numeric, TRUE));
    if (!numeric || out < 0 || out > 127) {
        // Refused: the note the map has goes back into the field.
        MessageBeep(MB_ICONEXCLAMATION);
        ShowFields();
        if (CWnd* field = GetDlgItem(kOutputNoteEdit)) GotoDlgCtrl(field);
        return FALSE;
    }
    CString name;
    GetDlgItemText(kNameEdit, name);
    if (name.GetLength() > kNameChars) name = name.Left(kNameChars);
    HeldMap held{m_site->GetRowDrumMap()};
    if (!held.map) return FALSE;
    LoadRow();
    if (out == m_outNote && name == m_name) return TRUE;
    DrumMapKey key;
    key.note = m_inNote;
    HRESULT hr = S_OK;
    if (m_rowExists) {
        if (out != m_outNote) hr = held.map->SetOutNote(key, out);
        if (SUCCEEDED(hr) && name != m_name) hr = held.map->SetEntryName(key, name.GetString());
    } else {
        DrumMapEntry entry;
        entry.outNote = out;
        entry.outChannel = -1;  // the track's own channel
        for (int i = 0; i < name.GetLength() && i < kNameChars; ++i) entry.name[i] = name[i];
        hr = held.map->AddEntry(&key, &entry);
    }
    m_site->OnDrumMapEdited();
    LoadRow();
    ShowFields();
    if (FAILED(hr)) MessageBeep(MB_ICONEXCLAMATION);
    return SUCCEEDED(hr);
}

// Enter writes the fields and leaves the window open.
void CDrmMapRowPropsDlg::OnOK() { ApplyChanges(); }

void CDrmMapRowPropsDlg::OnCancel() {
    // The fields as the map has them first, so that the focus leaving them writes nothing.
    Reload();
    ShowWindow(SW_HIDE);
}

BOOL CDrmMapRowPropsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    if (code == EN_KILLFOCUS && (id == kNameEdit || id == kOutputNoteEdit) && IsWindowVisible()) {
        ApplyChanges();
        return TRUE;
    }
    if (id == kOpenManager && code == BN_CLICKED) {
        if (CWnd* main = AfxGetMainWnd()) main->SendMessage(WM_COMMAND, kManagerCommand, 0);
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}
