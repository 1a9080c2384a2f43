/*
 * Three list-box dialogs let the user choose tracks, and four functions translate between display
 * rows and track ids. The first two dialogs work in row numbers that equal track indices, with one
 * extra row after the last track for a new one, and they leave creating that track to
 * TracksOfPickedRows. The subset dialog skips some indices, so it stores the track id in each row
 * instead. Each dialog writes through the caller's pointer only in OnOK, which leaves the caller's
 * value untouched after Cancel. Ids are what to keep between calls, since a row number only
 * describes the present order.
 */
#include "app/PickTracksDlg.h"

#include <utility>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/mfc/String.h"
#include "platform/user/Controls.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"

namespace {
constexpr UINT kNewTrackRow = 26755;
}

// A negative count becomes 0, which leaves just the row for a new track.
CPickTracksDlg::CPickTracksDlg(CFenwirthDoc* doc, LONG trackCount, std::set<LONG>* picked, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_doc(doc), m_trackCount(trackCount < 0 ? 0 : trackCount), m_picked(picked) {}

namespace {

// One row per track: its number and name.
void FillTrackRows(CWnd* dialog, int list, CFenwirthDoc* doc, LONG trackCount) {
    // Row i has to be track i, since the dialogs hand row numbers back as indices; LB_ADDSTRING
    // keeps this order only in a list box that does not sort. A track that cannot be found still
    // gets a row, with an empty name, so that later rows do not move up.
    for (LONG i = 0; i < trackCount; ++i) {
        CTrack* track = doc ? doc->GetTrackAt(i) : nullptr;
        CString row;
        row.Format(u"%d  %s", static_cast<int>(i + 1), track ? track->GetName() : u"");
        dialog->SendDlgItemMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.GetString()));
    }
}

}  // namespace

BOOL CPickTracksDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    FillTrackRows(this, kList, m_doc, m_trackCount);
    CString newTrack;
    newTrack.LoadString(kNewTrackRow);
    SendDlgItemMessage(kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(newTrack.GetString()));
    // The upper bound is inclusive: with 5 tracks, rows 0 to 4 are tracks and row 5 is the new
    // one. Rows outside that range are ignored.
    if (m_picked)
        for (LONG row : *m_picked)
            if (row >= 0 && row <= m_trackCount) SendDlgItemMessage(kList, LB_SETSEL, TRUE, row);
    EnableOk();
    if (CWnd* list = GetDlgItem(kList)) list->SetFocus();
    // FALSE tells the dialog manager that the focus was set here, so it does not move it to the
    // first control.
    return FALSE;
}

LONG CPickTracksDlg::SelectedCount() {
    // LB_GETSELCOUNT answers a negative value on error, which is counted as no selection.
    const LRESULT n = SendDlgItemMessage(kList, LB_GETSELCOUNT);
    return n > 0 ? static_cast<LONG>(n) : 0;
}

void CPickTracksDlg::EnableOk() {
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(SelectedCount() > 0);
}

BOOL CPickTracksDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kList && HIWORD(wParam) == LBN_SELCHANGE) EnableOk();
    // A double-click goes through OnOK like the button, so the check for an empty selection still
    // applies.
    if (LOWORD(wParam) == kList && HIWORD(wParam) == LBN_DBLCLK) {
        OnOK();
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CPickTracksDlg::OnOK() {
    const LONG n = SelectedCount();
    if (n == 0) {
        MessageBeep(0);
        return;
    }
    std::vector<int> rows(static_cast<size_t>(n));
    // The number of rows really copied bounds the loop below; a negative error result leaves the
    // set empty.
    const LRESULT got = SendDlgItemMessage(kList, LB_GETSELITEMS, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(rows.data()));
    if (m_picked) {
        m_picked->clear();
        for (LRESULT i = 0; i < got; ++i) m_picked->insert(rows[static_cast<size_t>(i)]);
    }
    CGenDialog::OnOK();
}

CPickTrackDlg::CPickTrackDlg(CFenwirthDoc* doc, LONG trackCount, LONG* row, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_doc(doc), m_trackCount(trackCount < 0 ? 0 : trackCount), m_row(row) {}

BOOL CPickTrackDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    FillTrackRows(this, kList, m_doc, m_trackCount);
    // The row after the tracks stands for a new one.
    CString newTrack;
    newTrack.LoadString(kNewTrackRow);
    SendDlgItemMessage(kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(newTrack.GetString()));
    if (m_row && *m_row >= 0 && *m_row <= m_trackCount) SendDlgItemMessage(kList, LB_SETCURSEL, WPARAM(*m_row));
    if (CWnd* list = GetDlgItem(kList)) list->SetFocus();
    return FALSE;
}

BOOL CPickTrackDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kList && HIWORD(wParam) == LBN_DBLCLK) {
        OnOK();
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CPickTrackDlg::OnOK() {
    const LRESULT row = SendDlgItemMessage(kList, LB_GETCURSEL);
    // LB_GETCURSEL is negative when nothing is selected. A row equal to the track count is valid,
    // as it asks for a new track.
    if (row < 0 || row > m_trackCount) {
        MessageBeep(0);
        return;
    }
    if (m_row) *m_row = LONG(row);
    CGenDialog::OnOK();
}

CPickTrackSubsetDlg::CPickTrackSubsetDlg(CFenwirthDoc* doc, std::vector<LONG> trackIndices, LONG* id, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_doc(doc), m_indices(std::move(trackIndices)), m_id(id) {}

BOOL CPickTrackSubsetDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    for (LONG index : m_indices) {
        CTrack* track = m_doc && index >= 0 ? m_doc->GetTrackAt(index) : nullptr;
        // Indices without a track are passed over, so from here on a row number may differ from
        // its position in m_indices.
        if (!track) continue;
        CString row;
        row.Format(u"%3d: %s", static_cast<int>(index + 1), track->GetName() ? track->GetName() : u"");
        // In the list's order, whatever the list's sorting.
        const LRESULT count = SendDlgItemMessage(kList, LB_GETCOUNT);
        const LRESULT at = SendDlgItemMessage(kList, LB_INSERTSTRING, WPARAM(count < 0 ? 0 : count),
                                              reinterpret_cast<LPARAM>(row.GetString()));
        if (at < 0) continue;
        // The id travels with the row: for indices 2, 9 and 4 where 9 has no track, row 1 is the
        // track at index 4, and OnOK reads its id without recounting.
        SendDlgItemMessage(kList, LB_SETITEMDATA, WPARAM(at), LPARAM(track->GetId()));
        if (m_id && track->GetId() == *m_id) SendDlgItemMessage(kList, LB_SETCURSEL, WPARAM(at));
    }
    if (CWnd* list = GetDlgItem(kList)) list->SetFocus();
    return FALSE;
}

BOOL CPickTrackSubsetDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kList && HIWORD(wParam) == LBN_DBLCLK) {
        OnOK();
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CPickTrackSubsetDlg::OnOK() {
    const LRESULT row = SendDlgItemMessage(kList, LB_GETCURSEL);
    if (row < 0) {
        MessageBeep(0);
        return;
    }
    if (m_id) *m_id = LONG(SendDlgItemMessage(kList, LB_GETITEMDATA, WPARAM(row)));
    CGenDialog::OnOK();
}

// Without a project or its sequence the result is empty, and shown is not called.
std::set<LONG> TrackRowsOf(CFenwirthDoc* doc, const std::function<bool(LONG id)>& shown) {
    std::set<LONG> rows;
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq) return rows;
    const LONG count = doc->GetTrackCount(FALSE);
    for (LONG i = 0; i < count; ++i)
        if (shown(seq->TrackIndexToId(i))) rows.insert(i);
    return rows;
}

std::vector<LONG> TracksOfPickedRows(CFenwirthDoc* doc, const std::set<LONG>& rows) {
    std::vector<LONG> picked;
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq) return picked;
    for (LONG row : rows) {
        // The count is read afresh for each row because an insertion changes it. With 4 tracks and
        // rows 1 and 4, row 4 appends a track, the count becomes 5 and the new track's id is
        // added; if the insertion fails, the next test drops the row.
        if (row >= doc->GetTrackCount(FALSE)) doc->InsertNewTrack(doc->GetTrackCount(FALSE), FALSE);
        if (row >= 0 && row < doc->GetTrackCount(FALSE)) picked.push_back(seq->TrackIndexToId(row));
    }
    return picked;
}

std::vector<LONG> TracksShiftedBy(CFenwirthDoc* doc, const std::function<bool(LONG id)>& shown, int step) {
    std::vector<LONG> next;
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    const LONG count = seq ? seq->GetTrackCount(FALSE) : 0;
    if (count <= 0) return next;
    // With 5 tracks, a step of 1 and the tracks at 0 and 4 shown, index 0 gives the track at 1,
    // while 4 would give 5 and is dropped. The result can therefore be shorter than the shown set,
    // or empty.
    for (LONG i = 0; i < count; ++i)
        if (shown(seq->TrackIndexToId(i)) && i + step >= 0 && i + step < count) next.push_back(seq->TrackIndexToId(i + step));
    return next;
}

std::vector<LONG> TrackAtTheOtherEnd(CFenwirthDoc* doc, int step) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    const LONG count = seq ? seq->GetTrackCount(FALSE) : 0;
    if (count <= 0) return {};
    // With 5 tracks a step of 1 gives index 0 and a step of -1 gives index 4.
    return {seq->TrackIndexToId(step > 0 ? 0 : count - 1)};
}
