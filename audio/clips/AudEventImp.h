// A clip's audio as an ordered table of segments, each a window onto a shared audio file through a
// counted file reference (a null reference is silence), with the clip's loop settings, its slice
// positions, volume and pan. The table is edited on the user-interface thread only.
#pragma once

#include <vector>

#include "foundation/GrowBuf.h"
#include "platform/mm/WaveFormat.h"
#include "platform/win/Types.h"

class CFileRef;
struct AudReadFormat;
struct IAudStreamHandler;

// One segment. Copies count the file reference once each; destroying or clearing releases it.
class CAudSegment {
public:
    CAudSegment() = default;
    CAudSegment(const CAudSegment& other);
    CAudSegment& operator=(const CAudSegment& other);
    ~CAudSegment();

    // Holds ref (one count added); null clears it.
    void SetFileRef(CFileRef* ref);
    void Clear();
    // Copies the file's format into buffer; zeros and success without a file.
    BOOL CopyWaveFormat(WAVEFORMATEX* buffer, DWORD size) const;
    const WAVEFORMATEX* GetWaveFormat() const;

    LONG start = 0;
    LONG fileStart = 0;  // -1 marks an unusable record
    LONG length = 0;
    CFileRef* fileRef = nullptr;
    DWORD spare = 0;
    LONG presetIndex = 0;
    LONG fileIndex = 0;  // 1-based index in the project's file table at the last save or load
};

// The byte stream of a clip chunk.
struct IAudChunkStream {
    // Bytes read (fewer at the end of the stream).
    virtual LONG Read(void* buffer, LONG size) = 0;
    // FALSE when not all bytes were written.
    virtual BOOL Write(const void* buffer, LONG size) = 0;

protected:
    ~IAudChunkStream() = default;
};

// The file table of the clip chunk the segments are saved into or loaded from.
struct IAudSegmentFiles {
    // The 1-based index of ref in the table (added when new); 0 on failure.
    virtual LONG IndexOfFile(CFileRef* ref, LONG presetIndex) = 0;
    // The reference of a 1-based index, no count added; *ref may be null for a file that is
    // missing. FALSE when the index names no entry of the table.
    virtual BOOL FileAt(LONG index, CFileRef** ref) = 0;

protected:
    ~IAudSegmentFiles() = default;
};

// Frame layouts of CAudEventImp::ReadFrames.
#define AUDREAD_RAW 0
#define AUDREAD_INT32 1
#define AUDREAD_FLOAT32 2

// A format as files hand it out (a WAVEFORMATEX, or the WAVEFORMATEXTENSIBLE it heads): IEEE
// float, plain or extensible.
BOOL IsFloatWireFormat(const WAVEFORMATEX& format);

// The repair code of a segment that reached past the end of its file.
#define AUDERR_SEGMENT_MISSING ((HRESULT)0x80030109)

class CAudEventImp : public CGrowBuf {
public:
    CAudEventImp();
    ~CAudEventImp() override;
    CAudEventImp(const CAudEventImp&) = delete;
    // FALSE when memory runs out (this is then empty).
    BOOL CopyConstruct(const CAudEventImp& source);
    CAudEventImp& operator=(const CAudEventImp& source);

    BOOL SetSize(int n) override;

    CAudSegment* At(int index) const { return reinterpret_cast<CAudSegment*>(GetElement(index)); }
    BOOL CopySegments(int index, const CAudEventImp& source, int first, int last);
    BOOL Assign(const CAudEventImp& source, BOOL withSegments);

    LONG GetLength() const;
    int FindSegment(LONG position) const;
    void RelinkStarts(int index);
    // The index of the first record at position after the split; -1 when memory runs out.
    int SplitAt(LONG position, int extra);
    BOOL InsertSegment(const CAudSegment& record, LONG position);

    // Edits built on the table: each relinks the starts.
    // Removes [from, to) and closes the gap.
    BOOL RemoveRange(LONG from, LONG to);
    // Opens frames of silence at position.
    BOOL InsertSilence(LONG position, LONG frames);
    // Puts a copy of source's segments at position (source may be this table).
    BOOL InsertClip(const CAudEventImp& source, LONG position);
    // A new table with the frames [from, to) of this one (settings copied); null on failure.
    CAudEventImp* CopyRange(LONG from, LONG to) const;

    BOOL CopyWaveFormat(WAVEFORMATEX* buffer, DWORD size) const;
    const WAVEFORMATEX* GetWaveFormat() const;
    BOOL IsFloatFormat() const;
    BOOL FormatEquals(const WAVEFORMATEX* format) const;

    // Frames [from, to) into buffer in one of the AUDREAD_ layouts; missing files read as silence.
    // A segment that reaches past the end of its file (the file was cut after the clip was made)
    // plays what the file holds and silence behind it; missing (may be null) gets the frames of
    // [from, to) that fell there.
    BOOL ReadFrames(LONG from, LONG to, void* buffer, int mode, LONG* missing = nullptr);

    BOOL Write(IAudChunkStream* stream, IAudSegmentFiles* files);
    // On failure the table and settings are as before.
    // loops (may be null) tells whether the stored settings said the clip loops: its first
    // segment's range is then to be made resident.
    BOOL Read(IAudChunkStream* stream, IAudSegmentFiles* files, BOOL* loops = nullptr);
    BOOL WriteLoopInfo(IAudChunkStream* stream, BOOL shortForm) const;

    // ---- streaming (ClipStream.cpp)
    // Clip frames [start, end) (of the stretched loop for loop clips) block by block to handler.
    // mode AUDSTREAM_DELIVER or AUDSTREAM_PLAN; format may be null; bytesPerSample 0: the clip's;
    // stretchedLength: the clip at the project tempo; targetKey: the project key or -1; mixBits:
    // the engine's mix width (32 or 64). 1 on success, else 0 or the failure code.
    HRESULT StreamRange(LONG start, LONG end, BYTE* output, void* scratch, int mode, IAudStreamHandler* handler,
                        AudReadFormat* format, LONG bytesPerSample, LONG stretchedLength, LONG targetKey,
                        LONG mixBits) const;
    double GetPlaybackRatio(LONG targetKey) const;
    // A resident loop's frames [skip, skip + frames) of one pass of loopLength source frames (no
    // more than source holds after sourceOffset) stretched to stretchedLength; the frames rendered.
    LONG RenderLoop(LONG timelinePosition, LONG sourceOffset, LONG skip, LONG frames, const void* source,
                    BYTE* output, IAudStreamHandler* handler, AudReadFormat* format, const WAVEFORMATEX& clipFormat,
                    LONG loopLength, LONG stretchedLength, double ratio, LONG mixBits, bool unity,
                    HRESULT* failure) const;
    BOOL ReadLoopInfo(IAudChunkStream* stream, BOOL shortForm, BOOL* loops = nullptr);

    BOOL loopEnabled = FALSE;
    BOOL loopRepeats = FALSE;
    LONG beats = 0;
    double tempo = 0.0;
    double unitsPerFrame = 0.0;
    ULONGLONG loopExtra1 = 0;
    ULONGLONG loopExtra2 = 0;
    std::vector<LONG> transients;
    BOOL pitchFollow = FALSE;
    LONG rootKey = 0;
    double rate = 1.0;
    double rate2 = 1.0;
    BOOL hasSlices = FALSE;
    float volume = 1.0f;
    float pan = 0.5f;

private:
    void ReleaseRange(int first, int last);
    // Removes records [index, index + n), releasing their references.
    BOOL RemoveSegments(int index, int n);
    BOOL ValidateLoaded();
    std::vector<BYTE> m_scratch;
};
