/*
 * Hosts the overview pane in an MDI child or a floating frame, with the behaviour common to both
 * in COverviewViewFrame. Each frame class inherits that part and passes itself as owner; creating
 * the client sets m_view, on which titles, commands, registration and saved state depend. Commands
 * pass through RouteCommand, which sets the pane's scale or row mode itself and posts track
 * commands to the track window of the same document. The last docked and undocked placements are
 * shared by the whole process and travel through SaveState, LoadState and Dock.
 */
#include "app/views/OverviewFrame.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "app/views/BigTimeView.h"
#include "app/views/clips/MiniClipsView.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/strips/TVStateManager.h"
#include "commands/selection/TrkEvtSelection.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/File.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/MemFile.h"
#include "platform/mfc/WinApp.h"
#include "ui/framework/views/BaseDocument.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewDefaults.h"
#include "ui/framework/views/ViewHosting.h"

namespace {

// {C5669847-BF9E-49C0-BF4A-B739B63E1649}
constexpr GUID kOverviewType = {0xC5669847, 0xBF9E, 0x49C0, {0xBF, 0x4A, 0xB7, 0x39, 0xB6, 0x3E, 0x16, 0x49}};
// {616A93F5-B674-44E3-810A-3E35075E759E}: a word, one placement, the scale and the mode.
constexpr GUID kOlderType = {0x616A93F5, 0xB674, 0x44E3, {0x81, 0x0A, 0x3E, 0x35, 0x07, 0x5E, 0x75, 0x9E}};
// A word (4), a placement (44), the scale (4) and the mode (4).
constexpr DWORD kOlderBytes = 56;
// The id MFC gives a frame's first pane, by which TakeClient finds the view.
constexpr UINT kPaneFirst = 59648;

// Shared by every overview of the process: where it was last undocked, and docked.
WINDOWPLACEMENT g_overviewUndocked{}, g_overviewDocked{};
// Makes the first overview clear the placements; later ones keep what earlier ones left.
bool g_overviewPlacementsSet = false;

HKEY OverviewAppKey() { return AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr; }

// Assembles a little-endian word byte by byte, so alignment does not matter: 03 01 00 00 gives
// 259.
DWORD RecordWord(const BYTE* at) { return DWORD(at[0]) | DWORD(at[1]) << 8 | DWORD(at[2]) << 16 | DWORD(at[3]) << 24; }

// Goes through a memory file so that a placement inside a record is decoded by the same reader as
// one in a layout file. The buffer must hold kPlacementSize bytes from this point.
WINDOWPLACEMENT PlacementAt(const BYTE* at) {
    CMemFile file;
    file.Write(at, layout::kPlacementSize);
    file.SeekToBegin();
    WINDOWPLACEMENT wp{};
    layout::ReadPlacement(&file, &wp);
    return wp;
}

// False for a zeroed placement, which is how RestorePlacement recognises one that was never
// recorded.
bool HasArea(const WINDOWPLACEMENT& wp) {
    const RECT& r = wp.rcNormalPosition;
    return r.right > r.left && r.bottom > r.top;
}

// The track commands of the overview's menu, posted to the track window.
bool IsTrackCommand(UINT id) {
    return id == 33746 || id == 33748 || id == 33749 || id == 33693 || id == 33520 || id == 33667 || id == 33488;
}

}  // namespace

// The owner is still under construction when it passes itself here, so its pointer is stored and
// not used. There is no view until TakeClient.
COverviewViewFrame::COverviewViewFrame(CFrameWnd* owner) : CAppView(kViewCommand), m_owner(owner) {
    if (!g_overviewPlacementsSet) {
        g_overviewUndocked = WINDOWPLACEMENT{};
        g_overviewDocked = WINDOWPLACEMENT{};
        g_overviewUndocked.length = g_overviewDocked.length = layout::kPlacementSize;
        g_overviewPlacementsSet = true;
    }
}

CBaseAppViewFactory* COverviewViewFrame::GetFactory() { return &OverviewViewFactory(); }

CFenwirthDoc* COverviewViewFrame::GetProjectDocument() const { return m_view ? m_view->GetProjectDocument() : nullptr; }

// Looks up the track window open on the same document; null when there is no view, no document or
// no such window.
CTrackViewFrame* COverviewViewFrame::GetTrackViewFrame() const {
    CBaseAppView* view = nullptr;
    CBaseDocument* doc = GetBaseDocument();
    if (!doc || !TrackViewFactory().LookupInstance(doc, &view)) return nullptr;
    return dynamic_cast<CTrackViewFrame*>(view);
}

// An empty rectangle until a placement has been saved or loaded in this process.
RECT COverviewViewFrame::RememberedUndockedRect() { return g_overviewUndocked.rcNormalPosition; }

void COverviewViewFrame::GetViewTitle(CString& title) {
    if (!m_view) return;
    CString name, t;
    name.LoadString(OverviewViewFactory().GetNameStringId());
    CDocument* doc = m_view->GetDocument();
    t.Format(u"%s - %s", DocumentFrameTitle(doc).GetString(), name.GetString());
    title = t;
}

// Must follow the base class's OnCreateClient, which creates the pane looked up here. FALSE makes
// the frame's client creation fail, so a frame that opens has a view.
BOOL COverviewViewFrame::TakeClient() {
    m_view = dynamic_cast<CMiniClipsView*>(m_owner->GetDlgItem(int(kPaneFirst)));
    if (!m_view) return FALSE;
    m_view->SetFrameWindow(m_owner);
    m_view->SetWindowText(u"Overview");
    return TRUE;
}

CBaseDocument* COverviewViewFrame::GetBaseDocument() const {
    return m_view ? dynamic_cast<CBaseDocument*>(m_view->GetDocument()) : nullptr;
}

// The frame, not the pane inside it, is the registered instance, so a factory lookup yields the
// frame.
void COverviewViewFrame::OnCreated() { RegisterViewInstance(this, GetBaseDocument()); }

void COverviewViewFrame::OnDestroying() { UnregisterViewInstance(this, GetBaseDocument(), OverviewAppKey()); }

// Refreshes the remembered placement for the current state, docked or not, and leaves the other as
// it was. Both are written, so a docked overview still knows where to float.
BOOL COverviewViewFrame::SaveState(CFile* file, int) {
    auto* floating = dynamic_cast<CFloatingFrame*>(m_owner);
    const BOOL docked = floating && floating->IsDocked();
    WINDOWPLACEMENT now{};
    now.length = layout::kPlacementSize;
    if (m_owner && m_owner->GetSafeHwnd() && m_owner->GetWindowPlacement(&now)) {
        now.length = layout::kPlacementSize;
        (docked ? g_overviewDocked : g_overviewUndocked) = now;
    }
    // Stored one higher than the setting, so 0 can mean none: preset 0 is written as 1, and
    // LoadState subtracts the 1 again.
    const DWORD scale = m_view ? DWORD(m_view->GetZoomPreset() + 1) : 0;
    const DWORD mode = m_view ? DWORD(m_view->GetRowHeightMode() + 1) : 0;
    try {
        // After the two leading words comes the record whose offsets LoadState uses: undocked
        // placement at 8, docked flag at 52, docked placement at 56, scale at 100 and mode at 104.
        // The order of the writes is the file format.
        if (!layout::WriteU32(file, 0) || !layout::WriteU32(file, kRecordBytes) || !layout::WriteU32(file, 0) ||
            !layout::WriteU32(file, kRecordBytes) || !layout::WritePlacement(file, g_overviewUndocked) ||
            !layout::WriteU32(file, docked ? 1 : 0) || !layout::WritePlacement(file, g_overviewDocked) ||
            !layout::WriteU32(file, scale) || !layout::WriteU32(file, mode))
            return FALSE;
    } catch (CFileException*) {
        return FALSE;
    }
    return TRUE;
}

void COverviewViewFrame::RestorePlacement(const WINDOWPLACEMENT& wp) {
    // Nothing moves before the window exists or when the placement is empty, so a blank record
    // leaves the frame where it was created.
    if (!m_owner || !m_owner->GetSafeHwnd() || !HasArea(wp)) return;
    if (dynamic_cast<CMDIChildWnd*>(m_owner)) {
        RestoreWindowPlacement(this, TRUE, &wp);
        return;
    }
    // A floating frame: back to the screen's corner when no part of it would show.
    WINDOWPLACEMENT p = wp;
    RECT& n = p.rcNormalPosition;
    const int vx = GetSystemMetrics(SM_XVIRTUALSCREEN), vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
    // The virtual screen spans all monitors, and its origin can be negative when one lies left of
    // or above the primary.
    const RECT screen{vx, vy, vx + GetSystemMetrics(SM_CXVIRTUALSCREEN), vy + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    RECT meet;
    // Keeps the size and moves the corner to 0,0: on a single 1920 by 1080 screen, {5000, 100,
    // 5400, 300} becomes {0, 0, 400, 200}.
    if (!IntersectRect(&meet, &n, &screen)) OffsetRect(&n, -n.left, -n.top);
    p.length = sizeof p;
    m_owner->SetWindowPlacement(&p);
}

// Both block kinds are first brought into one zeroed record, so the rest of the method knows a
// single layout. Whatever a short block lacks stays 0, which reads as not docked, no placement or
// no stored setting.
BOOL COverviewViewFrame::LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) {
    BYTE record[kRecordBytes] = {};
    try {
        if (blockType && *blockType == kOlderType) {
            const DWORD want = std::min(size, kOlderBytes);
            BYTE older[kOlderBytes] = {};
            if (file->Read(older, want) != want) return FALSE;
            // The older placement sits after one word and becomes the undocked one. Its scale and
            // mode, at 48 and 52, move together to 100 and 104; the docked fields stay zero.
            std::memcpy(record + 8, older + 4, layout::kPlacementSize);
            std::memcpy(record + 100, older + 48, 8);
        } else {
            DWORD version = 0, n = 0;
            if (!layout::ReadU32(file, &version) || !layout::ReadU32(file, &n)) return FALSE;
            // A block that claims more than it holds is refused before anything is taken from it.
            if (size < 8 || n > size - 8) return FALSE;
            // All n bytes are read, so the file ends up past the record even if it is longer than
            // the one known here; only the known part is copied.
            std::vector<BYTE> body(n);
            if (n && file->Read(body.data(), n) != n) return FALSE;
            if (n) std::memcpy(record, body.data(), std::min<DWORD>(n, kRecordBytes));
        }
    } catch (CFileException*) {
        return FALSE;
    }
    const WINDOWPLACEMENT undocked = PlacementAt(record + 8), docked = PlacementAt(record + 56);
    const BOOL wasDocked = RecordWord(record + 52) != 0;
    // The docked state is restored in mode 2 alone. In other modes an overview that was docked
    // returns to its undocked placement.
    if (wasDocked && mode == 2) {
        RestorePlacement(docked);
        // Sent rather than posted, so docking has finished before the remembered placements and
        // the view settings are applied. A frame that is already docked is left alone.
        if (auto* floating = dynamic_cast<CFloatingFrame*>(m_owner); floating && floating->IsFloating())
            floating->SendMessage(WM_SYSCOMMAND, kSysDockView, -1);
    } else {
        RestorePlacement(undocked);
    }
    g_overviewUndocked = undocked;
    g_overviewDocked = docked;
    g_overviewUndocked.length = g_overviewDocked.length = layout::kPlacementSize;
    if (m_view) {
        const DWORD scale = RecordWord(record + 100), rows = RecordWord(record + 104);
        // The fit to the project comes first, so the stored scale and row mode have the last word.
        if (m_view->RefreshVisibleRange()) {
            m_view->ZoomToFitProject();
            m_view->KeepRangeInView();
            m_view->Invalidate(TRUE);
        }
        // Values outside 1 to 6 are ignored, 0 among them, and the view keeps its present scale. A
        // stored 3 selects preset 2.
        if (scale > 0 && scale <= 6) m_view->SetZoomPreset(int(scale - 1));
        if (rows > 0 && rows <= 3) m_view->SetRowHeightMode(int(rows - 1));
    }
    return TRUE;
}

// Scale and row mode ids run in the order of their settings, so the offset from the first id is
// the value to compare for the check mark.
void COverviewViewFrame::UpdateCommand(UINT id, CCmdUI* ui) {
    if (id >= kFirstScale && id <= kLastScale) {
        ui->Enable(m_view != nullptr);
        ui->SetCheck(m_view && m_view->GetZoomPreset() == int(id - kFirstScale) ? 1 : 0);
        return;
    }
    if (id >= kFirstMode && id <= kLastMode) {
        ui->Enable(m_view != nullptr);
        ui->SetCheck(m_view && m_view->GetRowHeightMode() == int(id - kFirstMode) ? 1 : 0);
        return;
    }
    CTrackViewFrame* track = GetTrackViewFrame();
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    const BOOL selected = selection && selection->HasSelectedTracks();
    CTVStateManager* states = track ? track->GetStateManager() : nullptr;
    switch (id) {
    case 33746:
    case 33693: ui->Enable(track && selected); return;
    case 33488: ui->Enable(track != nullptr); return;
    // A current track that exists in the document will do when no track is selected.
    case 33520: ui->Enable(track && (selected || (doc && doc->HasTrack(doc->GetCurrentTrack())))); return;
    case 33748:
    case 33749: ui->Enable(states && states->GetVisibleStripCount(0) > 0); return;
    case 33667:
        // As the track window decides it: fewer strips shown than the project has.
        ui->Enable(FALSE);
        // The track window's handler replaces the disabled state set just before; with no track
        // window the item stays disabled.
        if (track) track->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, ui, nullptr);
        return;
    default: return;
    }
}

// Returns TRUE for a command it has dealt with, which stops the frame's normal routing. Ids it
// does not know, and codes other than command and update, go on to the base class.
BOOL COverviewViewFrame::RouteCommand(UINT id, int code, void* extra) {
    const bool scale = id >= kFirstScale && id <= kLastScale, rows = id >= kFirstMode && id <= kLastMode;
    if (!scale && !rows && !IsTrackCommand(id)) return FALSE;
    if (code == CN_UPDATE_COMMAND_UI) {
        UpdateCommand(id, static_cast<CCmdUI*>(extra));
        return TRUE;
    }
    if (code != CN_COMMAND) return FALSE;
    if (scale) {
        if (m_view) m_view->SetZoomPreset(int(id - kFirstScale));
    } else if (rows) {
        if (m_view) m_view->SetRowHeightMode(int(id - kFirstMode));
    } else if (CTrackViewFrame* track = GetTrackViewFrame()) {
        // Posted, so the track window handles it from the message queue after this routing has
        // returned. With no track window the command is still consumed and nothing happens.
        track->PostMessage(WM_COMMAND, id, 0);
    }
    return TRUE;
}

// ---- window classes ----

IMPLEMENT_DYNCREATE(COverviewMDIFrame, CChildFrame)

BEGIN_MESSAGE_MAP(COverviewMDIFrame, CChildFrame)
    ON_WM_CREATE()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

COverviewMDIFrame::COverviewMDIFrame() : CChildFrame(TRUE, TRUE), COverviewViewFrame(this) {
    GUID host;
    OverviewViewFactory().GetDefaultHost(&host);
    SetDockPosition(&host);
    SetHostFrame(this);
}

BOOL COverviewMDIFrame::OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) {
    // The base call creates the pane and TakeClient then adopts it; && keeps that order and skips
    // the second step on failure.
    return CChildFrame::OnCreateClient(lpcs, context) && TakeClient();
}

int COverviewMDIFrame::OnCreate(LPCREATESTRUCT lpcs) {
    if (CChildFrame::OnCreate(lpcs) == -1) return -1;
    // MFC creates the client inside the base OnCreate, so m_view and its document are known by the
    // time of this registration.
    OnCreated();
    return 0;
}

void COverviewMDIFrame::OnDestroy() {
    // Comes before the base call, because unregistering reaches the document through m_view.
    OnDestroying();
    CChildFrame::OnDestroy();
}

BOOL COverviewMDIFrame::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
    // With info set, MFC is asking who would handle the command, not for it to be carried out, so
    // that query goes to the base class alone.
    if (!info && RouteCommand(id, code, extra)) return TRUE;
    return CChildFrame::OnCmdMsg(id, code, extra, info);
}

void COverviewMDIFrame::OnUpdateFrameTitle(BOOL addToTitle) {
    // Calls CMDIChildWnd directly and so bypasses CChildFrame's version. The overview's title is
    // set only where the window style and the caller both allow a document title.
    CMDIChildWnd::OnUpdateFrameTitle(addToTitle);
    if (!(GetStyle() & FWS_ADDTOTITLE) || !addToTitle || !m_view) return;
    CString title;
    GetViewTitle(title);
    SetWindowText(title);
}

void COverviewMDIFrame::RehostView(const RECT* at, BOOL dock) {
    if (!m_view) return;
    MoveViewToHost(&OverviewViewFactory(), at, &layout::kFloatingHost, dock, OverviewAppKey());
}

IMPLEMENT_DYNCREATE(COverviewFloatingFrame, CFloatingFrame)

BEGIN_MESSAGE_MAP(COverviewFloatingFrame, CFloatingFrame)
    ON_WM_CREATE()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

COverviewFloatingFrame::COverviewFloatingFrame() : CFloatingFrame(TRUE), COverviewViewFrame(this) {
    GUID host;
    OverviewViewFactory().GetDefaultHost(&host);
    SetDockPosition(&host);
    SetHostFrame(this);
}

// Same order as in the MDI frame: the pane has to exist before it can be adopted.
BOOL COverviewFloatingFrame::OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) {
    return CFloatingFrame::OnCreateClient(lpcs, context) && TakeClient();
}

int COverviewFloatingFrame::OnCreate(LPCREATESTRUCT lpcs) {
    if (CFloatingFrame::OnCreate(lpcs) == -1) return -1;
    OnCreated();
    return 0;
}

void COverviewFloatingFrame::OnDestroy() {
    OnDestroying();
    CFloatingFrame::OnDestroy();
}

BOOL COverviewFloatingFrame::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
    if (!info && RouteCommand(id, code, extra)) return TRUE;
    return CFloatingFrame::OnCmdMsg(id, code, extra, info);
}

void COverviewFloatingFrame::OnUpdateFrameTitle(BOOL addToTitle) {
    // The base class sets its title first and the overview's then replaces it, here without
    // testing addToTitle or the window style.
    CFloatingFrame::OnUpdateFrameTitle(addToTitle);
    if (!m_view) return;
    CString title;
    GetViewTitle(title);
    SetWindowText(title);
}

// Handles one site alone, the MDI host: the view moves from this floating frame to an MDI child.
// Other sites, or a null one, are ignored.
void COverviewFloatingFrame::Dock(const GUID* site, int) {
    if (!site || *site != kMdiHostSiteId || !m_view) return;
    const BOOL wasDocked = IsDocked();
    RECT r;
    if (wasDocked && !IsRectEmpty(&g_overviewUndocked.rcNormalPosition)) {
        // Docked, the window's own rectangle is its place in the dock bar, not a size to keep.
        r = g_overviewUndocked.rcNormalPosition;
    } else {
        GetWindowRect(&r);
        // An undocked frame may lie outside the main window, so its rectangle is fitted to the MDI
        // client area.
        r = ClampRectToMDIClient(r);
    }
    // Taken before the move, because the view is afterwards found again by its document and no
    // longer through this frame.
    CDocument* doc = m_view->GetDocument();
    if (!MoveViewToHost(&OverviewViewFactory(), &r, &layout::kMdiHost) || !wasDocked || !doc) return;
    CBaseAppView* moved = nullptr;
    // Reached only when the overview was docked before; the new frame is then shown in its
    // restored state.
    if (OverviewViewFactory().LookupInstance(dynamic_cast<CBaseDocument*>(doc), &moved))
        if (CWnd* frame = AppViewWnd(moved)) frame->ShowWindow(SW_RESTORE);
}

// ---- factory ----

void COverviewViewFactory::GetViewType(GUID* out) { *out = kOverviewType; }

// A null host selects the preferred one, and any host but the floating one gets the MDI child.
CRuntimeClass* COverviewViewFactory::GetFrameClass(const GUID* host) {
    const GUID& h = host ? *host : GetPreferredHost();
    return h == layout::kFloatingHost ? RUNTIME_CLASS(COverviewFloatingFrame) : RUNTIME_CLASS(COverviewMDIFrame);
}

CRuntimeClass* COverviewViewFactory::GetViewClass() { return RUNTIME_CLASS(CMiniClipsView); }

// Borrowed from the big time view, so both views share a default dock position. The constructors
// of both overview frames use it too.
void COverviewViewFactory::GetDefaultHost(GUID* out) { BigTimeViewFactory().GetDefaultHost(out); }

// The size is not judged here; LoadState checks it while reading.
BOOL COverviewViewFactory::SupportsStateBlock(const GUID* type, DWORD) {
    return type && (*type == kOverviewType || *type == kOlderType);
}

COverviewViewFactory& OverviewViewFactory() {
    static COverviewViewFactory factory;
    return factory;
}
