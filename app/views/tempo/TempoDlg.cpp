/*
 * Runs the tempo dialog and turns its result into one undoable change or insertion of a tempo
 * entry. EditTempo looks up the entry in effect at the now time, lends local properties to the
 * dialog and, after OK, picks the action from the type property. Inside the dialog, button clicks
 * and taps go through UpdateData, which keeps the controls and the properties in step.
 */
#include "app/views/tempo/TempoDlg.h"

#include <algorithm>

#include "app/documents/FenwirthDoc.h"
#include "app/documents/ProjectTimeHost.h"
#include "commands/undo/TempoMarkerActions.h"
#include "foundation/props/PropFixed.h"
#include "foundation/props/PropTime.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "platform/mfc/DataExchange.h"
#include "platform/user/Controls.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/win/Time.h"

namespace {

// In hundredths of a beat a minute, so 8.00 to 1000.00.
constexpr LONG kLowestTempo = 800, kHighestTempo = 100000;

}  // namespace

CTempoDlg::CTempoDlg(CPropIntFix100* tempo, CPropEnum<ETempoType>* type, CPropTime* time, LONG lowestTap,
                     LONG highestTap, CWnd* parent)
    : CGenDialog(kTempoDialog, parent),
      m_tempo(tempo),
      m_type(type),
      m_time(time),
      m_lowestTap(lowestTap),
      m_highestTap(highestTap) {
    BindProperty(kTempoField, m_tempo);
    BindProperty(kTempoChange, m_type);
    BindProperty(kTempoTime, m_time);
}

BOOL CTempoDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    return TRUE;
}

void CTempoDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    // The base call comes first, because on a save it moves the chosen button into m_type, which
    // decides here whether the time can be edited.
    if (HWND time = ::GetDlgItem(m_hWnd, kTempoTime)) ::EnableWindow(time, m_type && m_type->GetValue() == kInsert);
}

BOOL CTempoDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case kTempoChange:
        case kTempoInsert:
            // The choice into its property, which sets the time control's state.
            UpdateData(TRUE);
            return TRUE;
        case kTempoTap: Tap(GetTickCount()); return TRUE;
        default: break;
        }
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CTempoDlg::Tap(DWORD now) {
    MessageBeep(0xFFFFFFFF);
    // 0xFFFFFFFF marks that no tap has come yet; a single tap has no gap to measure.
    if (m_lastTap == 0xFFFFFFFF) {
        m_lastTap = now;
        return;
    }
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF9C to 100 is
    // 200 ms. The minimum of 1 keeps two taps in the same millisecond from dividing by zero.
    const DWORD gap = std::max<DWORD>(now - m_lastTap, 1);
    // The division drops the fraction before scaling: 500 ms gives 120, stored as 12000, and 700
    // ms gives 85, stored as 8500. A gap over a minute gives 0, which the clamp raises to the
    // lowest tap tempo.
    const LONG tempo = std::clamp<LONG>(static_cast<LONG>(60000 / gap) * 100, m_lowestTap, m_highestTap);
    // Saving first keeps what was typed in the other fields, which the load after SetValue would
    // otherwise overwrite with the old property values.
    if (m_hWnd) UpdateData(TRUE);
    if (m_tempo) m_tempo->SetValue(tempo);
    if (m_hWnd) UpdateData(FALSE);
    m_lastTap = now;
}

BOOL EditTempo(CFenwirthDoc* doc, BOOL insert, CWnd* parent) {
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    CTempoMap* map = project ? project->GetTempoMap() : nullptr;
    if (!map || map->GetCount() <= 0) return FALSE;
    LONG now = 0;
    project->GetNowTicks(&now);
    now = std::max<LONG>(now, 0);
    // A negative index, for no entry found, falls back to entry 0, which exists because the count
    // was checked above.
    const LONG atNow = std::max<LONG>(map->FindEntryAtTicks(now), 0);
    const TempoEntry current = map->GetEntry(atNow);

    CProjectTimeHost host(project);
    // A stored tempo outside the limits is brought inside them, so the dialog starts from a value
    // within the property's range.
    CPropIntFix100 tempo(std::clamp(current.tempo, kLowestTempo, kHighestTempo), kLowestTempo, kHighestTempo, 1);
    CPropEnum<CTempoDlg::ETempoType> type(insert ? CTempoDlg::kInsert : CTempoDlg::kChange, CTempoDlg::kChange,
                                          CTempoDlg::kInsert);
    CPropTime time(&host, now, 0, 0x7FFFFFFF, FALSE);
    CTempoDlg dialog(&tempo, &type, &time, kLowestTempo, kHighestTempo, parent);
    if (dialog.DoModal() != IDOK) return FALSE;

    TempoEntry entry;
    BOOL done = FALSE;
    if (type.GetValue() == CTempoDlg::kInsert) {
        const LONG at = time.GetValue();
        MakeTempoEntry(&entry, at, tempo.GetValue());
        // The time may have been edited, so the map is searched again. If an entry already starts
        // at that very tick, say both at 1920, it is modified and no second one is added there.
        const LONG found = map->FindEntryAtTicks(at);
        done = found >= 0 && map->GetEntry(found).tick == at ? ModifyTempoUndoable(doc->GetSelection(), found, entry)
                                                               : AddTempoUndoable(doc->GetSelection(), entry);
    } else {
        // The tempo in effect changes where it starts: moved to the now time, the first entry
        // would leave the map without a tempo at its start.
        MakeTempoEntry(&entry, current.tick, tempo.GetValue());
        done = ModifyTempoUndoable(doc->GetSelection(), atNow, entry);
    }
    if (!done) {
        AfxMessageBox(17146, MB_ICONEXCLAMATION);
        return FALSE;
    }
    doc->NotifyViews(nullptr, 1, -1);
    return TRUE;
}
