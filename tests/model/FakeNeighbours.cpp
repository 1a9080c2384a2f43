#include "tests/model/FakeNeighbours.h"

#include <algorithm>

#include <cstring>

#include "model/engine/AudEventServices.h"
#include "platform/com/Stream.h"
#include "platform/mfc/String.h"

int FakeAudEvent::s_live = 0;
bool FakeAudEvent::s_failRemove = false;
LONG FakeAudEvent::s_errorOnLoad = 0;

namespace {
LONG g_engineError = 0;
}  // namespace

void SetAudEngineLastError(LONG state) { g_engineError = state; }

BOOL FakeAudEvent::RemoveRange(LONG from, LONG to) {
    if (s_failRemove || from < 0 || from > to || to > length) return FALSE;
    length -= to - from;
    removed = LONG(std::min<LONGLONG>(LONGLONG(removed) + (to - from), 0x7FFFFFFF));  // a count of many cuts: held at the top
    return TRUE;
}

BOOL FakeAudEvent::Save(IStream* stream) {
    BYTE b[kStoredSize] = {'F', 'A', 'K', 'A'};
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<BYTE>(static_cast<DWORD>(length) >> (8 * i));
    b[8] = tempoLocked ? 1 : 0;
    b[9] = static_cast<BYTE>(storedVelocity);
    b[10] = static_cast<BYTE>(storedVelocity >> 8);
    ULONG written = 0;
    return SUCCEEDED(stream->Write(b, sizeof b, &written)) && written == sizeof b;
}

namespace {

BOOL LoadFake(IStream* stream, CAudEvent** out, BYTE* velocity) {
    *out = nullptr;
    *velocity = 103;
    BYTE b[FakeAudEvent::kStoredSize];
    ULONG read = 0;
    if (FakeAudEvent::s_errorOnLoad) SetAudEngineLastError(FakeAudEvent::s_errorOnLoad);
    if (FAILED(stream->Read(b, sizeof b, &read)) || read != sizeof b || std::memcmp(b, "FAKA", 4) != 0) return FALSE;
    auto* e = new FakeAudEvent(static_cast<LONG>(b[4] | b[5] << 8 | b[6] << 16 | static_cast<DWORD>(b[7]) << 24), b[8]);
    e->storedVelocity = static_cast<WORD>(b[9] | b[10] << 8);
    *velocity = static_cast<BYTE>(e->storedVelocity * 127 / 32767);
    *out = e;
    return TRUE;
}

}  // namespace

CAudEvent& FakeAudEvent::operator=(const CAudEvent& other) {
    const auto& o = static_cast<const FakeAudEvent&>(other);
    length = o.length;
    tempoLocked = o.tempoLocked;
    ticksPerSample = o.ticksPerSample;
    storedVelocity = o.storedVelocity;
    segments = o.segments;
    file = o.file;
    tag = o.tag;
    sourcePosition = o.sourcePosition;
    gain = o.gain;
    pan = o.pan;
    pitch = o.pitch;
    loop = o.loop;
    legacyOffset = o.legacyOffset;
    return *this;
}

BOOL FakeAudEvent::AppendClip(const CAudEvent* other, LONG at) {
    if (FakeAudioFiles::failAppend || !other || at != length) return FALSE;
    length += other->GetLength();
    // Cut pieces keep their whole's count, so joins again and again only grow it: held at the top.
    segments = LONG(std::min<LONGLONG>(LONGLONG(segments) + other->GetSegmentCount(), 0x7FFFFFFF));
    return TRUE;
}

BOOL FakeAudEvent::WriteToFile(IFileSys* fileSys, const WCHAR* path, LONG channels, const LONGLONG* markers,
                               LONG markerCount, const CAudioExportDescription* description) {
    if (FakeAudioFiles::failWrite || !path) return FALSE;
    FakeAudioFiles::Write w{path, fileSys, length, segments, channels, tag, {}, description != nullptr, {}};
    if (markers) w.markers.assign(markers, markers + markerCount);
    if (description) w.description = *description;
    FakeAudioFiles::writes.push_back(w);
    return TRUE;
}

std::vector<FakeAudioFiles::Write> FakeAudioFiles::writes;
std::vector<std::u16string> FakeAudioFiles::found;
int FakeAudioFiles::names = 0;
bool FakeAudioFiles::failName = false, FakeAudioFiles::failWrite = false, FakeAudioFiles::failFind = false,
     FakeAudioFiles::failAppend = false, FakeAudioFiles::noFileSys = false;

IFileSys* FakeAudioFiles::FileSys() {
    static char token;
    return reinterpret_cast<IFileSys*>(&token);
}

void FakeAudioFiles::Reset() {
    writes.clear();
    found.clear();
    names = 0;
    failName = failWrite = failFind = failAppend = noFileSys = false;
}

static BOOL CreateFakeFileName(CString* out, LONG kind, LONG trackId) {
    if (FakeAudioFiles::failName) return FALSE;
    const std::string text = "Audio/k" + std::to_string(kind) + "_t" + std::to_string(trackId) + "_" +
                             std::to_string(++FakeAudioFiles::names) + ".wav";
    *out = CString(std::u16string(text.begin(), text.end()).c_str());
    return TRUE;
}

static BOOL FindFakeFile(CAudEvent* audioEvent, const WCHAR* name) {
    if (FakeAudioFiles::failFind || !audioEvent || !name) return FALSE;
    FakeAudioFiles::found.push_back(name);
    auto* e = static_cast<FakeAudEvent*>(audioEvent);
    e->file = name;
    e->segments = 1;
    return TRUE;
}

namespace {

// The model's audio event services for these tests; each project that needs them takes them in
// its services record.
struct CFakeAudEventServices final : IAudEventServices {
    CAudEvent* CreateAudEvent() override { return new FakeAudEvent; }
    BOOL LoadAudEvent(IStream* stream, CAudEvent** out, BYTE* velocity) override {
        return LoadFake(stream, out, velocity);
    }
    BOOL FindFileRefByName(CAudEvent* audioEvent, CAudDocument*, const WCHAR* name) override {
        return FindFakeFile(audioEvent, name);
    }
    // No conversion here: these files have no format.
    BOOL ImportAudioFile(CAudEvent*, CAudDocument*, const WCHAR*, LONG) override { return FALSE; }
    BOOL ImportAudioFileSplit(CAudEvent*, CAudEvent*, CAudDocument*, const WCHAR*, LONG) override { return FALSE; }
    BOOL ImportDecodedAudioFile(CAudDocument*, const WCHAR*, LONG, BOOL, std::vector<CAudEvent*>*) override {
        return FALSE;
    }
    IFileSys* GetDocumentFileSys(CAudDocument*) override {
        return FakeAudioFiles::noFileSys ? nullptr : FakeAudioFiles::FileSys();
    }
    BOOL CreateAudioFileName(CAudDocument*, CString* out, LONG kind, LONG trackId) override {
        return CreateFakeFileName(out, kind, trackId);
    }
    LONG GetLastErrorClass() override { return g_engineError; }
    void ClearLastError() override { g_engineError = 0; }
    // These projects' files have no segments, folders or holds.
    BOOL GetSegmentFiles(const CAudEvent*, std::vector<AudSegmentFile>* out) override {
        if (out) out->clear();
        return FALSE;
    }
    BOOL GetAudioFolder(CAudDocument*, CString*) override { return FALSE; }
    IAudFileHold* OpenAudioFile(CAudDocument*, const WCHAR*) override { return nullptr; }
    BOOL SetSegmentFile(CAudEvent*, LONG, IAudFileHold*, LONG) override { return FALSE; }
    // Nothing records here.
    LONG GetRecordInputCount() override { return 0; }
    BOOL TakeRecordedClips(CAudDocument*, LONG, std::vector<RecordedAudioClip>* out) override {
        if (out) out->clear();
        return FALSE;
    }
    void SetRecordCommit(CAudDocument*, BOOL) override {}
    BOOL ListAudioFileReferences(IStream*, LPCWSTR, std::vector<CString>* names, std::vector<CString>* companions) override {
        if (names) names->clear();
        if (companions) companions->clear();
        return FALSE;
    }
    BOOL ExtractBundleAudio(CAudDocument*, LPCWSTR, LONG) override { return FALSE; }
    // These events have no audio to analyse.
    BOOL DetectTransients(CAudEvent*, std::vector<LONG>*, std::vector<float>*) override { return FALSE; }
} g_fakeServices;

}  // namespace

IAudEventServices* FakeAudEventServices() { return &g_fakeServices; }

