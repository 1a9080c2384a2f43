// The engine's audio clip: a named, time-stamped object owning one segment table (its audio as
// windows onto shared files) with the loop settings. It serves the model's CAudEvent face. Clips
// are created and edited on the user-interface thread; streaming threads only read the table.
#pragma once

#include <ctime>
#include <string>
#include <utility>

#include "audio/clips/AudEventImp.h"
#include "model/AudEvent.h"
#include "platform/win/Types.h"

class CAudFileConverter;
class CAudProgressAdvise;
class CClipChunkArchive;
class CFileRef;
class CFileRefTable;
class CRangeCollection;
struct IFileRefDocument;
struct IFileSys;

// The frames ReadFrames16 converts per call for clips that are not 16-bit.
#define AUDCLIP_MAX_FRAMES16 4096

// Bytes of the largest peak entry (float stereo).
#define AUDCLIP_PEAK_ENTRY 16

// The code of a clip inserted into one of another wave format, or of a format that cannot be had.
#define AUDERR_CLIP_FORMAT ((HRESULT)0x8CA00020)

class CAudClip final : public CAudEvent {
public:
    // archive: the project's clip chunk, which Save names this clip's set in (may be null: Save
    // then fails).
    explicit CAudClip(CClipChunkArchive* archive = nullptr);
    CAudClip(const CAudClip& source);
    ~CAudClip() override;
    CAudClip& operator=(const CAudClip& source);

    // ---- the model's face
    CAudEvent& operator=(const CAudEvent& other) override;
    CAudEvent* Clone() const override;
    LONG GetLength() const override;
    LONG GetChannelCount() const override;
    BOOL IsTempoLocked() const override { return GetLoopEnabled(); }
    double GetTicksPerSample() const override { return GetUnitsPerFrame(); }
    BOOL RemoveRange(LONG from, LONG to) override { return DeleteRange(from, to); }
    LONG GetSegmentCount() const override;
    // The clip record; the set must have been collected into the archive's save.
    BOOL Save(IStream* stream) override;
    BOOL AppendClip(const CAudEvent* other, LONG at) override;
    void RemoveAllSegments() override;
    // A slice's source position is kept in the first loop word of the table, saved with it.
    LONGLONG GetSourcePosition() const override { return static_cast<LONGLONG>(GetLoopExtra()); }
    void SetSourcePosition(LONGLONG position) override {
        if (m_imp) m_imp->loopExtra1 = static_cast<ULONGLONG>(position);
    }
    float GetSliceGain() const override { return GetVolume(); }
    void SetSliceGain(float gain) override { SetVolume(gain); }
    float GetSlicePan() const override { return GetPan(); }
    void SetSlicePan(float pan) override { SetPan(pan); }
    double GetSlicePitchRatio() const override { return GetRate2(); }
    void SetSlicePitchRatio(double ratio) override { SetRate2(ratio); }
    void SetLoopSettings(const AudLoopSettings& settings) override;
    // No reader gives the start position; only the offset after it comes from a file.
    void GetLegacyOffsets(LONG* start, LONG* offset) const override {
        if (start) *start = m_legacyStart;
        if (offset) *offset = m_legacyOffset;
    }
    void SetLegacyOffset(LONG value) override;
    // The description's text goes into the file's Broadcast Wave chunk (its time reference and
    // originator are not carried); markers are not carried: asked for, it fails.
    BOOL WriteToFile(IFileSys* fileSys, const WCHAR* path, LONG channels, const LONGLONG* markers, LONG markerCount,
                     const CAudioExportDescription* description) override;

    // ---- creation and times
    CAudClip* CloneClip() const;
    void SetCreationTime(__int64 t) { m_created = t; }
    // Null: now.
    void SetModifiedTime(const __int64* t);
    __int64 GetCreationTime() const { return m_created; }
    __int64 GetModifiedTime() const { return m_modified; }

    // ---- queries
    CAudEventImp* GetImp() const { return m_imp; }
    // Exchanges the segment tables (with their loop settings) of two clips; allocates nothing, so
    // an edit prepared on a copy is taken in without a way to fail.
    void SwapSegments(CAudClip& other) { std::swap(m_imp, other.m_imp); }
    BOOL IsFloat() const;
    CAudSegment* GetSegment(int i) const;
    LONG GetSegmentFileStart(int i) const;
    // Null for a silent record or a bad index.
    LPCWSTR GetSegmentFilePath(int i) const;
    LONG GetSourceType() const { return m_sourceType < 1 ? 0 : m_sourceType; }
    void SetSourceType(LONG type) { m_sourceType = type; }
    BOOL HasMarkedSegment() const;
    void SetSegmentMarks(DWORD value);
    BOOL IsContinuedBy(const CAudClip& other) const;
    BOOL MergeContinuation(CAudClip& other);
    HRESULT DeleteOverviews();
    const std::u16string& GetName() const { return m_name; }
    void SetName(const std::u16string& name) { m_name = name; }
    DWORD GetRecordWord() const { return m_recordWord; }
    void SetRecordWord(DWORD w) { m_recordWord = w; }
    BOOL IsLoopClip() const { return m_isLoopClip; }
    void SetLoopClip(BOOL on) { m_isLoopClip = on; }
    LONG GetLoopSourceLength() const { return m_loopSourceLength; }
    void SetLoopSourceLength(LONG frames) { m_loopSourceLength = frames; }

    // ---- loop data in memory
    BOOL IsLoopDataResident() const;
    // Deferred: recorded in the collection (FALSE without one); else loaded now.
    BOOL PrepareLoopData(BOOL deferred, CRangeCollection* collection);
    BOOL ReleaseLoopData();

    // ---- loop settings of the segment table
    BOOL GetLoopEnabled() const { return m_imp && m_imp->loopEnabled; }
    void SetLoopEnabled(BOOL v) { if (m_imp) m_imp->loopEnabled = v; }
    BOOL GetLoopRepeats() const { return m_imp && m_imp->loopRepeats; }
    void SetLoopRepeats(BOOL v) { if (m_imp) m_imp->loopRepeats = v; }
    LONG GetBeats() const { return m_imp ? m_imp->beats : 0; }
    void SetBeats(LONG v) { if (m_imp) m_imp->beats = v; }
    double GetTempo() const { return m_imp ? m_imp->tempo : 0.0; }
    void SetTempo(double v) { if (m_imp) m_imp->tempo = v; }
    double GetUnitsPerFrame() const { return m_imp ? m_imp->unitsPerFrame : 0.0; }
    void SetUnitsPerFrame(double v) { if (m_imp) m_imp->unitsPerFrame = v; }
    __int64 GetLoopExtra() const { return m_imp ? __int64(m_imp->loopExtra1) : 0; }
    void SetLoopExtras(DWORD low, DWORD high) { if (m_imp) m_imp->loopExtra1 = ULONGLONG(high) << 32 | low; }
    BOOL GetPitchFollow() const { return m_imp && m_imp->pitchFollow; }
    void SetPitchFollow(BOOL v) { if (m_imp) m_imp->pitchFollow = v; }
    LONG GetRootKey() const { return m_imp ? m_imp->rootKey : 0; }
    void SetRootKey(LONG v) { if (m_imp) m_imp->rootKey = v; }
    double GetRate() const { return m_imp ? m_imp->rate : 1.0; }
    void SetRate(double v) { if (m_imp) m_imp->rate = v; }
    double GetRate2() const { return m_imp ? m_imp->rate2 : 1.0; }
    void SetRate2(double v) { if (m_imp) m_imp->rate2 = v; }
    BOOL GetHasSlices() const { return m_imp && m_imp->hasSlices; }
    float GetVolume() const { return m_imp ? m_imp->volume : 1.0f; }
    void SetVolume(float v) { if (m_imp) m_imp->volume = v; }
    float GetPan() const { return m_imp ? m_imp->pan : 0.5f; }
    void SetPan(float v) { if (m_imp) m_imp->pan = v; }
    BOOL IsPanned() const { return GetPan() != 0.5f; }
    void ClearTransients() { if (m_imp) m_imp->transients.clear(); }
    BOOL ReadLoopSettings(IAudChunkStream* stream) { return m_imp && m_imp->ReadLoopInfo(stream, FALSE); }
    BOOL WriteLoopSettings(IAudChunkStream* stream) const { return m_imp && m_imp->WriteLoopInfo(stream, FALSE); }

    // ---- frame readers: FALSE (E_INVALIDARG) unless 0 <= start <= end <= length
    BOOL ReadFrames(LONG start, LONG end, void* buffer) const;
    BOOL ReadFramesInt32(LONG start, LONG end, LONG* buffer) const;
    BOOL ReadFramesFloat(LONG start, LONG end, float* buffer) const;
    // 16-bit clips read raw; others at most AUDCLIP_MAX_FRAMES16 frames a call.
    BOOL ReadFrames16(LONG start, LONG end, SHORT* buffer) const;

    // ---- range edits: FALSE with the engine's last error on failure
    BOOL CutRange(LONG start, LONG end, CAudClip* destination);
    BOOL DeleteRange(LONG start, LONG end) { return CutRange(start, end, nullptr); }
    BOOL CopyRange(LONG start, LONG end, CAudClip* destination) const;
    BOOL InsertClip(LONG position, const CAudClip& source);
    BOOL InsertSilence(LONG position, LONG length);

    // ---- peaks for the waveform display, in the layout of the file references' cells: float
    // stereo {left min, right min, left max, right max} (16 bytes), float mono {min, max}, integer
    // stereo the same as 16-bit values, integer mono {min, max} as 32-bit values (8 bytes each).
    // buffer: room for count + 1 entries of AUDCLIP_PEAK_ENTRY bytes. pending (may be null): the
    // file whose overview is still being built (the entries from it on are zeros).
    BOOL GetPeaks(LONG start, LONG end, double framesPerPeak, void* buffer, LONG count, CFileRef** pending) const;
    // The same straight from the audio, never from an overview (no waiting for one).
    BOOL GetAudioPeaks(LONG start, LONG end, void* buffer, LONG count) const;
    // Bytes of one entry in the clip's format (8, or 16 for float stereo).
    LONG GetPeakEntryBytes() const;
    // The smallest and largest sample of [start, end) in -1..+1, read from the audio itself when
    // an overview is still being built (no waiting for it).
    BOOL GetPeakRange(LONG start, LONG end, float* minimum, float* maximum) const;
    // The Broadcast Wave time reference (sample count) of the first segment's file; -1 when there
    // is none.
    __int64 GetFileTimeReference() const;

    // ---- import: an audio file into this clip (and second, for a split stereo file) through
    // ImportAudioFileToClips. copyOption: the engine's setting that copies imported audio into the
    // project's audio folder; it adds the copy for files outside that folder.
    BOOL ImportFile(CAudFileConverter& converter, CFileRefTable& table, IFileRefDocument* document, BOOL copyOption,
                    CAudClip* second, BOOL noSplit, BOOL makeLoop, LONGLONG startTimeMs = -1);

    // ---- export: a new wave file through the file system (see the .cpp for the channel rules)
    // progress (may be null) is told each block and may cancel; a cancelled or failed write
    // leaves no file behind (E_ABORT for a cancel).
    BOOL WriteToWaveFile(IFileSys* fileSys, DWORD sampleRate, LPCWSTR path, LONG channels, LONG loopValue,
                         LPCWSTR description, CAudProgressAdvise* progress = nullptr) const;

private:
    friend CAudClip* CreateAudClip(CClipChunkArchive* archive);
    // fromAudio: every file piece is scanned from its audio, never from an overview.
    BOOL WalkPeaks(LONG start, LONG end, double framesPerPeak, void* buffer, LONG count, CFileRef** pending,
                   bool fromAudio) const;
    CClipChunkArchive* m_archive = nullptr;
    DWORD m_recordWord = 0;
    DWORD m_reserved = 0;
    LONG m_sourceType = 1;
    std::u16string m_name;
    CAudEventImp* m_imp = nullptr;
    __int64 m_created = 0;
    __int64 m_modified = 0;
    BOOL m_isLoopClip = FALSE;
    LONG m_loopSourceLength = 0;
    LONG m_legacyStart = 0;
    LONG m_legacyOffset = 0;
};

// A new empty clip (created = modified = now), or null when memory runs out.
CAudClip* CreateAudClip(CClipChunkArchive* archive = nullptr);

// The display name of time-stretch source type index mod 14 from the string table ("---" for a
// negative remainder). FALSE when it does not fit or cannot be loaded.
BOOL GetStretchSourceTypeName(LONG index, LPWSTR buffer, int size);

BOOL IsClipPositionInvalid(LONG position, const CAudClip& clip);
BOOL IsClipRangeInvalid(LONG start, LONG end, const CAudClip& clip);

// bits 32 (float) or 64 (double); other widths do nothing. Both work in place.
void MixStereoToMonoFloat(int bits, const void* source, void* destination, LONG frames);
void MonoToStereoFloat(int bits, const void* source, void* destination, LONG frames);
