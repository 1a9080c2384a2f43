/*
 * Offers the project's notable times and its markers in an owner-drawn list and hands back the
 * time of the line chosen. PickTimeFromMarkers runs the dialog, which collects its lines once when
 * it opens. Each list item carries its index into m_lines, and both drawing and OnOK go through
 * that index to reach the line. OnOK keeps the chosen time in the dialog, where
 * PickTimeFromMarkers fetches it after the dialog has closed.
 */
#include "app/views/track/ruler/MarkerPickDlg.h"

#include <algorithm>
#include <limits>

#include "app/documents/FenwirthDoc.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

// The low 16 bits are the fraction, and adding the topmost of them rounds a half upward: 0x18000
// (1.5) gives 1 + 1 = 2, 0x17FFF gives 1, and -0x8000 (-0.5) gives -1 + 1 = 0. Results beyond the
// range of LONG are held at its limits instead of wrapping.
LONG FixedToWholeTicks(LONGLONG fixed) {
    const LONGLONG whole = (fixed >> 16) + ((fixed >> 15) & 1);
    using Limits = std::numeric_limits<LONG>;
    return static_cast<LONG>(std::clamp<LONGLONG>(whole, Limits::min(), Limits::max()));
}

// The fixed lines come first, then the markers in list order. Without a project the list is empty;
// without a selection its two times are 0.
std::vector<MarkerPickLine> CollectMarkerPickLines(CFenwirthDoc* doc) {
    std::vector<MarkerPickLine> lines;
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq) return lines;
    LONG end = 0;
    seq->GetEndTicks(&end, TRUE);
    const CTrkEvtSelection* selection = doc->GetSelection();
    const CSeqShuttleProps& shuttle = seq->GetShuttleProps();
    // The order matters: entry i gets the text with id kFirstFixedPickText + i, so a time moved
    // here would appear under another line's name. The end is in whole ticks and is shifted by 16
    // bits to match the others.
    const LONGLONG fixed[kFixedPickLines] = {
        seq->GetNowTime(),
        0,
        static_cast<LONGLONG>(end) << 16,
        selection ? selection->GetFrom() : 0,
        selection ? selection->GetThru() : 0,
        doc->GetPunchIn(),
        doc->GetPunchOut(),
        shuttle.m_loopStart,
        shuttle.m_loopEnd,
    };
    const CMarkerMap* markers = seq->GetMarkerMap();
    lines.reserve(kFixedPickLines + static_cast<size_t>(markers ? markers->GetCount() : 0));
    for (int i = 0; i < kFixedPickLines; ++i) {
        MarkerPickLine line;
        line.time = fixed[i];
        line.text.LoadString(kFirstFixedPickText + static_cast<UINT>(i));
        lines.push_back(line);
    }
    // The null test is part of the loop condition, so a project without a marker map yields just
    // the fixed lines.
    for (LONG i = 0; markers && i < markers->GetCount(); ++i) {
        const MarkerEntry& m = markers->GetMarker(i);
        MarkerPickLine line;
        line.time = markers->GetMarkerTicks(m);
        line.locked = m.timeKind != MARKER_MUSICAL;
        line.text = m.name;
        lines.push_back(line);
    }
    return lines;
}

BEGIN_MESSAGE_MAP(CMarkerPickDlg, CDialog)
    ON_LBN_DBLCLK(kMarkerPickList, &CMarkerPickDlg::OnDoubleClick)
END_MESSAGE_MAP()

CMarkerPickDlg::CMarkerPickDlg(CFenwirthDoc* doc, CWnd* parent) : CDialog(kMarkerPickDialog, parent), m_doc(doc) {}

BOOL CMarkerPickDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_lines = CollectMarkerPickLines(m_doc);
    HWND list = ::GetDlgItem(m_hWnd, kMarkerPickList);
    if (!list) return TRUE;
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const LRESULT at = ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(m_lines[i].text.GetString()));
        // The index is stored with the item, so finding a line does not depend on its position in
        // the list box. A failed add returns a negative value and gets no data.
        if (at >= 0) ::SendMessageW(list, LB_SETITEMDATA, WPARAM(at), LPARAM(i));
    }
    ::SendMessageW(list, LB_SETCURSEL, 0, 0);
    return TRUE;
}

void CMarkerPickDlg::OnOK() {
    HWND list = ::GetDlgItem(m_hWnd, kMarkerPickList);
    const LRESULT at = list ? ::SendMessageW(list, LB_GETCURSEL, 0, 0) : LB_ERR;
    if (at != LB_ERR) {
        const auto index = static_cast<size_t>(::SendMessageW(list, LB_GETITEMDATA, WPARAM(at), 0));
        // Also catches a failed LB_GETITEMDATA: its -1 becomes a huge size_t and is never below
        // the size. The dialog closes on OK even when no line was picked.
        if (index < m_lines.size()) {
            m_picked = m_lines[index].time;
            m_chosen = TRUE;
        }
    }
    CDialog::OnOK();
}

// Draws one row in columns measured in average character widths: time code, lock mark, measure
// time and name. With a width of 7 the time code spans 7 to 91 from the left edge, the lock starts
// at 91, the measure time is right-aligned between 105 and 189, and the name starts at 203.
void CMarkerPickDlg::DrawLine(const DRAWITEMSTRUCT& item) {
    // Windows sends item -1 to draw the focus of an empty list, which has no line to show.
    if (item.itemID == UINT(-1) || item.itemData >= m_lines.size()) return;
    const MarkerPickLine& line = m_lines[item.itemData];
    HDC dc = item.hDC;
    const BOOL selected = (item.itemState & ODS_SELECTED) != 0;
    HBRUSH back = ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    ::FillRect(dc, &item.rcItem, back);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    TEXTMETRICW tm = {};
    ::GetTextMetricsW(dc, &tm);
    const int x = std::max(1, static_cast<int>(tm.tmAveCharWidth));
    const RECT& r = item.rcItem;
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    const LONG ticks = FixedToWholeTicks(line.time);
    CString smpte, mbt;
    // A missing map leaves its text empty, and the rest of the row is still drawn.
    if (seq && seq->GetTempoMap()) seq->GetTempoMap()->FormatSmpte(ticks, &smpte);
    if (seq && seq->GetMeterMap()) seq->GetMeterMap()->FormatMbt(ticks, &mbt, FALSE);
    RECT cell = {r.left + x, r.top, r.left + 13 * x, r.bottom};
    ::DrawTextW(dc, smpte.GetString(), -1, &cell, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (line.locked) {
        // The lock mark: a small closed box between the two times.
        const int h = std::max(4, static_cast<int>(r.bottom - r.top) / 2);
        RECT lock = {r.left + 13 * x, r.top + (r.bottom - r.top - h) / 2, r.left + 13 * x + h, 0};
        lock.bottom = lock.top + h;
        ::FrameRect(dc, &lock, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    }
    cell = {r.left + 15 * x, r.top, r.left + 27 * x, r.bottom};
    ::DrawTextW(dc, mbt.GetString(), -1, &cell, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    cell = {r.left + 29 * x, r.top, r.right, r.bottom};
    ::DrawTextW(dc, line.text.GetString(), -1, &cell, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // Drawn last, since the background fill and the texts would otherwise cover it.
    if (item.itemState & ODS_FOCUS) ::DrawFocusRect(dc, &item.rcItem);
}

// For WM_DRAWITEM wParam is the id of the control, so only the pick list is drawn here; TRUE
// reports the message as handled.
LRESULT CMarkerPickDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DRAWITEM && wParam == WPARAM(kMarkerPickList) && lParam) {
        DrawLine(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

BOOL PickTimeFromMarkers(CFenwirthDoc* doc, CWnd* parent, LONGLONG* time) {
    if (!doc || !time) return FALSE;
    CMarkerPickDlg dlg(doc, parent);
    // On cancel the && stops before GetPickedTime is asked. On OK its answer still counts, since
    // the dialog can close without a line chosen.
    const BOOL ok = dlg.DoModal() == IDOK && dlg.GetPickedTime(time);
    // The focus returns to the parent after a cancel as well as after OK.
    if (parent && parent->GetSafeHwnd()) ::SetFocus(parent->GetSafeHwnd());
    return ok;
}
