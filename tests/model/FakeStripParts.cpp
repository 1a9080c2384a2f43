/*
 * Gives a strip small parts that can be saved and a link whose answers a test sets through plain
 * fields. The filter and the freeze state each use one Serialize for both directions, with the
 * archive deciding whether values are written or read. Calls that tell the engine something mostly
 * become text lines in a log guarded by a mutex, while queries mostly just return a field.
 */
#include "tests/model/FakeStripParts.h"

FakeInputFilter::FakeInputFilter() : COVKPersistObject(MakePersistTag(0x101A, 0)) {}
IPersistStreamInit* FakeInputFilter::GetPersistFace() { return GetPersistStreamInitFace(); }
void FakeInputFilter::Reset() { masks.clear(); }
// Only the low 16 bits are kept, so 0x1FFFF is stored as 0xFFFF.
void FakeInputFilter::SetChannelMask(LONG d, DWORD m) { masks[d] = m; }
// Looks the device up with count first, because indexing a missing key would insert an entry and
// change what is saved.
WORD FakeInputFilter::GetChannelMask(LONG d) { return masks.count(d) ? masks[d] : 0; }

BOOL FakeInputFilter::HasAnyInput() {
    // An entry may exist with a zero mask, so a map that is not empty does not prove there is
    // input.
    for (auto& [d, m] : masks)
        if (m) return TRUE;
    return FALSE;
}

// The cast is unchecked: the source must be a FakeInputFilter too.
void FakeInputFilter::CopyFrom(IStripInputFilter* o) { masks = static_cast<FakeInputFilter*>(o)->masks; }

STDMETHODIMP FakeInputFilter::Serialize(DWORD, CPersistArchive* ar) {
    DWORD n = static_cast<DWORD>(masks.size());
    // Writes the count when storing and replaces n when loading, so n is the stream's count from
    // here on.
    HRESULT hr = ar->SerializeDWord(&n);
    if (FAILED(hr)) return hr;
    if (ar->IsStoring()) {
        for (auto& [d, m] : masks) {
            // Copies widen the 16-bit mask to the full word the chunk holds and keep the archive
            // off the map's own values.
            DWORD dd = static_cast<DWORD>(d), mm = m;
            if (FAILED(hr = ar->SerializeDWord(&dd)) || FAILED(hr = ar->SerializeDWord(&mm))) return hr;
        }
        return S_OK;
    }
    // Each pair takes two four-byte words, so 3 entries need 24 bytes. Checking first keeps a
    // damaged count from driving the loop.
    if (FAILED(hr = ar->CheckRemaining(n, 8))) return hr;
    for (DWORD i = 0; i < n; ++i) {
        DWORD dd = 0, mm = 0;
        if (FAILED(hr = ar->SerializeDWord(&dd)) || FAILED(hr = ar->SerializeDWord(&mm))) return hr;
        // Entries are added to what the map already holds, and a device listed twice keeps its
        // later mask.
        masks[static_cast<LONG>(dd)] = static_cast<WORD>(mm);
    }
    return S_OK;
}

FakeFreeze::FakeFreeze() : COVKPersistObject(MakePersistTag(0x101F, 0)) {}
IPersistStreamInit* FakeFreeze::GetPersistFace() { return GetPersistStreamInitFace(); }
void FakeFreeze::SetMode(LONG m) { mode = m; }
void FakeFreeze::CopyFrom(IStripFreezeState* o) { mode = static_cast<FakeFreeze*>(o)->mode; }
STDMETHODIMP FakeFreeze::Serialize(DWORD, CPersistArchive* ar) { return ar->SerializeDWord(&mode); }

void FakeStripLink::Log(std::string line) {
    // The mutex is not recursive, so Log must not be called by code that already holds it.
    std::lock_guard<std::mutex> hold(m_logLock);
    log.push_back(std::move(line));
}

IStripInputFilter* FakeStripLink::CreateInputFilter() { return new FakeInputFilter; }
IStripFreezeState* FakeStripLink::CreateFreezeState() { return new FakeFreeze; }
BOOL FakeStripLink::IsSystemTrack(CTrack*) { return systemTrack; }
BOOL FakeStripLink::HasAudioBridge(CTrack*) { return bridge; }
void FakeStripLink::RefreshTrackPlayState(CTrack*) { Log("refresh"); }

LONG FakeStripLink::GetBankSelectMethod(CTrack*, LONG output, LONG channel) {
    // Questions about the method are logged as well: output 3, channel 0 gives "method? 3 0".
    Log("method? " + std::to_string(output) + " " + std::to_string(channel));
    return methodFromMap;
}

void FakeStripLink::StoreBankSelectMethod(CTrack*, LONG, LONG, LONG m) {
    Log("store method " + std::to_string(m));
}

void FakeStripLink::UpdateTrackArchived(CTrack*, BOOL a) { Log("archived " + std::to_string(a)); }
void FakeStripLink::UpdateTrackPan(CTrack*, double pan) { Log("pan " + std::to_string(pan)); }
void FakeStripLink::UpdateTrackTrim(CTrack*, float db) {
    // Takes the lock directly because the value goes to its own list as a float, not as text.
    std::lock_guard<std::mutex> hold(m_logLock);
    trimDb.push_back(db);
}
void FakeStripLink::UpdateTrackTimeOffset(CTrack*, LONG t) { Log("offset " + std::to_string(t)); }
void FakeStripLink::UpdateTrackOutput(CTrack*, LONG o) { Log("output " + std::to_string(o)); }
void FakeStripLink::NotifyOutputPort(CTrack*, LONG) { Log("holder told"); }
BOOL FakeStripLink::IsPlayedProject(CTrack*) { return played; }
BOOL FakeStripLink::IsRemoteControlPort(CTrack*, LONG) { return remotePort; }
void FakeStripLink::ResendRemoteState(CTrack*) { Log("resend remote"); }

void FakeStripLink::PreviewPatch(CTrack*, LONG, LONG ch, LONG bank, LONG patch, LONG m) {
    Log("patch " + std::to_string(ch) + " " + std::to_string(bank) + " " + std::to_string(patch) + " " +
                  std::to_string(m));
}

BOOL FakeStripLink::GetOutputDeviceId(CTrack*, LONG, BOOL softSynthOnly, GUID* id) {
    // A refusal here leaves id untouched; past this point id is filled even when the answer is
    // that there is no device.
    if (softSynthOnly && !softSynth) return FALSE;
    *id = deviceId;
    return haveDevice;
}

BOOL FakeStripLink::BindsConnections(CTrack*) { return binds; }
void FakeStripLink::GetMidiInDeviceIds(std::vector<LONG>* ids) { *ids = inputDevices; }
BOOL FakeStripLink::HasMidiFxInsert(CTrack*) { return hasFx; }

HRESULT FakeStripLink::SaveMidiFx(CTrack*, IStream* s) {
    ULONG n = 0;
    return s->Write("FXCH", 4, &n);
}

LONG FakeStripLink::LoadMidiFx(CTrack*, IStream* s) {
    char b[4] = {};
    ULONG n = 0;
    s->Read(b, 4, &n);
    // Only the length is judged, not the bytes: a short read gives 4, a full one the status the
    // test chose.
    return n == 4 ? fxStatus : 4;
}

LONG FakeStripLink::AddFileResult(CTrack*, LONG code) {
    // Code 12 is kept as a warning and becomes 22; 22 itself is not recorded again.
    if (code >= 9 && code != 22) {
        warnings.push_back(code);
        return 22;
    }
    return code;
}
