// The guards around an edit of a project, made on the stack so that the end runs on every way out:
// - CDocEditPause, a light pause: it counts the project's edit depth (the project's engine-update
//   bracket), holds the project's audio graph from rebuilding unless asked not to, and tells the
//   document's views when the outermost pause begins and ends (hints 29 and 30). Playback goes
//   on; it is started again at the end only when it stopped during the pause.
// - CTransportStopForEdit, a hard stop: the outermost one stops recording and playback of the
//   engines' project (or, while nothing plays, the render engine's streaming) and at its end
//   starts again exactly what it stopped. While one is in force, edit pauses do nothing.
// - CMeterLocPauser, for views that switch meter options: an edit pause that leaves the graph
//   running and holds one meter client of every track at a meter point, so the meters keep
//   their servers while the taps move.
// All run on the interface thread. The transport they stop is the program's, which the project's
// engine objects hold.
// While the outermost transport stop is in force every live track meter is held by it too.
#pragma once

#include <atomic>
#include <vector>

#include "platform/win/Types.h"

class CAppTransport;
class CProjectGraph;
class CSeq;
struct IVUMeter;

// The transport the guards stop and start: the one the project's engine objects hold (null: none,
// or a null project; the guards then stop nothing).
CAppTransport* GetEditGuardTransport(CSeq* project);

// A transport stop for an edit is in force.
BOOL IsTransportStoppedForEdit();

// The project's audio document has a dropout not yet acknowledged (FALSE without one).
BOOL IsDropoutPending(CSeq* project);
// Acknowledges every dropout counted so far in the project's audio document.
void AcknowledgeDropouts(CSeq* project);

class CDocEditPause {
public:
    // flags bit 0: the views hear hints 29 and 30; bit 1: the audio graph keeps rebuilding. A null
    // project makes the guard do nothing.
    enum : DWORD { kNotify = 1, kGraphRuns = 2 };
    CDocEditPause(CSeq* project, DWORD flags);
    ~CDocEditPause();
    CDocEditPause(const CDocEditPause&) = delete;
    CDocEditPause& operator=(const CDocEditPause&) = delete;

    // The project's edit depth this guard counted itself at (1: outermost; 0: the guard does nothing).
    LONG GetDepth() const { return m_depth; }

private:
    CSeq* m_project = nullptr;
    DWORD m_flags = 0;
    LONG m_depth = 0;
    BOOL m_dropoutPending = FALSE;
    BOOL m_wasPlaying = FALSE;
    CProjectGraph* m_graph = nullptr;
};

class CTransportStopForEdit {
public:
    // forceStop: the transport counts as playing even where it is not (so it is started at the
    // end); the edit pause's restart passes it. A null project makes the guard do nothing.
    explicit CTransportStopForEdit(CSeq* project, BOOL forceStop = FALSE);
    ~CTransportStopForEdit();
    CTransportStopForEdit(const CTransportStopForEdit&) = delete;
    CTransportStopForEdit& operator=(const CTransportStopForEdit&) = delete;

    BOOL StoppedPlayback() const { return m_playbackStopped; }
    BOOL StoppedRecording() const { return m_recordingStopped; }

private:
    CSeq* m_project = nullptr;
    BOOL m_outermost = FALSE;
    BOOL m_dropoutPending = FALSE;
    BOOL m_playbackStopped = FALSE;
    BOOL m_recordingStopped = FALSE;
    LONG m_audioState = 0;
    std::vector<IVUMeter*> m_heldMeters;
};

class CMeterLocPauser {
public:
    // meterPoint: the track meter point (0 or 1) whose clients are held; any other holds none.
    CMeterLocPauser(CSeq* project, LONG meterPoint);
    virtual ~CMeterLocPauser();
    CMeterLocPauser(const CMeterLocPauser&) = delete;
    CMeterLocPauser& operator=(const CMeterLocPauser&) = delete;

    LONG GetHeldMeterCount() const { return static_cast<LONG>(m_heldMeters.size()); }

private:
    CDocEditPause* m_pause = nullptr;
    std::vector<IVUMeter*> m_heldMeters;
};

// The audio graph's own edit guard (null graph: nothing): a graph the engine streams is brought
// up to date once the edit is whole. mode bit 0: rebuild even when no change asked for it.
class CGraphEditHold {
public:
    CGraphEditHold(CProjectGraph* graph, LONG mode);
    ~CGraphEditHold();
    CGraphEditHold(const CGraphEditHold&) = delete;
    CGraphEditHold& operator=(const CGraphEditHold&) = delete;

private:
    CProjectGraph* m_graph;
};
