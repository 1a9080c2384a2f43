// The project document's Search (its criteria are event filter slot 1, edited on the event filter
// page), Search Next, and Insert Marker and the tempo dialog at the now time.
#include <algorithm>
#include <vector>

#include "app/documents/EvtFiltPropPage.h"
#include "app/documents/EventSearchRun.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/tempo/SeriesOfTemposDlg.h"
#include "app/views/tempo/TempoDlg.h"
#include "app/views/track/ruler/MarkerDlg.h"
#include "commands/WaitCursor.h"
#include "commands/filter/EventSearch.h"
#include "model/Seq.h"
#include "model/XTime.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"

namespace {

constexpr UINT kSearchFromStart = 16702, kNothingFound = 16774, kSearchTitle = 16830;
// Serves twice: as the open end of a forward search, and as the remembered tick after a search
// that found nothing.
constexpr LONG kNoSearch = 0x7FFFFFFF;

}  // namespace

BOOL RunEventSearch(CFenwirthMFCDoc* doc, BOOL next) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq) return FALSE;
    LONG start = 0;
    seq->GetNowTicks(&start);
    // A reference to the shared tick of the last hit; the searches below write the new hit
    // straight into it.
    LONG& last = LastSearchTick();
    // Search Next steps past the hit it stands on: with the last hit and the now time both at
    // 1920, the search starts at 1921. If the now time was moved since, it starts at the now time
    // itself.
    if (next && last == start) ++start;
    last = start;
    std::vector<LONG> ids;
    seq->GetTrackIds(&ids, FALSE);
    std::sort(ids.begin(), ids.end());
    BOOL found = FALSE;
    {
        // The scope ends before the question below, so the wait cursor is not left showing over
        // the message box.
        CWaitCursorScope cursor;
        found = SearchEventsInTracks(seq, ids, start, kNoSearch, &last);
    }
    if (!found) {
        if (AfxMessageBox(kSearchFromStart, MB_YESNO | MB_ICONQUESTION) == IDYES) {
            CWaitCursorScope cursor;
            // The second pass covers only what the first left out, from 0 up to start.
            found = SearchEventsInTracks(seq, ids, 0, start, &last);
            if (!found) AfxMessageBox(kNothingFound, MB_ICONEXCLAMATION);
        }
        if (!found) {
            // Forgets the last hit, so the next Search Next does not skip a tick.
            last = kNoSearch;
            return FALSE;
        }
    }
    // Widened before multiplying, so that a late tick does not overflow 32 bits.
    seq->SetNowFixedTicks(static_cast<LONGLONG>(last) * xtime::kFixedPerTick);
    return TRUE;
}

void CFenwirthMFCDoc::OnGotoSearch() {
    // Leaving the sheet without accepting it runs no search.
    if (!RunEventFilterSheet(m_seq, 1, kSearchTitle)) return;
    RunEventSearch(this, FALSE);
}

void CFenwirthMFCDoc::OnGotoSearchNext() { RunEventSearch(this, TRUE); }

void CFenwirthMFCDoc::OnUpdateGotoSearch(CCmdUI* ui) { ui->Enable(m_seq && !GetEditState().playing); }

void CFenwirthMFCDoc::OnInsertMarkerAtNow() {
    if (!m_seq) return;
    CXTime now;
    if (!m_seq->GetNowTime(&now)) return;
    InsertMarkerAt(this, now.GetFixedTicks(), nullptr, GetEditState().playing, nullptr);
}

void CFenwirthMFCDoc::OnInsertTempoAtNow() {
    // Repeats the test of the update handler, so the command does nothing while recording however
    // it arrives.
    if (m_seq && !GetEditState().recording) EditTempo(this, FALSE);
}

void CFenwirthMFCDoc::OnUpdateInsertTempoAtNow(CCmdUI* ui) { ui->Enable(m_seq && !GetEditState().recording); }

void CFenwirthMFCDoc::OnInsertTempoSeries() {
    if (m_seq && !GetEditState().playing) InsertTempoSeries(this);
}

void CFenwirthMFCDoc::OnUpdateInsertTempoSeries(CCmdUI* ui) { ui->Enable(m_seq && !GetEditState().playing); }
