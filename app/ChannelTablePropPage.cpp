/*
 * Keeps one switch and 16 numeric entries in step with a CSeqChan2Track record and with the page's
 * controls. Load and Store convert between the record's zero-based tracks and the entries' 1 to
 * 2048, while AddProperty ties each value to a control id. OnCommand remembers the entry last
 * focused, so that the fill button knows where to start, and has the entries enabled or disabled
 * when the switch is clicked.
 */
#include "app/ChannelTablePropPage.h"

#include <algorithm>

#include "model/SeqSettingsRecords.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

CChannelTablePropPage::CChannelTablePropPage() : CGenPropertyPage(kTemplate) {
    AddProperty(kUseTable, &use);
    for (int i = 0; i < 16; ++i) {
        entries[static_cast<size_t>(i)].SetLimits(1, kHighest);
        entries[static_cast<size_t>(i)].SetValue(1);
        // Ids run on from kFirstEntry: entry 15 gets 1109 + 15 = 1124, which is kLastEntry. The
        // focus check and the enabling loop depend on this unbroken run.
        AddProperty(kFirstEntry + i, &entries[static_cast<size_t>(i)]);
    }
}

CChannelTablePropPage::~CChannelTablePropPage() = default;

void CChannelTablePropPage::Load(const CSeqChan2Track& table) {
    use.SetValue(table.m_enabled);
    // Capped before the 1 is added: a stored 65535 shows as 2047 + 1 = 2048, a stored 0 as 1.
    for (size_t i = 0; i < 16; ++i) entries[i].SetValue(std::min<int>(table.m_map[i], kHighest - 1) + 1);
}

void CChannelTablePropPage::Store(CSeqChan2Track* table) const {
    if (!table) return;
    table->m_enabled = use.GetValue() ? TRUE : FALSE;
    for (size_t i = 0; i < 16; ++i) table->m_map[i] = static_cast<WORD>(std::clamp(entries[i].GetValue(), 1, kHighest) - 1);
}

void CChannelTablePropPage::FillFrom(int k, int value) {
    // From k = 12 with value 2046 the last four entries become 2046, 2047, 2048 and 2048.
    for (int i = std::max(k, 0); i < 16; ++i, ++value) entries[static_cast<size_t>(i)].SetValue(std::min(value, kHighest));
}

BOOL CChannelTablePropPage::OnInitDialog() {
    CGenPropertyPage::OnInitDialog();
    EnableEntries();
    return TRUE;
}

BOOL CChannelTablePropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    // Clicking the fill button can take the focus away, so an entry is noted as it gains it.
    if (id >= kFirstEntry && id <= kLastEntry && code == EN_SETFOCUS) m_lastEntry = id;
    if (id == kFill && code == BN_CLICKED) {
        // A value typed that is no number in range keeps the entries as they were.
        if (!UpdateData(TRUE)) return TRUE;
        FillFrom(m_lastEntry - kFirstEntry, entries[static_cast<size_t>(m_lastEntry - kFirstEntry)].GetValue());
        UpdateData(FALSE);
        if (HWND entry = ::GetDlgItem(m_hWnd, m_lastEntry)) ::SetFocus(entry);
        return TRUE;
    }
    const BOOL result = CGenPropertyPage::OnCommand(wParam, lParam);
    if (id == kUseTable && code == BN_CLICKED) EnableEntries();
    return result;
}

// The entries and the fill button follow the switch as it is checked now.
void CChannelTablePropPage::EnableEntries() {
    // The check box itself is asked, so the result does not depend on use having been updated.
    const BOOL on = ::SendMessageW(::GetDlgItem(m_hWnd, kUseTable), BM_GETCHECK, 0, 0) == BST_CHECKED;
    for (int id = kFirstEntry; id <= kLastEntry; ++id)
        if (HWND w = ::GetDlgItem(m_hWnd, id)) ::EnableWindow(w, on);
    if (HWND w = ::GetDlgItem(m_hWnd, kFill)) ::EnableWindow(w, on);
}
