/*
 * Opens the modal dialog for a stepped tempo ramp and passes the accepted values to one undoable
 * insert. InsertTempoSeries makes the two time properties afresh from the selection at each call,
 * while the tempos, step and option live in one static record. The dialog works directly on these
 * borrowed properties through its bindings, so their values are read back after DoModal returns.
 */
#include "app/views/tempo/SeriesOfTemposDlg.h"

#include <algorithm>
#include <memory>

#include "app/documents/FenwirthDoc.h"
#include "app/documents/ProjectTimeHost.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/TempoMarkerActions.h"
#include "foundation/props/PropBool.h"
#include "foundation/props/PropFixed.h"
#include "foundation/props/PropTime.h"
#include "model/Seq.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

namespace {

constexpr int kFromField = 1200, kThruField = 1201, kBeginField = 1198, kEndField = 1199, kStepField = 1424,
              kOptionBox = 1229;
constexpr UINT kSeriesName = 16543, kFromAfterThru = 17535, kNoMemory = 17146;

// Kept for the program run, so that the dialog opens with the last values.
struct SeriesOptions {
    // Tempos are in hundredths of a beat a minute: 10000 is 100.00, and the range runs from 8.00
    // to 1000.00.
    CPropIntFix100 begin{10000, 800, 100000, 1};
    CPropIntFix100 end{10000, 800, 100000, 1};
    CPropIntFix100 step{100, 1, 100, 1};
    CPropBool option{TRUE};
};

SeriesOptions& Options() {
    static SeriesOptions options;
    return options;
}

}  // namespace

CSeriesOfTemposDlg::CSeriesOfTemposDlg(CPropTime* from, CPropTime* thru, CPropIntFix100* begin, CPropIntFix100* end,
                                       CPropIntFix100* step, CPropBool* option, CWnd* parent)
    : CGenDialog(kSeriesOfTemposDialog, parent), m_from(from), m_thru(thru) {
    BindProperty(kFromField, from);
    BindProperty(kThruField, thru);
    BindProperty(kBeginField, begin);
    BindProperty(kEndField, end);
    BindProperty(kStepField, step);
    BindProperty(kOptionBox, option);
}

BOOL CSeriesOfTemposDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    // This follows the base call, so that a check taken from the stored option, TRUE at first,
    // does not remain.
    if (HWND box = ::GetDlgItem(GetSafeHwnd(), kOptionBox)) {
        ::SendMessageW(box, BM_SETCHECK, BST_UNCHECKED, 0);
        ::ShowWindow(box, SW_HIDE);
    }
    return TRUE;
}

void CSeriesOfTemposDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    // The two times are compared only on a save in which no field was refused, since only then do
    // both properties hold the new input. Equal times pass.
    if (!pDX->m_bSaveAndValidate || pDX->m_bFail || !m_from || !m_thru) return;
    if (m_from->GetValue() > m_thru->GetValue()) {
        pDX->PrepareEditCtrl(kFromField);
        AfxMessageBox(kFromAfterThru, MB_ICONEXCLAMATION, kFromAfterThru);
        pDX->Fail();
    }
}

BOOL InsertTempoSeries(CFenwirthDoc* doc, CWnd* parent) {
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    if (!project || !sel || !project->GetTempoMap()) return FALSE;
    // Selection times carry 16 fraction bits. Adding bit 15 rounds to the nearest tick: 0x18000,
    // or 1.5, gives 1 + 1 = 2, and 0x14000, or 1.25, gives 1. The clamp comes before the narrowing
    // to LONG.
    auto whole = [](LONGLONG t) { return LONG(std::clamp<LONGLONG>((t >> 16) + ((t >> 15) & 1), 0, 0x7FFFFFFF)); };
    CProjectTimeHost host(project);
    CPropTime from(&host, whole(sel->GetFrom()), 0, 0x7FFFFFFF, FALSE);
    CPropTime thru(&host, whole(sel->GetThru()), 0, 0x7FFFFFFF, FALSE);
    SeriesOptions& o = Options();
    CSeriesOfTemposDlg dialog(&from, &thru, &o.begin, &o.end, &o.step, &o.option, parent);
    if (dialog.DoModal() != IDOK) return FALSE;
    if (!InsertTempoSeriesUndoable(sel, kSeriesName, from.GetValue(), thru.GetValue(), o.begin.GetValue(), o.end.GetValue(),
                                   o.step.GetValue())) {
        AfxMessageBox(kNoMemory, MB_ICONEXCLAMATION);
        return FALSE;
    }
    // Reached only when the insert succeeded; a cancel or a failure returns without notifying the
    // views.
    doc->NotifyViews(nullptr, 1, -1);
    return TRUE;
}
