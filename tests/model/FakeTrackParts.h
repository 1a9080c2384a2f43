// Test stand-ins for what a track makes: notation objects with a one-word chunk, a connection
// holder with a four-byte block, and a file over the archive's stream.
#pragma once

#include <cstring>
#include <vector>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/Track.h"
#include "platform/com/Stream.h"
#include "platform/mfc/File.h"

class FakeNotation : public ITrackNotation, public COVKPersistObject {
public:
    FakeNotation(WORD id, int* alive) : COVKPersistObject(MakePersistTag(id, 0)), alive(alive) { ++*alive; }
    virtual ~FakeNotation() { --*alive; }
    IPersistStreamInit* GetPersistFace() override { return GetPersistStreamInitFace(); }
    void Free() override { delete this; }
    STDMETHOD(Serialize)(DWORD, CPersistArchive* ar) override { return ar->SerializeDWord(&value); }
    DWORD value = 0;
    int* alive;
};

// A file whose reads and writes go to a stream.
class FakeStreamFile : public CFile {
public:
    explicit FakeStreamFile(IStream* s) : stream(s) {}
    UINT Read(void* buffer, UINT count) override {
        ULONG n = 0;
        stream->Read(buffer, count, &n);
        return n;
    }
    BOOL Write(const void* buffer, UINT count) override {
        ULONG n = 0;
        return SUCCEEDED(stream->Write(buffer, count, &n)) && n == count;
    }
    IStream* stream;
};

class FakeHolder : public ITrackConnectionHolder {
public:
    explicit FakeHolder(int* alive) : alive(alive) { ++*alive; }
    virtual ~FakeHolder() = default;
    void Save(CFile* f, CSeq*, LONG* status) override {
        if (!f->Write("HOLD", 4)) *status = 4;
    }
    void Load(CFile* f, CSeq*, LONG* status) override {
        char b[4] = {};
        if (f->Read(b, 4) != 4 || std::memcmp(b, "HOLD", 4) != 0) *status = 4;
        else *status = loadStatus;
    }
    void Destroy() override {
        --*alive;
        delete this;
    }
    HRESULT Refresh() override {
        ++refreshes;
        return S_OK;
    }
    int* alive;
    LONG loadStatus = 22;
    int refreshes = 0;
};

class FakeTrackLink : public ITrackLink {
public:
    ITrackNotation* CreatePercLayout() override { return new FakeNotation(0x1015, &alive); }
    ITrackNotation* CreateTabLayout() override { return failTab ? nullptr : new FakeNotation(0x1014, &alive); }
    ITrackNotation* CreatePitchSnapper() override { return new FakeNotation(0x1023, &alive); }
    ITrackConnectionHolder* CreateConnectionHolder(CTrack*, BOOL) override {
        if (failHolder) return nullptr;
        lastHolder = new FakeHolder(&alive);
        lastHolder->loadStatus = holderStatus;
        return lastHolder;
    }
    CFile* OpenLegacyFile(IStream* s) override { return new FakeStreamFile(s); }
    void AddTrackToBridge(CSeq*, CTrack*, LONG) override { ++bridged; }
    HRESULT UpgradeTrackOutput(CTrack*, LONG output) override {
        upgraded.push_back(output);
        return upgradeResult;
    }
    std::vector<LONG> upgraded;
    HRESULT upgradeResult = S_OK;
    int alive = 0;
    int bridged = 0;
    bool failTab = false, failHolder = false;
    LONG holderStatus = 22;
    FakeHolder* lastHolder = nullptr;
};
