/*
 * Keeps an audio clip's sound as an ordered table of segment records, each a window onto a shared,
 * reference-counted file or, without a file, a stretch of silence. Edits go through SplitAt, which
 * makes a record boundary at a position; records are then added or removed and RelinkStarts lays
 * the starts end to end again. FindSegment and GetLength trust those starts, so an edit must
 * relink before it ends. ReadFrames walks the records, converts their samples and fills gaps with
 * zeros. Write and Read store the table, and ValidateLoaded fits loaded records to the real file
 * lengths without changing the clip's length.
 */
#include "audio/clips/AudEventImp.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "audio/engine/EngineError.h"
#include "audio/files/Interfaces.h"
#include "audio/files/refs/FileRef.h"

namespace {
// LONG is 32 bits here, unlike the C library's long.
constexpr LONG kClipsMaxLong = std::numeric_limits<LONG>::max();
}  // namespace

// ---- the segment record ---------------------------------------------------------------------------

CAudSegment::CAudSegment(const CAudSegment& other)
    : start(other.start), fileStart(other.fileStart), length(other.length), fileRef(other.fileRef),
      spare(other.spare), presetIndex(other.presetIndex), fileIndex(other.fileIndex) {
    // Every record holds its own count on the file, so two halves of a split segment can be
    // dropped independently.
    if (fileRef) fileRef->AddRef();
}

CAudSegment& CAudSegment::operator=(const CAudSegment& other) {
    if (this == &other) return *this;
    // Count the new one first: other may be the last holder of a reference this one also holds.
    if (other.fileRef) other.fileRef->AddRef();
    CFileRef* old = fileRef;
    start = other.start;
    fileStart = other.fileStart;
    length = other.length;
    fileRef = other.fileRef;
    spare = other.spare;
    presetIndex = other.presetIndex;
    fileIndex = other.fileIndex;
    if (old) old->Release();
    return *this;
}

CAudSegment::~CAudSegment() { Clear(); }

// Adding before releasing keeps the object alive when ref is the file already held and this record
// has its last count. The caller's own count is not taken over.
void CAudSegment::SetFileRef(CFileRef* ref) {
    if (ref) ref->AddRef();
    if (fileRef) fileRef->Release();
    fileRef = ref;
}

// Drops only the file; start, fileStart and length stay, so the record goes on occupying its
// frames, now as silence. The pointer is null before Release runs, and clearing twice is harmless.
void CAudSegment::Clear() {
    CFileRef* old = fileRef;
    fileRef = nullptr;
    if (old) old->Release();
}

// A record without an open file is no error: it gives an all-zero format, and callers read a
// wFormatTag of 0 as "no format here".
BOOL CAudSegment::CopyWaveFormat(WAVEFORMATEX* buffer, DWORD size) const {
    IFile* file = fileRef ? fileRef->GetFile() : nullptr;
    if (!file) {
        if (buffer) std::memset(buffer, 0, size);
        return TRUE;
    }
    return SUCCEEDED(file->CopyWaveFormat(buffer, size));
}

const WAVEFORMATEX* CAudSegment::GetWaveFormat() const {
    IFile* file = fileRef ? fileRef->GetFile() : nullptr;
    return file ? file->GetWaveFormat() : nullptr;
}

// ---- the table ------------------------------------------------------------------------------------

CAudEventImp::CAudEventImp() : CGrowBuf(sizeof(CAudSegment), 1, TRUE) {}

// The base class handles records as plain bytes, so the file counts have to be given back here,
// while the table is still whole.
CAudEventImp::~CAudEventImp() { SetSize(0); }

// Does the work of a copy constructor but returns the outcome, which operator= below cannot do.
BOOL CAudEventImp::CopyConstruct(const CAudEventImp& source) {
    SetSize(0);
    return Assign(source, TRUE);
}

CAudEventImp& CAudEventImp::operator=(const CAudEventImp& source) {
    if (&source != this) Assign(source, TRUE);
    return *this;
}

// Takes the half-open range [first, last) and leaves the records in place; the caller then removes
// or overwrites them.
void CAudEventImp::ReleaseRange(int first, int last) {
    for (int i = last - 1; i >= first; --i) At(i)->Clear();
}

// Shrinking must release the cut records first, since CGrowBuf::SetSize only changes the count of
// raw records. Code that has already released or moved its records calls the base version
// directly.
BOOL CAudEventImp::SetSize(int n) {
    if (n < 0) return FALSE;
    if (n < m_count) ReleaseRange(n, m_count);
    return CGrowBuf::SetSize(n);
}

// Overwrites records from index on with source's [first, last), growing the table if they reach
// past its end; it does not insert. Starts are copied unchanged, so a caller placing them
// elsewhere has to relink.
BOOL CAudEventImp::CopySegments(int index, const CAudEventImp& source, int first, int last) {
    if (index < 0 || first < 0 || last < first || last > source.GetCount()) return FALSE;
    if (&source == this) {
        // Copy the source records out first: the overwritten ones may be among them.
        CAudEventImp copy;
        if (!copy.CopySegments(0, source, first, last)) return FALSE;
        return CopySegments(index, copy, 0, copy.GetCount());
    }
    const int n = last - first;
    if (n == 0) return TRUE;
    const int oldCount = m_count;
    // Growing comes before any count is added, so running out of memory leaves the file counts as
    // they were.
    if (!CGrowBuf::SetSize(std::max(m_count, index + n))) return EngineFail(E_OUTOFMEMORY), FALSE;
    // The new counts are added before the overwritten records are cleared, because both may hold
    // the same file and the old record could have its last count.
    for (int i = 0; i < n; ++i) {
        if (CFileRef* ref = source.At(first + i)->fileRef) ref->AddRef();
    }
    // Only records that existed before the growth can hold a file, hence the limit at oldCount.
    for (int i = index; i < std::min(oldCount, index + n); ++i) At(i)->Clear();
    // The counts were added above: the records move as plain bytes.
    std::memcpy(static_cast<void*>(At(index)), source.At(first), static_cast<size_t>(n) * sizeof(CAudSegment));
    return TRUE;
}

// Without withSegments only the loop and playback settings are taken and the records stay; Read
// uses this to start from the current settings.
BOOL CAudEventImp::Assign(const CAudEventImp& source, BOOL withSegments) {
    if (&source == this) return TRUE;
    loopEnabled = source.loopEnabled;
    loopRepeats = source.loopRepeats;
    beats = source.beats;
    tempo = source.tempo;
    unitsPerFrame = source.unitsPerFrame;
    loopExtra1 = source.loopExtra1;
    loopExtra2 = source.loopExtra2;
    transients = source.transients;
    pitchFollow = source.pitchFollow;
    rootKey = source.rootKey;
    rate = source.rate;
    rate2 = source.rate2;
    hasSlices = source.hasSlices;
    volume = source.volume;
    pan = source.pan;
    if (!withSegments) return TRUE;
    SetSize(0);
    return CopySegments(0, source, 0, source.GetCount());
}

// The last record's end is the clip's length only while the starts run end to end: a last record
// with start 100 and length 50 gives 150.
LONG CAudEventImp::GetLength() const {
    if (m_count == 0) return 0;
    const CAudSegment* last = At(m_count - 1);
    return last->start + last->length;
}

// Returns the record that holds position, or m_count at or past the end, so the result must be
// checked before At is called. With records covering 0-99 and 100-149, position 100 gives 1 and
// position 150 gives 2. A position before the first record gives 0. Records of length zero are
// never the match of the search, as no position lies inside them.
int CAudEventImp::FindSegment(LONG position) const {
    if (m_count == 0 || position == 0) return 0;
    if (position >= GetLength()) return m_count;
    int lo = 0;
    int hi = m_count - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const CAudSegment* s = At(mid);
        if (position < s->start) {
            hi = mid - 1;
        } else if (position >= s->start + s->length) {
            lo = mid + 1;
        } else {
            return mid;
        }
    }
    return 0;
}

// Recomputes starts from the record before index, whose own start is trusted; below 1 the first
// start becomes 0. With lengths 100, 50 and 30 and index 1, the starts become 0, 100 and 150.
void CAudEventImp::RelinkStarts(int index) {
    int i = index < 1 ? 0 : index - 1;
    LONG sum = index < 1 || i >= m_count ? 0 : At(i)->start;
    for (; i < m_count; ++i) {
        At(i)->start = sum;
        sum += At(i)->length;
    }
}

// Makes a record begin at position and opens extra free records before it, returning the index of
// the first free one, or of the record at position when extra is 0. A result of -1 means no
// memory. The free records are for the caller to fill, and it must call RelinkStarts when extra is
// above 0.
int CAudEventImp::SplitAt(LONG position, int extra) {
    const int index = FindSegment(position);
    // At the end or on an existing boundary no record is cut. The end test has to come first,
    // since At(m_count) is not a record.
    if (index == m_count || At(index)->start == position) {
        if (extra > 0 && !InsertAt(index, extra)) return EngineFail(E_OUTOFMEMORY), -1;
        return index;
    }
    if (position < At(index)->start) return index;  // before the first segment: nothing to split
    if (!InsertAt(index, extra + 1)) return EngineFail(E_OUTOFMEMORY), -1;
    // The insertion pushed the original record up behind the free ones and may have moved the
    // storage, so it is looked up anew. It becomes the right half, and its copy at index the left
    // half.
    CAudSegment* old = At(index + extra + 1);
    const LONG d = position - old->start;
    *At(index) = *old;
    // Splitting a record with start 100, fileStart 500 and length 50 at position 120 gives d = 20:
    // the left half keeps fileStart 500 with length 20, the right half gets fileStart 520 with
    // length 30.
    At(index)->length = d;
    old->fileStart += d;
    old->length -= d;
    // RemoveRange splits twice with no relink between, and the second search needs a correct start
    // here. With free records in between, the right start depends on their lengths, so it is left
    // to the caller's relink.
    if (extra == 0) old->start = position;
    return index + 1;
}

// The start in record is ignored: the relink sets it from position. A position past the end
// appends.
BOOL CAudEventImp::InsertSegment(const CAudSegment& record, LONG position) {
    // record may live in this table, which the split moves.
    const CAudSegment copy(record);
    const int index = SplitAt(position, 1);
    if (index < 0) return FALSE;
    *At(index) = copy;
    RelinkStarts(index);
    return TRUE;
}

// Needs index + n to be within the table. Starts are not updated here, so the caller relinks
// afterwards.
BOOL CAudEventImp::RemoveSegments(int index, int n) {
    if (n <= 0) return TRUE;
    ReleaseRange(index, index + n);
    const int tail = m_count - index - n;
    const size_t size = sizeof(CAudSegment);
    if (tail > 0) std::memmove(m_data + size_t(index) * size, m_data + size_t(index + n) * size, size_t(tail) * size);
    // The vacated records are stale copies of moved ones: drop them without releasing.
    std::memset(m_data + size_t(m_count - n) * size, 0, size_t(n) * size);
    // The base version is enough, as the removed files were released above and the last n records
    // are now zero.
    return CGrowBuf::SetSize(m_count - n);
}

BOOL CAudEventImp::RemoveRange(LONG from, LONG to) {
    const LONG length = GetLength();
    if (from < 0 || to < from || to > length) return EngineFail(E_INVALIDARG), FALSE;
    if (from == to) return TRUE;
    // Removing 20 to 50 from a single record of 100 frames splits it at 20 (first = 1) and then at
    // 50 (last = 2); record 1 goes and 70 frames remain. The second split lies behind the first,
    // so first stays valid. Should the second split fail, the clip still sounds the same, only
    // held in more records.
    const int first = SplitAt(from, 0);
    if (first < 0) return FALSE;
    const int last = SplitAt(to, 0);
    if (last < 0) return FALSE;
    if (!RemoveSegments(first, last - first)) return FALSE;
    RelinkStarts(first);
    return TRUE;
}

BOOL CAudEventImp::InsertSilence(LONG position, LONG frames) {
    // The room left is found by subtraction, because adding frames to the length could overflow a
    // LONG before the comparison.
    if (position < 0 || position > GetLength() || frames < 0 || frames > kClipsMaxLong - GetLength())
        return EngineFail(E_INVALIDARG), FALSE;
    if (frames == 0) return TRUE;
    CAudSegment silence;
    silence.length = frames;
    return InsertSegment(silence, position);
}

BOOL CAudEventImp::InsertClip(const CAudEventImp& source, LONG position) {
    if (position < 0 || position > GetLength()) return EngineFail(E_INVALIDARG), FALSE;
    if (source.GetLength() > kClipsMaxLong - GetLength()) return EngineFail(E_INVALIDARG), FALSE;
    // Copy the source first: it may be this table, which the split changes.
    CAudEventImp copy;
    if (!copy.CopySegments(0, source, 0, source.GetCount())) return FALSE;
    const int n = copy.GetCount();
    if (n == 0) return TRUE;
    // Opens exactly n free records, so the copy that follows fills them without growing the table.
    // Only segments come from source; this table's loop settings stay.
    const int index = SplitAt(position, n);
    if (index < 0) return FALSE;
    if (!CopySegments(index, copy, 0, n)) return FALSE;
    RelinkStarts(index);
    return TRUE;
}

// Returns a new table that the caller must delete, or null on failure. It carries the loop
// settings as well as the segments.
CAudEventImp* CAudEventImp::CopyRange(LONG from, LONG to) const {
    if (from < 0 || to < from || to > GetLength()) return EngineFail(E_INVALIDARG), nullptr;
    CAudEventImp* out = new (std::nothrow) CAudEventImp;
    if (!out) return EngineFail(E_OUTOFMEMORY), nullptr;
    // The tail is cut before the head, because cutting the head would shift every later position.
    // For 30 to 50 of 100 frames, 50-100 goes first and then 0-30, leaving 20 frames.
    if (!out->Assign(*this, TRUE) || !out->RemoveRange(to, out->GetLength()) || !out->RemoveRange(0, from)) {
        delete out;
        return nullptr;
    }
    return out;
}

BOOL CAudEventImp::CopyWaveFormat(WAVEFORMATEX* buffer, DWORD size) const {
    if (buffer) std::memset(buffer, 0, size);
    for (int i = 0; i < m_count; ++i) {
        if (!At(i)->CopyWaveFormat(buffer, size)) return FALSE;
        // A zero tag means the record was silent, so the search goes on to the next one. Without a
        // buffer, or with one too small for the tag, the first record's result decides.
        if (!buffer || size < sizeof(WORD) || buffer->wFormatTag != 0) break;
    }
    return TRUE;
}

const WAVEFORMATEX* CAudEventImp::GetWaveFormat() const {
    for (int i = 0; i < m_count; ++i) {
        if (const WAVEFORMATEX* f = At(i)->GetWaveFormat()) return f;
    }
    return nullptr;
}

BOOL IsFloatWireFormat(const WAVEFORMATEX& f) { return WaveFormatEncoding(&f) == WAVE_FORMAT_IEEE_FLOAT ? TRUE : FALSE; }

BOOL CAudEventImp::IsFloatFormat() const {
    // The extensible structure gives room for the subformat, which the plain WAVEFORMATEX part
    // does not include.
    WAVEFORMATEXTENSIBLE x{};
    if (!CopyWaveFormat(&x.Format, sizeof x)) return FALSE;
    return x.Format.wBitsPerSample >= 32 && IsFloatWireFormat(x.Format);
}

// A missing format on either side counts as equal, so a silent or empty clip matches every format.
// Otherwise the plain WAVEFORMATEX fields must agree byte for byte, cbSize included.
BOOL CAudEventImp::FormatEquals(const WAVEFORMATEX* format) const {
    if (!format || format->wFormatTag == 0) return TRUE;
    WAVEFORMATEX mine{};
    if (!CopyWaveFormat(&mine, sizeof(mine))) return FALSE;
    if (mine.wFormatTag == 0) return TRUE;
    return std::memcmp(&mine, format, sizeof(WAVEFORMATEX)) == 0;
}

// ---- reading frames -------------------------------------------------------------------------------

namespace {

// Integer samples of any width to 32-bit integers in the high bits; float clamped to full scale.
void ClipsWidenToInt32(const BYTE* in, LONG* out, size_t samples, int bytes, bool isFloat) {
    for (size_t i = 0; i < samples; ++i) {
        const BYTE* p = in + i * size_t(bytes);
        LONG v = 0;
        if (isFloat) {
            float f;
            std::memcpy(&f, p, 4);
            double d = std::isfinite(f) ? double(f) : 0.0;
            // Float is scaled to 24 bits and then moved up by 8: 0.5 becomes 4194304 and then
            // 1073741824. Full scale 1.0 would be 8388608, one too many for signed 24 bits, so it
            // is clamped to 8388607. Infinities and NaN were turned into 0 above.
            d = std::clamp(d * 8388608.0, -8388608.0, 8388607.0);
            v = LONG(ULONG(LONG(std::lrint(d))) << 8);
        } else if (bytes == 1) {
            // 8-bit wave samples are unsigned around 128, so 128 gives 0 and 0 gives the most
            // negative value. The shift is done unsigned because the difference can be negative.
            v = LONG(ULONG(LONG(p[0]) - 128) << 24);
        } else if (bytes == 2) {
            v = LONG(ULONG(p[0]) << 16 | ULONG(p[1]) << 24);
        } else if (bytes == 3) {
            v = LONG(ULONG(p[0]) << 8 | ULONG(p[1]) << 16 | ULONG(p[2]) << 24);
        } else {
            std::memcpy(&v, p, 4);
        }
        out[i] = v;
    }
}

// Handles integer samples only; ReadFrames copies float files directly when float is asked for.
// Results run from -1.0 to just under 1.0: an 8-bit 0 gives -1.0 and 255 gives 0.9921875.
void ClipsToFloat(const BYTE* in, float* out, size_t samples, int bytes) {
    for (size_t i = 0; i < samples; ++i) {
        const BYTE* p = in + i * size_t(bytes);
        double v;
        if (bytes == 1) {
            v = (int(p[0]) - 128) / 128.0;
        } else if (bytes == 2) {
            v = int16_t(uint16_t(p[0] | p[1] << 8)) / 32768.0;
        } else if (bytes == 3) {
            // The three bytes are placed at the top of the word and shifted back down, which
            // extends the sign: FF FF FF becomes -1, not 16777215.
            v = (int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8) / 8388608.0;
        } else {
            int32_t s;
            std::memcpy(&s, p, 4);
            v = s / 2147483648.0;
        }
        out[i] = float(v);
    }
}

}  // namespace

// Fills buffer with the frames [from, to), raw or as 32-bit integers or floats, taking the layout
// from the first record that has a format. Frames a file cannot deliver become zeros and the call
// still succeeds; missing tells how many there were, while intended silence is not counted.
BOOL CAudEventImp::ReadFrames(LONG from, LONG to, void* buffer, int mode, LONG* missing) {
    if (missing) *missing = 0;
    if (mode < AUDREAD_RAW || mode > AUDREAD_FLOAT32) return EngineFail(E_INVALIDARG), FALSE;
    // An empty range or clip succeeds before the range and buffer are checked, and writes nothing.
    if (from == to || m_count == 0 || GetLength() == 0) return TRUE;
    if (from < 0 || to < from || to > GetLength() || !buffer) return EngineFail(E_INVALIDARG), FALSE;
    WAVEFORMATEX format{};
    if (!CopyWaveFormat(&format, sizeof(format))) return FALSE;
    if (format.nChannels == 0 || format.nBlockAlign == 0) {
        // Only silence: no file gives a layout, so frames are one 32-bit sample.
        if (mode == AUDREAD_RAW) return EngineFail(E_FAIL), FALSE;
        std::memset(buffer, 0, size_t(to - from) * 4);
        return TRUE;
    }
    const int bytes = (format.wBitsPerSample + 7) / 8;
    const bool isFloat = IsFloatFormat() != FALSE;
    // Keeps the converters within one to four bytes per sample, and the samples of a frame within
    // its block align, so that no read leaves the frame.
    if (bytes < 1 || bytes > 4 || size_t(bytes) * format.nChannels > format.nBlockAlign)
        return EngineFail(E_FAIL), FALSE;
    // Bytes per output frame: 16-bit stereo takes 4 raw and 8 once converted.
    const size_t outFrame = mode == AUDREAD_RAW ? format.nBlockAlign : size_t(format.nChannels) * 4;
    BYTE* out = static_cast<BYTE*>(buffer);
    int index = FindSegment(from);
    LONG offset = from - At(index)->start;
    LONG remaining = to - from;
    // The offset counts only in the first record. Reading 120 to 200 over records 0-149 and
    // 150-299 takes 30 frames at offset 120, then 50 at offset 0.
    for (; index < m_count && remaining > 0; ++index, offset = 0) {
        const CAudSegment* s = At(index);
        const LONG n = std::min(s->length - offset, remaining);
        if (n <= 0) continue;
        IFile* file = s->fileRef ? s->fileRef->GetFile() : nullptr;
        LONG got = 0;
        if (file && s->fileStart >= 0) {
            if (FAILED(s->fileRef->Reopen())) return FALSE;
            const LONG position = s->fileStart + offset;
            if (mode == AUDREAD_RAW || (mode == AUDREAD_FLOAT32 && isFloat)) {
                // A negative result from Read counts as nothing read, so the whole piece is filled
                // with silence below.
                got = std::max<LONG>(0, file->Read(position, AUDFILE_SEEK_BEGIN, out, n));
            } else {
                // Through scratch, a bounded piece at a time.
                const LONG piece = std::max<LONG>(1, LONG(CFileRefTable::kReadBufferBytes / format.nBlockAlign));
                // The scratch buffer belongs to the table and only grows, so later converting
                // reads of the same frame size need no allocation.
                if (m_scratch.size() < size_t(piece) * format.nBlockAlign) {
                    try {
                        m_scratch.resize(size_t(piece) * format.nBlockAlign);
                    } catch (const std::bad_alloc&) {
                        return EngineFail(E_OUTOFMEMORY), FALSE;
                    }
                }
                while (got < n) {
                    const LONG want = std::min(piece, n - got);
                    const LONG r = file->Read(position + got, AUDFILE_SEEK_BEGIN, m_scratch.data(), want);
                    // A short read is continued from where it stopped; only a result of zero or
                    // less ends the record, leaving the rest to the silence fill.
                    if (r <= 0) break;
                    // Pack the samples of each frame before converting (block align may pad).
                    BYTE* dst = out + size_t(got) * outFrame;
                    if (mode != AUDREAD_INT32 && size_t(bytes) * format.nChannels == format.nBlockAlign) {
                        // Packed frames: the samples are one run.
                        ClipsToFloat(m_scratch.data(), reinterpret_cast<float*>(dst), size_t(r) * format.nChannels,
                                     bytes);
                        got += r;
                        continue;
                    }
                    for (LONG f = 0; f < r; ++f) {
                        const BYTE* src = m_scratch.data() + size_t(f) * format.nBlockAlign;
                        if (mode == AUDREAD_INT32)
                            ClipsWidenToInt32(src, reinterpret_cast<LONG*>(dst + size_t(f) * outFrame),
                                              format.nChannels, bytes, isFloat);
                        else
                            ClipsToFloat(src, reinterpret_cast<float*>(dst + size_t(f) * outFrame),
                                         format.nChannels, bytes);
                    }
                    got += r;
                }
            }
        }
        // Silence, and whatever the file could not give: counted when the file is there.
        if (got < n) {
            std::memset(out + size_t(got) * outFrame, 0, size_t(n - got) * outFrame);
            if (missing && file && s->fileStart >= 0) *missing += n - got;
        }
        out += size_t(n) * outFrame;
        remaining -= n;
    }
    return TRUE;
}

// ---- persisted form -------------------------------------------------------------------------------

namespace {

// Values go out as their bytes in memory, so the type passed fixes the stored size; callers name
// LONG or BYTE where that differs from the field's type.
template <typename T>
bool ClipsPut(IAudChunkStream* s, T v) {
    return s->Write(&v, LONG(sizeof(T))) != FALSE;
}

template <typename T>
bool ClipsGet(IAudChunkStream* s, T* v) {
    return s->Read(v, LONG(sizeof(T))) == LONG(sizeof(T));
}

}  // namespace

// Layout: -1, the record count, four LONGs for each record, then the short loop form. File index 0
// means silence, so files must give indexes from 1 up; a lower one for a real file fails the save.
BOOL CAudEventImp::Write(IAudChunkStream* stream, IAudSegmentFiles* files) {
    if (!stream || !files) return EngineFail(E_INVALIDARG), FALSE;
    if (!ClipsPut<LONG>(stream, -1) || !ClipsPut<LONG>(stream, m_count)) return EngineFail(E_FAIL), FALSE;
    for (int i = 0; i < m_count; ++i) {
        CAudSegment* s = At(i);
        LONG index = 0;
        if (s->fileRef) {
            index = files->IndexOfFile(s->fileRef, s->presetIndex);
            if (index <= 0) return EngineFail(E_FAIL), FALSE;
        }
        s->fileIndex = index;
        const LONG record[4] = {index, s->start, s->fileStart, s->length};
        if (!stream->Write(record, sizeof(record))) return EngineFail(E_FAIL), FALSE;
    }
    return WriteLoopInfo(stream, TRUE);
}

BOOL CAudEventImp::Read(IAudChunkStream* stream, IAudSegmentFiles* files, BOOL* loops) {
    if (loops) *loops = FALSE;
    if (!stream || !files) return EngineFail(E_INVALIDARG), FALSE;
    LONG first = 0;
    if (!ClipsGet(stream, &first)) return EngineFail(E_FAIL), FALSE;
    // A first word of -1 marks the form that Write produces. Any other accepted value is itself
    // the record count, and no loop data follows the records.
    const bool current = first == -1;
    if (first < -1) return EngineFail(E_FAIL), FALSE;
    LONG count = first;
    if (current && !ClipsGet(stream, &count)) return EngineFail(E_FAIL), FALSE;
    if (count < 0) return EngineFail(E_FAIL), FALSE;
    // Loaded into a fresh table, grown record by record: a huge count ends at the stream's end
    // and the clip keeps what it had.
    CAudEventImp loaded;
    // Settings the stream does not carry keep their present values through this copy.
    loaded.Assign(*this, FALSE);
    LONGLONG total = 0;
    for (LONG i = 0; i < count; ++i) {
        LONG record[4];
        if (stream->Read(record, sizeof(record)) != LONG(sizeof(record))) return EngineFail(E_FAIL), FALSE;
        const LONG index = record[0];
        const LONG fileStart = record[2];
        const LONG length = record[3];
        // A fileStart of -1 is let through on purpose: ValidateLoaded turns such a record into
        // silence.
        if (index < 0 || length < 0 || fileStart < -1) return EngineFail(E_FAIL), FALSE;
        // A range whose end no frame position can hold is damage, not a long file.
        if (LONGLONG(fileStart) + length > kClipsMaxLong) return EngineFail(E_FAIL), FALSE;
        // The sum is kept in 64 bits and limited to a LONG, so the relink below cannot overflow
        // while adding the lengths.
        total += length;
        if (total > kClipsMaxLong) return EngineFail(E_FAIL), FALSE;
        CFileRef* ref = nullptr;
        if (index > 0 && !files->FileAt(index, &ref)) return EngineFail(E_FAIL), FALSE;
        if (!loaded.CGrowBuf::SetSize(loaded.GetCount() + 1)) return EngineFail(E_OUTOFMEMORY), FALSE;
        CAudSegment* s = loaded.At(loaded.GetCount() - 1);
        s->start = record[1];
        s->fileStart = fileStart;
        s->length = length;
        s->fileIndex = index;
        s->SetFileRef(ref);
    }
    // Starts come from the file: laid end to end again whatever they said.
    loaded.RelinkStarts(0);
    BOOL loopFlag = FALSE;
    if (current && !loaded.ReadLoopInfo(stream, TRUE, &loopFlag)) return FALSE;
    if (!loaded.ValidateLoaded()) return FALSE;
    // ValidateLoaded can succeed and still leave AUDERR_SEGMENT_MISSING as a notice. It is saved
    // across Assign so the caller can still see that frames were replaced.
    const HRESULT repaired = PeekLastEngineErrorWord();
    if (!Assign(loaded, TRUE)) return FALSE;
    SetLastEngineErrorWord(repaired);
    if (loops) *loops = loopFlag;
    return TRUE;
}

// Turns file ranges that cannot be read into silence of the same length, so later audio keeps its
// place. It returns TRUE even after repairs and reports them through the last error word.
BOOL CAudEventImp::ValidateLoaded() {
    bool missing = false;
    for (int i = 0; i < m_count; ++i) {
        CAudSegment* s = At(i);
        IFile* file = s->fileRef ? s->fileRef->GetFile() : nullptr;
        if (!s->fileRef) continue;
        if (s->fileStart == -1) {
            // Unusable: its frames become silence.
            s->Clear();
            s->fileStart = 0;
            missing = true;
            continue;
        }
        const LONG fileLength = file ? file->GetLength() : 0;
        if (!file || fileLength < 0) continue;  // a missing file reads as silence as it is
        LONG lost = 0;
        // A record starting past the file's end loses all its frames but stays in the table with
        // length 0. One that only runs over is cut: with a file of 1000 frames, fileStart 900 and
        // length 300, 100 frames stay and 200 become silence.
        if (s->fileStart > fileLength) {
            lost = s->length;
            s->length = 0;
        } else if (LONGLONG(s->fileStart) + s->length > fileLength) {
            lost = s->length - (fileLength - s->fileStart);
            s->length = fileLength - s->fileStart;
        }
        if (lost <= 0) continue;
        // The silence follows the cut record; the later starts move with it.
        CAudSegment silence;
        silence.length = lost;
        // The insertion may move the records, so s must not be used from here on.
        if (!InsertAt(i + 1, 1)) return EngineFail(E_OUTOFMEMORY), FALSE;
        *At(i + 1) = silence;
        RelinkStarts(i + 1);
        missing = true;
        // Steps over the silence just inserted, which needs no check.
        ++i;
    }
    if (missing) SetLastEngineErrorWord(AUDERR_SEGMENT_MISSING);
    return TRUE;
}

// The short form is one flag byte, followed by three 8-byte values only when the loop is on. The
// long form has a fixed set of fields, and its last zero is the count of extra words that
// ReadLoopInfo skips. The order of the fields must match the reader's.
BOOL CAudEventImp::WriteLoopInfo(IAudChunkStream* stream, BOOL shortForm) const {
    if (!stream) return EngineFail(E_INVALIDARG), FALSE;
    bool ok;
    if (shortForm) {
        ok = ClipsPut<BYTE>(stream, loopEnabled ? 1 : 0);
        if (ok && loopEnabled)
            ok = ClipsPut(stream, unitsPerFrame) && ClipsPut(stream, loopExtra1) && ClipsPut(stream, loopExtra2);
    } else {
        ok = ClipsPut<LONG>(stream, loopEnabled) && ClipsPut<LONG>(stream, 0) && ClipsPut(stream, beats) &&
             ClipsPut(stream, tempo) && ClipsPut(stream, unitsPerFrame) && ClipsPut(stream, loopExtra1) &&
             ClipsPut(stream, loopExtra2) && ClipsPut<LONG>(stream, pitchFollow) && ClipsPut(stream, rootKey) &&
             ClipsPut(stream, rate) && ClipsPut<LONG>(stream, 0);
    }
    return ok ? TRUE : (EngineFail(E_FAIL), FALSE);
}

BOOL CAudEventImp::ReadLoopInfo(IAudChunkStream* stream, BOOL shortForm, BOOL* loops) {
    if (loops) *loops = FALSE;
    if (!stream) return EngineFail(E_INVALIDARG), FALSE;
    if (shortForm) {
        BYTE flag = 0;
        if (!ClipsGet(stream, &flag)) return EngineFail(E_FAIL), FALSE;
        if (flag) {
            double units;
            ULONGLONG extra1, extra2;
            if (!ClipsGet(stream, &units) || !ClipsGet(stream, &extra1) || !ClipsGet(stream, &extra2))
                return EngineFail(E_FAIL), FALSE;
            unitsPerFrame = units;
            loopExtra1 = extra1;
            loopExtra2 = extra2;
        }
        // The short form hands its flag out through loops and leaves the loopEnabled member
        // unchanged.
        if (loops) *loops = flag != 0;
        return TRUE;
    }
    // Everything is read into locals first, so a stream that ends early leaves the table's
    // settings untouched.
    LONG enabled, zero, beatCount, follow, key, n;
    double tempoValue, units, rateValue;
    ULONGLONG extra1, extra2;
    if (!ClipsGet(stream, &enabled) || !ClipsGet(stream, &zero) || !ClipsGet(stream, &beatCount) ||
        !ClipsGet(stream, &tempoValue) || !ClipsGet(stream, &units) || !ClipsGet(stream, &extra1) ||
        !ClipsGet(stream, &extra2) || !ClipsGet(stream, &follow) || !ClipsGet(stream, &key) ||
        !ClipsGet(stream, &rateValue) || !ClipsGet(stream, &n))
        return EngineFail(E_FAIL), FALSE;
    if (n < 0) return EngineFail(E_FAIL), FALSE;
    // The skipped words are read in pieces: a huge count ends at the stream's end.
    BYTE skip[256];
    // The byte count is 64-bit because n * 4 can exceed a LONG: 1000000000 words are 4000000000
    // bytes.
    for (LONGLONG left = LONGLONG(n) * 4; left > 0;) {
        const LONG piece = LONG(std::min<LONGLONG>(left, sizeof(skip)));
        if (stream->Read(skip, piece) != piece) return EngineFail(E_FAIL), FALSE;
        left -= piece;
    }
    loopEnabled = enabled != 0;
    beats = beatCount;
    tempo = tempoValue;
    unitsPerFrame = units;
    loopExtra1 = extra1;
    loopExtra2 = extra2;
    pitchFollow = follow != 0;
    rootKey = key;
    rate = rateValue;
    if (loops) *loops = loopEnabled;
    return TRUE;
}
