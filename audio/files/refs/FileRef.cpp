/*
 * Keeps one shared reference per audio file and translates the names stored in clips into paths. A
 * CFileRef links itself into its table's list when built and unlinks itself when destroyed; Find
 * searches that list, so Open can reuse a reference. LoadFromClip reads a name, resolves it, may
 * ask the user about a file that is not there, and then opens it. The references of a table share
 * its read buffer and overview worker, which is why the worker's lock or a stopped thread comes
 * before a reference is taken apart. A table that is orphaned lives until its last reference goes.
 */
#include "audio/files/refs/FileRef.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/engine/AudConfig.h"
#include "audio/engine/EngineError.h"
#include "audio/files/WaveFile.h"
#include "platform/mm/WaveFormat.h"
#include "platform/win/File.h"
#include "platform/win/Text.h"

namespace {

bool RefIsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool SamePathNoCase(const std::u16string& a, LPCWSTR b) { return b && _wcsicmp(a.c_str(), b) == 0; }

// "C:\a\b.wav" gives "C:\a": the first loop drops the name, the second the separators before it.
// One leading separator is kept, so "\b.wav" gives "\", and a bare name gives an empty folder.
std::u16string FolderOfPath(const std::u16string& path) {
    size_t at = path.size();
    while (at > 0 && !RefIsSeparator(path[at - 1])) --at;
    while (at > 1 && RefIsSeparator(path[at - 1])) --at;
    return path.substr(0, at);
}

std::u16string WithoutTrailingSeparators(std::u16string folder) {
    while (folder.size() > 1 && RefIsSeparator(folder.back())) folder.pop_back();
    return folder;
}

// The embedded-file form "*?" number "," path: the index of the appended wave (-1: the file's own
// wave) and the path of the file that holds it. False for any other name.
bool ParseEmbeddedRefName(const std::u16string& name, LONG* index, std::u16string* realPath) {
    // "*?-1,D:\m.wav" gives index -1 and the path from character 5 on; other negative numbers are
    // not accepted.
    if (name.size() < 4 || name[0] != u'*' || name[1] != u'?') return false;
    if (name.compare(2, 3, u"-1,") == 0) {
        *index = -1;
        *realPath = name.substr(5);
        return !realPath->empty();
    }
    size_t i = 2;
    int64_t value = 0;
    while (i < name.size() && name[i] >= u'0' && name[i] <= u'9') {
        value = value * 10 + (name[i] - u'0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the number
        // is, and the cast to LONG below keeps it whole.
        if (value > 0x7FFFFFFF) return false;
        ++i;
    }
    // i is still 2 when there was no digit. In "*?12,D:\m.wav" the digits end at the comma at 4,
    // which gives index 12 and the path after it.
    if (i == 2 || i >= name.size() || name[i] != u',') return false;
    *index = LONG(value);
    *realPath = name.substr(i + 1);
    return !realPath->empty();
}

// A file cut off before its close reads as empty: the user is offered its samples back. A
// declined or failed repair leaves the file open as it stands.
void OfferUnclosedRepair(CFileRefTable& table, const std::u16string& path, IFile* file) {
    auto* wave = dynamic_cast<CRiffWaveFile*>(file);
    IUnclosedFileHandler* handler = table.UnclosedFileHandler();
    WAVEFORMATEX format{};
    // The format is read before its block size is tested, and that test guards the division below.
    if (!wave || !handler || wave->GetUnclosedBytes() == 0 || FAILED(file->CopyWaveFormat(&format, 18)) ||
        format.nBlockAlign == 0)
        return;
    // Whole frames are offered: 1003 bytes at 4 bytes per frame are 250 frames. Less than one
    // frame raises no question.
    const LONG frames = LONG(wave->GetUnclosedBytes() / format.nBlockAlign);
    if (frames > 0 && handler->OfferRepair(path.c_str(), frames) == S_OK) wave->RepairUnclosed();
}

}  // namespace

FileRefSettings FileRefSettingsFrom(const CAudConfig& config) {
    FileRefSettings s;
    s.picCacheMB = config.m_picCacheMB;
    // Zoom and level counts below 1 fall back to 128 and 2; the cache size is passed on unchanged.
    s.picCacheZoom = config.m_picCacheZoom < 1 ? 128 : config.m_picCacheZoom;
    s.picCacheLevels = config.m_picCacheLevels < 1 ? 2 : config.m_picCacheLevels;
    s.pictureDir = config.m_pictureDir;
    return s;
}

// ---- the table -----------------------------------------------------------------------------------

void CFileRefTable::ReadBufferFree::operator()(BYTE* p) const { std::free(p); }

CFileRefTable::CFileRefTable(IFileSys& fileSys, IEngineActivity& activity, const FileRefSettings& settings,
                             IUnclosedFileHandler* unclosed)
    : m_fileSys(fileSys), m_activity(&activity), m_unclosed(unclosed), m_settings(settings) {
    // The same fallbacks as in FileRefSettingsFrom, for settings that were filled in some other
    // way.
    if (m_settings.picCacheZoom < 1) m_settings.picCacheZoom = 128;
    if (m_settings.picCacheLevels < 1) m_settings.picCacheLevels = 2;
    m_peakLock.Create();
    m_renderer = std::make_unique<CFileRef::CRenderer>(*this);
}

CFileRefTable::~CFileRefTable() {
    // References go first, because their destructors still use the file system that an orphaned
    // table releases next.
    CFileRef::ShutdownAll(*this);
    if (m_orphaned) m_fileSys.Release();
}

namespace {
struct NeverBusy final : IEngineActivity {
    BOOL IsEngineBusy() override { return FALSE; }
};
// Static, so an orphaned table can keep pointing to it after its owner's activity object is gone.
NeverBusy g_neverBusy;
}  // namespace

// Called when the owner goes away. True means that no reference is left and the caller may delete
// the table. False means that the table now belongs to its references: the last one deletes it, so
// the caller must not.
bool CFileRefTable::Orphan() {
    if (!m_head) return true;
    // The worker stops before the owner's objects are replaced, and the file system gets a
    // reference of its own because the table may outlive the owner.
    m_renderer->StopThread();
    m_fileSys.AddRef();
    m_activity = &g_neverBusy;
    m_unclosed = nullptr;
    m_orphaned = true;
    return false;
}

bool CFileRefTable::OverviewInUse(LPCWSTR path) const {
    for (CFileRef* r = m_head; r; r = r->m_next)
        if (r->HoldsOverview() && SamePathNoCase(r->m_overviewPath, path)) return true;
    return false;
}

// ---- the reference -------------------------------------------------------------------------------

CFileRef::CFileRef(CFileRefTable& table, LPCWSTR path, BOOL deleteOnRelease, IFile* file)
    : m_table(table), m_path(path ? path : u""), m_file(file), m_deleteOnRelease(deleteOnRelease) {
    // Allocated with a table's first reference and freed with its last. Memory from aligned_alloc
    // goes back through free, hence the table's own deleter.
    if (!m_table.m_readBuffer)
        m_table.m_readBuffer.reset(static_cast<BYTE*>(
            std::aligned_alloc(4096, CFileRefTable::kReadBufferBytes + CFileRefTable::kReadBufferRoom)));
    m_next = m_table.m_head;
    m_table.m_head = this;
}

CFileRef::~CFileRef() {
    {
        // The overview state is the worker's while it steps: looked at under its lock, or a build
        // started just now would leave its blocks and mapping behind.
        CCritSec& queue = m_table.Renderer().GetQueueLock();
        queue.Lock();
        if (m_view)
            m_table.Renderer().FinishOverview(this, TRUE);
        else
            m_table.Renderer().Dequeue(this);
        queue.Unlock();
    }
    // link points to the pointer that leads to this entry, so the head of the list needs no case
    // of its own.
    for (CFileRef** link = &m_table.m_head; *link; link = &(*link)->m_next) {
        if (*link == this) {
            *link = m_next;
            break;
        }
    }
    // The file and both readers are let go before the delete below, which an open handle could
    // block.
    if (m_file) m_file->Release();
    m_file = nullptr;
    ReleaseReaders();
    // A file in use by a project or lying outside it stays on disk even if deletion was asked for.
    if (m_deleteOnRelease && !m_external && !m_fromProject) m_table.FileSys().DeleteFile(m_path.c_str());
    for (OverviewLevel& level : m_levels) std::free(level.cells);
    m_levels.clear();
    if (!m_table.m_head) m_table.m_readBuffer.reset();
    // Has to stay last: the table may be gone after it, so nothing below may use m_table.
    if (!m_table.m_head && m_table.m_orphaned) delete &m_table;
}

LONG CFileRef::Release() {
    // The count is kept in a local because the object may no longer exist when it is returned.
    LONG n = --m_refs;
    if (n <= 0) delete this;
    return n;
}

void CFileRef::ReleaseReaders() {
    if (m_audioReader) m_audioReader->Release();
    if (m_peakReader) m_peakReader->Release();
    m_audioReader = nullptr;
    m_peakReader = nullptr;
}

// With a buffer the name is first expanded to a full path in it; without one it is compared as
// given, so the caller must pass a full path.
CFileRef* CFileRef::Find(CFileRefTable& table, LPCWSTR name, LPWSTR buffer, LONG length) {
    if (!name) return nullptr;
    LPCWSTR wanted = name;
    if (buffer && length > 0) {
        if (FAILED(table.FileSys().GetFullPath(name, buffer, length))) return nullptr;
        wanted = buffer;
    }
    CFileRef* caseBlind = nullptr;
    for (CFileRef* r = table.m_head; r; r = r->m_next) {
        // An exact match wins at once, even if a match that differs in case was met earlier in the
        // list.
        if (r->m_path == wanted) return r;
        if (!caseBlind && SamePathNoCase(r->m_path, wanted)) caseBlind = r;
    }
    // Names that differ only in case are two files here. A name written where case did not
    // count still finds its file, as long as no file has the name as written.
    if (caseBlind && !table.FileSys().FileExists(wanted)) return caseBlind;
    return nullptr;
}

// Returns a reference counted for the caller. A file that cannot be opened still gives one,
// without a file and with AUDERR_FILEREF as last error; null means bad arguments, an embedded wave
// that is not there, or a format or rate that was refused.
CFileRef* CFileRef::Open(CFileRefTable& table, IFileRefDocument* document, LPCWSTR path, BOOL deleteOnRelease) {
    if (!document || !path) {
        EngineFail(E_INVALIDARG);
        return nullptr;
    }
    WCHAR full[MAX_PATH] = {};
    CFileRef* ref = nullptr;
    bool created = false;
    if (SUCCEEDED(table.FileSys().GetFullPath(path, full, MAX_PATH))) ref = Find(table, full, nullptr, 0);
    if (!ref) {
        // If the full path could not be made, the path is used as it was given.
        std::u16string realPath = full[0] ? full : path;
        LONG index = -1;
        std::u16string container;
        // A wave inside another file is never deleted with its reference: that would delete
        // the file that holds it.
        if (ParseEmbeddedRefName(realPath, &index, &container)) {
            realPath = container;
            deleteOnRelease = FALSE;
        }
        IFile* file = nullptr;
        if (SUCCEEDED(table.FileSys().OpenFile(realPath.c_str(), AUDFILE_READ | AUDFILE_DIRECT, 2, 0, &file)) &&
            file) {
            if (index >= 0) {
                auto* wave = dynamic_cast<CRiffWaveFile*>(file);
                if (!wave || !wave->OpenEmbeddedWave(realPath.c_str(), DWORD(index))) {
                    file->Release();
                    EngineFail(AUDERR_FILE_105);
                    return nullptr;
                }
                deleteOnRelease = FALSE;
            } else {
                // Repair is offered for a file's own wave, not for one found by index inside
                // another file.
                OfferUnclosedRepair(table, realPath, file);
            }
            ref = new CFileRef(table, realPath.c_str(), deleteOnRelease, file);
        } else {
            // FALSE whatever the caller asked: a file that could not be opened is not deleted with
            // its reference.
            ref = new CFileRef(table, realPath.c_str(), FALSE, nullptr);
        }
        created = true;
    }
    ref->AddRef();
    if (!ref->m_file) {
        SetLastEngineErrorWord(AUDERR_FILEREF);
        return ref;
    }
    WAVEFORMATEX format{};
    const bool readable = SUCCEEDED(ref->m_file->CopyWaveFormat(&format, 18));
    if (readable && document->AcceptSampleRate(format.nSamplesPerSec)) return ref;
    // A reference made by this call is removed again. One found in the table just gets its count
    // back, without Release, which would delete an entry whose count falls to 0.
    if (created)
        delete ref;
    else
        --ref->m_refs;
    return nullptr;
}

CFileRef* CFileRef::CreateNewFile(CFileRefTable& table, LPCWSTR path, DWORD frameBytes, LONG count, BOOL direct) {
    // A path already in the table is refused, since creating the file would overwrite one that is
    // in use.
    if (!path || Find(table, path, nullptr, 0)) return nullptr;
    IFile* file = nullptr;
    const DWORD mode = direct ? (AUDFILE_CREATE | AUDFILE_DIRECT) : AUDFILE_CREATE;
    if (FAILED(table.FileSys().OpenFile(path, mode, frameBytes, count, &file)) || !file) return nullptr;
    // TRUE marks the new file for deletion together with its reference.
    auto* ref = new CFileRef(table, path, TRUE, file);
    // An overview stored for an earlier file at this path would not match the new one.
    ref->DeleteOverview();
    ref->AddRef();
    return ref;
}

HRESULT CFileRef::Reopen() {
    // Without a file object, or with one already open, there is nothing to do and that counts as
    // success.
    if (!m_file || m_file->IsOpen()) return S_OK;
    return EngineFail(m_file->Open(m_path.c_str(), AUDFILE_READ | AUDFILE_DIRECT, 2, 0));
}

// ---- names ---------------------------------------------------------------------------------------

HRESULT CFileRef::WriteName(IClipNameWriter* stream) {
    if (!stream) return EngineFail(E_INVALIDARG);
    // Three forms: "*" and the full path for a file outside the project, "**" for a placeholder,
    // otherwise the bare file name, which ResolveName later joins to the project's folder.
    std::u16string first;
    if (m_external) {
        first = u"*" + m_path;
    } else if (m_placeholder) {
        first = u"**";
    } else {
        WCHAR folder[MAX_PATH] = {}, name[MAX_PATH] = {};
        HRESULT hr = m_table.FileSys().SplitPath(m_path.c_str(), folder, MAX_PATH, name, MAX_PATH);
        if (FAILED(hr)) return EngineFail(hr);
        first = name;
    }
    // Names are stored in pairs: the second string is empty but has to be written, because the
    // readers take two.
    if (!stream->WriteClipString(first.c_str()) || !stream->WriteClipString(u"")) return EngineFail(E_FAIL);
    return S_OK;
}

HRESULT CFileRef::ResolveName(CFileRefTable& table, LPCWSTR name, LPCWSTR folder, IClipNameReader* context,
                              LPWSTR output, LONG capacity) {
    if (!name || !output || capacity <= 0) return EngineFail(E_INVALIDARG);
    const std::u16string n = name;
    std::u16string result;
    // A plain name keeps just its last part, so a project that was moved still finds its files:
    // "D:\old\take.wav" with folder "C:\proj" gives "C:\proj\take.wav". The folder comes from the
    // argument, else from the document, else from the data folder.
    if (n.empty() || n[0] != u'*') {
        WCHAR dir[MAX_PATH] = {}, part[MAX_PATH] = {};
        HRESULT hr = table.FileSys().SplitPath(name, dir, MAX_PATH, part, MAX_PATH);
        if (FAILED(hr)) return EngineFail(hr);
        std::u16string base = folder ? folder : u"";
        if (base.empty() && context && context->GetAudioDocument()) base = context->GetAudioDocument()->GetAudioFolder();
        if (base.empty()) {
            WCHAR data[MAX_PATH] = {};
            if (SUCCEEDED(table.FileSys().GetDataFolder(data, MAX_PATH))) base = data;
        }
        if (base.empty() || !RefIsSeparator(base.back())) base += u'\\';
        result = base + part;
    } else if (n == u"**Stereo Data" || (n.size() >= 2 && n[1] == u'*')) {
        // "**Stereo Data" means index 1 and "**7" index 7; a bare "**" has no digits and gives 0.
        LONG index = 1;
        if (n != u"**Stereo Data") {
            int64_t value = 0;
            // A number past the largest index is refused: its low bits would name a slot.
            for (size_t i = 2; i < n.size(); ++i) {
                if (n[i] < u'0' || n[i] > u'9') return EngineFail(AUDERR_FILE_105);
                value = value * 10 + (n[i] - u'0');
                if (value > 0x7FFFFFFF) return EngineFail(AUDERR_FILE_105);
            }
            index = LONG(value);
        }
        if (!context || !context->GetEmbeddedFile(index, &result)) return EngineFail(AUDERR_FILE_105);
    } else {
        result = n.substr(1);
        // A stored full path: a relative one would name a file wherever the program runs, and
        // one with ".." parts could climb out of the folder it seems to name.
        const bool rooted = !result.empty() && (RefIsSeparator(result[0]) || (result.size() > 2 && result[1] == u':'));
        bool climbs = false;
        // Two dots count just when they fill a whole part: "C:\a\..\b.wav" is refused, while
        // "C:\a..b\c.wav" passes.
        for (size_t at = 0; at + 1 < result.size() && !climbs; ++at)
            climbs = result[at] == u'.' && result[at + 1] == u'.' && (at == 0 || RefIsSeparator(result[at - 1])) &&
                     (at + 2 == result.size() || RefIsSeparator(result[at + 2]));
        if (!rooted || climbs) return EngineFail(AUDERR_FILE_105);
    }
    // Copies at most capacity - 1 characters and ends the text.
    lstrcpynW(output, result.c_str(), int(capacity));
    return S_OK;
}

BOOL CFileRef::ReadNames(CFileRefTable& table, IClipNameReader* context, std::u16string* path,
                         std::u16string* second, LPCWSTR folder) {
    if (!context || !path || !second) return FALSE;
    std::u16string first, other;
    // Both strings are read before the first is resolved, so the reader stands behind the pair
    // even if resolving fails. The outputs are written on success alone.
    if (!context->ReadClipString(&first) || !context->ReadClipString(&other)) return FALSE;
    WCHAR resolved[MAX_PATH] = {};
    if (FAILED(ResolveName(table, first.c_str(), folder, context, resolved, MAX_PATH))) return FALSE;
    *path = resolved;
    *second = other;
    return TRUE;
}

BOOL CFileRef::IsInProjectFolder(IFileRefDocument* document, LPCWSTR path) {
    if (!document || !path) return FALSE;
    const std::u16string folder = WithoutTrailingSeparators(document->GetAudioFolder());
    if (folder.empty()) return FALSE;
    // Case and trailing separators do not matter, but the folder must be the same one: for
    // "C:\Proj", "c:\proj\a.wav" is inside and "C:\Proj\sub\a.wav" is not.
    return _wcsicmp(WithoutTrailingSeparators(FolderOfPath(path)).c_str(), folder.c_str()) == 0;
}

CFileRef* CFileRef::LoadFromClip(CFileRefTable& table, IClipNameReader* context, BOOL resetMissing) {
    // A choice to skip holds for the clips that follow, until a call with resetMissing clears it.
    if (resetMissing) table.m_skipMissing = FALSE;
    if (!context) return nullptr;
    IFileRefDocument* document = context->GetAudioDocument();
    if (!document) return nullptr;
    std::u16string first, second;
    if (!context->ReadClipString(&first) || !context->ReadClipString(&second)) return nullptr;
    WCHAR resolved[MAX_PATH] = {};
    if (FAILED(ResolveName(table, first.c_str(), nullptr, context, resolved, MAX_PATH))) return nullptr;
    std::u16string path = resolved;
    const bool pseudo = first.size() >= 2 && first[0] == u'*' && first[1] == u'*';
    bool askedExternal = false;
    // Where nothing can be asked (no handler: a batch run) the file is passed over as a skip
    // would pass it: the clip keeps its reference and its segments.
    IMissingFileHandler* handler = document->GetMissingFileHandler();
    if (!pseudo && handler && _waccess(path.c_str(), 0) != 0 && !table.m_skipMissing) {
        LONG choice = 0;
        // The handler may change path in place, and Open below uses whatever it leaves there.
        const HRESULT answer = handler->AskMissingFile(document, &path, &choice, resetMissing);
        if (answer == S_FALSE) {
            // Choice 2 with S_FALSE silences the question for later clips too; choice 3 with
            // another answer marks the chosen file as external.
            if (choice == 2) table.m_skipMissing = TRUE;
        } else if (choice == 3) {
            askedExternal = true;
        }
    }
    CFileRef* ref = Open(table, document, path.c_str(), FALSE);
    if (!ref) return nullptr;
    // This mark keeps the destructor from deleting a file that belongs to the project.
    ref->m_fromProject = TRUE;
    if (askedExternal) ref->m_external = TRUE;
    if (pseudo) {
        // Data held in the project itself reached the disk as a file of its own, so that file may
        // go with the reference, unless it lies inside another file or the context keeps such
        // files.
        ref->m_fromProject = FALSE;
        LONG index = 0;
        std::u16string container;
        const bool inside = ParseEmbeddedRefName(path, &index, &container);
        ref->m_deleteOnRelease = inside || context->KeepsEmbeddedFiles() ? FALSE : TRUE;
        // Marked for the bare form alone, so that WriteName writes "**" again.
        if (first == u"**") ref->m_placeholder = TRUE;
    } else if (!first.empty() && first[0] == u'*') {
        // A full path that now lies in the project folder is no longer external; WriteName then
        // stores its bare name.
        ref->m_external = !IsInProjectFolder(document, ref->m_path.c_str());
    }
    // Gives back the count from Open without Release, which could delete the reference at 0. The
    // result is uncounted: the caller has to call AddRef to keep it.
    --ref->m_refs;
    return ref;
}

BOOL CFileRef::Rename(LPCWSTR newPath) {
    // Refused while anyone else shares the reference, because the file is closed for the time of
    // the rename.
    if (m_refs != 1 || !newPath) return FALSE;
    if (m_file && m_file->IsOpen()) m_file->Close();
    if (SUCCEEDED(m_table.FileSys().RenameFile(m_path.c_str(), newPath))) {
        m_path = newPath;
        // The new name stands even if this open fails; FALSE then means renamed but not open.
        if (m_file && FAILED(EngineFail(m_file->Open(m_path.c_str(), AUDFILE_READ | AUDFILE_DIRECT, 2, 0))))
            return FALSE;
        return TRUE;
    }
    // The rename failed, so the file is opened again under its old name.
    if (m_file) m_file->Open(m_path.c_str(), AUDFILE_READ | AUDFILE_DIRECT, 2, 0);
    return FALSE;
}

void CFileRef::CloseAllFiles(CFileRefTable& table) {
    // File objects and references stay in place, so Reopen can bring each one back.
    for (CFileRef* r = table.m_head; r; r = r->m_next)
        if (r->m_file) r->m_file->Close();
}

void CFileRef::ShutdownAll(CFileRefTable& table) {
    // The worker must be still before references are deleted under it. They are deleted whatever
    // their counts, and the loop ends because each destructor takes its entry off the list.
    table.Renderer().StopThread();
    while (table.m_head) delete table.m_head;
}
