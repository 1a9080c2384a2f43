// Router plug-ins' output reaching the ports they send to. CProjectRouterOutput serves the
// playback pump and live echo (each router port's plug-in processes what the track gives it, and
// the project's destinations table fans the result out); CRouterProjectLink answers the engine's
// project questions about routers (their ports, their devices, the immediate path's fan-out)
// from the project's per-project host and destinations table, and passes every other question to
// the link it wraps.
#pragma once

#include "platform/win/Types.h"
#include "seqengine/PlaybackPump.h"
#include "seqengine/PumpEventQueue.h"
#include "seqengine/SeqProjectLink.h"

class CSeq;
class CMidiEventQueue;
class CMidiDataQueue;
class CRouterDestinations;
class COpenMidiOutputs;
struct IMfxRouter;

// The project's destinations table; null when its host has none of ours.
CRouterDestinations* GetProjectRouterDestinations(CSeq* project);
// The router plug-in behind an output port of the project, with a reference; null when the port
// is no router port or its plug-in does not answer as a router. *plugIn (no reference) is the
// object the destinations table knows it by. outputs: the engine's opened hardware outputs the
// port numbering counts (null: those of the engine bound, for the editing thread), link the
// engine's project link (null: the absent link).
IMfxRouter* GetProjectRouterOfPort(CSeq* project, LONG port, IUnknown** plugIn, COpenMidiOutputs* outputs = nullptr,
                                   ISeqProjectLink* link = nullptr);

class CProjectRouterOutput final : public IPumpRouters {
public:
    // outputs and link: the engine's opened hardware outputs (null: those of the engine bound) and
    // project link (null: the absent link).
    explicit CProjectRouterOutput(COpenMidiOutputs* outputs, ISeqProjectLink* link = nullptr);
    ~CProjectRouterOutput();
    CProjectRouterOutput(const CProjectRouterOutput&) = delete;
    CProjectRouterOutput& operator=(const CProjectRouterOutput&) = delete;

    BOOL RouteEvents(CSeq* project, LONG port, LONG from, LONG last, CPumpEventQueue* events) override;
    BOOL RouteInput(CSeq* project, LONG port, CMidiDataQueue* messages) override;
    int GetRouterPorts(CSeq* project, LONG port, LONG* ports, int capacity) override;

private:
    // The playback path's scratch (pump thread) and the live path's (echo's thread).
    CMidiEventQueue* m_in;
    CMidiEventQueue* m_out;
    CPumpEventQueue m_kept;
    CMidiDataQueue* m_liveOut;
    COpenMidiOutputs* const m_outputs;
    ISeqProjectLink* const m_link;
};

class CRouterProjectLink final : public CForwardingProjectLink {
public:
    // other: what answers the questions that are not about routers (null: the absent link).
    explicit CRouterProjectLink(ISeqProjectLink* other = nullptr) : CForwardingProjectLink(other) {}

    int GetRouterCount(CSeq* project) override;
    CMidiOutDev* GetRouterDevice(CSeq* project, int index) override;
    BOOL RouteOutput(CSeq* project, IUnknown* router, LONG ownPort, CMidiDataQueue* output,
                     CMidiDataQueue* into) override;
};
