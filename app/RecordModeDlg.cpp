#include "app/RecordModeDlg.h"

#include "app/documents/FenwirthDoc.h"
#include "app/documents/ProjectTimeHost.h"
#include "model/Seq.h"
#include "platform/mfc/DataExchange.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Window.h"

namespace {

constexpr LONG kLatestTicks = 0x7FFFFFFF;
constexpr LONG kHintAll = 1;

// Fixed-point ticks to whole ticks, rounded, within the punch times' range.
LONG WholeTicks(LONGLONG fixed) {
    const LONGLONG ticks = (fixed + 0x8000) >> 16;
    return ticks < 0 ? 0 : ticks > kLatestTicks ? kLatestTicks : static_cast<LONG>(ticks);
}

}  // namespace

CRecordModeDlg::CRecordModeDlg(ITimePropertyHostProvider* host, CWnd* parent)
    : CGenDialog(kTemplate, parent),
      m_recordMode(kAddToExisting, kAddToExisting, kReplaceExisting),
      m_punchIn(host, 0, 0, kLatestTicks, FALSE),
      m_punchOut(host, 0, 0, kLatestTicks, FALSE),
      m_loopTakes(kTakesInOneTrack, kTakesInOneTrack, kTakesToNewTracks) {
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
    EnablePunchControls();
    return TRUE;
}

void CRecordModeDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    if (pDX->m_bSaveAndValidate && m_punchIn.GetValue() > m_punchOut.GetValue()) m_punchOut.SetValue(m_punchIn.GetValue());
}

BOOL CRecordModeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const BOOL handled = CGenDialog::OnCommand(wParam, lParam);
    if (HIWORD(wParam) == BN_CLICKED && (id == kAdd || id == kReplace || id == kAutoPunch)) EnablePunchControls();
    return handled;
}

void CRecordModeDlg::EnablePunchControls() {
    if (!m_hWnd) return;
    CWnd* check = GetDlgItem(kAutoPunch);
    const BOOL on = check && check->SendMessage(BM_GETCHECK) == BST_CHECKED;
    for (UINT id : {kPunchInLabel, kPunchOutLabel, kPunchIn, kPunchOut, kPunchWipe})
        if (CWnd* control = GetDlgItem(id)) control->EnableWindow(on);
}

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
    dialog.m_punchIn.SetValue(WholeTicks(project->GetFromTime()));
    dialog.m_punchOut.SetValue(WholeTicks(project->GetThruTime()));
    if (dialog.DoModal() != IDOK) return FALSE;
    // The project may have been closed while the dialog was open.
    if (CFenwirthDoc::FromSeq(project) != doc) return FALSE;
    BOOL changed = FALSE;
    auto store = [&changed](BOOL differs, auto set) {
        if (!differs) return;
        set();
        changed = TRUE;
    };
    const LONG mode = dialog.m_recordMode.GetValue() == CRecordModeDlg::kReplaceExisting ? 1 : 0;
    store(mode != (project->GetRecordMode() ? 1 : 0), [&] { project->SetRecordMode(mode); });
    store(dialog.m_takeOverlap.GetValue() != project->GetTakeOverlap(), [&] { project->SetTakeOverlap(dialog.m_takeOverlap.GetValue()); });
    store(dialog.m_autoPunch.GetValue() != project->IsAutoPunch(), [&] { project->SetAutoPunch(dialog.m_autoPunch.GetValue()); });
    // A time shown as whole ticks and left alone keeps its fraction.
    const LONGLONG from = static_cast<LONGLONG>(dialog.m_punchIn.GetValue()) << 16;
    const LONGLONG thru = static_cast<LONGLONG>(dialog.m_punchOut.GetValue()) << 16;
    store(dialog.m_punchIn.GetValue() != WholeTicks(project->GetFromTime()), [&] { project->SetFromTime(from); });
    store(dialog.m_punchOut.GetValue() != WholeTicks(project->GetThruTime()), [&] { project->SetThruTime(thru); });
    const BOOL toTracks = dialog.m_loopTakes.GetValue() == CRecordModeDlg::kTakesToNewTracks;
    store(toTracks != project->GetLoopTakes(), [&] { project->SetLoopTakes(toTracks); });
    store(dialog.m_punchWipe.GetValue() != project->GetPunchClipWipe(), [&] { project->SetPunchClipWipe(dialog.m_punchWipe.GetValue()); });
    if (!changed) return FALSE;
    doc->SetModifiedFlag(TRUE);
    NotifyAllProjectDocs(kHintAll, -1);
    return TRUE;
}
