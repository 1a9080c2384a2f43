// Test stand-ins for what a strip holds and asks: an input filter and a freeze state with small
// chunks of their own, and a link that logs what the strip tells the engine.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/Strip.h"

// Chunk 0x101A version 0: u32 count, then (u32 device, u32 mask) pairs.
class FakeInputFilter : public IStripInputFilter, public COVKPersistObject {
public:
    FakeInputFilter();
    IPersistStreamInit* GetPersistFace() override;
    void Reset() override;
    void SetChannelMask(LONG d, DWORD m) override;
    WORD GetChannelMask(LONG d) override;
    BOOL HasAnyInput() override;
    void CopyFrom(IStripInputFilter* o) override;
    STDMETHOD(Serialize)(DWORD, CPersistArchive* ar) override;
    std::map<LONG, WORD> masks;
};

// Chunk 0x101F version 0: u32 mode.
class FakeFreeze : public IStripFreezeState, public COVKPersistObject {
public:
    FakeFreeze();
    IPersistStreamInit* GetPersistFace() override;
    void SetMode(LONG m) override;
    void CopyFrom(IStripFreezeState* o) override;
    STDMETHOD(Serialize)(DWORD, CPersistArchive* ar) override;
    LONG mode = 0;
};

class FakeStripLink : public IStripLink {
public:
    IStripInputFilter* CreateInputFilter() override;
    IStripFreezeState* CreateFreezeState() override;
    BOOL IsSystemTrack(CTrack*) override;
    BOOL HasAudioBridge(CTrack*) override;
    void RefreshTrackPlayState(CTrack*) override;
    LONG GetBankSelectMethod(CTrack*, LONG output, LONG channel) override;
    void StoreBankSelectMethod(CTrack*, LONG, LONG, LONG m) override;
    void UpdateTrackArchived(CTrack*, BOOL a) override;
    void UpdateTrackPan(CTrack*, double pan) override;
    void UpdateTrackTrim(CTrack*, float db) override;
    void UpdateTrackTimeOffset(CTrack*, LONG t) override;
    void UpdateTrackOutput(CTrack*, LONG o) override;
    void NotifyOutputPort(CTrack*, LONG) override;
    BOOL IsPlayedProject(CTrack*) override;
    BOOL IsRemoteControlPort(CTrack*, LONG) override;
    void ResendRemoteState(CTrack*) override;
    void PreviewPatch(CTrack*, LONG, LONG ch, LONG bank, LONG patch, LONG m) override;
    BOOL GetOutputDeviceId(CTrack*, LONG, BOOL softSynthOnly, GUID* id) override;
    BOOL BindsConnections(CTrack*) override;
    void GetMidiInDeviceIds(std::vector<LONG>* ids) override;
    BOOL HasMidiFxInsert(CTrack*) override;
    HRESULT SaveMidiFx(CTrack*, IStream* s) override;
    LONG LoadMidiFx(CTrack*, IStream* s) override;
    LONG AddFileResult(CTrack*, LONG code) override;

    // Written under a lock: the play thread's patch sends log beside the editing thread's calls.
    std::vector<std::string> log;
    std::vector<float> trimDb;
    std::vector<LONG> warnings;
    std::vector<LONG> inputDevices{3, 8};
    GUID deviceId = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
    LONG methodFromMap = 2;
    LONG fxStatus = 22;
    BOOL systemTrack = FALSE, bridge = TRUE, played = FALSE, remotePort = FALSE, softSynth = FALSE;
    BOOL haveDevice = FALSE, binds = TRUE, hasFx = FALSE;

protected:
    void Log(std::string line);
    std::mutex m_logLock;
};
