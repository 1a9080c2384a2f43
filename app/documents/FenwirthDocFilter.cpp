// The project document's Select by Filter and Interpolate: both show the event filter page over
// the program's filter slots, Select by Filter for slot 0, Interpolate for its source (slot 1)
// and target (slot 2) ranges.
#include <new>

#include "app/documents/EvtFiltPropPage.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/undo/TonfixActions.h"
#include "commands/filter/EventFilterSlots.h"
#include "commands/filter/InterpolateCommand.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Seq.h"
#include "platform/user/MessageBox.h"

namespace {

constexpr UINT kSelectByFilterTitle = 27790, kSourceTitle = 17223, kTargetTitle = 17224;

}  // namespace

void CFenwirthMFCDoc::OnEditSelectByFilter() {
    if (!m_seq || !m_selection || m_selection->IsEmpty()) return;
    if (!RunEventFilterSheet(m_seq, 0, kSelectByFilterTitle)) return;
    DeselectFailingEvents(m_selection.get(), m_seq->GetMeterMap());
    NotifySelectionChanged(nullptr);
}

void CFenwirthMFCDoc::OnEditInterpolate() {
    // The page shows durations and times in the project's terms: without one it could not be
    // confirmed.
    if (!m_seq || !m_selection) return;
    RemoveTonfixFromSelection(m_selection.get());
    // Cancel on the target range goes back to the source range; cancel there ends the command.
    for (;;) {
        if (!RunEventFilterSheet(m_seq, 1, kSourceTitle)) return;
        CopyFilterFields();
        if (RunEventFilterSheet(m_seq, 2, kTargetTitle)) break;
    }
    RunCommand(new (std::nothrow) CCmdInterpolate);
}
