// What the MIDI device code asks of a project: its synth-rack ports, its router outputs and
// their destinations, its system-exclusive banks and its machine-control settings. Each object
// that asks is handed its engine's link by its maker; without one a project has no rack, no
// routers, no banks, no audio inputs and MMC output off.
#pragma once

#include <string>

#include "platform/win/Types.h"
#include "seqengine/MidiOutUse.h"

class CSeq;
class CMidiOutDev;
class CMidiDataQueue;
struct IUnknown;

struct ISeqProjectLink {
    virtual ~ISeqProjectLink() = default;

    // Synth rack output ports.
    virtual int GetSynthPortCount(CSeq* project) = 0;
    // The port held for the caller's send: an edit of the rack meanwhile never frees it.
    virtual CMidiOutUse GetSynthPortDevice(CSeq* project, int index) = 0;
    virtual std::u16string GetSynthPortName(CSeq* project, int index) = 0;
    // Router outputs of the project's remote-control manager.
    virtual int GetRouterCount(CSeq* project) = 0;
    virtual CMidiOutDev* GetRouterDevice(CSeq* project, int index) = 0;
    // Re-addresses a router's output queue into 'into' through the project's destinations
    // table: records on the router's own port go to its destinations, others pass. FALSE when
    // the project has no table.
    virtual BOOL RouteOutput(CSeq* project, IUnknown* router, LONG ownPort, CMidiDataQueue* output,
                             CMidiDataQueue* into) = 0;
    // Sends the bank of that number from the project's bank table to its own port, without
    // progress; FALSE when there is no such bank.
    virtual BOOL SendSysxBank(CSeq* project, int bank) = 0;

    // The name of the instrument definition set for a hardware port and channel; FALSE when it is
    // the default definition or there is none.
    virtual BOOL GetInstrumentName(CSeq* project, int port, int channel, std::u16string* name) = 0;
    // Inputs of audio tracks: the audio engine's inputs, then the synth rack's.
    virtual int GetAudInputCount() = 0;
    virtual std::u16string GetAudInputName(int index) = 0;
    virtual int GetRackInputCount(CSeq* project) = 0;
    virtual BOOL IsRackInputInUse(CSeq* project, int index) = 0;
    virtual std::u16string GetRackInputName(CSeq* project, int index) = 0;

    // The input devices list: the audio settings' active input entries, then the rack entries
    // not in use as inputs. The audio settings' answers (IAudConfig); FALSE without them.
    virtual BOOL HasAudConfig() = 0;
    virtual BOOL GetActiveInputEntryCount(int* count) = 0;
    // The name of the active input entry at an ordinal (GetInputEntryAtOrdinal, GetDriverEntryName).
    virtual BOOL GetInputEntryNameAtOrdinal(int ordinal, std::u16string* name) = 0;
    // The ordinal of the entry of an engine input's device (GetAudInputDevice, GetInputEntryOrdinal).
    virtual BOOL GetInputEntryOrdinalOfInput(int input, int* ordinal) = 0;
    virtual int GetRackEntryCount(CSeq* project) = 0;
    virtual BOOL IsRackEntryInUseAsInput(CSeq* project, int entry) = 0;
    virtual std::u16string GetRackEntryPortName(CSeq* project, int entry) = 0;
    // The rack entry that serves rack input index; -1 when the rack does not know it.
    virtual int GetRackEntryOfInput(CSeq* project, int index) = 0;

    // Machine control.
    virtual int GetClockSource(CSeq* project) = 0;  // 0 internal, 1 MIDI clock, 2 time code, 3 audio
    virtual BOOL GetMmcOutputSwitch(CSeq* project) = 0;
    virtual int GetMmcDeviceId(CSeq* project) = 0;     // 0..127
    virtual int GetTimeCodeFormat(CSeq* project) = 0;  // of the tempo map, 0..5
    // The tick as hours, minutes, seconds and frames on the project's tempo map.
    virtual BOOL TickToSmpte(CSeq* project, LONG tick, int* hours, int* minutes, int* seconds, int* frames) = 0;
};

// A link that answers each question by asking the one it wraps (null: the absent link); a link
// that knows one part of a project overrides only those answers.
class CForwardingProjectLink : public ISeqProjectLink {
public:
    explicit CForwardingProjectLink(ISeqProjectLink* other);

    int GetSynthPortCount(CSeq* p) override { return m_other->GetSynthPortCount(p); }
    CMidiOutUse GetSynthPortDevice(CSeq* p, int i) override { return m_other->GetSynthPortDevice(p, i); }
    std::u16string GetSynthPortName(CSeq* p, int i) override { return m_other->GetSynthPortName(p, i); }
    int GetRouterCount(CSeq* p) override { return m_other->GetRouterCount(p); }
    CMidiOutDev* GetRouterDevice(CSeq* p, int i) override { return m_other->GetRouterDevice(p, i); }
    BOOL RouteOutput(CSeq* p, IUnknown* router, LONG ownPort, CMidiDataQueue* output, CMidiDataQueue* into) override {
        return m_other->RouteOutput(p, router, ownPort, output, into);
    }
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

protected:
    ISeqProjectLink* m_other;
};

// The link that knows nothing of any project.
ISeqProjectLink* AbsentSeqProjectLink();
// The given link, or the absent one for null (said once in the log, not in the answers, which the
// timer thread also asks).
ISeqProjectLink* GivenSeqProjectLink(ISeqProjectLink* link);
