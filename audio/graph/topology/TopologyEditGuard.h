// The scoped guard around every change of a project's audio graph that may meet a streaming
// engine. Guards nest; the outermost one of the engine's active graph holds the graph lock and
// its end brings the engine up to date (the edit host's work). A manager without an edit host
// (a graph no engine document owns) only counts the edit and asks for a rebuild with flag 1.
#pragma once

#include "platform/win/Types.h"

class CTopologyManager;

// Flags of a guard (what the last leave does).
enum : DWORD {
    kEditRebuild = 1,        // rebuild the graph
    kEditReposition = 2,     // reposition the audio source
    kEditResync = 4,         // the disk read-ahead resynchronises
    kEditLoopReposition = 8,  // reposition at the loop start or in place, without a pending position
    kEditReapplyInputs = 16,  // the rebuild applies the track input settings again
};

// The owning document's side of the guard (the project graph).
struct ITopologyEditHost {
    virtual void EditGuardEnter(LONG flags) = 0;
    virtual void EditGuardLeave() = 0;
    // TRUE while the render engine streams this graph with its transport running.
    virtual BOOL IsStreamingTopology() = 0;
    // Adds a track bus to the set the last leave rebuilds partially.
    virtual void MarkTrackBusDirty(LONG busId) = 0;

protected:
    ~ITopologyEditHost() = default;
};

class TopologyEditGuard {
public:
    // manager may be null: the guard is inert.
    TopologyEditGuard(CTopologyManager* manager, DWORD flags);
    ~TopologyEditGuard();
    TopologyEditGuard(const TopologyEditGuard&) = delete;
    TopologyEditGuard& operator=(const TopologyEditGuard&) = delete;

    // The position the last leave restarts the engine at (process-wide, as one engine streams).
    void SetRestartPosition(LONGLONG position);
    // A track bus whose streams changed: the last leave's rebuild becomes partial.
    HRESULT MarkNodeDirty(LONG busId);

private:
    CTopologyManager* m_manager;
    ITopologyEditHost* m_host;
};

// The pending restart position, kNoRestartPosition when none.
constexpr LONGLONG kNoRestartPosition = INT64_MIN;
BOOL IsRestartPositionPending();
// Takes the pending position and its companion (the source's position when it was set) and
// clears it; FALSE when none was pending.
BOOL TakeRestartPosition(LONGLONG* position, LONGLONG* companion);
void ClearRestartPosition();
