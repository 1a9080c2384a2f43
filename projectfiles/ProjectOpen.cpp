/*
 * Turns an open file into a filled project. The first bytes choose the format, ReadProjectFile
 * sends the file to that format's reader between BeginProjectLoad and FinishProjectLoad, and a
 * file that no probe knows is tried as a bundle. Readers report through a status number and leave
 * further findings in the shared load context, which FinishProjectLoad acts on. The MIDI-only path
 * uses the same detection and MIDI reader but skips the load context and its finishing steps.
 */
#include "projectfiles/ProjectOpen.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/BulkMemory.h"
#include "foundation/persist/FileStream.h"
#include "foundation/persist/PersistIds.h"
#include "model/ProjMetrics.h"
#include "model/Seq.h"
#include "model/SeqProjectFiles.h"
#include "model/StreamImp.h"
#include "model/Track.h"
#include "platform/mfc/File.h"
#include "projectfiles/Bundle.h"
#include "projectfiles/ProjectFile.h"
#include "projectfiles/ProjectLoadContext.h"
#include "projectfiles/ProjectSave.h"
#include "projectfiles/SmfReader.h"
#include "projectfiles/legacy/LegacySong.h"
#include "projectfiles/omf/OmfImport.h"

namespace {

// 256 MiB. The limit also keeps a size within 32 bits, which the cast to UINT in ReadWholeFile's
// single read depends on.
constexpr ULONGLONG kMaxFileBytes = 256ull << 20;

// Reads up to count bytes from the current position; the number read.
UINT Peek(CFile* file, BYTE* out, UINT count) { return file->Read(out, count); }

ProjectFormat ProbeFourCharacter(CFile* file, ULONGLONG start, LONG* smfFormat) {
    BYTE b[14] = {};
    file->Seek(static_cast<LONGLONG>(start), CFile::begin);
    const UINT n = Peek(file, b, sizeof b);
    if (n >= 14 && std::memcmp(b, "MThd", 4) == 0) {
        // Length and format are stored high byte first: 00 00 00 06 gives 6 and 00 01 gives format
        // 1. A shorter length or a format above 2 falls through and ends as None.
        const DWORD length = static_cast<DWORD>(b[4]) << 24 | static_cast<DWORD>(b[5]) << 16 | static_cast<DWORD>(b[6]) << 8 | b[7];
        const WORD format = static_cast<WORD>(b[8] << 8 | b[9]);
        if (length >= 6 && format <= 2) {
            if (smfFormat) *smfFormat = format;
            return ProjectFormat::Smf;
        }
    }
    if (n >= 12 && std::memcmp(b, "RIFF", 4) == 0) {
        if (std::memcmp(b + 8, "RMID", 4) == 0) return ProjectFormat::RiffMidi;
        if (std::memcmp(b + 8, "DMST", 4) == 0) return ProjectFormat::DmStyle;
        if (std::memcmp(b + 8, "DMSG", 4) == 0) return ProjectFormat::DmSegment;
    }
    return ProjectFormat::None;
}

// Turns an HRESULT into a file result: 22 for success, the low 16 bits when the code carries a
// file result, else the caller's fallback. A file result whose low word is 0x0007 comes back as 7.
LONG LowWord(HRESULT hr, LONG otherwise) {
    if (SUCCEEDED(hr)) return 22;
    return IsFileResultHr(hr) ? static_cast<LONG>(hr & 0xFFFF) : otherwise;
}

// Works in stages, so that a refused file leaves early: the table of contents, the header with its
// metrics, the compatibility check, and the body last. The context and the last project metrics
// are filled before the body is read, so code running inside the load can already ask for them.
LONG ReadNative(CSeq* project, CFile* file, LPCWSTR path, BOOL metricsFlag) {
    HRESULT tocResult = S_OK;
    CFileStreamTOC stream(file, FALSE, PERSIST_CTalvoFile.id, &tocResult);
    if (FAILED(tocResult)) return 2;
    CTalvoFile header(project);
    // A refusal keeps its own code (an old or newer writer), any other failure is 2.
    const HRESULT peek = header.PeekHeader(&stream);
    if (FAILED(peek)) return LowWord(peek, 2);
    CProjMetrics& metrics = header.GetMetrics();
    header.SetProjectPath(path ? CString(path) : file->GetFilePath());
    // Both flags are set before the metrics are copied, so the copy carries them; keepAudioFolder
    // is worked out from them below.
    metrics.m_bBundle = GetProjectLoadContext().fromBundle;
    metrics.m_nLoadOption = metricsFlag;
    CString message;
    LONG status = metrics.CheckCompatibility(metrics.m_compat, &message);
    if (status < 9) return status;
    LONG warning = status;
    CopyProjMetrics(metrics, &GetLastProjMetrics());
    ProjectLoadContext& context = GetProjectLoadContext();
    context.audioFolderFilePath = metrics.m_strProjectPath;
    context.audioFolderText = metrics.m_strAudioFolder;
    context.keepAudioFolder = metrics.m_bBundle || metrics.m_nLoadOption;
    // Cleared before and after the body: entries of an earlier file must not be matched by this
    // one, nor this file's by the next.
    CStreamImp::ClearLoadRegistries();
    HRESULT hr = header.Load(&stream);
    CStreamImp::ClearLoadRegistries();
    status = LowWord(hr, 2);
    if (status == 22) GetProjectLoadContext().velocityScaleCurrent = 1;
    // The compatibility warning survives only a body that loaded fully: a check of 12 and a load
    // of 22 give 12, while a load of 2 stays 2.
    if (status == 22 && warning != 22) status = warning;
    return status;
}

// The file's bytes from a position on, read once into a block that is not filled first; a large
// one in the bulk regions' huge pages (the read's first touches take a fault per 2 MiB).
struct WholeFile {
    struct Release {
        // ReadWholeFile takes its block from malloc or from bulkmem, and this one deleter gives
        // back either kind.
        void operator()(BYTE* p) const { bulkmem::Free(p); }
    };
    std::unique_ptr<BYTE, Release> bytes;
    size_t size = 0;
    const BYTE* data() const { return bytes.get(); }
};

// The file from start on into memory: 2 when it is larger than the readers take, 0 when there is
// no memory for it, 4 on a short read.
LONG ReadWholeFile(CFile* file, ULONGLONG start, WholeFile* data) {
    const ULONGLONG length = file->GetLength();
    // The length is compared with start before the subtraction, which is unsigned and would wrap
    // to a huge size if start lay past the end.
    if (length == static_cast<ULONGLONG>(-1) || length < start || length - start > kMaxFileBytes) return 2;
    data->size = static_cast<size_t>(length - start);
    constexpr size_t kBulkFrom = size_t{1} << 20;
    // With nothing left to read, one byte is still allocated, so a null block means lack of memory
    // and not an empty file.
    const size_t bytes = data->size ? data->size : 1;
    data->bytes.reset(static_cast<BYTE*>(bytes >= kBulkFrom ? bulkmem::AllocateForWrite(bytes) : std::malloc(bytes)));
    if (!data->bytes) return 0;
    file->Seek(static_cast<LONGLONG>(start), CFile::begin);
    if (data->size && file->Read(data->bytes.get(), static_cast<UINT>(data->size)) != data->size) return 4;
    return 22;
}

LONG ReadLegacy(CSeq* project, CFile* file, ULONGLONG start, ILegacyBusRouting* buses, ILegacyAudioReaders* audio) {
    WholeFile data;
    LONG status = ReadWholeFile(file, start, &data);
    if (status != 22) return status;
    // The loop counts of chunk 0x0c wait here for the end of the load.
    auto& loops = GetProjectLoadContext().trackLoopCounts;
    // Allocated without throwing, so lack of memory becomes status 0. FinishProjectLoad expands
    // the loops from this map and then frees it.
    loops.reset(new (std::nothrow) std::map<CTrack*, LONG>());
    if (!loops) return 0;
    // A bundle's song was pre-scanned by the bundle reader before its audio was unpacked.
    if (!GetProjectLoadContext().fromBundle) {
        PrescanLegacySong(project, data.data(), data.size, &status);
        // A failed pre-scan ends the load before the song reader runs; a warning travels on in the
        // same status variable.
        if (status < 9) return status;
    }
    ReadLegacySong(data.data(), data.size, project, &status, buses, audio);
    return status;
}

// On success the caller's provisional type is replaced by what the reader found: a RIFF file
// enters as type 5 and leaves as 6 when the MIDI data inside is format 1. After a failure the
// provisional type stands.
LONG ReadMidi(CSeq* project, CFile* file, ULONGLONG start, BOOL riff, LONG* fileType) {
    WholeFile data;
    LONG status = ReadWholeFile(file, start, &data);
    if (status != 22) return status;
    SmfReadInfo info;
    const CString title = file->GetFileTitle();
    if (riff)
        ReadRiffMidiFile(data.data(), data.size, project, &status, &info, title.GetString());
    else
        ReadStandardMidiFile(data.data(), data.size, project, &status, &info, title.GetString());
    if (status >= 9) *fileType = info.fileType;
    return status;
}

}  // namespace

ProjectFormat DetectProjectFormat(CFile* file, LONG* status, LONG* smfFormat) {
    *status = 22;
    if (!file) return ProjectFormat::None;
    const ULONGLONG start = file->GetPosition();
    ProjectFormat found = ProjectFormat::None;
    BYTE magic[11] = {};
    const UINT n = Peek(file, magic, sizeof magic);
    // Eight matching bytes are enough to claim the file. If it then ends before byte 11, where the
    // version is complete, the status becomes 4 and no other probe is tried.
    if (n >= 8 && std::memcmp(magic, "FENWIRTH", 8) == 0) {
        if (n < 11) {
            *status = 4;
        } else if (magic[8] == 0x1A) {
            // The version is stored low byte first: 00 03 reads as 0x0300. Any other version
            // leaves the status at 22, so the remaining probes still get their turn.
            const WORD version = static_cast<WORD>(magic[9] | magic[10] << 8);
            if (version == 0x0200 || version == 0x0300) found = ProjectFormat::LegacySong;
        }
    }
    if (found == ProjectFormat::None && *status == 22) {
        file->Seek(static_cast<LONGLONG>(start), CFile::begin);
        CFileStream stream(file);
        if (IsProjectStream(&stream) == S_OK) found = ProjectFormat::Native;
    }
    if (found == ProjectFormat::None && *status == 22) found = ProbeFourCharacter(file, start, smfFormat);
    // ReadNative does not seek for itself, so it relies on the position being put back here.
    file->Seek(static_cast<LONGLONG>(start), CFile::begin);
    return found;
}

namespace {

LONG ReadProjectFile(CSeq* project, CFile* file, LPCWSTR path, BOOL metricsFlag, const ProjectReadOptions& options, ILegacyBusRouting* buses,
                    ILoadFinishingEngine* finishing, ILegacyMixerServices* mixer, ILegacyAudioReaders* audio,
                    IOmfImportNotices* omfNotices, COMFMissingFileHandler* omfMissingFiles) {
    // Refused before BeginProjectLoad, so no finish is owed. From the next line on, both ways out
    // go through FinishProjectLoad.
    if (!project || !file) return 2;
    BeginProjectLoad(project, path);
    const ULONGLONG start = file->GetPosition();
    LONG status = 22;
    LONG smfFormat = 0;
    LONG type = -1;  // of the format found
    ProjectFormat format = DetectProjectFormat(file, &status, &smfFormat);
    // The OMF test comes after RIFF MIDI, on the path.
    if (status == 22 && path && (format == ProjectFormat::None || format == ProjectFormat::DmStyle ||
                                 format == ProjectFormat::DmSegment) && IsOmfFile(path, nullptr, nullptr, nullptr))
        format = ProjectFormat::Omf;
    switch (format) {
    case ProjectFormat::Omf: {
        type = kFileTypeOmf;
        COMF import(project, &status, nullptr, omfNotices, omfMissingFiles);
        import.ImportFile(path, &status, options.omfBitDepth);
        // Tells FinishProjectLoad that the velocities need no conversion; left at 0, they would be
        // converted.
        GetProjectLoadContext().velocityScaleCurrent = 1;
        break;
    }
    case ProjectFormat::Native:
        type = kFileTypeNative;
        status = ReadNative(project, file, path, metricsFlag);
        break;
    case ProjectFormat::Smf:
        // Formats 1 and 2 both start out as kFileTypeSmf1.
        type = smfFormat == 0 ? kFileTypeSmf0 : kFileTypeSmf1;
        status = ReadMidi(project, file, start, FALSE, &type);
        break;
    case ProjectFormat::RiffMidi:
        type = kFileTypeRiffMidi0;
        status = ReadMidi(project, file, start, TRUE, &type);
        break;
    case ProjectFormat::LegacySong:
        type = kFileTypeLegacySong;
        if (status == 22) status = ReadLegacy(project, file, start, buses, audio);
        break;
    // No reader here for these: they answer as a reader that cannot load.
    case ProjectFormat::DmStyle:
        type = kFileTypeDmStyle;
        status = 2;
        break;
    case ProjectFormat::DmSegment:
        type = kFileTypeDmSegment;
        status = 2;
        break;
    case ProjectFormat::None:
        // A status of 4 from a legacy file cut short is kept, and such a file is not tried as a
        // bundle.
        if (status != 22) break;
        // While a bundle's own project is being read, an unknown file fails with 2 and is not
        // opened as another bundle.
        if (path && !GetProjectLoadContext().fromBundle) {
            // The nested load of the bundle's project ran the steps after its reader; only the
            // outer load's state is let go.
            OpenBundle(project, path, options.unpackBundle ? 1 : 0, &status);
            // The 2 makes the finish skip its repairs and warnings and only clear up. Its return
            // value is dropped, so the caller gets the bundle's own status.
            FinishProjectLoad(project, 2);
            return status;
        }
        status = 2;
        break;
    }
    // Must come before the finish, which picks its steps by the file type. A recognised format is
    // recorded even when its reader failed; -1 leaves the project's type alone.
    if (type >= 0) project->SetFileType(type);
    return FinishProjectLoad(project, status, finishing, mixer);
}

LONG ReadMidiFileOnly(CSeq* project, CFile* file) {
    if (!project || !file) return 2;
    const ULONGLONG start = file->GetPosition();
    LONG status = 22;
    LONG smfFormat = 0;
    const ProjectFormat format = DetectProjectFormat(file, &status, &smfFormat);
    if (status != 22) return status;  // the legacy magic cut short
    if (format != ProjectFormat::Smf) return 2;
    LONG type = smfFormat == 0 ? kFileTypeSmf0 : kFileTypeSmf1;
    status = ReadMidi(project, file, start, FALSE, &type);
    // Unlike ReadProjectFile, a failed read here leaves the project's file type as it was.
    if (status >= 9) project->SetFileType(type);
    return status;
}

}  // namespace

// The members are raw pointers that this class does not delete, so the objects behind them must
// live as long as the formats object that uses them.
LONG CProjectFileFormats::ReadFile(CSeq* project, CFile* file, LPCWSTR path, BOOL metricsFlag,
                                   const ProjectReadOptions& options) {
    return ReadProjectFile(project, file, path, metricsFlag, options, m_legacyBuses, m_loadFinishing, m_legacyMixer,
                           m_legacyAudio, m_omfNotices, m_omfMissingFiles);
}

LONG CProjectFileFormats::LoadMidiFile(CSeq* project, CFile* file) { return ReadMidiFileOnly(project, file); }

LONG CProjectFileFormats::SaveFile(CSeq* project, CFile* file) {
    return SaveProjectByFileType(project, file, m_metrics);
}

ISeqProjectFiles* GetProjectFileFormats() {
    // Made on the first call and shared by later callers. Every optional service is null, so older
    // songs and OMF files are read with the fallbacks described at the constructor.
    static CProjectFileFormats formats(nullptr);
    return &formats;
}
