/*
 * Implements an audio clip as a layer over a segment table: m_imp holds the segments, the wave
 * format and the loop values, while the clip itself keeps its name, times and legacy fields. Edits
 * and readers check their arguments against the clip's length first and then hand the work to the
 * table. Failures are reported through EngineFail and come back as FALSE or null. A clip may have
 * no table; it then has length 0 and the queries give neutral answers. Export pulls blocks through
 * ReadFrames, converts their channels in place and writes a partial file that takes the chosen
 * name only once it is complete.
 */
#include "audio/clips/AudClip.h"

#include "model/engine/AudioExportDescription.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "audio/clips/ClipChunk.h"
#include "audio/clips/ClipOleStream.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/SampleKernels.h"
#include "audio/files/BroadcastWave.h"
#include "audio/files/Interfaces.h"
#include "audio/files/WaveFile.h"
#include "audio/files/refs/FileRef.h"
#include "audio/files/refs/RangeCollection.h"
#include "platform/win/Resource.h"

namespace {

__int64 ClipNow() { return __int64(std::time(nullptr)); }

}  // namespace

// ---- creation, copying ----------------------------------------------------------------------------

CAudClip::CAudClip(CClipChunkArchive* archive)
    : m_archive(archive), m_created(ClipNow()), m_modified(m_created) {}

// The base part is default-constructed, so a copy carries over just what operator= assigns. That
// operator deletes m_imp before replacing it, so m_imp has to be null already when the body runs.
CAudClip::CAudClip(const CAudClip& source) : CAudEvent(), m_archive(source.m_archive) { *this = source; }

// The clip alone owns its segment table, which is why assignment duplicates the table and never
// shares the pointer.
CAudClip::~CAudClip() { delete m_imp; }

// The self test is needed because the old table is deleted before the source's is read. When the
// table cannot be duplicated, the plain fields are already taken over and m_imp stays null.
CAudClip& CAudClip::operator=(const CAudClip& source) {
    if (this == &source) return *this;
    m_archive = source.m_archive;
    m_recordWord = source.m_recordWord;
    m_reserved = source.m_reserved;
    m_sourceType = source.m_sourceType;
    m_name = source.m_name;
    m_created = source.m_created;
    m_modified = source.m_modified;
    m_isLoopClip = source.m_isLoopClip;
    m_loopSourceLength = source.m_loopSourceLength;
    m_legacyStart = source.m_legacyStart;
    m_legacyOffset = source.m_legacyOffset;
    delete m_imp;
    m_imp = nullptr;
    if (source.m_imp) {
        m_imp = new (std::nothrow) CAudEventImp;
        // A table copied only in part is thrown away, so m_imp is either a full copy or null and
        // no later code meets a half-filled one.
        if (m_imp && !m_imp->CopyConstruct(*source.m_imp)) {
            delete m_imp;
            m_imp = nullptr;
        }
        if (!m_imp) EngineFail(E_OUTOFMEMORY);
    }
    return *this;
}

// Assignment through the base type goes on to the typed operator. With another kind of event this
// clip stays unchanged, and only the EngineFail report shows it, since the return value is the
// same.
CAudEvent& CAudClip::operator=(const CAudEvent& other) {
    // Another kind of event has no segments this clip could take over.
    if (const CAudClip* clip = dynamic_cast<const CAudClip*>(&other)) *this = *clip;
    else EngineFail(E_INVALIDARG);
    return *this;
}

CAudClip* CAudClip::CloneClip() const {
    CAudClip* copy = new (std::nothrow) CAudClip(*this);
    if (!copy) return EngineFail(E_OUTOFMEMORY), nullptr;
    // A constructor cannot return a failure, so it is recognised here: the source has a table and
    // the copy has none. operator= has already reported the error, hence the plain null. A source
    // without a table gives a valid copy without one.
    if (m_imp && !copy->m_imp) {
        delete copy;
        return nullptr;
    }
    return copy;
}

CAudEvent* CAudClip::Clone() const { return CloneClip(); }

// The stored word is unsigned: a negative value is a large one and is held to the most.
void CAudClip::SetLegacyOffset(LONG value) {
    // The last offset still inside the clip behind m_legacyStart, never below 0. With length 1000
    // and start 200 it is 799; a value of -1 becomes 4294967295 as a DWORD and is held to 799.
    const LONG most = std::max<LONG>(0, GetLength() - m_legacyStart - 1);
    m_legacyOffset = LONG(std::min<DWORD>(DWORD(value), DWORD(most)));
}

// Gives the new clip an empty segment table at once, because InsertClip and the destinations of
// CutRange and CopyRange fail without one. The caller owns the result; on failure nothing
// half-made is returned.
CAudClip* CreateAudClip(CClipChunkArchive* archive) {
    CAudClip* clip = new (std::nothrow) CAudClip(archive);
    if (!clip) return EngineFail(E_OUTOFMEMORY), nullptr;
    clip->m_imp = new (std::nothrow) CAudEventImp;
    if (!clip->m_imp) {
        delete clip;
        return EngineFail(E_OUTOFMEMORY), nullptr;
    }
    return clip;
}

// A null pointer means the present time.
void CAudClip::SetModifiedTime(const __int64* t) { m_modified = t ? *t : ClipNow(); }

// ---- queries ----------------------------------------------------------------------------------

LONG CAudClip::GetLength() const { return m_imp ? m_imp->GetLength() : 0; }

// Falls back to 1 when there is no table, no format or a zero count, so buffer sizes computed from
// it never collapse to zero.
LONG CAudClip::GetChannelCount() const {
    const WAVEFORMATEX* f = m_imp ? m_imp->GetWaveFormat() : nullptr;
    return f && f->nChannels ? f->nChannels : 1;
}

BOOL CAudClip::IsFloat() const { return m_imp && m_imp->IsFloatFormat(); }

LONG CAudClip::GetSegmentCount() const { return m_imp ? m_imp->GetCount() : 0; }

// Returns null without a table or for an index out of range, so GetSegment(0) also serves as the
// test for a clip with no segments.
CAudSegment* CAudClip::GetSegment(int i) const {
    return m_imp && i >= 0 && i < m_imp->GetCount() ? m_imp->At(i) : nullptr;
}

// The answer 0 stands both for a missing segment and for one at the beginning of its file; use
// GetSegment where the difference matters.
LONG CAudClip::GetSegmentFileStart(int i) const {
    const CAudSegment* s = GetSegment(i);
    return s ? s->fileStart : 0;
}

LPCWSTR CAudClip::GetSegmentFilePath(int i) const {
    const CAudSegment* s = GetSegment(i);
    return s && s->fileRef ? s->fileRef->GetPath() : nullptr;
}

BOOL CAudClip::HasMarkedSegment() const {
    // m_imp is used without a test of its own: without a table the count is 0 and the loop body
    // never runs. SetSegmentMarks and DeleteOverviews rely on the same.
    for (int i = 0; i < GetSegmentCount(); ++i)
        if (m_imp->At(i)->spare) return TRUE;
    return FALSE;
}

// Overwrites the mark of every segment; 0 clears them, and any other value makes HasMarkedSegment
// answer TRUE.
void CAudClip::SetSegmentMarks(DWORD value) {
    for (int i = 0; i < GetSegmentCount(); ++i) m_imp->At(i)->spare = value;
}

// Compares only the first segments: the same file reference, and the other starting at the frame
// where this one ends. A segment from 1000 with length 500 is continued by one starting at 1500.
// The sum is 64-bit so it cannot overflow a LONG. Two null references also compare equal, so
// MergeContinuation checks the file itself.
BOOL CAudClip::IsContinuedBy(const CAudClip& other) const {
    const CAudSegment* a = GetSegment(0);
    const CAudSegment* b = other.GetSegment(0);
    return a && b && a->fileRef == b->fileRef && __int64(b->fileStart) == __int64(a->fileStart) + a->length;
}

// Lengthens this clip's first segment over the frames of the other's, without copying audio. The
// other clip keeps its first segment with length 0; it is not removed from its table.
BOOL CAudClip::MergeContinuation(CAudClip& other) {
    if (&other == this || !IsContinuedBy(other)) return FALSE;
    CAudSegment* a = GetSegment(0);
    CAudSegment* b = other.GetSegment(0);
    IFile* file = a->fileRef ? a->fileRef->GetFile() : nullptr;
    // The file must be open, and the joined length must still fit a LONG. Both checks come before
    // any change, so a refusal leaves the two clips as they were.
    if (!file || !file->IsOpen() || __int64(a->length) + b->length > 0x7FFFFFFF) return FALSE;
    a->length += b->length;
    b->length = 0;
    // Segment 0 changed its length but not its place, so the starts to be renewed begin with
    // segment 1, in both tables.
    m_imp->RelinkStarts(1);
    other.m_imp->RelinkStarts(1);
    return TRUE;
}

// Segments without a file reference are skipped. The first failure ends the loop, and the
// overviews deleted before it stay deleted.
HRESULT CAudClip::DeleteOverviews() {
    for (int i = 0; i < GetSegmentCount(); ++i) {
        CFileRef* ref = m_imp->At(i)->fileRef;
        if (!ref) continue;
        const HRESULT hr = ref->DeleteOverview();
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

// A position equal to the length is valid, since it is where an insertion at the end goes: a clip
// of 100 frames accepts 0 to 100.
BOOL IsClipPositionInvalid(LONG position, const CAudClip& clip) {
    return position < 0 || position > clip.GetLength();
}

// The range runs from start up to, but not including, end. An empty range is valid, and a clip of
// length 0 accepts only 0 to 0.
BOOL IsClipRangeInvalid(LONG start, LONG end, const CAudClip& clip) {
    return start < 0 || start > end || end > clip.GetLength();
}

// ---- loop data in memory ------------------------------------------------------------------------

BOOL CAudClip::IsLoopDataResident() const {
    const CAudSegment* s = GetSegment(0);
    return s && s->fileRef && s->fileRef->IsRangePreloaded(s->fileStart, s->fileStart + s->length);
}

// Works on the first segment only. Deferred, it records the range in the collection without
// looking whether the data is resident; otherwise it preloads now. FALSE can also mean that the
// data was resident already, so it is not proof of a failure.
BOOL CAudClip::PrepareLoopData(BOOL deferred, CRangeCollection* collection) {
    const CAudSegment* s = GetSegment(0);
    if (!s || !s->fileRef) return FALSE;
    if (deferred) return collection && collection->Record(s->fileRef, s->fileStart, s->fileStart + s->length);
    if (IsLoopDataResident()) return FALSE;
    return s->fileRef->PreloadRange(s->fileStart, s->fileStart + s->length);
}

BOOL CAudClip::ReleaseLoopData() {
    // Resident ranges stay with their file reference (other clips may share them) until it goes.
    const CAudSegment* s = GetSegment(0);
    return s && s->fileRef ? TRUE : FALSE;
}

// ---- frame readers ------------------------------------------------------------------------------

BOOL CAudClip::ReadFrames(LONG start, LONG end, void* buffer) const {
    // The buffer is required even for an empty range. Without a table only the range 0 to 0 gets
    // past this check, so the TRUE below claims no frames that were not read. The integer and
    // float readers follow the same rule.
    if (IsClipRangeInvalid(start, end, *this) || !buffer) return EngineFail(E_INVALIDARG), FALSE;
    return !m_imp || m_imp->ReadFrames(start, end, buffer, AUDREAD_RAW);
}

BOOL CAudClip::ReadFramesInt32(LONG start, LONG end, LONG* buffer) const {
    if (IsClipRangeInvalid(start, end, *this) || !buffer) return EngineFail(E_INVALIDARG), FALSE;
    return !m_imp || m_imp->ReadFrames(start, end, buffer, AUDREAD_INT32);
}

BOOL CAudClip::ReadFramesFloat(LONG start, LONG end, float* buffer) const {
    if (IsClipRangeInvalid(start, end, *this) || !buffer) return EngineFail(E_INVALIDARG), FALSE;
    return !m_imp || m_imp->ReadFrames(start, end, buffer, AUDREAD_FLOAT32);
}

BOOL CAudClip::ReadFrames16(LONG start, LONG end, SHORT* buffer) const {
    if (IsClipRangeInvalid(start, end, *this) || !buffer) return EngineFail(E_INVALIDARG), FALSE;
    // 16-bit PCM is read straight into the caller's buffer with no limit on the frames. Any other
    // format goes through float and is limited to AUDCLIP_MAX_FRAMES16 frames a call.
    if (!m_imp) return TRUE;
    WAVEFORMATEX f{};
    if (!m_imp->CopyWaveFormat(&f, sizeof f)) return FALSE;
    if (f.wBitsPerSample == 16 && f.wFormatTag == WAVE_FORMAT_PCM) return m_imp->ReadFrames(start, end, buffer, AUDREAD_RAW);
    if (end - start > AUDCLIP_MAX_FRAMES16) return EngineFail(E_INVALIDARG), FALSE;
    // A scratch of the caller's thread instead of one shared area: readers on two threads cannot
    // overwrite each other's samples.
    thread_local std::vector<float> scratch;
    const size_t samples = size_t(end - start) * GetChannelCount();
    try {
        // Grows straight to the largest block of eight channels, so later calls on this thread
        // seldom allocate again.
        if (scratch.size() < samples) scratch.resize(size_t(AUDCLIP_MAX_FRAMES16) * 8);
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY), FALSE;
    }
    // Reached by clips with more than eight channels when the block is too large; sixteen channels
    // still fit with half of AUDCLIP_MAX_FRAMES16.
    if (samples > scratch.size()) return EngineFail(E_INVALIDARG), FALSE;
    if (!m_imp->ReadFrames(start, end, scratch.data(), AUDREAD_FLOAT32)) return FALSE;
    for (size_t i = 0; i < samples; ++i) {
        // Held to the 16-bit range before the cast, which would otherwise wrap: 1.0 gives 32768
        // and becomes 32767, -1.0 gives -32768 and 0.5 gives 16384.
        const float v = std::clamp(scratch[i] * 32768.0f, -32768.0f, 32767.0f);
        buffer[i] = SHORT(std::lrint(v));
    }
    return TRUE;
}

// ---- range edits ------------------------------------------------------------------------------

BOOL CAudClip::CutRange(LONG start, LONG end, CAudClip* destination) {
    // The destination may not be this clip, because its table is overwritten with the removed
    // frames while this one is still needed.
    if (IsClipRangeInvalid(start, end, *this) || destination == this) return EngineFail(E_INVALIDARG), FALSE;
    if (!m_imp) return start == end;
    if (destination) {
        if (!destination->m_imp) return EngineFail(E_OUTOFMEMORY), FALSE;
        // The removed frames as the destination's whole table, before this one changes.
        CAudEventImp* part = m_imp->CopyRange(start, end);
        if (!part) return EngineFail(E_OUTOFMEMORY), FALSE;
        // Replaces the destination's contents: the copy starts at index 0 and SetSize then drops
        // older segments beyond it. If it held five segments and the part has two, two remain.
        const BOOL ok = destination->m_imp->CopySegments(0, *part, 0, part->GetCount()) &&
                        destination->m_imp->SetSize(part->GetCount());
        delete part;
        if (!ok) return EngineFail(E_OUTOFMEMORY), FALSE;
        destination->m_imp->RelinkStarts(0);
    }
    // The removal comes last, so a failure while filling the destination leaves this clip whole.
    return m_imp->RemoveRange(start, end);
}

// Fills the destination as CutRange does but leaves this clip alone. Both clips need a table here,
// even for an empty range.
BOOL CAudClip::CopyRange(LONG start, LONG end, CAudClip* destination) const {
    if (!destination || destination == this || IsClipRangeInvalid(start, end, *this))
        return EngineFail(E_INVALIDARG), FALSE;
    if (!m_imp || !destination->m_imp) return EngineFail(E_OUTOFMEMORY), FALSE;
    CAudEventImp* part = m_imp->CopyRange(start, end);
    if (!part) return EngineFail(E_OUTOFMEMORY), FALSE;
    const BOOL ok =
        destination->m_imp->CopySegments(0, *part, 0, part->GetCount()) && destination->m_imp->SetSize(part->GetCount());
    delete part;
    if (!ok) return EngineFail(E_OUTOFMEMORY), FALSE;
    destination->m_imp->RelinkStarts(0);
    return TRUE;
}

BOOL CAudClip::InsertClip(LONG position, const CAudClip& source) {
    if (IsClipPositionInvalid(position, *this)) return EngineFail(E_INVALIDARG), FALSE;
    if (!m_imp) return EngineFail(E_OUTOFMEMORY), FALSE;
    if (!source.m_imp) return TRUE;
    WAVEFORMATEX f{};
    // The segments go in as they are, with no conversion, so both clips must have the same wave
    // format.
    if (!source.m_imp->CopyWaveFormat(&f, sizeof f) || !m_imp->FormatEquals(&f))
        return EngineFail(AUDERR_CLIP_FORMAT), FALSE;
    return m_imp->InsertClip(*source.m_imp, position);
}

BOOL CAudClip::InsertSilence(LONG position, LONG length) {
    if (IsClipPositionInvalid(position, *this) || length < 0) return EngineFail(E_INVALIDARG), FALSE;
    if (!m_imp) return EngineFail(E_OUTOFMEMORY), FALSE;
    return m_imp->InsertSilence(position, length);
}

// Inserts at the given position, which need not be the end; pass GetLength() to append. A null
// event fails the cast and is refused like one of another kind.
BOOL CAudClip::AppendClip(const CAudEvent* other, LONG at) {
    const CAudClip* clip = dynamic_cast<const CAudClip*>(other);
    if (!clip) return EngineFail(E_INVALIDARG), FALSE;
    return InsertClip(at, *clip);
}

void CAudClip::RemoveAllSegments() {
    // The table object itself stays, so the clip can be filled again.
    if (m_imp) m_imp->SetSize(0);
}

// ---- the clip record through the model's stream -----------------------------------------------

BOOL CAudClip::Save(IStream* stream) {
    // Copies share their source's archive pointer; a clip created with a null archive cannot be
    // saved.
    if (!stream || !m_archive) return EngineFail(E_INVALIDARG), FALSE;
    ClipOleStream s(stream);
    return m_archive->WriteAudEventRecord(&s, *this);
}

// ---- export -----------------------------------------------------------------------------------

void MixStereoToMonoFloat(int bits, const void* source, void* destination, LONG frames) {
    if (bits == 32) {
        const float* in = static_cast<const float*>(source);
        float* out = static_cast<float*>(destination);
        // Running forwards allows source and destination to be the same buffer: frame i is written
        // to slot i, and the samples still to be read lie at 2 * i + 2 and beyond.
        for (LONG i = 0; i < frames; ++i) out[i] = (in[2 * i] + in[2 * i + 1]) * 0.5f;
    } else if (bits == 64) {
        const double* in = static_cast<const double*>(source);
        double* out = static_cast<double*>(destination);
        for (LONG i = 0; i < frames; ++i) out[i] = (in[2 * i] + in[2 * i + 1]) * 0.5;
    }
}

// Runs from the last frame down so that it can work in place: frame 1 fills slots 2 and 3, whose
// own frames have been moved by then. The destination must hold twice the frames. Sample widths
// other than 32 and 64 bits write nothing.
void MonoToStereoFloat(int bits, const void* source, void* destination, LONG frames) {
    if (bits == 32) {
        const float* in = static_cast<const float*>(source);
        float* out = static_cast<float*>(destination);
        for (LONG i = frames - 1; i >= 0; --i) {
            const float v = in[i];
            out[2 * i] = v;
            out[2 * i + 1] = v;
        }
    } else if (bits == 64) {
        const double* in = static_cast<const double*>(source);
        double* out = static_cast<double*>(destination);
        for (LONG i = frames - 1; i >= 0; --i) {
            const double v = in[i];
            out[2 * i] = v;
            out[2 * i + 1] = v;
        }
    }
}

namespace {

// Counted in frames, not bytes; it is also the interval at which the export reports progress and
// can be cancelled.
constexpr LONG kClipExportBlock = 32768;

// One block from the clip's channel count to the file's, in place in buffer (which holds the
// larger layout).
void ClipExportConvert(BYTE* buffer, LONG frames, int bytes, bool isFloat, int from, int to) {
    if (from == to) return;
    const int bits = bytes * 8;
    if (to == 2) {
        if (isFloat) MonoToStereoFloat(bits, buffer, buffer, frames);
        else if (bytes == 1) {
            for (LONG i = frames - 1; i >= 0; --i) buffer[2 * i] = buffer[2 * i + 1] = buffer[i];
        } else MonoToStereo(bits, buffer, buffer, frames);
    } else {
        if (isFloat) MixStereoToMonoFloat(bits, buffer, buffer, frames);
        else if (bytes == 1) {
            // Added as int, because two bytes can exceed 255: 200 and 101 give 301 and then 150.
            // These samples are unsigned around 128, and the average keeps that centre.
            for (LONG i = 0; i < frames; ++i) buffer[i] = BYTE((int(buffer[2 * i]) + int(buffer[2 * i + 1])) >> 1);
        } else MixStereoToMono(bits, buffer, buffer, frames);
    }
}

// The file being written, under a name beside the one the user chose: only a finished file
// replaces what that name held, and one that does not finish (failure or cancel) is removed.
struct ClipFileHolder {
    IFileSys* fileSys = nullptr;
    std::u16string path;
    IFile* file = nullptr;
    bool finished = false;
    // The file is released before it is deleted, so this holder no longer keeps it open. The
    // second test uses the pointer only as a sign that a file was created here; it is not followed
    // after the release.
    ~ClipFileHolder() {
        if (file) file->Release();
        if (file && !finished) fileSys->DeleteFile(path.c_str());
    }
};

// String 27076 with the file's name (the part after the last separator) in place of its %s.
std::u16string ClipExportProgressText(LPCWSTR path) {
    std::u16string name = path;
    const size_t slash = name.find_last_of(u"\\/");
    if (slash != std::u16string::npos) name.erase(0, slash + 1);
    WCHAR buffer[256] = {};
    LoadStringW(AfxGetResourceHandle(), 27076, buffer, 256);
    std::u16string text = buffer;
    const size_t at = text.find(u"%s");
    // Without a %s the text is used unchanged, and without any text the name stands alone. The
    // name is put in by plain replacement, so a percent sign in it has no effect.
    if (at == std::u16string::npos) return text.empty() ? name : text;
    return text.replace(at, 2, name);
}

}  // namespace

BOOL CAudClip::WriteToWaveFile(IFileSys* fileSys, DWORD sampleRate, LPCWSTR path, LONG channels, LONG loopValue,
                               LPCWSTR description, CAudProgressAdvise* progress) const {
    // sampleRate counts only for a clip without a format, channels 0 keeps the clip's own count,
    // and a loopValue other than 0 adds the loop information.
    if (!path || !fileSys) return EngineFail(E_INVALIDARG), FALSE;
    WAVEFORMATEXTENSIBLE ext{};
    WAVEFORMATEX& f = ext.Format;
    // f is the first member of ext, so the full size can be passed and an extensible format lands
    // in ext as a whole.
    if (m_imp && !m_imp->CopyWaveFormat(&f, sizeof ext)) return EngineFail(AUDERR_CLIP_FORMAT), FALSE;
    if (f.wFormatTag == 0) {
        std::memset(&ext, 0, sizeof ext);
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.nChannels = 1;
        f.nSamplesPerSec = sampleRate;
        f.wBitsPerSample = 16;
        f.nBlockAlign = 2;
        f.nAvgBytesPerSec = 2 * sampleRate;
    }
    // Mono and stereo files need no extensible header: the plain one names PCM or float.
    if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE && f.nChannels <= 2) {
        f.wFormatTag = WORD(IsFloatWireFormat(f) ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM);
        f.cbSize = 0;
    }
    const int clipChannels = f.nChannels;
    // Rounded up to whole bytes: 24 bits give 3, so a packed stereo frame has 6.
    const int bytes = (f.wBitsPerSample + 7) / 8;
    if (clipChannels < 1 || clipChannels > 2 || bytes < 1 || f.nBlockAlign != bytes * clipChannels) {
        // Only mono and stereo clips convert; others are written as they are.
        if (channels != 0 && channels != clipChannels) return EngineFail(AUDERR_CLIP_FORMAT), FALSE;
    }
    int fileChannels = clipChannels;
    // Any request other than 0 and 2 counts as mono.
    if (channels != 0 && channels != clipChannels) fileChannels = channels == 2 ? 2 : 1;
    if (fileChannels != clipChannels) {
        f.nChannels = WORD(fileChannels);
        f.nBlockAlign = WORD(bytes * fileChannels);
        f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    }
    const bool isFloat = f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT || (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE && IsFloat());
    // The size of a frame as read from the clip; f.nBlockAlign describes the file by now and can
    // differ.
    const DWORD clipFrame = DWORD(bytes * clipChannels);
    const LONG length = GetLength();

    std::vector<BYTE> work;
    try {
        // Room for two channels whatever the clip has, as mono is spread to stereo within this
        // buffer. With 16-bit samples that is 131072 bytes.
        work.resize(size_t(kClipExportBlock) * bytes * 2);
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY), FALSE;
    }
    ClipFileHolder out;
    out.fileSys = fileSys;
    out.path = std::u16string(path) + kPartialFileSuffix;
    if (FAILED(fileSys->OpenFile(out.path.c_str(), AUDFILE_CREATE, f.nBlockAlign, length, &out.file)) || !out.file) {
        // Set to null by hand so that the holder does not delete a file that was never properly
        // opened.
        if (out.file) out.file->Release();
        out.file = nullptr;
        return EngineFail(AUDERR_FILE_105), FALSE;
    }
    // Null for another kind of file object. That matters only when a description or loop
    // information is wanted, which then fails with E_NOTIMPL.
    CRiffWaveFile* riff = dynamic_cast<CRiffWaveFile*>(out.file);
    if (description) {
        if (!riff) return EngineFail(E_NOTIMPL), FALSE;
        CBroadcastWave bext;
        HRESULT hr = bext.SetDescription(description);
        if (SUCCEEDED(hr)) hr = riff->SetBroadcastWave(&bext);
        if (FAILED(hr)) return EngineFail(hr), FALSE;
    }
    if (FAILED(out.file->WriteHeader(&f))) return EngineFail(AUDERR_FILE_106), FALSE;
    if (loopValue) {
        if (!riff) return EngineFail(E_NOTIMPL), FALSE;
        const WaveSliceList none;
        // A negative beat count is raised to 0 first; as a DWORD, -1 would be 4294967295.
        const HRESULT hr = riff->SetLoopInfo(GetLoopEnabled(), GetLoopRepeats(), GetPitchFollow(),
                                             DWORD(std::max<LONG>(GetBeats(), 0)), GetRootKey(), &none);
        if (FAILED(hr)) return EngineFail(hr), FALSE;
    }
    EngineMessage message;
    EngineMessageInit(message, progress, ClipExportProgressText(path).c_str(), 0);
    for (LONG at = 0; at < length; at += kClipExportBlock) {
        // Asked before each block with the frames done so far; a refusal ends the export, and the
        // holder removes the partial file.
        if (!EngineMessageAsk(message, at, length)) {
            EngineMessageShow(message);
            return EngineFail(E_ABORT), FALSE;
        }
        // The last block is usually shorter: 100000 frames go as three blocks of 32768 and one of
        // 1696.
        const LONG n = std::min(kClipExportBlock, length - at);
        if (size_t(n) * clipFrame > work.size() || !ReadFrames(at, at + n, work.data())) {
            EngineMessageShow(message);
            return EngineFail(AUDERR_FILE_105), FALSE;
        }
        ClipExportConvert(work.data(), n, bytes, isFloat, clipChannels, fileChannels);
        // Write counts frames of the file's layout, so a smaller result means that the block was
        // not written in full.
        if (out.file->Write(work.data(), n) != n) {
            EngineMessageShow(message);
            return EngineFail(AUDERR_FILE_106), FALSE;
        }
    }
    // Brings the progress to its end. The answer is ignored, so a cancel no longer stops the
    // export here.
    EngineMessageAsk(message, length, length);
    EngineMessageShow(message);
    // Closing completes the header; a file whose header cannot be completed is not kept.
    if (FAILED(out.file->Close())) return EngineFail(AUDERR_FILE_106), FALSE;
    // The rename comes after Close, so the chosen name never refers to a file still being written.
    // If it fails because the name is taken, the old file is deleted and the rename tried once
    // more.
    if (FAILED(fileSys->RenameFile(out.path.c_str(), path))) {
        if (!fileSys->FileExists(path) || FAILED(fileSys->DeleteFile(path)) ||
            FAILED(fileSys->RenameFile(out.path.c_str(), path)))
            return EngineFail(AUDERR_FILE_106), FALSE;
    }
    // Set only after the rename; from here the holder just releases the file.
    out.finished = true;
    return TRUE;
}

BOOL CAudClip::WriteToFile(IFileSys* fileSys, const WCHAR* path, LONG channels, const LONGLONG* markers,
                           LONG markerCount, const CAudioExportDescription* description) {
    (void)markers;
    // Markers are refused rather than silently dropped.
    if (markerCount > 0) return EngineFail(E_NOTIMPL), FALSE;
    return WriteToWaveFile(fileSys, 0, path, channels, 0, description ? description->description.GetString() : nullptr);
}

void CAudClip::SetLoopSettings(const AudLoopSettings& s) {
    // The loop values live in the segment table, so without one the settings are dropped with no
    // report.
    if (!m_imp) return;
    m_imp->loopEnabled = s.looping;
    m_imp->loopRepeats = s.beatMode;
    m_imp->pitchFollow = s.followPitch;
    m_imp->beats = s.beats;
    m_imp->rootKey = s.rootNote;
    m_imp->tempo = s.sourceTempo;
    m_imp->rate = s.loopPitchRatio;
    m_imp->unitsPerFrame = s.ticksPerSample;
}
