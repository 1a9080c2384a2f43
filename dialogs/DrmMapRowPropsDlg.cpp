#include "dialogs/DrmMapRowPropsDlg.h"

#include <cmath>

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

DrumMapKey KeyOf(int note) {
    DrumMapKey key;
    key.note = note;
    return key;
}


// The fields the map checks itself, with the ranges the window shows them in.
struct IntField {
    UINT id;
    int shownMin, shownMax, shownOffset;
    int CDrmMapRowPropsDlg::Row::*value;
};
constexpr IntField kIntFields[] = {
    {CDrmMapRowPropsDlg::kInputNoteEdit, 0, 127, 0, &CDrmMapRowPropsDlg::Row::inNote},
    {CDrmMapRowPropsDlg::kOutputNoteEdit, 0, 127, 0, &CDrmMapRowPropsDlg::Row::outNote},
    // The highest port is the map's to know: only its lower end is checked here.
    {CDrmMapRowPropsDlg::kPortEdit, 1, 256, 1, &CDrmMapRowPropsDlg::Row::port},
    {CDrmMapRowPropsDlg::kChannelEdit, 1, 16, 1, &CDrmMapRowPropsDlg::Row::channel},
    {CDrmMapRowPropsDlg::kVelocityOffsetEdit, -127, 127, 0, &CDrmMapRowPropsDlg::Row::velocityOffset},
    // 10 % is the lowest whole percent the map takes (0.095).
    {CDrmMapRowPropsDlg::kVelocityScaleEdit, 10, 500, 0, &CDrmMapRowPropsDlg::Row::scalePercent},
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
    ShowFields();
    return TRUE;
}

void CDrmMapRowPropsDlg::SetRowIndex(int row) {
    // The same row may hold another note since it was loaded (the map was edited or moved).
    int note = 0;
    CString newName;
    if (row == m_row && m_site && m_site->GetRowNote(row, &note, &newName) && note == m_shown.inNote) return;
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
    LoadNote(note, newName);
}

void CDrmMapRowPropsDlg::LoadNote(int note, const CString& newName) {
    HeldMap held{m_site ? m_site->GetRowDrumMap() : nullptr};
    if (!held.map) return;
    LONG index = 0;
    DrumMapEntry entry;
    m_shown = Row();
    m_shown.inNote = note;
    if (held.map->FindEntry(KeyOf(note), &index, &entry) == S_OK) {
        m_rowExists = TRUE;
        m_shown.outNote = static_cast<int>(entry.outNote);
        m_shown.port = static_cast<int>(entry.outPort);
        m_shown.channel = static_cast<int>(entry.outChannel);
        m_shown.velocityOffset = static_cast<int>(entry.velocityOffset);
        m_shown.scalePercent = DrumMapScalePercent(entry.velocityScale);
        m_shown.name = DrumMapEntryName(entry);
    } else {
        // A new entry sounds the note on the first port's drum channel until it is told otherwise.
        m_rowExists = FALSE;
        m_shown.outNote = note;
        m_shown.name = newName;
    }
}

void CDrmMapRowPropsDlg::ShowFields() {
    if (!GetSafeHwnd()) return;
    SetDlgItemText(kNameEdit, m_shown.name.GetString());
    for (const IntField& f : kIntFields)
        SetDlgItemInt(static_cast<int>(f.id), static_cast<UINT>(m_shown.*f.value + f.shownOffset), TRUE);
}

BOOL CDrmMapRowPropsDlg::Refuse(UINT field) {
    MessageBeep(MB_ICONEXCLAMATION);
    ShowFields();
    if (CWnd* control = GetDlgItem(static_cast<int>(field))) GotoDlgCtrl(control);
    return FALSE;
}

BOOL CDrmMapRowPropsDlg::ApplyChanges() {
    if (m_applying || !GetSafeHwnd() || !m_site) return FALSE;
    m_applying = TRUE;
    struct Guard {
        BOOL& on;
        ~Guard() { on = FALSE; }
    } guard{m_applying};
    HeldMap held{m_site->GetRowDrumMap()};
    if (!held.map) return FALSE;
    const Row shown = m_shown;
    Row wanted;
    for (const IntField& f : kIntFields) {
        BOOL numeric = FALSE;
        const int value = static_cast<int>(GetDlgItemInt(static_cast<int>(f.id), &numeric, TRUE));
        if (!numeric || value < f.shownMin || value > f.shownMax) return Refuse(f.id);
        wanted.*f.value = value - f.shownOffset;
    }
    GetDlgItemText(kNameEdit, wanted.name);
    if (wanted.name.GetLength() > kNameChars) wanted.name = wanted.name.Left(kNameChars);
    // The map as it is now, which the fields were compared against when they were shown.
    LoadNote(shown.inNote, shown.name);
    if (wanted == m_shown) return TRUE;
    if (wanted.inNote != m_shown.inNote && held.map->FindEntry(KeyOf(wanted.inNote), nullptr, nullptr) == S_OK)
        return Refuse(kInputNoteEdit);  // that note has an entry of its own
    UINT failed = 0;
    int note = shown.inNote;
    BOOL wrote = FALSE;
    const HRESULT hr = WriteRow(held.map, wanted, &failed, &note, &wrote);
    if (wrote) m_site->OnDrumMapEdited();
    // Shown by note: the grid may not have its rows again yet. The row is the one the note stands
    // in now, for a new entry joins the entries' rows.
    LoadNote(note, shown.name);
    CString unused;
    for (int row = 0, at = 0; row < 1024 && m_site->GetRowNote(row, &at, &unused); ++row)
        if (at == note) {
            m_row = row;
            break;
        }
    if (FAILED(hr)) return Refuse(failed ? failed : kNameEdit);
    ShowFields();
    return TRUE;
}

// Writes the wanted fields through the map's own setters, so that each edit is checked and
// recorded in the map's undo history. The port goes first: its range is the map's alone, and a
// port refused leaves the rest unwritten.
HRESULT CDrmMapRowPropsDlg::WriteRow(IDrumMap* map, const Row& wanted, UINT* failed, int* note, BOOL* wrote) {
    const Row& was = m_shown;
    DrumMapKey key = KeyOf(was.inNote);
    if (!m_rowExists || wanted.inNote != was.inNote) {
        // A new key: the entry made there (a new one on port 0 until the map checks the port),
        // the old one taken out and the new one put where the old stood, its switches kept.
        DrumMapEntry entry;
        LONG position = -1;
        if (m_rowExists && map->FindEntry(key, &position, &entry) != S_OK) return E_FAIL;
        entry.outNote = wanted.outNote;
        entry.outChannel = wanted.channel;
        entry.velocityOffset = wanted.velocityOffset;
        entry.velocityScale = static_cast<float>(wanted.scalePercent) / 100.0f;
        if (!m_rowExists) entry.outPort = 0;
        for (int i = 0; i < 32; ++i) entry.name[i] = i < wanted.name.GetLength() ? wanted.name[i] : 0;
        const DrumMapKey newKey = KeyOf(wanted.inNote);
        HRESULT hr = map->AddEntry(&newKey, &entry);
        if (FAILED(hr)) {
            *failed = kInputNoteEdit;
            return hr;
        }
        *note = wanted.inNote;
        *wrote = TRUE;
        if (m_rowExists) {
            LONG now = 0;
            if (FAILED(hr = map->RemoveEntry(&key))) return hr;
            if (map->FindEntry(newKey, &now, nullptr) == S_OK && now != position && FAILED(hr = map->MoveEntry(now, position)))
                return hr;
        }
        m_rowExists = TRUE;
        if (wanted.port != entry.outPort && FAILED(hr = map->SetOutPort(newKey, wanted.port))) *failed = kPortEdit;
        return hr;
    }
    HRESULT hr = S_OK;
    auto step = [&](bool changed, UINT field, auto&& write) {
        if (!SUCCEEDED(hr) || !changed) return;
        if (FAILED(hr = write())) *failed = field;
        else *wrote = TRUE;
    };
    step(wanted.port != was.port, kPortEdit, [&] { return map->SetOutPort(key, wanted.port); });
    step(wanted.outNote != was.outNote, kOutputNoteEdit, [&] { return map->SetOutNote(key, wanted.outNote); });
    step(wanted.channel != was.channel, kChannelEdit, [&] { return map->SetOutChannel(key, wanted.channel); });
    step(wanted.velocityOffset != was.velocityOffset, kVelocityOffsetEdit,
         [&] { return map->SetVelocityOffset(key, wanted.velocityOffset); });
    step(wanted.scalePercent != was.scalePercent, kVelocityScaleEdit,
         [&] { return map->SetVelocityScale(key, static_cast<float>(wanted.scalePercent) / 100.0f); });
    step(wanted.name != was.name, kNameEdit, [&] { return map->SetEntryName(key, wanted.name.GetString()); });
    return hr;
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
    const bool field = id == kNameEdit || (id >= kInputNoteEdit && id <= kVelocityScaleEdit);
    if (code == EN_KILLFOCUS && field && IsWindowVisible()) {
        ApplyChanges();
        return TRUE;
    }
    if (id == kOpenManager && code == BN_CLICKED) {
        if (CWnd* main = AfxGetMainWnd()) main->SendMessage(WM_COMMAND, kManagerCommand, 0);
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}
