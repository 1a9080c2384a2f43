// Test stand-ins for what a track makes: notation objects with a one-word chunk, a connection
// holder with a four-byte block, and a file over the archive's stream.
#pragma once

#include <vector>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/Track.h"
#include "platform/com/Stream.h"
#include "platform/mfc/File.h"

class FakeNotation : public ITrackNotation, public COVKPersistObject {
public:
    FakeNotation(WORD id, int* alive);
    virtual ~FakeNotation();
    IPersistStreamInit* GetPersistFace() override;
    void Free() override;
    STDMETHOD(Serialize)(DWORD, CPersistArchive* ar) override;
    DWORD value = 0;
    int* alive;
    bool throwOnLoad = false;  // a load throws as an allocation that fails
};

// A file whose reads and writes go to a stream.
class FakeStreamFile : public CFile {
public:
    explicit FakeStreamFile(IStream* s);
    UINT Read(void* buffer, UINT count) override;
    BOOL Write(const void* buffer, UINT count) override;
    IStream* stream;
};

class FakeHolder : public ITrackConnectionHolder {
public:
    explicit FakeHolder(int* alive);
    virtual ~FakeHolder() = default;
    void Save(CFile* f, CSeq*, LONG* status) override;
    void Load(CFile* f, CSeq*, LONG* status) override;
    void Destroy() override;
    HRESULT Refresh() override;
    HRESULT FindConnection(LONG, const GUID*, DWORD, IParamConnection** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    IParamConnection* GetTrackMuteConnection() override { return nullptr; }
    HRESULT AddConnection(CTrackMidiOutConnection*) override { return E_NOTIMPL; }
    HRESULT RemoveConnection(LONG, IParamConnection*) override { return E_NOTIMPL; }
    LONG PlayConnectionEvents(DWORD, DWORD, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    LONG PlayHolderEvents(DWORD, DWORD, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT BindHeldConnections() override { return S_OK; }
    HRESULT BindToGroups() override { return S_FALSE; }
    HRESULT GetAddedConnections(std::vector<std::pair<GUID, DWORD>>* out) override {
        if (out) out->clear();
        return E_NOTIMPL;
    }
    int* alive;
    LONG loadStatus = 22;
    int refreshes = 0;
};

class FakeTrackLink : public ITrackLink {
public:
    ITrackNotation* CreatePercLayout() override;
    ITrackNotation* CreateTabLayout() override;
    ITrackNotation* CreatePitchSnapper() override;
    ITrackConnectionHolder* CreateConnectionHolder(CTrack*, BOOL) override;
    CFile* OpenLegacyFile(IStream* s) override;
    void AddTrackToBridge(CSeq*, CTrack*, LONG) override;
    HRESULT UpgradeTrackOutput(CTrack*, LONG output) override;
    std::vector<LONG> upgraded;
    HRESULT upgradeResult = S_OK;
    int alive = 0;
    int bridged = 0;
    bool failTab = false, failHolder = false;
    // The notation objects made from now on throw std::bad_alloc when they are loaded.
    bool throwingNotation = false;
    LONG holderStatus = 22;
    FakeHolder* lastHolder = nullptr;

private:
    ITrackNotation* MakeNotation(WORD id);
};
