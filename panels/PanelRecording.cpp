/*
 * Collects panel events for recording in two ways: a snapshot of the whole widget tree, and takes
 * gathered during gestures. BeginGesture puts a new take at the front of m_takes,
 * CaptureForRecording fills that front take, and EndGesture stamps its end. FlushRecording then
 * hands all takes to the sink. Items hold plain action pointers, so the actions must outlive the
 * takes.
 */
#include "panels/PanelRecording.h"

#include <new>
#include <utility>

#include "panels/Panel.h"
#include "panels/Widget.h"
#include "panels/WidgetCtl.h"

namespace {

// Panel gestures and the program's own recording exclude each other, and so do gestures of
// different panels: one record gesture at a time.
BOOL g_gestureActive = FALSE;

// Walks clusters recursively; a cluster gives no event itself. A widget is passed over unless it
// has output mode 0, an enabled control, an action kind from 1 to 0xFF and an existing track.
void CollectWidget(CPanel* panel, CWidget* w, DWORD now, PanelRecordTake* take) {
    if (w->IsCluster()) {
        for (CWidget* child : static_cast<CWCluster*>(w)->Children())
            if (child) CollectWidget(panel, child, now, take);
        return;
    }
    CWidgetCtl* control = w->GetControl();
    CAction& main = w->MainAction();
    const DWORD kind = main.GetActionKind();
    if (w->GetOutputMode() != 0 || !control || !control->IsEnabled() || kind == 0 || kind >= 0x100) return;
    const int track = w->GetTrackIndex();
    if (track < 0 || !panel->HasTrack(track)) return;
    if (now == 0 && kind == CAction::kController) {
        // At the very start a volume or pan controller is the track's mixer setting.
        CDependent* number = main.GetParam(1);
        if (!number) return;
        const int controller = number->GetValue();
        if (controller == 7 || controller == 10) {
            const int v = w->GetValue();
            // Scales 0 to 127 onto 0.0 to 1.0 and clamps the rest: 64 gives about 0.504, 200 gives
            // 1.0.
            panel->SetTrackMixer(track, controller == 10, v < 0 ? 0.0 : v > 127 ? 1.0 : v / 127.0);
            return;
        }
    }
    int position = 0;
    // One action may build several events; position carries the place between calls, and 0 after a
    // call ends the loop.
    do {
        PanelRecordItem item;
        if (!w->CurrentAction().BuildEvent(&item.event, &position)) break;
        item.action = &main;
        item.track = track;
        item.event.time = now;
        take->items.push_back(std::move(item));
    } while (position > 0);
}

}  // namespace

PanelRecordTake CollectPanelSnapshot(CPanel* panel, DWORD now) {
    PanelRecordTake take;
    take.start = take.end = now;
    if (panel && panel->GetRootCluster()) CollectWidget(panel, panel->GetRootCluster(), now, &take);
    return take;
}

BOOL CPanel::BeginGesture() {
    if (g_gestureActive || !m_recordGate || !m_recordGate()) return FALSE;
    try {
        PanelRecordTake take;
        take.start = take.end = GetNowTicks();
        m_takes.insert(m_takes.begin(), std::move(take));
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    // Set only after the take is stored, so running out of memory leaves no gesture open to block
    // other panels.
    g_gestureActive = TRUE;
    m_gestureOpen = TRUE;
    return TRUE;
}

BOOL CPanel::EndGesture() {
    // Only the panel that opened the gesture may release the shared flag.
    if (!m_gestureOpen) return FALSE;
    if (!m_takes.empty()) m_takes.front().end = GetNowTicks();
    m_gestureOpen = FALSE;
    g_gestureActive = FALSE;
    return TRUE;
}

BOOL CPanel::CaptureForRecording(CAction* action, int track, const PanelEvent& event) {
    if (!m_gestureOpen || m_takes.empty()) return FALSE;
    try {
        PanelRecordItem item;
        item.action = action;
        item.track = track;
        item.event = event;
        m_takes.front().items.push_back(std::move(item));
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

void CPanel::FlushRecording() {
    // Closes a gesture still open, so its take gets an end time.
    EndGesture();
    PanelRecordTakes takes;
    // Emptying m_takes before the sink runs means no take can be committed twice.
    takes.swap(m_takes);
    // A gesture that sent nothing to a track leaves nothing to commit.
    BOOL any = FALSE;
    for (const PanelRecordTake& t : takes) any = any || !t.items.empty();
    // One filled take sends the whole batch, so the sink can also receive empty takes. Without a
    // sink the takes are dropped.
    if (any && m_recordSink) m_recordSink(takes);
}
