// The track window's saved state: its record of frame, splitter, ruler and application values,
// then the track and bus panes' blocks. Values whose owners this program does not have yet (the
// ruler's snap record, the document's and the clip display values) are kept as
// they were read, so a save gives them back unchanged.
#include "app/views/track/frame/TrackViewFrame.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/FenwirthApp.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/clips/ClipsView.h"
#include "app/views/clips/MiniClipsView.h"
#include "app/views/console/MixerInspectorFrame.h"
#include "app/views/track/frame/TrackViewStateRecord.h"
#include "app/views/track/panes/BusDataPane.h"
#include "app/views/track/panes/BusPane.h"
#include "app/views/track/panes/TrackView.h"
#include "app/views/track/ruler/TimeRulerScale.h"
#include "app/views/track/ruler/XTimeRulerView.h"
#include "model/Seq.h"
#include "platform/mfc/MemFile.h"
#include "platform/mfc/WinApp.h"
#include "ui/controls/NWControl.h"
#include "ui/framework/ZoomFader.h"
#include "ui/framework/views/LayoutFormat.h"

namespace {

// Ticks of one timebase in another, rounded as the record's readers round.
LONG ConvertTicks(LONG ticks, LONG from, LONG to) {
    if (from <= 0 || to <= 0) return ticks;
    return LONG(double(ticks) / double(from) * double(to) + 0.5);
}

LONG ProjectTimebase(CFenwirthDoc* doc) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? seq->GetTimebase() : 0;
}

}  // namespace

void CTrackViewFrame::SetVideoRowHeight(int cy) {
    m_nVideoRowHeight = cy;
    if (!m_bVideoRowShown) return;
    int cur = 0, min = 0;
    m_wndSplitter.GetRowInfo(kRowVideo, cur, min);
    m_wndSplitter.SetRowInfo(kRowVideo, cy, min);
    m_wndSplitter.RecalcLayout();
}

TrackViewStateRecord& CTrackViewFrame::HeldStateRecord() {
    if (!m_stateRecord) m_stateRecord = std::make_unique<TrackViewStateRecord>();
    return *m_stateRecord;
}

BOOL CTrackViewFrame::GetBusPeakLabels() { return HeldStateRecord().busPeakLabels != 0 ? TRUE : FALSE; }

void CTrackViewFrame::SetBusPeakLabels(BOOL on) {
    HeldStateRecord().busPeakLabels = on ? 1 : 0;
    if (CMainsView* buses = GetBusView()) buses->SetPeakLabelsShown(on);
    if (CMainsDataView* data = GetMainsDataView()) data->InvalidatePeakLabels();
}

BOOL CTrackViewFrame::GetClipPeakLabels() { return HeldStateRecord().clipPeakLabels != 0 ? TRUE : FALSE; }

void CTrackViewFrame::SetClipPeakLabels(BOOL on) {
    HeldStateRecord().clipPeakLabels = on ? 1 : 0;
    if (auto* clips = dynamic_cast<CClipsView*>(GetClipsView()); clips && clips->GetSafeHwnd()) clips->Invalidate(FALSE);
}

void CTrackViewFrame::ToggleBusPeakLabels() {
    SetBusPeakLabels(!GetBusPeakLabels());
    if (CFenwirthDoc* doc = GetProjectDocument()) doc->SetModifiedFlag(TRUE);
}

void CTrackViewFrame::ToggleClipPeakLabels() {
    SetClipPeakLabels(!GetClipPeakLabels());
    if (CFenwirthDoc* doc = GetProjectDocument()) doc->SetModifiedFlag(TRUE);
}

void CTrackViewFrame::OnTrackPeakChanged(LONG trackId) {
    if (!GetClipPeakLabels()) return;
    if (auto* clips = dynamic_cast<CClipsView*>(GetClipsView())) clips->InvalidatePeakLabel(trackId);
}

void CTrackViewFrame::FillStateRecord(TrackViewStateRecord& r, int mode) {
    r = HeldStateRecord();
    r.version = LONG(TrackViewStateRecord::kSize);
    r.placement = WINDOWPLACEMENT{};
    r.placement.length = sizeof(WINDOWPLACEMENT);
    CWnd::GetWindowPlacement(&r.placement);
    r.placement.length = layout::kPlacementSize;
    int cur = 0, min = 0;
    m_wndSplitter.GetColumnInfo(0, cur, min);
    r.stripColumnWidth = cur;
    if (CXTimeRulerView* ruler = GetTimeRulerView()) r.zoom = ruler->GetZoom();
    r.zoomWhole = LONG(r.zoom);
    r.verticalZoom = m_nTrackHeight;
    r.trackTab = m_nTrackTab;
    m_wndSplitter.GetRowInfo(kRowTracks, cur, min);
    r.trackRowHeight = cur;
    m_wndSplitter.GetRowInfo(kRowBuses, cur, min);
    r.busRowHeight = cur;
    r.scalesShown = m_wndSplitter.GetScalesShown() ? 1 : 0;
    r.envDrawShape = m_envDrawShape;
    r.envSelectMode = m_envSelectMode ? 1 : 0;
    r.envToolActive = m_envToolActive ? 1 : 0;
    if (CFenwirthApp* app = GetFenwirthApp()) {
        const DefaultFadeCurves& f = app->DefaultFades();
        r.clipDrag[0] = f.first;
        r.clipDrag[1] = f.second;
        r.clipDrag[2] = f.crossFirst;
        r.clipDrag[3] = f.crossSecond;
    }
    const BOOL navigatorShown = m_wndOuterSplitter.GetHiddenRow() < 0;
    r.navigatorShown = navigatorShown ? 1 : 0;
    if (navigatorShown) {
        m_wndOuterSplitter.GetRowInfo(0, cur, min);
        r.navigatorHeight = cur > 0 ? cur : kNavigatorHeight;
    } else {
        r.navigatorHeight = m_wndOuterSplitter.GetHiddenRowSize();
    }
    if (CMiniClipsView* navigator = GetNavigatorView()) {
        r.navigatorD = navigator->GetZoomPreset() + 1;
        r.navigatorE = navigator->GetRowHeightMode() + 1;
    }
    m_wndSplitter.GetRowInfo(kRowVideo, cur, min);
    r.videoRowShown = cur > 0 ? 1 : 0;
    r.videoRowHeight = cur > 0 ? cur : std::max(m_nVideoRowHeight, 50);
    // No video clips pane yet: its flags as the record has them without one.
    r.videoFlagA = 1;
    r.videoFlagB = 0;
    r.rulerValueH = ConvertTicks(HeldStateRecord().rulerValueH, 960, ProjectTimebase(GetProjectDocument()));
    r.dockTab = mode == 2 ? -1 : m_nDockTab;
}

BOOL CTrackViewFrame::SaveState(CFile* file, int mode) {
    // Closing, the window has already kept its layout: nothing written keeps that one.
    if (m_bClosing && mode != 0) return TRUE;
    if (!file) return FALSE;
    CTrackView* tracks = GetTrackView();
    if (!tracks) return FALSE;
    TrackViewStateRecord record;
    FillStateRecord(record, mode);
    BYTE bytes[TrackViewStateRecord::kSize];
    record.Write(bytes);
    file->SeekToEnd();
    if (!file->Write(bytes, sizeof bytes) || file->Failed()) return FALSE;
    // The user's default keeps the settings, not one project's strips.
    if (!tracks->SaveStateBlock(file, mode != 0)) return FALSE;
    if (CMainsView* buses = GetBusView()) buses->SaveStateBlock(file, mode != 0);
    // The inspector's settings last: a reader without them stops before them.
    if (m_inspector)
        m_inspector->PersistViewSettings(file, mode != 0 ? CMixerViewInspectorFrame::kSaveAsTemplate
                                                         : CMixerViewInspectorFrame::kSaveWhole);
    return TRUE;
}

void CTrackViewFrame::ApplyStatePlacement(WINDOWPLACEMENT wp, int mode) {
    // A placement of another length is none (the system refuses it).
    if (wp.length != layout::kPlacementSize) return;
    wp.length = sizeof(WINDOWPLACEMENT);
    RECT& n = wp.rcNormalPosition;
    if (n.top + GetSystemMetrics(SM_CYCAPTION) < -1) wp.showCmd = SW_SHOWMAXIMIZED;
    if (LONGLONG(n.right) - n.left > GetSystemMetrics(SM_CXVIRTUALSCREEN)) {
        RECT client{0, 0, 0, 0};
        if (CWnd* main = AfxGetMainWnd()) main->GetClientRect(&client);
        n.left = 0;
        n.right = client.right - 1;
    }
    // The user's default places the window and leaves it as it is shown (hidden while it is made).
    if (mode == 2) wp.showCmd = IsWindowVisible() ? (IsZoomed() ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL) : SW_HIDE;
    CWnd::SetWindowPlacement(&wp);
}

void CTrackViewFrame::ApplyStateRecord(const TrackViewStateRecord& r, TrackViewStateKind kind, int mode) {
    TrackViewStateRecord& held = HeldStateRecord();
    const TrackViewStateRecord before = held;
    held = r;
    const LONG version = r.version;
    const LONG timebase = ProjectTimebase(GetProjectDocument());
    if (kind == TrackViewStateKind::Current || kind == TrackViewStateKind::Older) {
        if (version >= 10) {
            SetVideoRowHeight(r.videoRowHeight);
            ShowVideoRow(r.videoRowShown, FALSE);
        }
        if (version >= 9 && r.navigatorHeight > 0) {
            SetNavigatorHeight(r.navigatorHeight);
            ShowNavigator(r.navigatorShown);
            // The zoom limit and the row height, each stored one above its value (0: none).
            if (CMiniClipsView* navigator = GetNavigatorView()) {
                if (r.navigatorD > 0) navigator->SetZoomPreset(int(r.navigatorD - 1));
                if (r.navigatorE > 0) navigator->SetRowHeightMode(int(r.navigatorE - 1));
            }
            m_wndOuterSplitter.RecalcLayout();
        }
        held.stripDisplayG = 0;
        held.rulerValueH = 960;
        if (version >= 11) {
            held.stripDisplayG = r.stripDisplayG != 0;
            held.clipDisplayC = r.clipDisplayC != 0;
            held.clipDisplayAll = r.clipDisplayAll != 0;
            held.clipPeakLabels = r.clipPeakLabels != 0;
            held.busPeakLabels = r.busPeakLabels != 0;
            held.rulerValueH = ConvertTicks(r.rulerValueH, timebase, 960);
        }
        held.dockTab = mode == 2 || version < 11 ? before.dockTab : r.dockTab;
        // The views come back one by one; their tab is taken once it is there again.
        if (mode != 2 && version >= 11) {
            m_nSavedDockTab = r.dockTab;
            m_restoringDockTab = r.dockTab >= 0;
        }
    } else {
        held.snapGrid = ConvertTicks(r.snapGrid, timebase, 960);
        held.rulerValueH = 960;
        held.trackTab = before.trackTab;
        held.snapMode = before.snapMode;
        held.snapInterval = before.snapInterval;
        held.dockTab = before.dockTab;
    }
    held.snapOn = r.snapOn != 0;
    ApplySnapRecord();
    SetTrackTab(int(held.trackTab));
    // A record too short to hold the envelope tool's state carries the window's own; a shape
    // this program does not draw is the first.
    const LONG shapes = LONG(kCmdLastDrawShape - kCmdFirstDrawShape) + 1;
    m_envDrawShape = r.envDrawShape >= 0 && r.envDrawShape < shapes ? int(r.envDrawShape) : 0;
    m_envSelectMode = r.envSelectMode != 0;
    m_envToolActive = r.envToolActive != 0;
    held.envDrawShape = m_envDrawShape;
    held.envSelectMode = m_envSelectMode;
    held.envToolActive = m_envToolActive;
    ApplyEnvelopeToolState();

    // The time zoom: the float of a current record, the whole number of an older one.
    float z = version > 11 ? r.zoom : float(r.zoomWhole);
    z = std::isnan(z) ? rulerscale::kMinZoom : std::clamp(z, rulerscale::kMinZoom, rulerscale::kMaxZoom);
    held.zoom = z;
    if (CXTimeRulerView* ruler = GetTimeRulerView()) {
        ruler->SetZoom(z);
        ruler->SyncOrigin(ruler->GetOrigin());
        ruler->UpdateScrollBar();
    }
    m_nTrackHeight = r.verticalZoom;
    const float vertical = std::clamp(float(r.verticalZoom), 3.0f, 96.0f);
    if (m_zoomTrackVert) m_zoomTrackVert->SetPos(vertical, FALSE);
    if (m_zoomBusVert) m_zoomBusVert->SetPos(vertical, FALSE);

    int cur = 0, min = 0;
    m_wndSplitter.GetColumnInfo(0, cur, min);
    LONGLONG width = r.stripColumnWidth;
    if (version < 8) width *= std::max(1, CNWControl::CharsToPixels(1));
    width = std::clamp<LONGLONG>(width, 0, 0x7FFF);
    m_wndSplitter.SetColumnInfo(0, int(width), min);
    m_cxStripColumnSaved = int(width);
    m_wndSplitter.SetScalesShown(r.scalesShown != 0);
    if (CFenwirthApp* app = GetFenwirthApp()) {
        DefaultFadeCurves& f = app->DefaultFades();
        f.first = r.clipDrag[0];
        f.second = r.clipDrag[1];
        f.crossFirst = r.clipDrag[2];
        f.crossSecond = r.clipDrag[3];
    }

    ApplyStatePlacement(r.placement, mode);
    m_wndSplitter.GetRowInfo(kRowTracks, cur, min);
    m_wndSplitter.SetRowInfo(kRowTracks, std::max<LONG>(0, r.trackRowHeight), min);
    int busCur = 0, busMin = 0;
    m_wndSplitter.GetRowInfo(kRowBuses, busCur, busMin);
    m_wndSplitter.SetRowInfo(kRowBuses, std::max<LONG>(0, r.busRowHeight), busMin);
    m_wndSplitter.RecalcLayout();
}

BOOL CTrackViewFrame::LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) {
    if (!file) return FALSE;
    const ULONGLONG start = file->GetPosition();
    const TrackViewStateKind kind = blockType ? TrackViewStateKindOf(*blockType) : TrackViewStateKind::Unknown;
    // Whatever is read, the next block starts at this one's end.
    auto finish = [&](BOOL ok) {
        file->Seek(LONGLONG(start + size), CFile::begin);
        return ok;
    };
    if (kind == TrackViewStateKind::Unknown) return finish(TRUE);
    if (ULONGLONG(size) > file->GetLength() - std::min(start, file->GetLength())) return finish(FALSE);
    std::vector<BYTE> block(size);
    if (size && file->Read(block.data(), size) != size) return finish(FALSE);

    // The fields a record does not carry: the window as it is, then the record's own defaults.
    TrackViewStateRecord record;
    FillStateRecord(record, 0);
    const TrackViewStateRecord defaults;
    record.scalesShown = defaults.scalesShown;
    record.scaleOption = defaults.scaleOption;
    std::copy(std::begin(defaults.clipDrag), std::end(defaults.clipDrag), record.clipDrag);
    record.trackRowHeight = defaults.trackRowHeight;
    record.busRowHeight = defaults.busRowHeight;
    record.docValueA = defaults.docValueA;
    record.snapOptionB = defaults.snapOptionB;
    record.clipDisplayA = defaults.clipDisplayA;
    record.clipDisplayB = defaults.clipDisplayB;
    record.clipDisplayC = defaults.clipDisplayC;
    record.docValueB = defaults.docValueB;
    record.rulerValueH = ConvertTicks(defaults.rulerValueH, 960, ProjectTimebase(GetProjectDocument()));
    record.videoRowHeight = defaults.videoRowHeight;
    record.videoRowShown = defaults.videoRowShown;
    record.videoFlagA = defaults.videoFlagA;
    record.videoFlagB = defaults.videoFlagB;
    const size_t used = record.Read(block.data(), block.size(), kind);
    if (used == 0) return finish(FALSE);

    m_bLoadingState = TRUE;
    BOOL ok = TRUE;
    CTrackView* tracks = GetTrackView();
    CMainsView* buses = GetBusView();
    if (kind == TrackViewStateKind::Current && tracks) {
        // The panes read from what is left of this block only.
        CMemFile rest(block.data() + used, UINT(block.size() - used));
        ok = tracks->LoadStateBlock(&rest, 0);
        if (ok && buses) buses->LoadStateBlock(&rest, 0);
        // A damaged inspector block is refused alone: the rest of the layout stands.
        if (ok && m_inspector && rest.GetPosition() < rest.GetLength()) m_inspector->PersistViewSettings(&rest, mode == 2 ? 2 : 0);
        rest.Detach();
    }
    ApplyStateRecord(record, kind, mode);
    if (tracks) tracks->RebuildStrips();
    // The inspector follows the user's last choice, in every layout that is opened.
    ApplyShowInspector(m_bShowInspector);
    if (buses) buses->InitialLayout();
    SetBusPeakLabels(GetBusPeakLabels());
    RefreshAllPanes();
    ApplySavedDockTab();
    return finish(ok);
}
