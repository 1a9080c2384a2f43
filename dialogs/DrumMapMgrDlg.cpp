/*
 * Runs the drum map manager window, which lists the project's maps, the rows of the chosen map and
 * the outputs those rows reach, and edits them in place. m_index names the chosen map and m_map
 * holds a reference to it; TakeCurrentDrumMap brings the two together after m_index or the
 * project's maps change. Edits go to the map first, then the lists are written again from it, and
 * NotifyProject tells the rest of the program. List rows and map entries share their indexes, so a
 * change of order or count must reach both.
 */
#include "dialogs/DrumMapMgrDlg.h"

#include <algorithm>

#include "foundation/props/PropInt.h"
#include "foundation/props/PropText.h"
#include "dialogs/DrumMapText.h"
#include "midiplugins/DrumMap.h"
#include "midiplugins/instruments/NameList.h"
#include "platform/com/ComPtr.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/File.h"

namespace {

// Numbers of the string resources that Text loads. Some of the strings serve as format patterns:
// kCaptionFormat and kAskReplaceFile are given one string argument, so their wording has to keep a
// matching placeholder.
enum : UINT {
    kInNoteTitle = 17487,
    kOutNoteTitle = 17488,
    kNameTitle = 16635,
    kChannelTitle = 17491,
    kPortTitle = 17490,
    kVelOffsetTitle = 17080,
    kVelScaleTitle = 18390,
    kNoChannel = 18389,
    kNoPort = 17388,
    kCaptionFormat = 18393,
    kNoMapCaption = 18416,
    kAskLoadOverEdits = 18392,
    kAskDeleteMap = 18394,
    kAskCaption = 16896,
    kAskReplaceFile = 17051,
    kReadOnlyPreset = 17441,
    kPresetUnreadable = 16417,
    kPresetNotRemoved = 17070,
    kDestinationTitle = 17494,
    kBankTitle = 16634,
    kPatchTitle = 16727,
    kNoBank = 17314,
    kNoPatch = 17315,
    kAskDeletePreset = 17071,
    kPresetNotWritten = 16420,
    kAskReplaceRow = 18045,
};

CString Text(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

CString Number(int value) {
    CString text;
    text.Format(u"%d", value);
    return text;
}

CString NoteText(int note) {
    CString name;
    FormatPitchName(&name, note, 0, 0);
    CString text;
    text.Format(u"%d (%s)", note, name.GetString());
    return text;
}

// The range and the small and large steps of a value column; FALSE for the name.
struct StepRange {
    // Both ends are inclusive, in the units StoreField takes, or in note numbers for the input
    // note.
    int low, high, small, large;
};

}  // namespace

BEGIN_MESSAGE_MAP(CDrumMapMgrDlg, CGenDialog)
    ON_WM_CLOSE()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CDrumMapMgrDlg::CDrumMapMgrDlg(IDrumMapMgrSite* site, int startIndex, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_site(site), m_parent(parent), m_rows(this), m_outputs(this) {
    // With no maps the index becomes -1, which the methods here treat as no map chosen.
    m_index = std::min(startIndex, MapCount() - 1);
}

// The window goes first, because OnDestroy still uses m_site and the lists; the map reference is
// dropped after it.
CDrumMapMgrDlg::~CDrumMapMgrDlg() {
    if (GetSafeHwnd()) DestroyWindow();
    ReleaseDrumMap();
}

BOOL CDrumMapMgrDlg::CreateModeless() {
    if (!Create(kTemplate, m_parent)) return FALSE;
    ShowWindow(SW_SHOW);
    return TRUE;
}

int CDrumMapMgrDlg::MapCount() const { return m_site ? std::max(0, m_site->GetDrumMapCount()) : 0; }

// Ends the sounding note before the reference goes. It can be called with no map held, since
// AuditionRow stops a note from its own remembered values and a null m_map is skipped.
void CDrumMapMgrDlg::ReleaseDrumMap() {
    AuditionRow(-1, 0);  // no note left sounding in a map no longer shown
    if (m_map) m_map->Release();
    m_map = nullptr;
}

// Drops the old map and takes the one at m_index, keeping the reference that QueryFace obtained
// until ReleaseDrumMap lets it go. An index outside the list leaves m_map null, which disables the
// preset box and gives the caption for no map. The lists are not refilled here; callers do that.
void CDrumMapMgrDlg::TakeCurrentDrumMap() {
    ReleaseDrumMap();
    if (m_index >= 0 && m_index < MapCount()) m_map = QueryFace<IDrumMap>(m_site->GetDrumMapAt(m_index), IID_IDrumMap).Detach();
    if (!GetSafeHwnd()) return;
    if (CWnd* combo = GetDlgItem(kPresetCombo)) combo->EnableWindow(m_map != nullptr);
    if (!m_map) SendDlgItemMessage(kPresetCombo, CB_SETCURSEL, WPARAM(-1), 0);
    UpdateCaption();
}

void CDrumMapMgrDlg::UpdateCaption() {
    if (!GetSafeHwnd()) return;
    CString caption;
    if (m_map) caption.Format(Text(kCaptionFormat).GetString(), m_site->GetDrumMapPortName(m_index).GetString());
    else caption = Text(kNoMapCaption);
    SetDlgItemText(kCaption, caption.GetString());
}

BOOL CDrumMapMgrDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    int x = -1, y = -1;
    if (m_site) m_site->LoadPosition(&x, &y);
    // A coordinate left at -1 counts as no stored position, and the window stays where it was
    // created.
    if (x != -1 && y != -1) SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    TakeCurrentDrumMap();
    m_rows.SubclassDlgItem(kRowsList, this);
    m_rows.SetShiftSpaceToHost(TRUE);
    m_maps.SubclassDlgItem(kMapList, this);
    const int scroll = GetSystemMetrics(SM_CXVSCROLL);
    m_rows.SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT,
                       LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    m_maps.SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    RECT client{};
    m_rows.GetClientRect(&client);
    // The widths are shares of a seventh of the list, less the scroll bar, and the fifths added
    // and taken cancel out. For 717 pixels and a 17 pixel bar, w is 100 and a is 20, giving 80,
    // 80, 160, 80, 160, 60 and 80, which is 700 again. A change to one column needs its opposite
    // in another.
    const int w = std::max(8, (int(client.right - client.left) - scroll) / 7), a = static_cast<int>(w * 0.2);
    const struct {
        UINT title;
        int width, kind, activation;
    } columns[kColumns] = {
        {kInNoteTitle, w - a, 2, 2},  {kOutNoteTitle, w - a, 2, 2},  {kNameTitle, w + 3 * a, 2, 2},
        {kChannelTitle, w - a, 0, 2}, {kPortTitle, w + 3 * a, 0, 0}, {kVelOffsetTitle, w - 2 * a, 2, 2},
        {kVelScaleTitle, w - a, 2, 2},
    };
    for (int c = 0; c < kColumns; ++c) {
        m_rows.InsertColumn(c, Text(columns[c].title).GetString(), LVCFMT_LEFT, columns[c].width);
        m_rows.SetColumnType(c, columns[c].kind, columns[c].activation);
    }
    m_rows.SetCurrentColumn(kInNote);
    m_maps.GetClientRect(&client);
    m_maps.InsertColumn(0, u"", LVCFMT_LEFT, std::max(8, int(client.right - client.left) - scroll));
    // If the outputs list cannot be attached it has no window, and FillOutputsList then returns at
    // once while the rest of the dialog works on.
    if (m_outputs.SubclassDlgItem(kOutputsList, this)) {
        m_outputs.SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT,
                              LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
        m_outputs.GetClientRect(&client);
        // Same scheme with thirds: b is added to the first column and taken from the second, so
        // the sum stays three times u.
        const int u = std::max(8, (int(client.right - client.left) - scroll) / 3), b = static_cast<int>(u * 0.2);
        const struct {
            UINT title;
            int width, kind, activation;
        } outputColumns[kOutputColumns] = {{kDestinationTitle, u + b, 5, 5}, {kBankTitle, u - b, 0, 0}, {kPatchTitle, u, 0, 0}};
        for (int c = 0; c < kOutputColumns; ++c) {
            m_outputs.InsertColumn(c, Text(outputColumns[c].title).GetString(), LVCFMT_LEFT, outputColumns[c].width);
            m_outputs.SetColumnType(c, outputColumns[c].kind, outputColumns[c].activation);
        }
        m_outputs.SetCurrentColumn(kOutBank);
    }
    FillRowsList();
    FillMapList();
    FillPresetCombo();
    UpdateButtons();
    return TRUE;
}

// ---- Lists ------------------------------------------------------------------------------------

CString CDrumMapMgrDlg::OutputText(int column, const DrumMapOutput& output) {
    CString text;
    switch (column) {
    case kOutDestination:
        // A port that is not in the current list shows the text for no port, still followed by the
        // channel. Port 1 on channel 9 reads as 2, a dash, the port's name, then / 10, since both
        // are stored from 0 and shown from 1.
        if (output.port < 0 || !m_site || output.port >= m_site->GetOutputPortCount()) text = Text(kNoPort);
        else text.Format(u"%d-%s", static_cast<int>(output.port) + 1, m_site->GetOutputPortName(output.port).GetString());
        text += u" / " + Number(static_cast<int>(output.channel) + 1);
        return text;
    case kOutBank: {
        // The bank number is shown as stored, without adding 1; -1 stands for no bank.
        if (output.bank == -1) return Text(kNoBank);
        text = Number(static_cast<int>(output.bank));
        const CString name = m_site ? m_site->GetOutputBankName(output.port, output.channel, output.bank) : CString();
        if (!name.IsEmpty()) text += u"-" + name;
        return text;
    }
    case kOutPatch: {
        if (output.patch == -1) return Text(kNoPatch);
        const CString name = m_site ? m_site->GetOutputPatchName(output.port, output.channel, output.bank, output.patch) : CString();
        return name.IsEmpty() ? Number(static_cast<int>(output.patch)) : name;
    }
    default: return text;
    }
}

void CDrumMapMgrDlg::FillOutputsList() {
    if (!m_outputs.GetSafeHwnd()) return;
    const int focused = m_outputs.GetFocusedRow();
    m_outputs.SendMessage(LVM_DELETEALLITEMS);
    // m_outputRows is kept beside the list because GetChoices and OnChoice look up a cell's output
    // by its row number. The two must be refilled together.
    m_outputRows = m_map && m_site ? m_site->GetMapOutputs(m_index) : std::vector<DrumMapOutput>{};
    for (size_t i = 0; i < m_outputRows.size(); ++i) {
        const int item = m_outputs.InsertItem(static_cast<int>(i), OutputText(kOutDestination, m_outputRows[i]).GetString());
        for (int c = kOutBank; c < kOutputColumns; ++c) m_outputs.SetItemText(item, c, OutputText(c, m_outputRows[i]).GetString());
    }
    if (m_outputRows.empty()) return;
    // The focus returns to its old row where possible: from row 4 with three rows left it goes to
    // row 2, and with no earlier focus to row 0.
    const int row = std::min(std::max(focused, 0), static_cast<int>(m_outputRows.size()) - 1);
    m_outputs.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_outputs.SendMessage(LVM_ENSUREVISIBLE, WPARAM(row), FALSE);
}

void CDrumMapMgrDlg::FillMapList() {
    if (!m_maps.GetSafeHwnd()) return;
    // Clearing the list and setting the selection send item-changed notifications. The flag makes
    // OnNotify pass over them, which would otherwise call SelectDrumMap in the middle of the
    // refill.
    m_filling = TRUE;
    m_maps.SendMessage(LVM_DELETEALLITEMS);
    const int count = MapCount();
    for (int i = 0; i < count; ++i) m_maps.InsertItem(i, m_site->GetDrumMapPortName(i).GetString());
    if (m_index >= 0 && m_index < count) {
        m_maps.SetItemState(m_index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        m_maps.SendMessage(LVM_ENSUREVISIBLE, WPARAM(m_index), FALSE);
    }
    m_filling = FALSE;
}

// FALSE for a negative row, for no map and for a row the map does not have, so callers can pass a
// focused row of -1 without a check of their own.
BOOL CDrumMapMgrDlg::ReadRow(int row, DrumMapKey* key, DrumMapEntry* entry) {
    return m_map && row >= 0 && m_map->GetEntryAt(row, key, entry) == S_OK;
}

CString CDrumMapMgrDlg::CellText(int column, const DrumMapEntry& entry, const DrumMapKey& key) {
    CString text;
    switch (column) {
    case kInNote: return NoteText(static_cast<int>(key.note));
    case kOutNote: return NoteText(static_cast<int>(entry.outNote));
    case kName: return DrumMapEntryName(entry);
    case kChannel: return entry.outChannel < 0 ? Text(kNoChannel) : Number(static_cast<int>(entry.outChannel) + 1);
    case kPort:
        if (entry.outPort < 0 || !m_site || entry.outPort >= m_site->GetOutputPortCount()) return Text(kNoPort);
        text.Format(u"%d-%s", static_cast<int>(entry.outPort) + 1, m_site->GetOutputPortName(entry.outPort).GetString());
        return text;
    case kVelOffset: return Number(static_cast<int>(entry.velocityOffset));
    case kVelScale: text.Format(u"%d%%", DrumMapScalePercent(entry.velocityScale)); return text;
    default: return text;
    }
}

// Reads the entry from the map again rather than taking a value from the caller. That is why the
// edit methods call it after a refused or cancelled edit too: the cells return to what the map
// holds.
void CDrumMapMgrDlg::WriteRow(int row) {
    DrumMapKey key;
    DrumMapEntry entry;
    if (!m_rows.GetSafeHwnd() || !ReadRow(row, &key, &entry)) return;
    for (int c = 0; c < kColumns; ++c) m_rows.SetItemText(row, c, CellText(c, entry, key).GetString());
}

void CDrumMapMgrDlg::FillRowsList() {
    if (!m_rows.GetSafeHwnd()) return;
    // The focus has to be read before the list is emptied. It is put back afterwards, limited to
    // the last row, so a shorter map does not leave it past the end.
    const int focused = std::max(0, m_rows.GetFocusedRow());
    m_rows.SendMessage(LVM_DELETEALLITEMS);
    LONG count = 0;
    if (m_map && m_map->GetEntryCount(&count) != S_OK) count = 0;
    for (int i = 0; i < count; ++i) {
        m_rows.InsertItem(i, u"");
        WriteRow(i);
    }
    if (count > 0) {
        const int row = std::min(focused, static_cast<int>(count) - 1);
        m_rows.SendMessage(LVM_ENSUREVISIBLE, WPARAM(row), FALSE);
        m_rows.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    // Runs even when the map has no rows or is null, so that the outputs of the former map
    // disappear as well.
    FillOutputsList();
}

void CDrumMapMgrDlg::FillPresetCombo() {
    if (!GetSafeHwnd()) return;
    // An index in the combo is used as an index into m_presets by LoadPreset and SelectDrumMap, so
    // the names have to stay in the order they are added here.
    m_presets = m_site ? m_site->GetPresetNames() : std::vector<CString>{};
    // Resetting the combo clears its edit field, so the text is read first and put back at the
    // end. It comes back trimmed, as ComboText returns it.
    const CString typed = ComboText();
    SendDlgItemMessage(kPresetCombo, CB_RESETCONTENT, 0, 0);
    for (const CString& name : m_presets)
        SendDlgItemMessage(kPresetCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
    SetDlgItemText(kPresetCombo, typed.GetString());
}

CString CDrumMapMgrDlg::ComboText() {
    CString text;
    if (GetSafeHwnd()) GetDlgItemText(kPresetCombo, text);
    text.Trim();
    return text;
}

void CDrumMapMgrDlg::UpdateButtons() {
    if (!GetSafeHwnd()) return;
    // A typed name is enough, and so is a picked item; the item check also covers the moment when
    // the edit field does not show the new text yet.
    const BOOL preset = !ComboText().IsEmpty() || SendDlgItemMessage(kPresetCombo, CB_GETCURSEL, 0, 0) >= 0;
    LONG rows = 0;
    if (m_map && m_map->GetEntryCount(&rows) != S_OK) rows = 0;
    const struct {
        UINT id;
        BOOL on;
    } buttons[] = {
        {kSavePreset, preset && m_map},
        {kDeletePreset, preset && m_map},
        {kNewMap, TRUE},
        {kDeleteMap, m_map != nullptr},
        {kAddRow, m_map && rows < kMaxRows},
        {kDeleteRows, m_map && m_rows.GetSafeHwnd() && m_rows.GetFocusedRow() >= 0},
        {kUndo, m_map && m_map->CanUndo() == S_OK},
    };
    for (const auto& b : buttons)
        if (CWnd* w = GetDlgItem(b.id)) w->EnableWindow(b.on ? TRUE : FALSE);
}

// ---- Map selection and project changes --------------------------------------------------------

void CDrumMapMgrDlg::SelectDrumMap(int index) {
    if (index < 0 || index >= MapCount()) return;
    // Choosing the map already shown changes nothing but the buttons. A null m_map counts as a
    // change, so the map is fetched even when the index is the same.
    if (index != m_index || !m_map) {
        m_index = index;
        TakeCurrentDrumMap();
        // The preset box is cleared first, so that a map whose name matches no preset does not go
        // on showing the former map's preset.
        SendDlgItemMessage(kPresetCombo, CB_SETCURSEL, WPARAM(-1), 0);
        FillMapList();
        FillRowsList();
        // The preset the map was named after, when there is one.
        const CString name = m_map ? DrumMapOwnName(m_site->GetDrumMapAt(m_index)) : CString();
        for (size_t i = 0; i < m_presets.size(); ++i)
            if (!name.IsEmpty() && m_presets[i].CompareNoCase(name) == 0) {
                SendDlgItemMessage(kPresetCombo, CB_SETCURSEL, WPARAM(i), 0);
                break;
            }
    }
    UpdateButtons();
}

BOOL CDrumMapMgrDlg::OnProjectChanged(LONG hint) {
    // Refreshes that arrive while NotifyProject is running come from this window's own edit, and
    // the lists are already up to date for it.
    if (hint != kRefreshRequest || m_selfUpdate || !GetSafeHwnd()) return TRUE;
    // The map at the index may be another object now (a map deleted or loaded elsewhere).
    if (!m_map) m_index = std::max(m_index, MapCount() - 1);
    // Together with the step above, this selects the last map when none was held. Going from no
    // maps to one, the index -1 rises to 0; with a map held, index 3 of a list now three long
    // falls to 2.
    m_index = std::min(m_index, MapCount() - 1);
    TakeCurrentDrumMap();
    FillMapList();
    FillRowsList();
    UpdateButtons();
    return TRUE;
}

void CDrumMapMgrDlg::NotifyProject(LONG hint) {
    // A change of the rows may change the outputs they reach.
    if (hint == 33) FillOutputsList();
    // The flag is up just for the length of the call, so it covers a refresh request sent back to
    // OnProjectChanged before the site returns.
    m_selfUpdate = TRUE;
    if (m_site) m_site->NotifyProject(hint);
    m_selfUpdate = FALSE;
}

// An edited map no longer equals the preset picked for it, so the selection is taken off the
// combo. Buttons are updated last because they depend on that selection.
void CDrumMapMgrDlg::SetModified(BOOL modified) {
    m_presetModified = modified;
    if (modified && GetSafeHwnd()) SendDlgItemMessage(kPresetCombo, CB_SETCURSEL, WPARAM(-1), 0);
    UpdateButtons();
}

// The common ending for edits to the rows. The map list is filled again because the names it shows
// are port names, which an edit can affect.
void CDrumMapMgrDlg::RowsEdited() {
    NotifyProject(33);
    FillMapList();
    SetModified(TRUE);
}

// ---- Commands ---------------------------------------------------------------------------------

void CDrumMapMgrDlg::NewDrumMap() {
    // On failure the window stays on its present map. On success the new map is taken to be the
    // last in the list.
    if (!m_site || FAILED(m_site->AddDrumMap())) return;
    m_index = MapCount() - 1;
    TakeCurrentDrumMap();
    FillRowsList();
    FillMapList();
    NotifyProject(9);
    UpdateButtons();
}

void CDrumMapMgrDlg::DeleteDrumMap() {
    if (m_index < 0 || m_index >= MapCount() || !m_map) return;
    // The question is put just for a map that reports unsaved changes; other maps are deleted at
    // once.
    if (m_map->IsDirty() == S_OK && Ask(kAskDeleteMap, kAskCaption) != IDYES) return;
    // The reference and a sounding note are given up before the site deletes the map. If the
    // deletion fails, the same map is taken again and the lists can stay as they are.
    ReleaseDrumMap();
    if (FAILED(m_site->DeleteDrumMap(m_index))) {
        TakeCurrentDrumMap();
        return;
    }
    // The map that followed moves into the freed index, so the index changes just when the last
    // one was deleted: 2 becomes 1 with two maps left, and 0 becomes -1 when none remain.
    if (m_index >= MapCount()) --m_index;
    TakeCurrentDrumMap();
    FillMapList();
    FillRowsList();
    NotifyProject(9);
    NotifyProject(33);
    UpdateButtons();
}

void CDrumMapMgrDlg::AddRow() {
    if (!m_map) return;
    LONG count = 0;
    if (m_map->GetEntryCount(&count) != S_OK) return;
    // One flag for each of the 128 MIDI notes, so that a new row does not land on a note that
    // already has an entry. Keys outside 0 to 127 are passed over, as they have no flag.
    std::vector<bool> used(128, false);
    for (LONG i = 0; i < count; ++i) {
        DrumMapKey key;
        DrumMapEntry entry;
        if (ReadRow(i, &key, &entry) && key.note >= 0 && key.note < 128) used[size_t(key.note)] = true;
    }
    int note = -1;
    DrumMapKey focusedKey;
    DrumMapEntry focusedEntry;
    // Looks downward from the focused row's note for the nearest free one: with 36, 37 and 38 used
    // and 38 focused, the new row gets 35. If nothing below is free, or no row is focused, the
    // loop after it takes the lowest free note.
    if (ReadRow(m_rows.GetFocusedRow(), &focusedKey, &focusedEntry))
        for (int n = std::min<int>(127, focusedKey.note); n >= 0 && note < 0; --n)
            if (!used[size_t(n)]) note = n;
    for (int n = 0; n < 128 && note < 0; ++n)
        if (!used[size_t(n)]) note = n;
    // All 128 notes are taken, so there is no key left for another row.
    if (note < 0) {
        UpdateButtons();
        return;
    }
    DrumMapKey key;
    key.note = note;
    key.field1 = -1;
    DrumMapEntry entry;
    // Stored channels count from 0, so this appears as 10 in the list. The new row plays its own
    // note on the first port.
    entry.outChannel = 9;
    entry.outPort = 0;
    entry.outNote = note;
    CString pitch;
    FormatPitchName(&pitch, note, 0, 0);
    CString name;
    name.Format(u"%d/%s", note, pitch.GetString());
    // At most 31 characters are copied, the same limit the name cell gives its editor.
    for (int i = 0; i < name.GetLength() && i < 31; ++i) entry.name[i] = name[i];
    if (FAILED(m_map->SetEntry(&key, &entry)) || m_map->GetEntryCount(&count) != S_OK || count < 1) return;
    // The new entry is taken to stand last in the map, so one list row is added at the end instead
    // of refilling the whole list.
    const int last = static_cast<int>(count) - 1;
    m_rows.InsertItem(last, u"");
    WriteRow(last);
    m_rows.DeselectAll();
    m_rows.SetItemState(last, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_rows.SendMessage(LVM_ENSUREVISIBLE, WPARAM(last), FALSE);
    RowsEdited();
}

void CDrumMapMgrDlg::DeleteRows() {
    if (!m_map) return;
    int lowest = -1;
    // Goes from the bottom up, so that a deletion does not shift the rows still to be visited. A
    // row the map refuses to remove ends the walk; rows already removed stay removed.
    for (int row = m_rows.GetItemCount() - 1; row >= 0; --row) {
        if (!m_rows.IsRowSelected(row)) continue;
        DrumMapKey key;
        DrumMapEntry entry;
        if (!ReadRow(row, &key, &entry) || FAILED(m_map->RemoveEntry(&key))) break;
        m_rows.SendMessage(LVM_DELETEITEM, WPARAM(row));
        lowest = row;
    }
    const int count = m_rows.GetItemCount();
    // The focus goes to the row that moved up into the lowest gap. With rows 2 and 4 of six
    // deleted, it lands on row 2, which was row 3 before.
    int focus = lowest >= 0 ? lowest : count - 1;
    focus = std::min(focus, count - 1);
    m_rows.DeselectAll();
    if (focus >= 0) {
        m_rows.SetItemState(focus, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        m_rows.SendMessage(LVM_ENSUREVISIBLE, WPARAM(focus), FALSE);
    }
    RowsEdited();
}

void CDrumMapMgrDlg::UndoEdit() {
    if (!m_map || m_map->CanUndo() != S_OK) return;
    m_map->Undo();
    FillMapList();
    FillRowsList();
    SendDlgItemMessage(kPresetCombo, CB_SETCURSEL, WPARAM(-1), 0);
    UpdateButtons();
    NotifyProject(33);
}

CString CDrumMapMgrDlg::SafeFileName(const CString& name) {
    // Replaces characters one for one, so the length stays the same and an empty name stays empty.
    // The name a/b:c becomes a_b_c, .kit becomes _kit, and a..b becomes a_.b.
    CString safe = name;
    for (int i = 0; i < safe.GetLength(); ++i) {
        const WCHAR c = safe[i];
        if (c < 0x20 || CString(u"\\/:*?\"<>|").Find(c) >= 0) safe.SetAt(i, u'_');
        // No ".." to climb out of the folder, and no leading dot that hides the file.
        else if (c == u'.' && (i == 0 || (i + 1 < safe.GetLength() && safe[i + 1] == u'.'))) safe.SetAt(i, u'_');
    }
    return safe;
}

// Turns mute and solo off in the map itself and remembers them by row number, as solo then mute.
// RestoreRowFlags has to run before rows are added, removed or moved, or the flags would land on
// other entries.
void CDrumMapMgrDlg::StashRowFlags() {
    m_stash.clear();
    LONG count = 0;
    if (!m_map || m_map->GetEntryCount(&count) != S_OK) return;
    for (int row = 0; row < count; ++row) {
        DrumMapKey key;
        DrumMapEntry entry;
        if (!ReadRow(row, &key, &entry)) return;
        if (!entry.mute && !entry.solo) continue;
        m_stash[row] = {entry.solo, entry.mute};
        m_map->SetMute(key, FALSE);
        m_map->SetSolo(key, FALSE);
    }
}

void CDrumMapMgrDlg::RestoreRowFlags() {
    for (const auto& [row, flags] : m_stash) {
        DrumMapKey key;
        DrumMapEntry entry;
        if (!ReadRow(row, &key, &entry)) continue;
        m_map->SetSolo(key, flags.first);
        m_map->SetMute(key, flags.second);
    }
    // Emptying the stash makes a second call harmless, and SavePreset depends on that: it restores
    // by hand on success and its guard restores again on the way out.
    m_stash.clear();
}

void CDrumMapMgrDlg::SavePreset() {
    if (!m_map) return;
    StashRowFlags();
    // Puts the flags back on the returns below: an empty name, a read-only file, a refused
    // question or a failed save.
    struct Restore {
        CDrumMapMgrDlg* dlg;
        ~Restore() { dlg->RestoreRowFlags(); }
    } restore{this};
    const CString name = SafeFileName(ComboText());
    if (name.IsEmpty()) return;
    const CString path = m_site->GetPresetPath(name);
    const DWORD attributes = GetFileAttributesW(path.GetString());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            Warn(kReadOnlyPreset);
            return;
        }
        // Shows the file's name without its folder. Where neither separator occurs both searches
        // give -1, and Mid from 0 keeps the whole text.
        const int slash = std::max(path.ReverseFind(u'/'), path.ReverseFind(u'\\'));
        if (Ask(kAskReplaceFile, 0, path.Mid(slash + 1)) != IDYES) return;
    }
    // The map takes the preset's name, so that the file holds it; a failed save gives it back.
    const CString oldName = DrumMapOwnName(m_site->GetDrumMapAt(m_index));
    // The name given to the map is the one SafeFileName returned, which can differ from the typed
    // text, so that the map's name and the file's agree when SelectDrumMap compares them.
    SetDrumMapOwnName(m_site->GetDrumMapAt(m_index), name);
    if (m_site->SavePreset(m_map, path) != S_OK) {
        SetDrumMapOwnName(m_site->GetDrumMapAt(m_index), oldName);
        Warn(kPresetNotWritten, path);
        return;
    }
    // The flags back before the map counts as the preset: the file alone holds them as 0.
    RestoreRowFlags();
    m_presetModified = FALSE;
    m_map->TakeModified();
    FillMapList();
    FillPresetCombo();
    // Filling the combo restored the typed text without picking an item, so the saved preset is
    // selected here by its name, without regard to case.
    for (size_t i = 0; i < m_presets.size(); ++i)
        if (m_presets[i].CompareNoCase(name) == 0) SendDlgItemMessage(kPresetCombo, CB_SETCURSEL, WPARAM(i), 0);
    UpdateCaption();
    UpdateButtons();
    NotifyProject(9);
}

void CDrumMapMgrDlg::LoadPreset() {
    if (!m_map) return;
    const LRESULT picked = SendDlgItemMessage(kPresetCombo, CB_GETCURSEL, 0, 0);
    if (picked < 0 || size_t(picked) >= m_presets.size()) return;
    const CString name = m_presets[size_t(picked)];
    if (m_map->IsModified() == S_OK && Ask(kAskLoadOverEdits, kAskCaption) != IDYES) {
        // The combo already shows the newly picked preset by now, so refusing has to take that
        // selection off again.
        SendDlgItemMessage(kPresetCombo, CB_SETCURSEL, WPARAM(-1), 0);
        return;
    }
    // Has to come before the load: it makes the load undoable, and it gives the failure path below
    // a state to return to. Without it nothing is loaded.
    if (FAILED(m_map->SaveUndoPoint())) return;
    const CString path = m_site->GetPresetPathAt(static_cast<int>(picked), name);
    if (m_site->LoadPreset(m_site->GetDrumMapAt(m_index), path) != S_OK) {
        // What a half-read file left goes again with the undo point just made.
        m_map->Undo();
        FillRowsList();
        SendDlgItemMessage(kPresetCombo, CB_SETCURSEL, WPARAM(-1), 0);
        Warn(kPresetUnreadable, path);
        UpdateButtons();
        return;
    }
    m_presetModified = FALSE;
    // The map is what the preset holds: no edits of its own to lose.
    m_map->TakeModified();
    SetDrumMapOwnName(m_site->GetDrumMapAt(m_index), name);
    FillRowsList();
    FillMapList();
    NotifyProject(9);
    NotifyProject(33);
    UpdateCaption();
    UpdateButtons();
}

void CDrumMapMgrDlg::DeletePreset() {
    if (!m_map) return;
    const CString name = SafeFileName(ComboText());
    if (name.IsEmpty()) return;
    const CString path = m_site->GetPresetPath(name);
    const DWORD attributes = GetFileAttributesW(path.GetString());
    // A file that is missing or cannot be deleted gives a warning, but the method goes on to read
    // the preset list again. A read-only file or an answer other than yes leaves the combo as it
    // was.
    if (attributes == INVALID_FILE_ATTRIBUTES) Warn(kPresetNotRemoved, path);
    else if (attributes & FILE_ATTRIBUTE_READONLY) {
        Warn(kReadOnlyPreset);
        return;
    } else if (Ask(kAskDeletePreset, 0, name) != IDYES) return;
    else if (!DeleteFileW(path.GetString())) Warn(kPresetNotRemoved, path);
    // FillPresetCombo puts back the text it finds, so the deleted name has to be cleared
    // beforehand.
    SetDlgItemText(kPresetCombo, u"");
    FillPresetCombo();
    UpdateButtons();
}

int CDrumMapMgrDlg::Ask(UINT prompt, UINT caption, const CString& argument) {
    CString text;
    // Without an argument the prompt is used as plain text and not as a format, so a percent sign
    // in it stays as written.
    if (argument.IsEmpty()) text = Text(prompt);
    else text.Format(Text(prompt).GetString(), argument.GetString());
    const CString title = caption ? Text(caption) : CString();
    return MessageBox(text.GetString(), caption ? title.GetString() : nullptr, MB_YESNO | MB_ICONEXCLAMATION);
}

void CDrumMapMgrDlg::Warn(UINT message, const CString& argument) {
    CString text = Text(message);
    // Messages with a %s get the argument in that place; the others get it appended after a space,
    // so that a path is shown either way.
    if (text.Find(u"%s") >= 0) text.Format(Text(message).GetString(), argument.GetString());
    else if (!argument.IsEmpty()) text += u" " + argument;
    MessageBox(text.GetString(), nullptr, MB_OK | MB_ICONEXCLAMATION);
}

// ---- Cell editing -----------------------------------------------------------------------------

HRESULT CDrumMapMgrDlg::StoreField(int column, const DrumMapKey& key, int value) {
    // Values arrive as the map keeps them: channel and port counted from 0. The scale is the
    // exception, given in percent and stored as a factor, so 95 becomes 0.95. The input note is
    // the entry's key and the name is text, so both are refused here and go through MoveRowToNote
    // and SetEntryName.
    switch (column) {
    case kOutNote: return m_map->SetOutNote(key, value);
    case kChannel: return m_map->SetOutChannel(key, value);
    case kPort: return m_map->SetOutPort(key, value);
    case kVelOffset: return m_map->SetVelocityOffset(key, value);
    case kVelScale: return m_map->SetVelocityScale(key, static_cast<float>(value * 0.01));
    default: return E_INVALIDARG;
    }
}

// Gives an entry a new key by removing it and setting it again under the new note, then moves it
// back to its old position. FALSE means the user declined or the old entry was missing or could
// not be removed, and the map is then unchanged.
BOOL CDrumMapMgrDlg::MoveRowToNote(int oldNote, int newNote, BOOL* replaced) {
    *replaced = FALSE;
    DrumMapKey oldKey, newKey;
    oldKey.note = oldNote;
    newKey.note = newNote;
    LONG from = -1, other = -1;
    DrumMapEntry entry, scratch;
    if (m_map->FindEntry(oldKey, &from, &entry) != S_OK) return FALSE;
    if (m_map->FindEntry(newKey, &other, &scratch) == S_OK) {
        if (Ask(kAskReplaceRow, 0) != IDYES) return FALSE;
        *replaced = TRUE;
    }
    // Nothing moved when the old row could not go.
    if (FAILED(m_map->RemoveEntry(&oldKey))) return FALSE;
    newKey.field1 = -1;
    m_map->SetEntry(&newKey, &entry);
    LONG to = -1, count = 0;
    // Replacing an entry leaves one row fewer, so the old position may lie past the end. Moving
    // the last of three rows onto the first row's note leaves two rows, and position 2 is limited
    // to 1.
    if (m_map->FindEntry(newKey, &to, &scratch) == S_OK && m_map->GetEntryCount(&count) == S_OK)
        m_map->MoveEntry(to, std::min(from, count - 1));
    return TRUE;
}

void CDrumMapMgrDlg::OnCellButton(UINT id, const CEIPListCtrl::CellRef& cell) {
    DrumMapKey key;
    DrumMapEntry entry;
    if (id != kRowsList || !ReadRow(cell.row, &key, &entry)) return;
    BOOL refill = FALSE;
    if (cell.column == kName) {
        CPropText name(DrumMapEntryName(entry), 31);
        // A cancelled edit and a name the map refuses end the same way: the row is written again
        // from the map, and no change is reported.
        if (!m_rows.EditCell(name, nullptr) || FAILED(m_map->SetEntryName(key, name.GetText().GetString()))) {
            WriteRow(cell.row);
            return;
        }
    } else {
        int value = 0, low = 0, high = 127;
        switch (cell.column) {
        case kInNote: value = static_cast<int>(key.note); break;
        case kOutNote: value = static_cast<int>(entry.outNote); break;
        // The cell edits channels from 1 to 16 while the map holds 0 to 15. The 1 added here is
        // taken off again before StoreField, so a typed 10 is stored as 9.
        case kChannel: value = static_cast<int>(entry.outChannel) + 1, low = 1, high = 16; break;
        case kVelOffset: value = static_cast<int>(entry.velocityOffset), low = -127; break;
        case kVelScale: value = DrumMapScalePercent(entry.velocityScale), low = 10, high = 200; break;
        default: return;
        }
        // Both properties are built so that the reference below can name either one and remain
        // valid through the edit; the percent one serves the scale column.
        CPropInt number(value, low, high);
        CPropPercent percent(value, low, high);
        CPropInt& property = cell.column == kVelScale ? percent : number;
        if (!m_rows.EditCell(property, nullptr)) {
            WriteRow(cell.row);
            return;
        }
        const int typed = property.GetValue();
        if (cell.column == kInNote) {
            BOOL replaced = FALSE;
            if (!MoveRowToNote(static_cast<int>(key.note), typed, &replaced)) {
                WriteRow(cell.row);
                return;
            }
            // A move to another note can remove the row it replaced, so the whole list is filled
            // again rather than this one row.
            refill = TRUE;
        } else if (FAILED(StoreField(cell.column, key, cell.column == kChannel ? typed - 1 : typed))) {
            WriteRow(cell.row);
            return;
        }
    }
    if (refill) FillRowsList();
    else WriteRow(cell.row);
    RowsEdited();
}

void CDrumMapMgrDlg::GetChoices(UINT id, CEIPListCtrl::CellRef& cell, std::vector<CString>& choices) {
    if (id == kOutputsList) {
        if (!m_map || cell.row < 0 || size_t(cell.row) >= m_outputRows.size()) return;
        const DrumMapOutput& output = m_outputRows[size_t(cell.row)];
        if (cell.column == kOutBank) {
            // Choice 0 is no bank, which puts the banks one place further on: banks[1] is choice
            // 2. OnChoice undoes the same shift. A current bank missing from the list leaves
            // choice 0 selected.
            choices.push_back(Text(kNoBank));
            cell.choice = 0;
            const std::vector<LONG> banks = m_site->GetOutputBanks(output.port, output.channel);
            for (size_t i = 0; i < banks.size(); ++i) {
                CString text;
                text.Format(u"%u-%s", static_cast<unsigned>(banks[i]),
                            m_site->GetOutputBankName(output.port, output.channel, banks[i]).GetString());
                choices.push_back(text);
                if (banks[i] == output.bank) cell.choice = static_cast<int>(i) + 1;
            }
        } else if (cell.column == kOutPatch) {
            choices.push_back(Text(kNoPatch));
            for (LONG p = 0; p < 128; ++p) {
                // The copy has its patch changed to p, so OutputText gives the name that patch has
                // on this output's own port, channel and bank.
                DrumMapOutput named = output;
                named.patch = p;
                choices.push_back(OutputText(kOutPatch, named));
            }
            // Patch -1 maps to choice 0 and patch 5 to choice 6, which OnChoice turns back by
            // subtracting 1.
            cell.choice = static_cast<int>(output.patch) + 1;
        }
        return;
    }
    DrumMapKey key;
    DrumMapEntry entry;
    if (id != kRowsList || !ReadRow(cell.row, &key, &entry)) return;
    if (cell.column == kChannel) {
        for (int c = 1; c <= 16; ++c) choices.push_back(Number(c));
        // The labels run from 1 but the positions from 0, so the stored channel is the position:
        // channel 9 picks the label 10. The same holds for ports below.
        cell.choice = static_cast<int>(entry.outChannel);
    } else if (cell.column == kPort) {
        const int ports = m_site->GetOutputPortCount();
        for (int p = 0; p < ports; ++p) {
            CString text;
            text.Format(u"%d-%s", p + 1, m_site->GetOutputPortName(p).GetString());
            choices.push_back(text);
        }
        cell.choice = static_cast<int>(entry.outPort);
    }
}

void CDrumMapMgrDlg::OnChoice(UINT id, const CEIPListCtrl::CellRef& cell) {
    if (id == kOutputsList) {
        if (!m_map || cell.choice < 0 || cell.row < 0 || size_t(cell.row) >= m_outputRows.size()) return;
        DrumMapOutput output = m_outputRows[size_t(cell.row)];
        if (cell.column == kOutBank) {
            // The banks are fetched again rather than kept from GetChoices, so the choice is
            // checked against the present size before it is used as an index.
            const std::vector<LONG> banks = m_site->GetOutputBanks(output.port, output.channel);
            if (cell.choice == 0) output.bank = -1;
            else if (size_t(cell.choice) <= banks.size()) output.bank = banks[size_t(cell.choice) - 1];
            else return;
        } else if (cell.column == kOutPatch) {
            if (cell.choice > 128) return;
            output.patch = cell.choice - 1;
        } else {
            return;
        }
        if (SUCCEEDED(m_site->SetMapOutputPatch(m_index, output))) FillOutputsList();
        return;
    }
    DrumMapKey key;
    DrumMapEntry entry;
    if (id != kRowsList || cell.choice < 0 || !ReadRow(cell.row, &key, &entry)) return;
    if (cell.column != kChannel && cell.column != kPort) return;
    // The high bit tells that a key is down at this moment. With both Ctrl and Shift down, the
    // choice is applied to the matching rows too.
    const BOOL matching = (GetAsyncKeyState(VK_CONTROL) & 0x8000) && (GetAsyncKeyState(VK_SHIFT) & 0x8000);
    if (!matching) {
        StoreField(cell.column, key, cell.choice);
    } else {
        // Every row that had this row's channel (port) gets the choice: the selected rows when
        // two or more are selected, else all.
        const LONG was = cell.column == kChannel ? entry.outChannel : entry.outPort;
        int selected = 0;
        for (int r = 0; r < m_rows.GetItemCount(); ++r) selected += m_rows.IsRowSelected(r) ? 1 : 0;
        for (int r = 0; r < m_rows.GetItemCount(); ++r) {
            DrumMapKey k;
            DrumMapEntry e;
            if (!ReadRow(r, &k, &e)) break;
            // The old value is kept in was, because the edited row itself changes during the loop.
            // If two rows are selected and this row had channel 9, selected rows on 9 are changed
            // while those on other channels are left; with one row selected, the whole list is
            // searched.
            if ((selected >= 2 && !m_rows.IsRowSelected(r)) || (cell.column == kChannel ? e.outChannel : e.outPort) != was)
                continue;
            StoreField(cell.column, k, cell.choice);
            WriteRow(r);
        }
    }
    RowsEdited();
}

// Plus and minus take the small step; the OEM_6 and OEM_4 keys, ] and [ on a US keyboard, take the
// large one. TRUE tells that the key is a step key and the value was in range, not that the value
// changed: 127 stepped up stays 127.
BOOL CDrumMapMgrDlg::StepValueByKey(UINT key, int low, int high, int small, int large, int* value) {
    int step = 0;
    switch (key) {
    case VK_ADD:
    case VK_OEM_PLUS: step = small; break;
    case VK_SUBTRACT:
    case VK_OEM_MINUS: step = -small; break;
    case VK_OEM_6: step = large; break;
    case VK_OEM_4: step = -large; break;
    default: return FALSE;
    }
    // A value outside the range is not stepped at all, so a port of -1 is not turned into a real
    // port by a key press. Within it, the result stops at the ends: 120 plus 12 gives 127.
    if (*value < low || *value > high) return FALSE;
    *value = std::clamp(*value + step, low, high);
    return TRUE;
}

// Strikes the note of a row, or with a negative row stops the one sounding. At most one note
// sounds at a time, as a new one stops the former first.
void CDrumMapMgrDlg::AuditionRow(int row, int velocity) {
    if (!m_site) return;
    if (row < 0) {
        if (m_soundingNote < 0) return;
        // The stop goes to the map and channel that got the strike, as remembered then, because
        // the selection or the row's channel may have changed since.
        m_site->SendNoteToDrumMap(m_soundingMap, m_soundingChannel, m_soundingNote, 0);
        m_soundingNote = -1;
        return;
    }
    DrumMapKey key;
    DrumMapEntry entry;
    // Held keys repeat: the note already sounding is not struck again.
    if (!m_map || !ReadRow(row, &key, &entry) || static_cast<int>(key.note) == m_soundingNote) return;
    AuditionRow(-1, 0);
    const int channel = entry.outChannel < 0 ? 0 : static_cast<int>(entry.outChannel);
    // The note is remembered just when the send succeeded, so that no stop is sent later for a
    // note that did not start. The mask keeps the velocity within MIDI's seven bits.
    if (SUCCEEDED(m_site->SendNoteToDrumMap(m_index, channel, static_cast<int>(key.note), velocity & 0x7F))) {
        m_soundingNote = static_cast<int>(key.note);
        m_soundingChannel = channel;
        m_soundingMap = m_index;
    }
}

void CDrumMapMgrDlg::OnKeyUp(UINT id, UINT key, const CEIPListCtrl::CellRef&) {
    // The row is not looked at: releasing the space bar ends the sounding note even if the focus
    // has moved to another row meanwhile.
    if (id == kRowsList && key == VK_SPACE) AuditionRow(-1, 0);
}

void CDrumMapMgrDlg::OnKeyDown(UINT id, UINT vk, const CEIPListCtrl::CellRef& cell) {
    if (id == kRowsList && vk == VK_SPACE) {
        AuditionRow(cell.row, 127);
        return;
    }
    DrumMapKey key;
    DrumMapEntry entry;
    if (id != kRowsList || !ReadRow(cell.row, &key, &entry)) return;
    // At least 1, so that the port range does not end at -1 when there are no ports.
    const int ports = std::max(1, m_site->GetOutputPortCount());
    int value = 0;
    StepRange range{};
    switch (cell.column) {
    case kInNote: value = static_cast<int>(key.note), range = {0, 127, 1, 12}; break;
    case kOutNote: value = static_cast<int>(entry.outNote), range = {0, 127, 1, 12}; break;
    case kChannel: value = static_cast<int>(entry.outChannel), range = {0, 15, 1, 2}; break;
    case kPort: value = static_cast<int>(entry.outPort), range = {0, ports - 1, 1, 1}; break;
    case kVelOffset: value = static_cast<int>(entry.velocityOffset), range = {-127, 127, 1, 10}; break;
    case kVelScale: value = DrumMapScalePercent(entry.velocityScale), range = {10, 200, 1, 10}; break;
    default: return;
    }
    const int before = value;
    // At the end of a range the key changes nothing, so nothing is stored or reported and the map
    // gets no needless edit.
    if (!StepValueByKey(vk, range.low, range.high, range.small, range.large, &value) || value == before) return;
    BOOL replaced = FALSE;
    if (cell.column == kInNote) {
        if (!MoveRowToNote(static_cast<int>(key.note), value, &replaced)) {
            WriteRow(cell.row);
            return;
        }
    } else if (FAILED(StoreField(cell.column, key, value))) {
        return;
    }
    SetModified(TRUE);
    // Without a replacement the entry came back to its old position, so writing one row is enough.
    // With one, a row has gone and the list is filled again.
    if (replaced) FillRowsList();
    else WriteRow(cell.row);
    NotifyProject(33);
    FillMapList();
}

void CDrumMapMgrDlg::OnMoveRow(UINT id, int source, int target) {
    if (id != kRowsList || !m_map || FAILED(m_map->MoveEntry(source, target))) return;
    FillRowsList();
    RowsEdited();
}

// ---- Messages ---------------------------------------------------------------------------------

BOOL CDrumMapMgrDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // The chosen map follows the focus in the list, for mouse and keys alike. The index check
    // keeps a notification about the map already shown from taking it again.
    if (header && header->idFrom == kMapList && header->code == LVN_ITEMCHANGED && !m_filling) {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
        if ((change->uNewState & LVIS_FOCUSED) && change->iItem != m_index && change->iItem >= 0 &&
            change->iItem < MapCount())
            SelectDrumMap(change->iItem);
        if (result) *result = 0;
        return TRUE;
    }
    // Deleting rows depends on which row has the focus, so the buttons follow the list's changes;
    // the message still goes on to the base class.
    if (header && header->idFrom == kRowsList && header->code == LVN_ITEMCHANGED) UpdateButtons();
    return CGenDialog::OnNotify(wParam, lParam, result);
}

BOOL CDrumMapMgrDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    switch (id) {
    case kNewMap: NewDrumMap(); return TRUE;
    case kDeleteMap: DeleteDrumMap(); return TRUE;
    case kAddRow: AddRow(); return TRUE;
    case kDeleteRows: DeleteRows(); return TRUE;
    case kUndo: UndoEdit(); return TRUE;
    case kSavePreset: SavePreset(); return TRUE;
    case kDeletePreset: DeletePreset(); return TRUE;
    case kPresetCombo:
        if (code == CBN_SELCHANGE) LoadPreset();
        else if (code == CBN_EDITCHANGE) UpdateButtons();
        return TRUE;
    case IDOK:
        // Enter in the rows list edits the current cell rather than closing.
        if (m_rows.GetSafeHwnd() && CWnd::GetFocus() == &m_rows) {
            m_rows.Activate(CEIPListCtrl::kTriggerActivate);
            return TRUE;
        }
        break;
    case IDCANCEL:
        // Escape in the rows list is swallowed, so that it does not close the window; from other
        // controls it goes on to the base class.
        if (m_rows.GetSafeHwnd() && CWnd::GetFocus() == &m_rows) return TRUE;
        break;
    default: break;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

// The parent destroys the window; posted, because that deletes this object.
void CDrumMapMgrDlg::OnOK() {
    // Enter, Escape and the close box can all lead here, and the flag keeps a second request from
    // being posted while the first one waits.
    if (m_closeAsked) return;
    m_closeAsked = TRUE;
    if (m_parent && m_parent->GetSafeHwnd()) m_parent->PostMessage(kManagerMessage, 0, kCloseRequest);
    else ShowWindow(SW_HIDE);
}

void CDrumMapMgrDlg::OnCancel() { OnOK(); }

void CDrumMapMgrDlg::OnClose() { OnOK(); }

void CDrumMapMgrDlg::OnDestroy() {
    CGenDialog::OnDestroy();
    WINDOWPLACEMENT placement{};
    // GetWindowPlacement requires the length to be set before the call. The normal position is
    // saved, so a minimized window is remembered at its usual place.
    placement.length = sizeof(placement);
    if (m_site && GetWindowPlacement(&placement))
        m_site->SavePosition(placement.rcNormalPosition.left, placement.rcNormalPosition.top);
}
