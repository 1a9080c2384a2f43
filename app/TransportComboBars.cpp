/*
 * These toolbars hold drop-down lists beside their strip buttons: markers and default marker
 * pitch, SMPTE frame rate, and a control surface list with a status field. Each bar's OnCreate
 * inserts wide separators and lays the controls over them. The markers and sync bars then follow
 * the transport project in OnUpdateCmdUI, which compares before it changes a control and leaves an
 * open list alone. A pick comes back through OnCommand, which looks the project up again, since it
 * may have changed since the last update pass.
 */
#include "app/TransportComboBars.h"

#include <algorithm>

#include "app/MainFrame.h"
#include "app/TimeFieldsToolBars.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "model/MarkerMap.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "model/XTime.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "ui/controls/NWControl.h"

namespace {

constexpr UINT kMarkersTip = 16473, kPitchTip = 18340, kUnnamedMarker = 17648, kRatesTip = 33045;

// A list's drop-down height: its box and that many lines of the bold font.
int ListDropHeight(CWnd* owner, int box, int lines) {
    // 14 pixels is the least line height, and all there is when the bold font is missing.
    int line = 14;
    if (CFont* bold = CNWControl::BoldFont()) {
        CClientDC dc(owner);
        CFont* old = dc.SelectObject(bold);
        line = std::max<int>(line, dc.GetTextExtent(u"0").cy);
        // The old font goes back before the DC is released, so that the shared bold font is not
        // left selected in it.
        if (old) dc.SelectObject(old);
    }
    // A box of 20 pixels with 16 lines of 14 gives 20 + 16 * 14 = 244.
    return box + lines * line;
}

BOOL MakeBarList(CComboBoxCD& list, CWnd* bar, RECT r, int lines, UINT id) {
    // For a drop-down combo the height given at creation includes the opened list. The rectangle
    // is a copy, so the caller's keeps the height of the box.
    r.bottom = r.top + ListDropHeight(bar, r.bottom - r.top, lines);
    if (!list.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, r, bar, id)) return FALSE;
    if (CFont* font = CNWControl::NormalFont()) list.SetFont(font, FALSE);
    return TRUE;
}

void FocusMainWindow() {
    if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd) main->SetFocus();
}

// Both sides are reduced to true or false before they are compared, as any nonzero BOOL means on.
// Update passes call this again and again, and an unchanged window gets no call that would repaint
// it.
void EnableIfChanged(CWnd& w, BOOL on) {
    if (w.m_hWnd && (w.IsWindowEnabled() != FALSE) != (on != FALSE)) w.EnableWindow(on);
}

// Separators have id 0 and are passed over, so the first real button gives the unit for the gaps.
// 23 serves a bar without buttons.
int StripButtonWidth(CStripToolBar& bar) {
    for (int i = 0; i < bar.GetCount(); ++i)
        if (bar.GetItemID(i)) {
            RECT r;
            bar.GetItemRect(i, &r);
            return r.right - r.left;
        }
    return 23;
}

// The thirteen lines of the pitch list: none, then A to G#.
constexpr const char16_t* kPitchLines[] = {u"None", u"A", u"A#", u"B", u"C", u"C#", u"D", u"D#", u"E", u"F", u"F#", u"G", u"G#"};
// A line's index is the format number handed to the tempo map, so the order must not change.
constexpr const char16_t* kRateLines[] = {u"24", u"25", u"30 DF", u"30 ND", u"29.97 DF", u"29.97 ND"};

}  // namespace

// ---- Markers ----

BEGIN_MESSAGE_MAP(CToolBarMarkers, CStripToolBar)
    ON_WM_CREATE()
END_MESSAGE_MAP()

int CToolBarMarkers::OnCreate(LPCREATESTRUCT lpcs) {
    if (CStripToolBar::OnCreate(lpcs) == -1) return -1;
    const int button = StripButtonWidth(*this);
    // The rectangle can be read only once the separator is in, and the list is then laid over that
    // gap.
    InsertSeparator(0, 6 * button);
    RECT r;
    GetItemRect(0, &r);
    r.top += 1;
    r.right -= 1;
    if (!MakeBarList(m_markers, this, r, 16, kMarkerList)) return -1;
    ToolTip().AddToolFromString(&m_markers, kMarkersTip);
    InsertSeparator(GetCount(), 3 * button);
    GetItemRect(GetCount() - 1, &r);
    r.top += 1;
    ::OffsetRect(&r, 1, 0);
    if (!MakeBarList(m_pitches, this, r, 16, kPitchList)) return -1;
    ToolTip().AddToolFromString(&m_pitches, kPitchTip);
    FillPitches();
    return 0;
}

void CToolBarMarkers::FillPitches() {
    m_pitches.ResetContent();
    for (int i = 0; i < int(std::size(kPitchLines)); ++i) m_pitches.SetItemData(m_pitches.AddString(kPitchLines[i]), DWORD_PTR(i));
}

std::vector<CString> CToolBarMarkers::MarkerLines(CSeq* project) {
    std::vector<CString> lines;
    CMarkerMap* map = project ? project->GetMarkerMap() : nullptr;
    if (!map) return lines;
    CString unnamed;
    unnamed.LoadString(kUnnamedMarker);
    for (LONG i = 0; i < map->GetCount(); ++i) {
        const MarkerEntry& m = map->GetMarker(i);
        CString line = m.name.IsEmpty() ? unnamed : m.name;
        // A pitch outside 0 to 11 means none, and the line is then the name alone.
        if (m.pitch >= 0 && m.pitch < 12) line += CString(u" (") + GetMarkerPitchName(m.pitch) + u")";
        lines.push_back(line);
    }
    return lines;
}

void CToolBarMarkers::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) {
    CStripToolBar::OnUpdateCmdUI(pTarget, bDisableIfNoHndler);
    if (!m_markers.m_hWnd || !m_pitches.m_hWnd) return;
    CSeq* project = CFieldsToolBar::TransportProject();
    CMarkerMap* map = project ? project->GetMarkerMap() : nullptr;
    if (!map) {
        for (CComboBoxCD* list : {&m_markers, &m_pitches}) {
            if (list->GetDroppedState()) continue;
            EnableIfChanged(*list, FALSE);
            // Emptying the pitch list here is made good below: its count no longer matches the
            // table once a project is back, and it is filled again.
            if (list->GetCount()) list->ResetContent();
        }
        m_lines.clear();
        m_project = nullptr;
        m_filled = FALSE;
        return;
    }
    EnableIfChanged(m_markers, TRUE);
    EnableIfChanged(m_pitches, TRUE);
    // A renamed marker or a new pitch changes a line though not the count.
    std::vector<CString> lines = MarkerLines(project);
    // An open list is never refilled under the user's hand. The project is compared too, since two
    // projects can have equal lines; m_project serves only for this comparison.
    if (!m_markers.GetDroppedState() && (!m_filled || project != m_project || lines != m_lines || m_markers.GetCount() != int(lines.size()))) {
        m_markers.SendMessage(WM_SETREDRAW, FALSE);
        m_markers.ResetContent();
        for (size_t i = 0; i < lines.size(); ++i) m_markers.SetItemData(m_markers.AddString(lines[i].GetString()), DWORD_PTR(i));
        m_markers.SendMessage(WM_SETREDRAW, TRUE);
        // Turning redraw back on does not paint what changed while it was off.
        m_markers.Invalidate();
        m_lines = std::move(lines);
        m_project = project;
        m_filled = TRUE;
    }
    if (m_pitches.GetCount() != int(std::size(kPitchLines))) FillPitches();
    if (!m_markers.GetDroppedState()) {
        int at = -1;
        if (map->GetCount() > 0) {
            LONG now = 0;
            project->GetNowTicks(&now);
            // Marker times carry 16 fraction bits, so tick 960 is looked up as 960 * 65536 =
            // 62914560. A negative now time counts as 0.
            const LONG i = map->FindMarkerAtTicks(LONGLONG(std::max<LONG>(now, 0)) << 16);
            // Before the first marker none is in effect.
            if (map->GetMarkerTicks(map->GetMarker(i)) <= (LONGLONG(std::max<LONG>(now, 0)) << 16)) at = int(i);
        }
        // A refill drops the selection, so this step must come after it.
        if (m_markers.GetCurSel() != at) {
            m_markers.SetCurSel(at);
            m_markers.Invalidate();
        }
    }
    if (!m_pitches.GetDroppedState()) {
        const int line = std::clamp<int>(map->GetDefaultPitch() + 1, 0, int(std::size(kPitchLines)) - 1);
        if (m_pitches.GetCurSel() != line) m_pitches.SetCurSel(line);
    }
}

BOOL CToolBarMarkers::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    if (id != kMarkerList && id != kPitchList) return CStripToolBar::OnCommand(wParam, lParam);
    CSeq* project = CFieldsToolBar::TransportProject();
    CMarkerMap* map = project ? project->GetMarkerMap() : nullptr;
    // Focus leaves the list on closing even without a project or a new choice, so later keys go to
    // the main window.
    if (code == CBN_CLOSEUP) FocusMainWindow();
    if (code != CBN_SELCHANGE || !map) return TRUE;
    if (id == kPitchList) {
        const int line = m_pitches.GetCurSel();
        if (line >= 0) map->SetDefaultPitch(LONG(line) - 1);
        return TRUE;
    }
    CTransportCommands* transport = CFieldsToolBar::Transport();
    const int line = m_markers.GetCurSel();
    // A list that no longer shows every marker picks nothing.
    if (line < 0 || (transport && transport->IsRecording()) || m_markers.GetCount() != int(map->GetCount())) return TRUE;
    const LONG index = LONG(m_markers.GetItemData(line));
    if (index < 0 || index >= map->GetCount()) return TRUE;
    // A marker before the start of the song moves the now time to 0.
    const CXTime t(project->GetTimeServer(), std::max<LONGLONG>(map->GetMarkerTicks(map->GetMarker(index)), 0));
    auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    CFenwirthDoc* doc = frame ? frame->GetActiveProjectDoc() : nullptr;
    // The transport project need not belong to the active document; if it does not, its now time
    // is set on the model directly.
    if (doc && doc->GetSeq() == project) doc->SetNowTime(t);
    else project->SetNowTime(t);
    return TRUE;
}

// ---- Sync ----

BEGIN_MESSAGE_MAP(CToolBarSync, CStripToolBar)
    ON_WM_CREATE()
END_MESSAGE_MAP()

int CToolBarSync::OnCreate(LPCREATESTRUCT lpcs) {
    if (CStripToolBar::OnCreate(lpcs) == -1) return -1;
    constexpr int kAt = 4;
    InsertSeparator(kAt, CNWControl::CharsToPixels(11) + 8);
    RECT r;
    GetItemRect(kAt, &r);
    if (!MakeBarList(m_rates, this, r, 10, kRateList)) return -1;
    for (int i = 0; i < int(std::size(kRateLines)); ++i) m_rates.SetItemData(m_rates.AddString(kRateLines[i]), DWORD_PTR(i));
    ToolTip().AddToolFromString(&m_rates, kRatesTip);
    return 0;
}

void CToolBarSync::SetSmpteFormat(CSeq* project, LONG format) {
    CTempoMap* tempo = project ? project->GetTempoMap() : nullptr;
    // Choosing the format already in force changes nothing and does not mark the document
    // modified.
    if (!tempo || format < 0 || format >= LONG(std::size(kRateLines)) || format == tempo->GetSmpteFormat()) return;
    // The old rate must be read before the format is set, because the markers are rebased from it
    // to the new one.
    const double oldRate = tempo->GetSmpteFrameRate();
    const LONG offset = tempo->GetSmpteOffset();
    tempo->SetSmpteFormat(format);
    if (CMarkerMap* markers = project->GetMarkerMap()) {
        markers->RebaseSmpteMarkers(oldRate, tempo->GetSmpteFrameRate(), offset, offset);
        // Rebased markers can pass others. 10 seconds and 12 frames is 10.5 s at 24 frames a
        // second but 10.4 s at 30, so a marker fixed at 10.45 s changes sides.
        markers->Sort();
    }
    if (CFenwirthDoc* doc = CFenwirthDoc::FromSeq(project)) {
        doc->SetModifiedFlag(TRUE);
        doc->NotifyViews(nullptr, 1, -1);
    }
}

void CToolBarSync::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) {
    CStripToolBar::OnUpdateCmdUI(pTarget, bDisableIfNoHndler);
    if (!m_rates.m_hWnd || m_rates.GetDroppedState()) return;
    CSeq* project = CFieldsToolBar::TransportProject();
    CTransportCommands* transport = CFieldsToolBar::Transport();
    CTempoMap* tempo = project ? project->GetTempoMap() : nullptr;
    EnableIfChanged(m_rates, tempo && !(transport && transport->IsPlaying()));
    // Without a tempo map, -1 leaves the box blank.
    const int line = tempo ? int(tempo->GetSmpteFormat()) : -1;
    if (m_rates.GetCurSel() != line) m_rates.SetCurSel(line);
}

BOOL CToolBarSync::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) != kRateList) return CStripToolBar::OnCommand(wParam, lParam);
    if (HIWORD(wParam) == CBN_CLOSEUP) {
        FocusMainWindow();
        m_rates.Invalidate();
    }
    if (HIWORD(wParam) != CBN_SELCHANGE) return TRUE;
    CSeq* project = CFieldsToolBar::TransportProject();
    CTransportCommands* transport = CFieldsToolBar::Transport();
    const int line = m_rates.GetCurSel();
    // Playback is tested again because the update pass skips an open list, which therefore stays
    // enabled if playback starts meanwhile. After a refused pick, the next pass shows the
    // project's format again.
    if (project && line >= 0 && !(transport && transport->IsPlaying())) SetSmpteFormat(project, LONG(line));
    return TRUE;
}

// ---- Control surface ----

BEGIN_MESSAGE_MAP(CToolBarControlSurface, CStripToolBar)
    ON_WM_CREATE()
END_MESSAGE_MAP()

int CToolBarControlSurface::OnCreate(LPCREATESTRUCT lpcs) {
    if (CStripToolBar::OnCreate(lpcs) == -1) return -1;
    // The width is measured once, before the separators go in, and serves both the list and the
    // status field.
    const int width = 8 * StripButtonWidth(*this);
    InsertSeparator(0, width);
    RECT r;
    GetItemRect(0, &r);
    if (!MakeBarList(m_surfaces, this, r, 8, kSurfaceList)) return -1;
    InsertSeparator(1, width);
    GetItemRect(1, &r);
    r.top += 1;
    r.bottom -= 1;
    if (!m_status.CreateEx(WS_EX_CLIENTEDGE, u"", WS_CHILD | WS_VISIBLE | ES_LEFT | ES_AUTOHSCROLL, r, this, kStatusField)) return -1;
    if (CFont* font = CNWControl::NormalFont()) m_status.SetFont(font, FALSE);
    // This class has no update pass of its own for its controls, so the states set at creation
    // stay.
    m_status.EnableWindow(FALSE);
    Fill();
    return 0;
}

// No host is there to list surfaces: the list says so, disabled.
void CToolBarControlSurface::Fill() {
    constexpr UINT kNoneAvailable = 17674;
    m_surfaces.ResetContent();
    CString none;
    none.LoadString(kNoneAvailable);
    m_surfaces.SetCurSel(m_surfaces.AddString(none.GetString()));
    m_surfaces.EnableWindow(FALSE);
}
