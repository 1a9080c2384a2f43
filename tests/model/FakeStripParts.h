// Test stand-ins for what a strip holds and asks: an input filter and a freeze state with small
// chunks of their own, and a link that logs what the strip tells the engine.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/Strip.h"

// Chunk 0x101A version 0: u32 count, then (u32 device, u32 mask) pairs.
class FakeInputFilter : public IStripInputFilter, public COVKPersistObject {
public:
    FakeInputFilter() : COVKPersistObject(MakePersistTag(0x101A, 0)) {}
    IPersistStreamInit* GetPersistFace() override { return GetPersistStreamInitFace(); }
    void Reset() override { masks.clear(); }
    void SetChannelMask(LONG d, WORD m) override { masks[d] = m; }
    WORD GetChannelMask(LONG d) override { return masks.count(d) ? masks[d] : 0; }
    BOOL HasAnyInput() override {
        for (auto& [d, m] : masks)
            if (m) return TRUE;
        return FALSE;
    }
    void CopyFrom(IStripInputFilter* o) override { masks = static_cast<FakeInputFilter*>(o)->masks; }
    STDMETHOD(Serialize)(DWORD, CPersistArchive* ar) override {
        DWORD n = static_cast<DWORD>(masks.size());
        HRESULT hr = ar->SerializeDWord(&n);
        if (FAILED(hr)) return hr;
        if (ar->IsStoring()) {
            for (auto& [d, m] : masks) {
                DWORD dd = static_cast<DWORD>(d), mm = m;
                if (FAILED(hr = ar->SerializeDWord(&dd)) || FAILED(hr = ar->SerializeDWord(&mm))) return hr;
            }
            return S_OK;
        }
        if (FAILED(hr = ar->CheckRemaining(n, 8))) return hr;
        for (DWORD i = 0; i < n; ++i) {
            DWORD dd = 0, mm = 0;
            if (FAILED(hr = ar->SerializeDWord(&dd)) || FAILED(hr = ar->SerializeDWord(&mm))) return hr;
            masks[static_cast<LONG>(dd)] = static_cast<WORD>(mm);
        }
        return S_OK;
    }
    std::map<LONG, WORD> masks;
};

// Chunk 0x101F version 0: u32 mode.
class FakeFreeze : public IStripFreezeState, public COVKPersistObject {
public:
    FakeFreeze() : COVKPersistObject(MakePersistTag(0x101F, 0)) {}
    IPersistStreamInit* GetPersistFace() override { return GetPersistStreamInitFace(); }
    void SetMode(LONG m) override { mode = m; }
    void CopyFrom(IStripFreezeState* o) override { mode = static_cast<FakeFreeze*>(o)->mode; }
    STDMETHOD(Serialize)(DWORD, CPersistArchive* ar) override { return ar->SerializeDWord(&mode); }
    LONG mode = 0;
};

class FakeStripLink : public IStripLink {
public:
    IStripInputFilter* CreateInputFilter() override { return new FakeInputFilter; }
    IStripFreezeState* CreateFreezeState() override { return new FakeFreeze; }
    BOOL IsSystemTrack(CTrack*) override { return systemTrack; }
    BOOL HasAudioBridge(CTrack*) override { return bridge; }
    void RefreshTrackPlayState(CTrack*) override { log.push_back("refresh"); }
    LONG GetBankSelectMethod(CTrack*, LONG output, LONG channel) override {
        log.push_back("method? " + std::to_string(output) + " " + std::to_string(channel));
        return methodFromMap;
    }
    void StoreBankSelectMethod(CTrack*, LONG, LONG, LONG m) override { log.push_back("store method " + std::to_string(m)); }
    void UpdateTrackArchived(CTrack*, BOOL a) override { log.push_back("archived " + std::to_string(a)); }
    void UpdateTrackTrim(CTrack*, float db) override { trimDb.push_back(db); }
    void UpdateTrackTimeOffset(CTrack*, LONG t) override { log.push_back("offset " + std::to_string(t)); }
    void UpdateTrackOutput(CTrack*, LONG o) override { log.push_back("output " + std::to_string(o)); }
    void NotifyOutputPort(CTrack*, LONG) override { log.push_back("holder told"); }
    BOOL IsPlayedProject(CTrack*) override { return played; }
    BOOL IsRemoteControlPort(CTrack*, LONG) override { return remotePort; }
    void ResendRemoteState(CTrack*) override { log.push_back("resend remote"); }
    void PreviewPatch(CTrack*, LONG, LONG ch, LONG bank, LONG patch, LONG m) override {
        log.push_back("patch " + std::to_string(ch) + " " + std::to_string(bank) + " " + std::to_string(patch) + " " +
                      std::to_string(m));
    }
    BOOL GetOutputDeviceId(CTrack*, LONG, BOOL softSynthOnly, GUID* id) override {
        if (softSynthOnly && !softSynth) return FALSE;
        *id = deviceId;
        return haveDevice;
    }
    BOOL BindsConnections(CTrack*) override { return binds; }
    void GetMidiInDeviceIds(std::vector<LONG>* ids) override { *ids = inputDevices; }
    BOOL HasMidiFxInsert(CTrack*) override { return hasFx; }
    HRESULT SaveMidiFx(CTrack*, IStream* s) override {
        ULONG n = 0;
        return s->Write("FXCH", 4, &n);
    }
    LONG LoadMidiFx(CTrack*, IStream* s) override {
        char b[4] = {};
        ULONG n = 0;
        s->Read(b, 4, &n);
        return n == 4 ? fxStatus : 4;
    }
    LONG AddFileResult(CTrack*, LONG code) override {
        if (code >= 9 && code != 22) {
            warnings.push_back(code);
            return 22;
        }
        return code;
    }

    std::vector<std::string> log;
    std::vector<float> trimDb;
    std::vector<LONG> warnings;
    std::vector<LONG> inputDevices{3, 8};
    GUID deviceId = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
    LONG methodFromMap = 2;
    LONG fxStatus = 22;
    BOOL systemTrack = FALSE, bridge = TRUE, played = FALSE, remotePort = FALSE, softSynth = FALSE;
    BOOL haveDevice = FALSE, binds = TRUE, hasFx = FALSE;
};
