// The main frame's own commands: moving the now time (start, end, selection, measures, a typed
// time), muting, soloing and arming every track, the default fade curves and two options.
#include "app/AllTracksStates.h"
#include "app/AppRegKey.h"
#include "ui/framework/dialogs/GenPropertySheet.h"
#include "app/EditGuards.h"
#include "app/FadeCurveCommands.h"
#include "app/FenwirthApp.h"
#include "app/AppRegKey.h"
#include "app/GoToTimeDlg.h"
#include "app/MainFrame.h"
#include "app/MainFrameCommandIds.h"
#include "app/StartupDialogs.h"
#include "app/TransportCommands.h"
#include "app/views/track/ruler/XTimeRulerView.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/XTime.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Menu.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"

namespace {

// Commands that act on a project or on the application's options look their target up when they
// run and do nothing without it, so a stale menu item does no harm. Moves of the now time all end
// in the document's SetNowTime. The OnUpdate handlers repeat those lookups to enable and check the
// items and keep no state of their own. Fade curves and the MIDI crop switch belong to the
// application, not to a project. The menu bar's lock symbol is owner-drawn: measuring and drawing
// both fetch its bitmap through LockSymbolBitmap and leave other items to Default.
BOOL Playing() { return IsProgramPlaying(); }
BOOL Recording() { return IsProgramRecording(); }


// Any id but mute's and solo's gives Arm, so callers must pass only the three all-tracks ids.
TrackState StateOf(UINT id) {
    return id == kCmdAllTracksMute ? TrackState::Mute : id == kCmdAllTracksSolo ? TrackState::Solo : TrackState::Arm;
}

}  // namespace

// Null both when no document is active and when the active one is of another class; one test
// covers both.
CFenwirthDoc* CMainFrame::GetActiveProjectDoc() { return dynamic_cast<CFenwirthDoc*>(GetActiveDocument()); }


void CMainFrame::OnGoTo(UINT id) {
    CFenwirthDoc* doc = GetActiveProjectDoc();
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    if (!project) return;
    ITimeConvert* time = project->GetTimeServer();
    switch (id) {
    case kCmdGoToEnd:
        // The end of the song's last track, as the ruler shows it; the project's own length is
        // its window, which stands far past any song.
        doc->SetNowTime(CXTime(time, ProjectEndTime(project)));
        break;
    case kCmdRewind: {
        // The pause lives until the case's closing brace, so it spans the rewind and the move to
        // 0, which follows only if Rewind reports success.
        CDocEditPause pause(project, CDocEditPause::kNotify);
        if (project->Rewind()) doc->SetNowTime(CXTime(time, 0));
        break;
    }
    case kCmdGoToSelectionStart:
    case kCmdGoToSelectionEnd: {
        CTrkEvtSelection* selection = doc->GetSelection();
        if (!selection) return;
        doc->SetNowTime(CXTime(time, id == kCmdGoToSelectionStart ? selection->GetFrom() : selection->GetThru()));
        break;
    }
    case kCmdNextMeasure:
    case kCmdPreviousMeasure: {
        CMeterMap* meters = project->GetMeterMap();
        if (!meters) return;
        LONG now = 0, target = 0;
        project->GetNowTicks(&now);
        if (id == kCmdNextMeasure) meters->GetNextMeasureTicks(&target, now);
        else meters->GetPreviousBarTicks(&target, now);
        // The views get the target tick under hint 14 before the now time moves there.
        doc->NotifyViews(nullptr, 14, target);
        // The meter map answers in ticks, so the target goes through FromTicks, with the project's
        // time server, to become the CXTime that SetNowTime takes.
        CXTime t(time, 0);
        t.FromTicks(target);
        doc->SetNowTime(t);
        break;
    }
    default: break;
    }
}

// Recording alone blocks these moves; plain playback leaves them enabled, unlike the typed time
// below.
void CMainFrame::OnUpdateGoTo(CCmdUI* ui) { ui->Enable(GetActiveProjectDoc() && !Recording()); }

void CMainFrame::OnGoToTime() {
    CSeq* project = GetCommandProject();
    if (!project) return;
    CXTime now;
    project->GetNowTime(&now);
    CGoToTimeDlg dlg(project, now, this);
    if (dlg.DoModal() != IDOK) return;
    // The project may have gone while the dialog was open.
    CFenwirthDoc* doc = CFenwirthDoc::FromSeq(project);
    if (doc) doc->SetNowTime(dlg.GetTime());
}

void CMainFrame::OnUpdateGoToTime(CCmdUI* ui) { ui->Enable(!Playing() && GetCommandProject() != nullptr); }

void CMainFrame::OnQuickStart() {
    CAppRegKey user(nullptr, TRUE);
    RunQuickStart(user, this);
}

void CMainFrame::OnAllTracks(UINT id) {
    CFenwirthDoc* doc = GetActiveProjectDoc();
    if (!doc || !doc->GetSeq()) return;
    if (id == kCmdAllTracksArm) {
        // The guard is built before the toggle and destroyed after it, so arming happens wholly
        // within its lifetime. Mute and solo go without one.
        CTransportStopForEdit stop(doc->GetSeq());
        ToggleEveryTrack(doc, TrackState::Arm);
    } else {
        ToggleEveryTrack(doc, StateOf(id));
    }
}

void CMainFrame::OnUpdateAllTracks(CCmdUI* ui) {
    CFenwirthDoc* doc = GetActiveProjectDoc();
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    BOOL enable = project != nullptr;
    if (ui->m_nID == kCmdAllTracksArm && Playing()) enable = FALSE;
    ui->Enable(enable);
    // Checked means at least one track has the state, not all: one muted track among eight checks
    // the mute item. The project test comes first, so CountTracks is not called with null.
    ui->SetCheck(project && CountTracks(project, StateOf(ui->m_nID)) > 0 ? 1 : 0);
}

void CMainFrame::OnFadeCurve(UINT id) {
    CFenwirthApp* app = GetFenwirthApp();
    if (!app) return;
    // A reference, so the assignments below change the application's defaults directly. An id
    // found in neither table changes nothing.
    DefaultFadeCurves& fades = app->DefaultFades();
    for (const FadeCurveCommand& c : kFadeCurveCommands)
        if (c.id == id) (c.which ? fades.second : fades.first) = int(c.kind);
    for (const CrossfadeCurveCommand& c : kCrossfadeCurveCommands)
        if (c.id == id) {
            fades.crossFirst = int(c.out);
            fades.crossSecond = int(c.in);
        }
}

void CMainFrame::OnCropMidi() {
    if (CFenwirthApp* app = GetFenwirthApp()) app->SetCropMidi(!app->Options().cropMidi);
}

void CMainFrame::OnUpdateCropMidi(CCmdUI* ui) {
    CFenwirthApp* app = GetFenwirthApp();
    ui->SetCheck(app && app->Options().cropMidi ? 1 : 0);
}

namespace {
// The lock symbol's bitmap and its size; FALSE for another item.
BOOL LockSymbolBitmap(HWND window, UINT id, HBITMAP* bitmap, BITMAP* size) {
    // For any other id the bar stays null and the function ends in FALSE before asking the menu.
    // The FALSE passed to GetMenuItemInfoW makes it search by command id, not position. The bitmap
    // remains the menu's, so callers must not delete it.
    HMENU bar = id == kCmdLockSymbol ? ::GetMenu(window) : nullptr;
    MENUITEMINFOW mi = {};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_BITMAP;
    if (!bar || !::GetMenuItemInfoW(bar, id, FALSE, &mi) || !mi.hbmpItem) return FALSE;
    *bitmap = mi.hbmpItem;
    return ::GetObjectW(mi.hbmpItem, sizeof *size, size) != 0;
}
}  // namespace

void CMainFrame::OnMeasureItem(int, LPMEASUREITEMSTRUCT measure) {
    HBITMAP bitmap = nullptr;
    BITMAP bm = {};
    if (!measure || measure->CtlType != ODT_MENU || !LockSymbolBitmap(m_hWnd, measure->itemID, &bitmap, &bm)) {
        Default();
        return;
    }
    measure->itemWidth = UINT(bm.bmWidth);
    measure->itemHeight = UINT(bm.bmHeight);
}

void CMainFrame::OnDrawItem(int, LPDRAWITEMSTRUCT draw) {
    HBITMAP bitmap = nullptr;
    BITMAP bm = {};
    if (!draw || draw->CtlType != ODT_MENU || !LockSymbolBitmap(m_hWnd, draw->itemID, &bitmap, &bm)) {
        Default();
        return;
    }
    // A square as high as a menu button less 4, centred in the item, its left edge the item's
    // right edge plus 2 less a menu button's width.
    const int side = GetSystemMetrics(SM_CYMENUSIZE) - 4;
    // With a menu button 20 by 20, side is 16. An item from 100 to 124 with its right edge at 500
    // gives top 104 and left 482, so the symbol ends at 498, 2 inside the edge.
    const int top = draw->rcItem.top + (draw->rcItem.bottom - draw->rcItem.top - side) / 2;
    const int left = draw->rcItem.right + 2 - GetSystemMetrics(SM_CXMENUSIZE);
    HDC source = ::CreateCompatibleDC(draw->hDC);
    if (!source) return;
    // The previous object is selected back before DeleteDC, so the menu's bitmap is not left held
    // by a DC; a bitmap can be selected into only one at a time.
    HGDIOBJ old = ::SelectObject(source, bitmap);
    ::StretchBlt(draw->hDC, left, top, side, side, source, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    ::SelectObject(source, old);
    ::DeleteDC(source);
}
