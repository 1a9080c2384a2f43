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
struct IMfxRouter;

// The project's destinations table; null when its host has none of ours.
CRouterDestinations* GetProjectRouterDestinations(CSeq* project);
// The router plug-in behind an output port of the project, with a reference; null when the port
// is no router port or its plug-in does not answer as a router. *plugIn (no reference) is the
// object the destinations table knows it by.
IMfxRouter* GetProjectRouterOfPort(CSeq* project, LONG port, IUnknown** plugIn);

class CProjectRouterOutput final : public IPumpRouters {
public:
    CProjectRouterOutput();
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
};

class CRouterProjectLink final : public ISeqProjectLink {
public:
    // other: what answers the questions that are not about routers (null: the absent link).
    explicit CRouterProjectLink(ISeqProjectLink* other = nullptr)
        : m_other(other ? other : AbsentSeqProjectLink()) {}

    int GetRouterCount(CSeq* project) override;
    CMidiOutDev* GetRouterDevice(CSeq* project, int index) override;
    BOOL RouteOutput(CSeq* project, IUnknown* router, LONG ownPort, CMidiDataQueue* output,
                     CMidiDataQueue* into) override;

    int GetSynthPortCount(CSeq* p) override { return m_other->GetSynthPortCount(p); }
    CMidiOutDev* GetSynthPortDevice(CSeq* p, int i) override { return m_other->GetSynthPortDevice(p, i); }
    std::u16string GetSynthPortName(CSeq* p, int i) override { return m_other->GetSynthPortName(p, i); }
    BOOL SendSysxBank(CSeq* p, int bank) override { return m_other->SendSysxBank(p, bank); }
    BOOL GetInstrumentName(CSeq* p, int port, int channel, std::u16string* name) override {
        return m_other->GetInstrumentName(p, port, channel, name);
    }
    int GetAudInputCount() override { return m_other->GetAudInputCount(); }
    std::u16string GetAudInputName(int i) override { return m_other->GetAudInputName(i); }
    int GetRackInputCount(CSeq* p) override { return m_other->GetRackInputCount(p); }
    BOOL IsRackInputInUse(CSeq* p, int i) override { return m_other->IsRackInputInUse(p, i); }
    std::u16string GetRackInputName(CSeq* p, int i) override { return m_other->GetRackInputName(p, i); }
    BOOL HasAudConfig() override { return m_other->HasAudConfig(); }
    BOOL GetActiveInputEntryCount(int* count) override { return m_other->GetActiveInputEntryCount(count); }
    BOOL GetInputEntryNameAtOrdinal(int k, std::u16string* name) override {
        return m_other->GetInputEntryNameAtOrdinal(k, name);
    }
    BOOL GetInputEntryOrdinalOfInput(int input, int* ordinal) override {
        return m_other->GetInputEntryOrdinalOfInput(input, ordinal);
    }
    int GetRackEntryCount(CSeq* p) override { return m_other->GetRackEntryCount(p); }
    BOOL IsRackEntryInUseAsInput(CSeq* p, int e) override { return m_other->IsRackEntryInUseAsInput(p, e); }
    std::u16string GetRackEntryPortName(CSeq* p, int e) override { return m_other->GetRackEntryPortName(p, e); }
    int GetRackEntryOfInput(CSeq* p, int i) override { return m_other->GetRackEntryOfInput(p, i); }
    int GetClockSource(CSeq* p) override { return m_other->GetClockSource(p); }
    BOOL GetMmcOutputSwitch(CSeq* p) override { return m_other->GetMmcOutputSwitch(p); }
    int GetMmcDeviceId(CSeq* p) override { return m_other->GetMmcDeviceId(p); }
    int GetTimeCodeFormat(CSeq* p) override { return m_other->GetTimeCodeFormat(p); }
    BOOL TickToSmpte(CSeq* p, LONG tick, int* h, int* m, int* s, int* f) override {
        return m_other->TickToSmpte(p, tick, h, m, s, f);
    }

private:
    ISeqProjectLink* m_other;
};
