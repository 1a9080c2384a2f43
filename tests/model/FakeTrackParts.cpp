/*
 * Makes the objects a track asks for and counts notations and holders in the link's alive, which
 * each raises on creation and lowers on its end. The link copies its failure settings into an
 * object when it makes it, so they must be set beforehand.
 */
#include "tests/model/FakeTrackParts.h"

#include <cstring>
#include <new>

FakeNotation::FakeNotation(WORD id, int* alive) : COVKPersistObject(MakePersistTag(id, 0)), alive(alive) { ++*alive; }
FakeNotation::~FakeNotation() { --*alive; }
IPersistStreamInit* FakeNotation::GetPersistFace() { return GetPersistStreamInitFace(); }
void FakeNotation::Free() { delete this; }
STDMETHODIMP FakeNotation::Serialize(DWORD, CPersistArchive* ar) {
    // Throws before the archive is touched, so value keeps its content; saving is unaffected.
    if (throwOnLoad && !ar->IsStoring()) throw std::bad_alloc();
    return ar->SerializeDWord(&value);
}

FakeStreamFile::FakeStreamFile(IStream* s) : stream(s) {}

UINT FakeStreamFile::Read(void* buffer, UINT count) {
    // Starts at zero so that a read which sets no count is reported as no bytes.
    ULONG n = 0;
    stream->Read(buffer, count, &n);
    return n;
}

BOOL FakeStreamFile::Write(const void* buffer, UINT count) {
    ULONG n = 0;
    return SUCCEEDED(stream->Write(buffer, count, &n)) && n == count;
}

FakeHolder::FakeHolder(int* alive) : alive(alive) { ++*alive; }

void FakeHolder::Save(CFile* f, CSeq*, LONG* status) {
    // Status is written only on failure, so the caller must give it a starting value.
    if (!f->Write("HOLD", 4)) *status = 4;
}

void FakeHolder::Load(CFile* f, CSeq*, LONG* status) {
    char b[4] = {};
    // The length is tested first, so a short block is never compared.
    if (f->Read(b, 4) != 4 || std::memcmp(b, "HOLD", 4) != 0)
        *status = 4;
    else
        *status = loadStatus;
}

void FakeHolder::Destroy() {
    // Must come before the delete, since the pointer is a member.
    --*alive;
    delete this;
}

HRESULT FakeHolder::Refresh() {
    ++refreshes;
    return S_OK;
}

ITrackNotation* FakeTrackLink::MakeNotation(WORD id) {
    auto* n = new FakeNotation(id, &alive);
    n->throwOnLoad = throwingNotation;
    return n;
}
ITrackNotation* FakeTrackLink::CreatePercLayout() { return MakeNotation(0x1015); }
ITrackNotation* FakeTrackLink::CreateTabLayout() { return failTab ? nullptr : MakeNotation(0x1014); }
ITrackNotation* FakeTrackLink::CreatePitchSnapper() { return MakeNotation(0x1023); }

ITrackConnectionHolder* FakeTrackLink::CreateConnectionHolder(CTrack*, BOOL) {
    if (failHolder) return nullptr;
    // Not cleared when the holder is destroyed, so use lastHolder only while that holder lives.
    lastHolder = new FakeHolder(&alive);
    lastHolder->loadStatus = holderStatus;
    return lastHolder;
}

CFile* FakeTrackLink::OpenLegacyFile(IStream* s) { return new FakeStreamFile(s); }
void FakeTrackLink::AddTrackToBridge(CSeq*, CTrack*, LONG) { ++bridged; }

HRESULT FakeTrackLink::UpgradeTrackOutput(CTrack*, LONG output) {
    // Recorded before the answer, so refused upgrades are listed too.
    upgraded.push_back(output);
    return upgradeResult;
}
