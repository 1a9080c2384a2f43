/*
 * Patch names are gathered from an instrument into sorted rows, and a dialog shows them and plays
 * the selected one on a track. FillList is the one place where the rows and the list control are
 * rebuilt, reached at opening, from the search timer and from a choice in the search box. A
 * selection change arrives through OnNotify, which looks the row up by index in m_rows and writes
 * its bank and patch to the track's strip. The values read in the constructor are what OnCancel
 * writes back.
 */
#include "app/PatchBrowserDlg.h"

#include <algorithm>

#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/NameList.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/com/Unknown.h"
#include "platform/user/CommCtrlLists.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

namespace {

constexpr LONG kHighestPatch = 127;

void ListNames(CNameList* names, LONG bank, const CString& upperSearch, std::vector<PatchBrowserRow>* rows) {
    // A generated list (the numbers) names every value it spans.
    const BOOL generated = names && names->IsGenerated();
    // A missing list, or one that is not generated and holds no name, adds no rows at all.
    if (!names || (!generated && !names->HasAnyName(TRUE))) return;
    CString bankText = u"-none-";
    if (bank >= 0) bankText.Format(u"%d - %s", int(bank), names->GetListName());
    // The span is cut to the patch range: a list of 200 entries is read from 0 to 127, and an
    // empty one gives last = -1, so the loop does not run.
    const LONG last = std::min<LONG>(names->GetSize() - 1, kHighestPatch);
    for (LONG p = 0; p <= last; ++p) {
        if (!generated && !names->HasName(p, TRUE)) continue;
        PatchBrowserRow row;
        row.bank = bank;
        row.patch = p;
        row.name = names->GetName(p);
        if (!upperSearch.IsEmpty()) {
            CString upper = row.name;
            // The search text must arrive in upper case already. Only a copy of the name is raised
            // for the comparison, so the row keeps its own letter case.
            if (upper.MakeUpper().Find(upperSearch.GetString()) < 0) continue;
        }
        row.bankText = bankText;
        rows->push_back(std::move(row));
    }
}

}  // namespace

std::vector<PatchBrowserRow> ListInstrumentPatches(IInstrument* instrument, const CString& search) {
    std::vector<PatchBrowserRow> rows;
    if (!instrument) return rows;
    CString upper = search;
    upper.MakeUpper();
    LONG* banks = nullptr;
    LONG count = 0;
    // A failed call, a count of zero and a null array all lead to the default names, listed with
    // bank -1.
    if (!instrument->GetBanks(&banks, &count) || count == 0 || !banks) {
        if (CNameList* names = GetDefaultPatchNames()) {
            ListNames(names, -1, upper, &rows);
            names->Release();
        }
    } else {
        std::vector<CNameList*> listed;
        for (LONG i = 0; i < count; ++i) {
            CNameList* names = instrument->GetPatchNames(SHORT(banks[i]));
            if (!names) continue;
            // Lists are told apart by pointer, not by content. If banks 0 and 3 return the same
            // list, its rows appear once, under whichever bank comes first in the array.
            if (std::find(listed.begin(), listed.end(), names) == listed.end()) {
                listed.push_back(names);
                // Any negative bank number is folded to -1, which ListNames shows as "-none-".
                ListNames(names, banks[i] < 0 ? -1 : banks[i], upper, &rows);
            }
            names->Release();
        }
    }
    // The bank array is the caller's to free. CoTaskMemFree accepts null, so the path without
    // banks can pass through here too.
    CoTaskMemFree(banks);
    // The sort is stable, so equal names stay in the order they were gathered: by bank as the
    // instrument gave them, then by patch number.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const PatchBrowserRow& a, const PatchBrowserRow& b) { return a.name.CompareNoCase(b.name.GetString()) < 0; });
    return rows;
}

CPatchBrowserDlg::CPatchBrowserDlg(IInstrument* instrument, CTrack* track, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_instrument(instrument), m_track(track) {
    if (m_track) {
        m_openingBank = m_track->GetStrip().GetBank();
        m_openingPatch = m_track->GetStrip().GetPatch();
    }
}

BOOL CPatchBrowserDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    m_list.SubclassDlgItem(kPatchList, this);
    m_list.SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    RECT client{};
    m_list.GetClientRect(&client);
    // The width of a vertical scroll bar is set aside first, so the columns still fit when the
    // list is long. With w = 700 they are 300, 300 and 100 wide.
    const int w = int(client.right - client.left) - ::GetSystemMetrics(SM_CXVSCROLL);
    if (m_list.InsertColumn(0, u"Name", LVCFMT_LEFT, w * 3 / 7) < 0 ||
        m_list.InsertColumn(1, u"Bank", LVCFMT_LEFT, w * 3 / 7) < 0 ||
        m_list.InsertColumn(2, u"Patch", LVCFMT_LEFT, w / 7) < 0)
        return FALSE;
    FillList();
    return TRUE;
}

void CPatchBrowserDlg::EnableOk(BOOL on) {
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(on);
}

// Stopping the timer first keeps a fill caused by a choice in the box from being repeated when an
// earlier keystroke's delay runs out. Item i of the control must stay m_rows[i], because
// OnRowSelected has nothing but the index to go by.
void CPatchBrowserDlg::FillList() {
    ::KillTimer(GetSafeHwnd(), kSearchTimer);
    WCHAR text[256] = {};
    ::GetDlgItemTextW(GetSafeHwnd(), kSearchBox, text, 256);
    HCURSOR was = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    m_list.SendMessage(WM_SETREDRAW, FALSE, 0);
    m_list.SendMessage(LVM_DELETEALLITEMS, 0, 0);
    m_rows = ListInstrumentPatches(m_instrument, CString(text));
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const PatchBrowserRow& r = m_rows[i];
        const int at = m_list.InsertItem(int(i), r.name.GetString());
        if (at < 0) break;
        CString patch;
        patch.Format(u"%d", int(r.patch));
        m_list.SetItemText(at, 1, r.bankText.GetString());
        m_list.SetItemText(at, 2, patch.GetString());
    }
    m_list.SendMessage(WM_SETREDRAW, TRUE, 0);
    m_list.Invalidate();
    // The new items start unselected, so OK waits for the next selection.
    EnableOk(FALSE);
    ::SetCursor(was);
}

void CPatchBrowserDlg::OnRowSelected(int row) {
    if (row < 0 || size_t(row) >= m_rows.size()) return;
    m_chosenBank = m_rows[size_t(row)].bank;
    m_chosenPatch = m_rows[size_t(row)].patch;
    if (m_track) {
        m_track->GetStrip().SetBank(m_chosenBank);
        m_track->GetStrip().SetPatch(m_chosenPatch);
    }
}

BOOL CPatchBrowserDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    // Setting a timer whose id is already running restarts it: keys pressed 300 ms apart cause one
    // fill, 1000 ms after the last.
    if (id == kSearchBox && code == CBN_EDITCHANGE) {
        // Typing refills the list once it pauses.
        ::SetTimer(GetSafeHwnd(), kSearchTimer, kSearchDelay, nullptr);
        return TRUE;
    }
    if (id == kSearchBox && code == CBN_SELCHANGE) {
        HWND box = ::GetDlgItem(GetSafeHwnd(), kSearchBox);
        const LRESULT item = ::SendMessageW(box, CB_GETCURSEL, 0, 0);
        const LRESULT length = item >= 0 ? ::SendMessageW(box, CB_GETLBTEXTLEN, WPARAM(item), 0) : -1;
        // CB_GETLBTEXT takes no buffer size, so the length is checked beforehand; 255 characters
        // and the terminator just fit. The text is put into the box here because FillList reads
        // the box, which at CBN_SELCHANGE may still show the previous text.
        if (length >= 0 && length < 256) {
            WCHAR text[256] = {};
            ::SendMessageW(box, CB_GETLBTEXT, WPARAM(item), reinterpret_cast<LPARAM>(text));
            ::SetWindowTextW(box, text);
        }
        FillList();
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

BOOL CPatchBrowserDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const NMHDR* hdr = reinterpret_cast<const NMHDR*>(lParam);
    if (hdr && hdr->idFrom == UINT_PTR(kPatchList)) {
        if (hdr->code == LVN_ITEMCHANGED) {
            const NMLISTVIEW* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
            // Item changes also report focus and other states; only a row going from unselected to
            // selected counts.
            if (((nm->uNewState ^ nm->uOldState) & LVIS_SELECTED) && (nm->uNewState & LVIS_SELECTED)) OnRowSelected(nm->iItem);
            // Moving the selection sends separate notices for the old and the new row, so OK
            // follows what the list itself reports as selected and not this one notice.
            const int selected = int(m_list.SendMessage(LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
            EnableOk(selected >= 0);
        } else if (hdr->code == NM_DBLCLK) {
            const int selected = int(m_list.SendMessage(LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
            // The command is posted, not sent, so the list finishes handling the double-click
            // before the dialog begins to close.
            if (selected >= 0) PostMessage(WM_COMMAND, IDOK, 0);
        }
        if (result) *result = 0;
        return TRUE;
    }
    return CGenDialog::OnNotify(wParam, lParam, result);
}

LRESULT CPatchBrowserDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER && wParam == kSearchTimer) {
        FillList();
        return 0;
    }
    return CGenDialog::WindowProc(message, wParam, lParam);
}

void CPatchBrowserDlg::OnCancel() {
    if (m_track) {
        m_track->GetStrip().SetBank(m_openingBank);
        m_track->GetStrip().SetPatch(m_openingPatch);
    }
    CGenDialog::OnCancel();
}
