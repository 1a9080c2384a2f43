/*
 * Serves the model's audio event calls: making and loading clips, importing files, changing a
 * segment's file, turning record takes into clips, and listing a project's audio files. Calls that
 * open files get the document's face from m_documents and go through OpenRef, which yields only
 * references with an open file. Imports and record takes are built aside and handed over once
 * complete. Refused arguments go to EngineFail before FALSE or null is returned, and
 * GetLastErrorClass classifies the engine's error word afterwards.
 */
#include "audio/clips/ClipEventServices.h"

#include "audio/clips/AudClip.h"
#include "audio/clips/AudFileConverter.h"
#include "audio/clips/ClipChunk.h"
#include "audio/clips/ClipOleStream.h"
#include "audio/clips/Interfaces.h"
#include "audio/engine/AudConfig.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/AudioFileName.h"
#include "audio/engine/Engine.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/Interfaces.h"
#include "audio/engine/record/RecordFiles.h"
#include "audio/files/refs/FileRef.h"
#include "platform/mfc/String.h"
#include "platform/win/NativePath.h"

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <string>

namespace {

// A file reference held for re-pointing segments.
class CFileRefHold final : public IAudFileHold {
public:
    // Takes over the count the caller holds on ref and adds none of its own; Release gives it
    // back.
    explicit CFileRefHold(CFileRef* ref) : m_ref(ref) {}
    LONG GetLength() override { return m_ref->GetFile() ? m_ref->GetFile()->GetLength() : 0; }
    void Release() override {
        m_ref->Release();
        delete this;
    }
    CFileRef* Ref() const { return m_ref; }

private:
    // Private, so that outside code can end a hold only through Release, which also gives back the
    // reference.
    ~CFileRefHold() = default;
    CFileRef* m_ref;
};

// Returns a reference with one count for the caller to release, or null after reporting
// AUDERR_FILE_103. CFileRef::Open can answer with a reference that has no file; it is released
// here, so callers may use GetFile() without a check.
CFileRef* OpenRef(CFileRefTable& table, IFileRefDocument* files, const WCHAR* name) {
    CFileRef* ref = CFileRef::Open(table, files, name, FALSE);
    if (ref && !ref->GetFile()) {
        ref->Release();
        ref = nullptr;
    }
    if (!ref) EngineFail(AUDERR_FILE_103);
    // A file from elsewhere is kept by its full path, or the project would not find it again.
    else ref->MarkExternalUnlessInProjectFolder(files);
    return ref;
}

// The takes of one record input as the engine hands them over.
class CTakeCollector final : public IRecordTakeSink {
public:
    // Only copies the take, so the clips are made after the engine's call has returned.
    HRESULT PlaceTake(const RecordedTake& take) override {
        takes.push_back(take);
        return S_OK;
    }
    std::vector<RecordedTake> takes;
};

// A converted copy beside the file it is made from: "name (n).wav", numbered until free.
// An imported file's copy (or converted copy) is a new file of the document's audio folder, named
// after the file.
class CAudioFolderNamer final : public IAudFileNamer {
public:
    // The document and the counter are not owned and must outlive the namer.
    CAudioFolderNamer(const CAudDocument& document, std::u16string title, LONG* counter)
        : m_document(document), m_title(std::move(title)), m_counter(counter) {}
    // The source name passed in is ignored: the title given at construction stands in the
    // request's project name.
    BOOL MakeAudioFileName(const std::u16string&, std::u16string* path) override {
        if (!path) return FALSE;
        AudioFileNameRequest request;
        request.projectName = m_title.c_str();
        *path = ::MakeAudioFileName(m_document, request, m_counter);
        return path->empty() ? FALSE : TRUE;
    }

private:
    const CAudDocument& m_document;
    std::u16string m_title;
    LONG* m_counter;
};

// The file's name without folder and extension.
std::u16string FileTitle(const std::u16string& path) {
    // Both separators count and only the last extension is cut: "loops/kick.v2.wav" gives
    // "kick.v2". A name such as ".wav" stays whole, as its only dot is at position 0.
    const size_t slash = path.find_last_of(u"/\\");
    std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos && dot > 0) name.resize(dot);
    return name;
}

}  // namespace

CClipEventServices::CClipEventServices(CClipChunkArchive& archive, CFileRefTable& table, IClipDocuments* documents,
                                       const IWaveDevOwner* devices)
    : CAbsentAudEventServices("audio event services: no audio documents handed in"),
      m_archive(archive),
      m_table(table),
      m_documents(documents),
      m_devices(devices) {}

CAudEvent* CClipEventServices::CreateAudEvent() { return CreateAudClip(&m_archive); }

BOOL CClipEventServices::LoadAudEvent(IStream* stream, CAudEvent** out, BYTE* velocity) {
    // Set ahead of the checks, so that a refused call also leaves the caller a value.
    if (velocity) *velocity = 103;
    if (!out) return EngineFail(E_INVALIDARG), FALSE;
    *out = nullptr;
    if (!stream) return EngineFail(E_INVALIDARG), FALSE;
    ClipOleStream s(stream);
    CAudClip* clip = nullptr;
    if (!m_archive.ReadAudEventRecord(&s, &clip, velocity)) return FALSE;
    *out = clip;
    return TRUE;
}

// Replaces the clip's audio: the named file is opened and one segment over its full length becomes
// the content of the clip's set.
BOOL CClipEventServices::FindFileRefByName(CAudEvent* audioEvent, CAudDocument* document, const WCHAR* name) {
    CAudClip* clip = dynamic_cast<CAudClip*>(audioEvent);
    if (!clip || !clip->GetImp() || !name) return EngineFail(E_INVALIDARG), FALSE;
    if (!m_documents) return Absent(), FALSE;
    IFileRefDocument* files = m_documents->GetFileRefDocument(document);
    if (!files) return EngineFail(E_INVALIDARG), FALSE;
    CFileRef* ref = OpenRef(m_table, files, name);
    if (!ref) return FALSE;
    CAudSegment s;
    s.SetFileRef(ref);
    // OpenRef's count is given back here; the next line relies on the segment keeping the
    // reference alive.
    ref->Release();
    s.length = ref->GetFile()->GetLength();
    // The settings stay: only the audio changes.
    CAudEventImp* imp = clip->GetImp();
    if (!imp->SetSize(0) || !imp->InsertSegment(s, 0)) return EngineFail(E_OUTOFMEMORY), FALSE;
    return TRUE;
}

BOOL CClipEventServices::ImportAudioFile(CAudEvent* audioEvent, CAudDocument* document, const WCHAR* path, LONG bits) {
    return ImportAudioFileSplit(audioEvent, nullptr, document, path, bits);
}

// Imports into new clips and assigns them to the given events at the end, so a failed ImportFile
// leaves left and right as they were. right may be null, and then no second clip is made;
// otherwise both must be clips that have a set.
BOOL CClipEventServices::ImportAudioFileSplit(CAudEvent* left, CAudEvent* right, CAudDocument* document,
                                              const WCHAR* path, LONG bits) {
    CAudClip* clip = dynamic_cast<CAudClip*>(left);
    CAudClip* second = right ? dynamic_cast<CAudClip*>(right) : nullptr;
    if (!clip || !clip->GetImp() || (right && (!second || !second->GetImp())) || !path || !*path || !document)
        return EngineFail(E_INVALIDARG), FALSE;
    if (!m_documents) return Absent(), FALSE;
    IFileRefDocument* files = m_documents->GetFileRefDocument(document);
    if (!files) return EngineFail(E_INVALIDARG), FALSE;
    // The counter is a member, so it carries over from one import to the next, across documents
    // too.
    CAudioFolderNamer namer(*document, FileTitle(path), &m_importNameCounter);
    CAudFileConverter converter;
    converter.sourceFileSys = &m_table.FileSys();
    converter.destFileSys = &m_table.FileSys();
    converter.sourceName = path;
    converter.namer = &namer;
    converter.documentRate = LONG(document->GetSampleRate());
    converter.targetBits = bits;
    std::unique_ptr<CAudEvent> fresh(CreateAudEvent()), other(second ? CreateAudEvent() : nullptr);
    CAudClip* made = dynamic_cast<CAudClip*>(fresh.get());
    // The cast of a null pointer is null, so madeOther is null without a right event; that counts
    // as a failure only when second is set.
    CAudClip* madeOther = dynamic_cast<CAudClip*>(other.get());
    if (!made || (second && !madeOther)) return EngineFail(E_OUTOFMEMORY), FALSE;
    // "CopyOnImport": the file is copied into the audio folder even when it is in the project's
    // form already (a file inside that folder stays where it is).
    const bool copy = document->AudSettings().m_copyOnImport != 0;
    if (!made->ImportFile(converter, m_table, files, copy, madeOther, FALSE, FALSE, -1))
        return FALSE;
    // The events stay as they were until both are made. The copy into them can still run short
    // of memory and leave one without audio: a failure, never an empty file.
    *clip = *made;
    if (made->GetImp() && !clip->GetImp()) return FALSE;
    if (second) *second = *madeOther;
    if (second && madeOther->GetImp() && !second->GetImp()) return FALSE;
    return TRUE;
}

// The answer does not depend on the document, which may be null.
IFileSys* CClipEventServices::GetDocumentFileSys(CAudDocument*) { return &m_table.FileSys(); }

BOOL CClipEventServices::CreateAudioFileName(CAudDocument* document, CString* out, LONG kind, LONG trackId) {
    if (!out) return EngineFail(E_INVALIDARG), FALSE;
    if (!m_documents) return Absent(), FALSE;
    std::u16string path;
    // An empty path counts as a failure even when the call reports success.
    if (!m_documents->MakeAudioFileName(document, kind, trackId, &path) || path.empty()) return FALSE;
    *out = path.c_str();
    return TRUE;
}

// Lists the segments that have a file with a path. The index kept is the one in the clip, as
// SetSegmentFile takes it, not the place in the list: when segment 1 of three has no file, the
// entries carry 0 and 2.
BOOL CClipEventServices::GetSegmentFiles(const CAudEvent* audioEvent, std::vector<AudSegmentFile>* out) {
    const CAudClip* clip = dynamic_cast<const CAudClip*>(audioEvent);
    if (!out || !clip) return EngineFail(E_INVALIDARG), FALSE;
    out->clear();
    for (int i = 0; i < clip->GetSegmentCount(); ++i) {
        const CAudSegment* s = clip->GetSegment(i);
        if (!s || !s->fileRef || !s->fileRef->GetPath()) continue;
        AudSegmentFile f;
        f.index = i;
        f.start = s->start;
        f.fileOffset = s->fileStart;
        f.length = s->length;
        f.path = s->fileRef->GetPath();
        struct stat st{};
        // Device and inode let a caller see that two different paths lead to one file. A file that
        // stat cannot find is still listed, by its path.
        if (::stat(TalvoNativePath(s->fileRef->GetPath()).c_str(), &st) == 0) {
            f.identified = TRUE;
            f.device = ULONGLONG(st.st_dev);
            f.inode = ULONGLONG(st.st_ino);
        }
        out->push_back(f);
    }
    return TRUE;
}

BOOL CClipEventServices::GetAudioFolder(CAudDocument* document, CString* out) {
    if (!out) return EngineFail(E_INVALIDARG), FALSE;
    if (!m_documents) return Absent(), FALSE;
    IFileRefDocument* files = m_documents->GetFileRefDocument(document);
    // Without a face both lookups are skipped, the folder stays empty and the call ends in FALSE.
    std::u16string folder = files ? files->GetAudioFolder() : std::u16string();
    // The project's own audio folder, else that of the engine that made the document.
    if (folder.empty() && files && document) folder = document->AudSettings().m_dataDir;
    if (folder.empty()) return FALSE;
    *out = folder.c_str();
    return TRUE;
}

// The hold keeps the file's reference between this call and SetSegmentFile, so a file opened once
// can be set into several segments. The caller ends it with Release.
IAudFileHold* CClipEventServices::OpenAudioFile(CAudDocument* document, const WCHAR* path) {
    if (!path) return EngineFail(E_INVALIDARG), nullptr;
    if (!m_documents) return Absent(), nullptr;
    IFileRefDocument* files = m_documents->GetFileRefDocument(document);
    if (!files) return EngineFail(E_INVALIDARG), nullptr;
    CFileRef* ref = OpenRef(m_table, files, path);
    return ref ? new CFileRefHold(ref) : nullptr;
}

BOOL CClipEventServices::SetSegmentFile(CAudEvent* audioEvent, LONG index, IAudFileHold* file, LONG fileOffset) {
    CAudClip* clip = dynamic_cast<CAudClip*>(audioEvent);
    // Only a hold made by OpenAudioFile passes this cast; null or another kind of IAudFileHold is
    // refused below.
    auto* hold = dynamic_cast<CFileRefHold*>(file);
    CAudSegment* s = clip ? clip->GetSegment(index) : nullptr;
    if (!s || !hold) return EngineFail(E_INVALIDARG), FALSE;
    // Checked before the segment is touched, so a refusal changes nothing. For a segment of 40000
    // in a file of 48000, offset 8000 just fits and 8001 is refused. The sum is taken in 64 bits
    // because two LONG values could overflow.
    if (fileOffset < 0 || LONGLONG(fileOffset) + s->length > hold->GetLength()) return EngineFail(E_INVALIDARG), FALSE;
    // The hold is not released here; it stays the caller's.
    s->SetFileRef(hold->Ref());
    s->fileStart = fileOffset;
    return TRUE;
}

LONG CClipEventServices::GetRecordInputCount() {
    IWaveDev* dev = WaveDevOf(m_devices);
    return dev ? dev->GetInputCount() : 0;
}

// Fetches the takes of one input first, then makes one clip for each. out is emptied at the start
// and filled only when every take has become a clip; the caller then owns the events in it.
BOOL CClipEventServices::TakeRecordedClips(CAudDocument* document, LONG input, std::vector<RecordedAudioClip>* out) {
    if (!out) return EngineFail(E_INVALIDARG), FALSE;
    out->clear();
    IWaveDev* dev = WaveDevOf(m_devices);
    if (!dev) return EngineFail(E_UNEXPECTED), FALSE;
    if (!m_documents) return Absent(), FALSE;
    IFileRefDocument* files = m_documents->GetFileRefDocument(document);
    if (!files) return EngineFail(E_INVALIDARG), FALSE;
    CTakeCollector collector;
    const HRESULT hr = dev->TakeRecordedClips(input, static_cast<IRecordTakeSink*>(&collector));
    if (FAILED(hr)) return FALSE;
    std::vector<RecordedAudioClip> made;
    // Deletes the clips made so far and yields FALSE, so a failure midway leaves none behind. It
    // knows only what is in made: a clip not yet added has to be deleted separately, as the branch
    // below does.
    auto fail = [&made]() {
        for (RecordedAudioClip& c : made) delete c.event;
        return FALSE;
    };
    for (const RecordedTake& take : collector.takes) {
        CFileRef* ref = OpenRef(m_table, files, take.path.c_str());
        if (!ref) return fail();
        CAudClip* clip = CreateAudClip(&m_archive);
        if (!clip || !clip->GetImp()) {
            delete clip;
            ref->Release();
            return EngineFail(E_OUTOFMEMORY), fail();
        }
        // Added before its segment is filled in, so that from here on fail() deletes this clip
        // too.
        made.push_back({take.timelineStart, clip});
        // One segment over the take's frames of the record file.
        CAudSegment s;
        s.SetFileRef(ref);
        ref->Release();
        const LONG fileFrames = ref->GetFile()->GetLength();
        s.fileStart = take.fileOffset;
        s.length = take.frames;
        // The take must lie wholly inside the file: offset 96000 with 48000 frames needs a file of
        // at least 144000. One take that is empty or reaches past the end fails the whole call.
        if (s.fileStart < 0 || s.length <= 0 || LONGLONG(s.fileStart) + s.length > fileFrames)
            return EngineFail(AUDERR_FILE_103), fail();
        if (!clip->GetImp()->InsertSegment(s, 0)) return EngineFail(E_OUTOFMEMORY), fail();
    }
    *out = std::move(made);
    return TRUE;
}

void CClipEventServices::SetRecordCommit(CAudDocument* document, BOOL committing) {
    if (document) document->SetTakeOffsetHold(committing);
}

// Peeking leaves the error word in place, so asking does not use up the failure.
LONG CClipEventServices::GetLastErrorClass() { return EngineErrorClass(PeekLastEngineErrorWord()); }

void CClipEventServices::ClearLastError() { SetLastEngineErrorWord(S_OK); }

// Sets E_NOTIMPL besides what the base class does, so GetLastErrorClass after the FALSE sees this
// failure and not an older one.
void CClipEventServices::Absent() {
    SetLastEngineErrorWord(E_NOTIMPL);
    CAbsentAudEventServices::Absent();
}

// Walks the same flag and chunk as CClipComposition::LoadClipData but loads no sets and needs no
// document.
BOOL CClipEventServices::ListAudioFileReferences(IStream* stream, LPCWSTR folder, std::vector<CString>* names,
                                                 std::vector<CString>* companions) {
    if (!names || !companions || !stream) return EngineFail(E_INVALIDARG), FALSE;
    names->clear();
    companions->clear();
    ClipOleStream file(stream);
    DWORD flag = 0;
    if (file.Read(&flag, 4) != 4) return EngineFail(AUDERR_FILE_109), FALSE;
    // No clip chunk follows a zero flag, so the call succeeds with both lists empty.
    if (flag == 0) return TRUE;
    std::vector<std::u16string> listed, seconds;
    if (!m_archive.ListFiles(&file, &listed, &seconds, folder)) return FALSE;
    // The lists run in parallel: names and companions at one index come from the same table entry.
    // The loop relies on seconds being as long as listed.
    for (size_t i = 0; i < listed.size(); ++i) {
        names->push_back(CString(listed[i].c_str()));
        companions->push_back(CString(seconds[i].c_str()));
    }
    return TRUE;
}

// Has the archive prepare the channel names that a later load puts in place of the "**" entries;
// no clip is made or changed here. Any argument other than 0 selects bundle mode.
BOOL CClipEventServices::ExtractBundleAudio(CAudDocument* document, LPCWSTR bundlePath, LONG argument) {
    if (!bundlePath || !*bundlePath) return EngineFail(E_INVALIDARG), FALSE;
    if (!m_documents) return Absent(), FALSE;
    IFileRefDocument* files = m_documents->GetFileRefDocument(document);
    if (!files) return EngineFail(E_INVALIDARG), FALSE;
    if (!m_archive.PrepareBundleNames(files, bundlePath, argument != 0)) {
        // Only the channel listing that is not built gets a log entry, and the static flag is
        // shared by all calls to keep it from repeating. Other failures just return FALSE.
        if (argument == 0 && PeekLastEngineErrorWord() == E_NOTIMPL) {
            static std::atomic<bool> logged{false};
            LogAbsentOnce(logged, g_audioEngineLog, "bundle audio: the file renderer's channel listing is not built");
        }
        return FALSE;
    }
    return TRUE;
}
