/*
 * Runs the dialogs for the recording mode, the automation recording mode and the auto shuttle. The
 * two Edit functions share one path: load the project's values into the dialog, run it, make sure
 * the project is still open, store only what differs, then mark the document modified and notify
 * the views once. The dialogs work in whole ticks while the project keeps 16 fraction bits below
 * the tick, so times are rounded on the way in and shifted back on the way out. Controls that
 * depend on a check box or button are enabled from its state on screen, at opening and after each
 * relevant click.
 */
#include "app/RecordModeDlg.h"

#include <initializer_list>

#include "app/documents/FenwirthDoc.h"
#include "app/documents/ProjectTimeHost.h"
#include "model/Seq.h"
#include "model/XTime.h"
#include "platform/mfc/DataExchange.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"

namespace {

// The largest value a LONG holds, used both as the limit of the time fields and as the cap when
// rounding.
constexpr LONG kLatestTicks = 0x7FFFFFFF;
constexpr LONG kHintAll = 1;

// A check box's state as the user left it.
BOOL IsChecked(CWnd* dialog, UINT id) {
    // Reads the control and not the bound property, which may still hold the value from before the
    // click. A missing control counts as unchecked.
    CWnd* box = dialog->GetDlgItem(id);
    return box && box->SendMessage(BM_GETCHECK) == BST_CHECKED ? TRUE : FALSE;
}

void EnableItems(CWnd* dialog, std::initializer_list<UINT> ids, BOOL on) {
    for (UINT id : ids)
        if (CWnd* control = dialog->GetDlgItem(id)) control->EnableWindow(on);
}

}  // namespace

// Rounds to the nearest tick, halves up: 0x18000 (1.5 ticks) gives 2 and 0x17FFF gives 1. The
// limits are applied in 64 bits before the cast, so a late time becomes the maximum instead of
// wrapping, and a negative one becomes 0.
LONG WholeTicksOf(LONGLONG fixed) {
    const LONGLONG ticks = (fixed + 0x8000) >> 16;
    return ticks < 0 ? 0 : ticks > kLatestTicks ? kLatestTicks : static_cast<LONG>(ticks);
}

CRecordModeDlg::CRecordModeDlg(ITimePropertyHostProvider* host, CWnd* parent)
    : CGenDialog(kTemplate, parent),
      m_recordMode(kAddToExisting, kAddToExisting, kReplaceExisting),
      m_punchIn(host, 0, 0, kLatestTicks, FALSE),
      m_punchOut(host, 0, 0, kLatestTicks, FALSE),
      m_loopTakes(kTakesInOneTrack, kTakesInOneTrack, kTakesToNewTracks) {
    // Only kAdd is bound for the mode: the one property covers both choices, and kReplace has no
    // binding of its own.
    BindProperty(kAdd, &m_recordMode);
    BindProperty(kAutoPunch, &m_autoPunch);
    BindProperty(kPunchWipe, &m_punchWipe);
    BindProperty(kPunchIn, &m_punchIn);
    BindProperty(kPunchOut, &m_punchOut);
    BindProperty(kTakesInTrack, &m_loopTakes);
    BindProperty(kTakeOverlap, &m_takeOverlap);
}

BOOL CRecordModeDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    // Has to follow the base call, since it reads the auto punch box, which must show its loaded
    // state by then.
    EnablePunchControls();
    return TRUE;
}

void CRecordModeDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    // A reversed range is not refused: the end is raised to the start, so in 1920 and out 960
    // become 1920 and 1920. It runs after the base call because that brings the typed values into
    // the properties.
    if (pDX->m_bSaveAndValidate && m_punchIn.GetValue() > m_punchOut.GetValue()) m_punchOut.SetValue(m_punchIn.GetValue());
}

BOOL CRecordModeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const BOOL handled = CGenDialog::OnCommand(wParam, lParam);
    if (HIWORD(wParam) == BN_CLICKED && (id == kAdd || id == kReplace || id == kAutoPunch)) EnablePunchControls();
    return handled;
}

void CRecordModeDlg::EnablePunchControls() {
    // Without a window there are no controls to read or enable.
    if (!m_hWnd) return;
    EnableItems(this, {kPunchInLabel, kPunchOutLabel, kPunchIn, kPunchOut, kPunchWipe}, IsChecked(this, kAutoPunch));
}

// TRUE means that at least one setting was stored. Cancelling, or pressing OK with nothing
// changed, returns FALSE and leaves the document unmarked.
BOOL EditRecordOptions(CSeq* project, CWnd* parent) {
    CFenwirthDoc* doc = project ? CFenwirthDoc::FromSeq(project) : nullptr;
    if (!doc) return FALSE;
    CProjectTimeHost host(project);
    CRecordModeDlg dialog(&host, parent);
    dialog.m_autoPunch.SetValue(project->IsAutoPunch());
    dialog.m_takeOverlap.SetValue(project->GetTakeOverlap());
    dialog.m_punchWipe.SetValue(project->GetPunchClipWipe());
    dialog.m_recordMode.SetValue(project->GetRecordMode() ? CRecordModeDlg::kReplaceExisting : CRecordModeDlg::kAddToExisting);
    dialog.m_loopTakes.SetValue(project->GetLoopTakes() ? CRecordModeDlg::kTakesToNewTracks : CRecordModeDlg::kTakesInOneTrack);
    dialog.m_punchIn.SetValue(WholeTicksOf(project->GetFromTime()));
    dialog.m_punchOut.SetValue(WholeTicksOf(project->GetThruTime()));
    if (dialog.DoModal() != IDOK) return FALSE;
    // The project may have been closed while the dialog was open.
    if (CFenwirthDoc::FromSeq(project) != doc) return FALSE;
    BOOL changed = FALSE;
    // Each setter runs only when its value differs, and one difference is enough to set changed.
    auto store = [&changed](BOOL differs, auto set) {
        if (!differs) return;
        set();
        changed = TRUE;
    };
    // Both sides are brought to 0 or 1 before comparing, so that another nonzero mode in the
    // project does not look like an edit.
    const LONG mode = dialog.m_recordMode.GetValue() == CRecordModeDlg::kReplaceExisting ? 1 : 0;
    store(mode != (project->GetRecordMode() ? 1 : 0), [&] { project->SetRecordMode(mode); });
    store(dialog.m_takeOverlap.GetValue() != project->GetTakeOverlap(), [&] { project->SetTakeOverlap(dialog.m_takeOverlap.GetValue()); });
    store(dialog.m_autoPunch.GetValue() != project->IsAutoPunch(), [&] { project->SetAutoPunch(dialog.m_autoPunch.GetValue()); });
    // A time shown as whole ticks and left alone keeps its fraction.
    const LONGLONG from = static_cast<LONGLONG>(dialog.m_punchIn.GetValue()) << 16;
    // Widened before the shift: in 32 bits, 32768 ticks and up would overflow.
    const LONGLONG thru = static_cast<LONGLONG>(dialog.m_punchOut.GetValue()) << 16;
    // A stored time of 960.25 ticks is shown as 960. Left at 960 it compares equal and keeps its
    // quarter; changed to 961 it is stored as exactly 961.
    store(dialog.m_punchIn.GetValue() != WholeTicksOf(project->GetFromTime()), [&] { project->SetFromTime(from); });
    store(dialog.m_punchOut.GetValue() != WholeTicksOf(project->GetThruTime()), [&] { project->SetThruTime(thru); });
    const BOOL toTracks = dialog.m_loopTakes.GetValue() == CRecordModeDlg::kTakesToNewTracks;
    store(toTracks != project->GetLoopTakes(), [&] { project->SetLoopTakes(toTracks); });
    store(dialog.m_punchWipe.GetValue() != project->GetPunchClipWipe(), [&] { project->SetPunchClipWipe(dialog.m_punchWipe.GetValue()); });
    if (!changed) return FALSE;
    doc->SetModifiedFlag(TRUE);
    NotifyAllProjectDocs(kHintAll, -1);
    return TRUE;
}

CAutomationRecordModeDlg::CAutomationRecordModeDlg(ITimePropertyHostProvider* host, CWnd* parent)
    : CGenDialog(kTemplate, parent),
      m_mode(0, 0, 2),
      m_start(host, 0, 0, kLatestTicks, FALSE),
      m_end(host, 0, 0, kLatestTicks, FALSE) {
    BindProperty(kTouch, &m_mode);
    BindProperty(kStart, &m_start);
    BindProperty(kEnd, &m_end);
}

BOOL CAutomationRecordModeDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    // The user cannot pick these two here, but a loaded mode that checks auto punch still opens
    // the range fields through the call below.
    EnableItems(this, {kOverwrite, kAutoPunch}, FALSE);
    EnableRangeControls();
    return TRUE;
}

void CAutomationRecordModeDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    // Skipped when the base exchange has failed, as the fields may then not hold what was typed.
    // Otherwise the end is raised to the start, as in the recording dialog.
    if (pDX->m_bSaveAndValidate && !pDX->m_bFail && m_start.GetValue() > m_end.GetValue()) m_end.SetValue(m_start.GetValue());
}

BOOL CAutomationRecordModeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const BOOL handled = CGenDialog::OnCommand(wParam, lParam);
    if (HIWORD(wParam) == BN_CLICKED && (id == kTouch || id == kOverwrite || id == kAutoPunch)) EnableRangeControls();
    return handled;
}

void CAutomationRecordModeDlg::EnableRangeControls() {
    if (!m_hWnd) return;
    EnableItems(this, {kStartLabel, kEndLabel, kStart, kEnd}, IsChecked(this, kAutoPunch));
}

CAutoShuttleDlg::CAutoShuttleDlg(ITimePropertyHostProvider* host, CWnd* parent)
    : CGenDialog(kTemplate, parent),
      m_from(host, 0, 0, kLatestTicks, FALSE),
      m_thru(host, 0, 0, kLatestTicks, FALSE) {
    BindProperty(kEnabled, &m_enabled);
    BindProperty(kRangeActive, &m_rangeActive);
    BindProperty(kFrom, &m_from);
    BindProperty(kThru, &m_thru);
}

BOOL CAutoShuttleDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    FollowEnabled();
    return TRUE;
}

void CAutoShuttleDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    // Unlike the other two dialogs, this one refuses a reversed range instead of adjusting it;
    // equal times pass. An exchange that has already failed is left alone, so there is no second
    // beep.
    if (!pDX->m_bSaveAndValidate || pDX->m_bFail || m_thru.GetValue() >= m_from.GetValue()) return;
    // Names the From field as the one at fault before Fail ends the exchange.
    pDX->PrepareEditCtrl(kFrom);
    MessageBeep(0xFFFFFFFF);
    pDX->Fail();
}

BOOL CAutoShuttleDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const BOOL handled = CGenDialog::OnCommand(wParam, lParam);
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kEnabled) FollowEnabled();
    return handled;
}

// The range box takes over the state of the enable box, at opening too, where this replaces what
// m_rangeActive had put there. Once shuttling is on, the user may clear the range box again, until
// the next click on the enable box.
void CAutoShuttleDlg::FollowEnabled() {
    if (!m_hWnd) return;
    const BOOL on = IsChecked(this, kEnabled);
    if (CWnd* range = GetDlgItem(kRangeActive)) {
        range->SendMessage(BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED);
        range->EnableWindow(on);
    }
    // Holds the state of the enable box as shown, ahead of the exchange on OK.
    m_enabledShadow.SetValue(on);
}

BOOL EditAutomationRecordOptions(CSeq* project, CWnd* parent) {
    CFenwirthDoc* doc = project ? CFenwirthDoc::FromSeq(project) : nullptr;
    LONG mode = 0;
    if (!doc || FAILED(doc->GetAutomationRecordMode(&mode))) return FALSE;
    CProjectTimeHost host(project);
    CAutomationRecordModeDlg dialog(&host, parent);
    // A mode the dialog has no button for (recording disabled) stays as it is unless one is pressed.
    dialog.m_mode.SetValue(mode);
    // Read back instead of reusing mode: should the property alter a value outside its range,
    // comparing with the original would look like a choice by the user.
    const LONG shownMode = dialog.m_mode.GetValue();
    const LONG in = WholeTicksOf(doc->GetPunchIn()), out = WholeTicksOf(doc->GetPunchOut());
    dialog.m_start.SetValue(in);
    dialog.m_end.SetValue(out);
    if (dialog.DoModal() != IDOK) return FALSE;
    // The project may have been closed during the dialog, so neither doc nor project may be used
    // for anything else before this check.
    if (CFenwirthDoc::FromSeq(project) != doc) return FALSE;
    BOOL changed = FALSE;
    // A refused setter does not count as a change, and the times below follow the same rule.
    if (dialog.m_mode.GetValue() != shownMode && SUCCEEDED(doc->SetAutomationRecordMode(dialog.m_mode.GetValue())))
        changed = TRUE;
    // 480 ticks become 480 << 16 = 31457280, a time without a fraction.
    const auto fixed = [&](LONG ticks) { return CXTime(project->GetTimeServer(), static_cast<LONGLONG>(ticks) << 16); };
    if (dialog.m_start.GetValue() != in && SUCCEEDED(doc->SetPunchIn(fixed(dialog.m_start.GetValue())))) changed = TRUE;
    if (dialog.m_end.GetValue() != out && SUCCEEDED(doc->SetPunchOut(fixed(dialog.m_end.GetValue())))) changed = TRUE;
    if (!changed) return FALSE;
    doc->SetModifiedFlag(TRUE);
    NotifyAllProjectDocs(kHintAll, -1);
    return TRUE;
}
