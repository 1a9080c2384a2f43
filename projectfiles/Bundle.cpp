/*
 * Pulls a project out of a RIFF bundle and loads it, and lists the audio a project file names
 * without loading it. Opening reads the project chunk into memory, checks it there, has the audio
 * unpacked, then rewinds the same memory file for the real load. Listing looks at the leading
 * magic and goes on to either the legacy chunk walk or the native stream. Results are LONG codes
 * in which 22 is success; while opening, a check result of 9 or more lets the work go on. The load
 * context's fromBundle flag is set for the length of an open.
 */
#include "projectfiles/Bundle.h"

#include <cstring>
#include <new>

#include "foundation/DebugLog.h"
#include "foundation/persist/FileStream.h"
#include "foundation/persist/PersistIds.h"
#include "model/EngineError.h"
#include "model/ProjMetrics.h"
#include "model/Seq.h"
#include "model/SeqFileParts.h"
#include "model/engine/AudEventServices.h"
#include "platform/mfc/File.h"
#include "platform/mfc/MemFile.h"
#include "platform/win/Path.h"
#include "projectfiles/ProjectFile.h"
#include "projectfiles/ProjectLoadContext.h"
#include "projectfiles/legacy/LegacyAudio.h"
#include "projectfiles/legacy/LegacySong.h"

namespace {

// One chunk header of the RIFF walk: where its data starts and how long it says it is.
struct RiffChunk {
    char id[4] = {};
    DWORD size = 0;
    // Kept in 64 bits so that adding a 32-bit size cannot wrap. With data at 108 and size 5,
    // Next() gives 108 + 5 + 1 = 114.
    ULONGLONG data = 0;
    // The top-level position after the chunk's data and its pad byte.
    ULONGLONG Next() const { return data + size + (size & 1u); }
};

// Built byte by byte, so the host's byte order and the buffer's alignment do not matter: 10 01 00
// 00 gives 0x110, or 272.
DWORD Le32(const BYTE* b) {
    return static_cast<DWORD>(b[0]) | static_cast<DWORD>(b[1]) << 8 | static_cast<DWORD>(b[2]) << 16 |
           static_cast<DWORD>(b[3]) << 24;
}

// Reads exactly count bytes at the position; false on a short read or a failed seek.
bool ReadAt(CFile* file, ULONGLONG at, void* out, UINT count) {
    if (file->Seek(static_cast<LONGLONG>(at), CFile::begin) != at) return false;
    return file->Read(out, count) == count;
}

bool ReadChunkHeader(CFile* file, ULONGLONG at, ULONGLONG length, RiffChunk* chunk) {
    // The first test must come first, because the subtraction is unsigned. With length 100 and at
    // 96 only 4 bytes remain, which ends a walk just as a failed read does.
    if (at > length || length - at < 8) return false;
    BYTE b[8];
    if (!ReadAt(file, at, b, 8)) return false;
    std::memcpy(chunk->id, b, 4);
    chunk->size = Le32(b + 4);
    chunk->data = at + 8;
    return true;
}

// The first top-level RIFF form of the type, searched from the position.
bool FindRiffForm(CFile* file, ULONGLONG at, ULONGLONG length, const char form[4], RiffChunk* out) {
    RiffChunk c;
    while (ReadChunkHeader(file, at, length, &c)) {
        char type[4] = {};
        // The form type is the first four bytes of the chunk's data and counts towards its size,
        // hence the minimum of 4.
        if (std::memcmp(c.id, "RIFF", 4) == 0 && c.size >= 4 && ReadAt(file, c.data, type, 4) &&
            std::memcmp(type, form, 4) == 0) {
            *out = c;
            return true;
        }
        // Steps over the chunk as a whole, so nested chunks are not searched. Even a chunk of size
        // 0 advances by its 8 header bytes, so the walk ends.
        at = c.Next();
    }
    return false;
}

bool FindChunk(CFile* file, ULONGLONG at, ULONGLONG length, const char id[4], RiffChunk* out) {
    RiffChunk c;
    while (ReadChunkHeader(file, at, length, &c)) {
        if (std::memcmp(c.id, id, 4) == 0) {
            *out = c;
            return true;
        }
        at = c.Next();
    }
    return false;
}

// The native part of a bundle, checked as the open checks a native file: 22 when it may load.
LONG CheckNativePart(CFile* part, LPCWSTR path) {
    HRESULT toc = S_OK;
    CFileStreamTOC stream(part, FALSE, PERSIST_CTalvoFile.id, &toc);
    if (FAILED(toc)) return 2;
    CTalvoFile header(nullptr);
    if (FAILED(header.PeekHeader(&stream))) return 2;
    CProjMetrics& metrics = header.GetMetrics();
    header.SetProjectPath(path ? CString(path) : CString());
    metrics.m_bBundle = TRUE;
    CString message;
    // Only the code goes back to the caller; the message text is dropped with the local header.
    return metrics.CheckCompatibility(metrics.m_compat, &message);
}

// Whether the native part refers to any audio at all (an unreadable list counts as some).
bool NativePartHasAudio(CFile* part) {
    // The compatibility check has already read from this same file, so it has to be rewound.
    part->Seek(0, CFile::begin);
    CFileStream stream(part);
    return IsAudioListEmpty(&stream) != S_OK;
}

// The listing of one block of audio data, at the stream's position.
LONG ListBlock(IAudEventServices& services, IStream* stream, std::vector<CString>* names, BOOL withCompanions,
               LPCWSTR folder) {
    LONG status = 22;
    const HRESULT hr = ListProjectAudioEntries(services, stream, names, &status, withCompanions, folder);
    // A failed call may leave the status at its starting 22, which would pass for success; a more
    // specific code below 9 is kept.
    if (FAILED(hr) && status >= 9) status = 4;
    return status;
}

// A legacy song file's listing: its audio document chunk, found by walking the chunks after the
// magic (file at the version's end).
LONG ListLegacyFile(IAudEventServices& services, CFile* file, std::vector<CString>* names, BOOL withCompanions) {
    const ULONGLONG length = file->GetLength();
    for (;;) {
        BYTE id = 0;
        if (file->Read(&id, 1) != 1) return 4;
        // The end mark came before any audio chunk: success, with no names added.
        if (id == 0xFF) return 22;
        BYTE lengthBytes[4];
        if (file->Read(lengthBytes, 4) != 4) return 4;
        const ULONGLONG size = Le32(lengthBytes);
        const ULONGLONG at = file->GetPosition();
        if (at > length || size > length - at || size > kMaxBundleChunkBytes) return 4;
        if (id != 0x21) {
            file->Seek(static_cast<LONGLONG>(at + size), CFile::begin);
            continue;
        }
        // Goes back over the four length bytes, so the listing starts at the chunk's length field
        // and not at its data.
        file->Seek(static_cast<LONGLONG>(at - 4), CFile::begin);
        LONG status = 22;
        ListLegacyAudioFiles(services, file, names, &status, withCompanions);
        return status;
    }
}

LONG ListNativeFile(IAudEventServices& services, CFile* file, ULONGLONG start, std::vector<CString>* names,
                    CString* audioFolder, BOOL withCompanions, BOOL alsoUnrooted) {
    // The caller's look at the magic has moved the file by up to 11 bytes.
    file->Seek(static_cast<LONGLONG>(start), CFile::begin);
    HRESULT toc = S_OK;
    CFileStreamTOC stream(file, FALSE, PERSIST_CTalvoFile.id, &toc);
    if (IsProjectStream(&stream) != S_OK) return 2;
    CTalvoFile header(nullptr);
    if (FAILED(header.PeekHeader(&stream))) return 2;
    // A relative folder lies beside the file, as the load resolves it; an absolute one stays.
    const CString& stored = header.GetMetrics().m_strAudioFolder;
    const CString folder = PathIsRelativeW(stored.GetString()) ? ResolveAudioDataFolder(file->GetFilePath(), stored) : stored;
    // Handed out before the empty-list test, so the caller gets the folder even when the project
    // names no audio.
    if (audioFolder) *audioFolder = folder;
    const HRESULT empty = IsAudioListEmpty(&stream);
    if (FAILED(empty)) return 2;
    if (empty == S_OK) return 22;
    CTalvoFile block(nullptr);
    block.SetLoadMode(CTalvoFile::kSeekToAudioEvents);
    if (FAILED(block.Load(&stream))) return 2;
    const ULONGLONG offset = block.GetAudioEventOffset();
    LONG status = 22;
    // With alsoUnrooted, pass 0 lists without a folder and pass 1 against it, both appending to
    // names; otherwise only pass 1 runs. A pass that does not return 22 stops the loop.
    for (int pass = alsoUnrooted ? 0 : 1; pass < 2 && status == 22; ++pass) {
        // Each pass reads the block from its beginning, so the position is set anew.
        if (file->Seek(static_cast<LONGLONG>(offset), CFile::begin) != offset) return 4;
        CFileStream at(file);
        status = ListBlock(services, &at, names, withCompanions, pass == 0 ? nullptr : folder.GetString());
    }
    return status;
}

}  // namespace

BOOL ReadBundleChunk(CFile* file, std::vector<BYTE>* data, const char id[4]) {
    if (!file || !data) return FALSE;
    data->clear();
    const ULONGLONG length = file->GetLength();
    if (length == static_cast<ULONGLONG>(-1)) return FALSE;
    RiffChunk wave, wanted;
    if (!FindRiffForm(file, 0, length, "WAVE", &wave)) return FALSE;
    // The search starts after the whole WAVE form, so a chunk of this id inside or before it is
    // not found.
    if (!FindChunk(file, wave.Next(), length, id, &wanted)) return FALSE;
    // A size the file cannot hold is a short read: nothing is allocated for it.
    if (wanted.size > length - wanted.data || wanted.size > kMaxBundleChunkBytes) return FALSE;
    try {
        data->resize(wanted.size);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    // A chunk of size 0 is a success with empty data.
    if (wanted.size && !ReadAt(file, wanted.data, data->data(), wanted.size)) {
        data->clear();
        return FALSE;
    }
    return TRUE;
}

BOOL ReadBundleChunk(LPCWSTR path, std::vector<BYTE>* data, const char id[4]) {
    if (!path || !data) return FALSE;
    data->clear();
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) return FALSE;
    const BOOL read = ReadBundleChunk(&file, data, id);
    file.Close();
    return read;
}

BOOL IsBundleFile(LPCWSTR path) {
    std::vector<BYTE> data;
    // Each test reads the chunk's full data, so a bundle whose project chunk is cut short does not
    // count as one.
    return ReadBundleChunk(path, &data, "fwp1") || ReadBundleChunk(path, &data, "wrk4");
}

BOOL OpenBundle(CSeq* project, LPCWSTR path, LONG argument, LONG* status) {
    LONG local = 22;
    if (!status) status = &local;
    std::vector<BYTE> data;
    bool legacy = true;
    if (!project || !ReadBundleChunk(path, &data, "wrk4")) {
        legacy = false;
        if (!project || !ReadBundleChunk(path, &data, "fwp1")) {
            *status = 2;
            return FALSE;
        }
    }
    ProjectLoadContext& context = GetProjectLoadContext();
    // Every path from here must reach the line that clears this flag again; an early return added
    // between them would leave it set for later loads.
    context.fromBundle = TRUE;
    // The memory file works on data's own buffer, so data must not be resized or destroyed while
    // part is open. The chunk size limit keeps the size within UINT.
    CMemFile part(data.data(), static_cast<UINT>(data.size()));
    *status = 22;
    bool hasAudio = true;
    if (legacy) {
        PrescanLegacySong(project, data.data(), data.size(), status);
    } else {
        *status = CheckNativePart(&part, path);
        // A project that names no audio has nothing in the wave part to unpack.
        if (*status >= 9) hasAudio = NativePartHasAudio(&part);
    }
    if (*status >= 9) {
        // Audio is unpacked before the project loads, and a failure here skips the load. A legacy
        // song always takes this step, since hasAudio stays true for it.
        if (hasAudio && !AudEventServicesOf(project)->ExtractBundleAudio(project->GetAudioDocument(), path, argument)) {
            *status = 4;
        } else {
            // The checks above may have moved the position, and the load has to start at the first
            // byte.
            part.Seek(0, CFile::begin);
            *status = project->LoadFile(&part, nullptr, FALSE);
        }
    }
    context.fromBundle = FALSE;
    part.Close();
    return *status == 22;
}

LONG ListProjectAudioFiles(IAudEventServices& services, CFile* file, std::vector<CString>* names,
                           CString* audioFolder, BOOL withCompanions, BOOL alsoUnrooted) {
    if (!file || !names) return 2;
    services.ClearLastError();
    const ULONGLONG start = file->GetPosition();
    BYTE magic[11] = {};
    const UINT n = file->Read(magic, sizeof magic);
    if (n >= 8 && std::memcmp(magic, "FENWIRTH", 8) == 0) {
        if (n < 11) return 4;
        // Low byte first: bytes 00 03 give 0x0300.
        const WORD version = static_cast<WORD>(magic[9] | magic[10] << 8);
        // This version succeeds with no names listed and *audioFolder left as it was; the legacy
        // listing below does not set the folder either.
        if (magic[8] == 0x1A && version == 0x0200) return 22;
        if (magic[8] == 0x1A && version == 0x0300) return ListLegacyFile(services, file, names, withCompanions);
    }
    // Everything else is tried as native from the original position, including a matching magic
    // with another version; a stream that is not a project comes back as 2.
    return ListNativeFile(services, file, start, names, audioFolder, withCompanions, alsoUnrooted);
}
