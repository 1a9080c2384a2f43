// Preloaded ranges of a file reference, and the collection of ranges a project load needs.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "audio/engine/EngineError.h"
#include "audio/files/refs/FileRef.h"
#include "audio/files/refs/RangeCollection.h"
#include "platform/mm/WaveFormat.h"
#include "platform/win/Memory.h"

namespace {

// Frames read per file call while loading a range (bounds the 24-bit conversion buffer).
constexpr LONG kPreloadPieceFrames = 65536;

// Files hand out formats in their memory form (the extensible block's subformat lies after the
// channel mask, not at the packed offset).
bool PreloadIsFloat(const WAVEFORMATEX& f) { return WaveFormatEncoding(&f) == WAVE_FORMAT_IEEE_FLOAT; }

// 24-bit and 32-bit integer audio is held as 32-bit float, as the loop renderers read it.
bool PreloadIs24(const WAVEFORMATEX& f) {
    // Integer samples of either width go through PreloadConvert24. Every other format is kept byte
    // for byte as the file returns it.
    return f.wBitsPerSample == 24 || (f.wBitsPerSample == 32 && !PreloadIsFloat(f));
}

// A converted sample takes 4 bytes whatever its width in the file: 24-bit stereo is 6 bytes a
// frame on disk and 8 in memory. Offsets into a block must use this figure, not nBlockAlign.
DWORD PreloadFrameBytes(const WAVEFORMATEX& f) {
    return PreloadIs24(f) ? DWORD(4) * f.nChannels : f.nBlockAlign;
}

void PreloadConvert24(const BYTE* in, float* out, size_t samples, int bytes) {
    if (bytes == 4) {
        for (size_t i = 0; i < samples; ++i) {
            int32_t v;
            std::memcpy(&v, in + i * 4, 4);
            out[i] = float(v / 2147483648.0);
        }
        return;
    }
    for (size_t i = 0; i < samples; ++i) {
        const BYTE* p = in + i * 3;
        // The three bytes fill the top of the word, and the shift back by 8 carries the sign down:
        // 00 00 80 becomes -8388608 and so -1.0.
        const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
        out[i] = float(v / 8388608.0);
    }
}

// Frames [a, b) of the file into dest, converted to the in-memory layout. True when all were read.
bool PreloadRead(IFile* file, const WAVEFORMATEX& f, LONG a, LONG b, BYTE* dest) {
    const DWORD frameBytes = PreloadFrameBytes(f);
    std::vector<BYTE> raw;
    if (PreloadIs24(f)) {
        try {
            // Holds the file bytes of one piece and is reused by each pass of the loop below.
            raw.resize(size_t(std::min(kPreloadPieceFrames, b - a)) * f.nBlockAlign);
        } catch (const std::bad_alloc&) {
            EngineFail(E_OUTOFMEMORY);
            return false;
        }
    }
    for (LONG at = a; at < b;) {
        const LONG n = std::min(kPreloadPieceFrames, b - at);
        BYTE* out = dest + size_t(at - a) * frameBytes;
        BYTE* target = PreloadIs24(f) ? raw.data() : out;
        // A short read fails the whole range, and PreloadRange then drops the partly filled block.
        if (file->Read(at, AUDFILE_SEEK_BEGIN, target, n) != n) {
            EngineFail(AUDERR_FILE_105);
            return false;
        }
        if (PreloadIs24(f)) PreloadConvert24(raw.data(), reinterpret_cast<float*>(out), size_t(n) * f.nChannels,
                             f.wBitsPerSample / 8);
        at += n;
    }
    return true;
}

std::unique_ptr<CLockedMemBuf> PreloadBlock(LONG frames, DWORD frameBytes) {
    // One frame more than asked for, for the guard. The product is taken in 64 bits because Alloc
    // gets a DWORD: 536870911 frames of 8 bytes come to 2^32 bytes and are refused.
    const ULONGLONG bytes = (ULONGLONG(frames) + 1) * frameBytes;
    if (bytes > 0xFFFFFFFFull) {
        EngineFail(E_OUTOFMEMORY);
        return nullptr;
    }
    std::unique_ptr<CLockedMemBuf> block(new (std::nothrow) CLockedMemBuf);
    if (!block || !block->Alloc(DWORD(bytes), MEM_COMMIT, PAGE_READWRITE) || !block->GetData()) {
        EngineFail(E_OUTOFMEMORY);
        return nullptr;
    }
    return block;
}

}  // namespace

DWORD CFileRef::GetPreloadedFrameBytes() const {
    if (!m_file) return 0;
    WAVEFORMATEXTENSIBLE x{};
    if (FAILED(m_file->CopyWaveFormat(&x.Format, sizeof x))) return 0;
    return PreloadFrameBytes(x.Format);
}

// Makes [first, end) resident as part of one block, clipping end to the file's length. The members
// change only after all reading has succeeded, so a failure leaves the resident ranges and their
// blocks as they were.
BOOL CFileRef::PreloadRange(LONG first, LONG end) {
    if (!m_file) return FALSE;
    const LONG frames = m_file->GetLength();
    if (first < 0 || first >= frames || end <= first) return FALSE;
    end = std::min(end, frames);
    WAVEFORMATEXTENSIBLE x{};
    if (FAILED(m_file->CopyWaveFormat(&x.Format, sizeof x))) return FALSE;
    const WAVEFORMATEX& f = x.Format;
    const DWORD frameBytes = PreloadFrameBytes(f);
    if (frameBytes == 0) return EngineFail(E_INVALIDARG), FALSE;
    // A request inside a resident range needs no second block.
    if (IsRangePreloaded(first, end)) return TRUE;

    // The new range is tried on a copy. A copy with a different count is treated as a lack of
    // memory.
    CRangeSet merged = m_preloaded;
    if (merged.GetCount() != m_preloaded.GetCount() || !merged.AddRange(first, end))
        return EngineFail(E_OUTOFMEMORY), FALSE;

    // The first resident range the request extends.
    int grown = -1;
    // With [0, 100) resident and [50, 200) requested, the merged range [0, 200) is wider than the
    // resident one, so grown is 0 and m is [0, 200). When no resident range grows, m stays the
    // request itself.
    CRangeSet::Range m{first, end};
    for (int i = 0; i < m_preloaded.GetCount(); ++i) {
        const CRangeSet::Range r = *m_preloaded.GetRange(i);
        const int j = merged.FindStartAtOrBefore(r.start);
        if (j < 0) continue;
        const CRangeSet::Range c = *merged.GetRange(j);
        if (c.start < r.start || c.end > r.end) {
            grown = i;
            m = c;
            break;
        }
    }

    std::unique_ptr<CLockedMemBuf> block = PreloadBlock(m.end - m.start, frameBytes);
    if (!block) return FALSE;
    BYTE* data = block->GetData();
    if (grown < 0) {
        if (!PreloadRead(m_file, f, first, end, data)) return FALSE;
    } else {
        // Only this one block is copied; the frames before and after it are read from the file,
        // even where another resident block already holds some of them.
        const CRangeSet::Range r = *m_preloaded.GetRange(grown);
        const CLockedMemBuf* old = m_preloadBlocks.at(r.start).get();
        std::memcpy(data + size_t(r.start - m.start) * frameBytes, old->GetData(), size_t(r.end - r.start) * frameBytes);
        if (m.start < r.start && !PreloadRead(m_file, f, m.start, r.start, data)) return FALSE;
        if (m.end > r.end && !PreloadRead(m_file, f, r.end, m.end, data + size_t(r.end - m.start) * frameBytes))
            return FALSE;
    }
    // The guard always repeats the block's first frame, however the block was put together.
    std::memcpy(data + size_t(m.end - m.start) * frameBytes, data, frameBytes);

    // Every resident range inside m goes; the new block takes their place.
    for (int i = m_preloaded.GetCount() - 1; i >= 0; --i) {
        // The old blocks must go before the new one is stored: the map is keyed by start frame,
        // and the new block often has the same start as the one it replaces.
        const CRangeSet::Range r = *m_preloaded.GetRange(i);
        if (r.start >= m.start && r.end <= m.end) m_preloadBlocks.erase(r.start);
    }
    m_preloaded = merged;
    m_preloadBlocks[m.start] = std::move(block);
    return TRUE;
}

// Returns the first frame of the block that holds frame, not frame itself; the caller steps (frame
// - start) frames of GetPreloadedFrameBytes bytes. The block belongs to m_preloadBlocks, so the
// pointer must not be kept across a PreloadRange or RemovePreloadedRange that replaces it.
const BYTE* CFileRef::GetPreloadedRange(LONG frame, LONG* length, LONG* start) const {
    if (length) *length = 0;
    if (start) *start = 0;
    if (!length || !start) return nullptr;
    const int i = m_preloaded.FindStartAtOrBefore(frame);
    if (i < 0) return nullptr;
    const CRangeSet::Range r = *m_preloaded.GetRange(i);
    if (frame < r.start || frame >= r.end) return nullptr;
    auto it = m_preloadBlocks.find(r.start);
    if (it == m_preloadBlocks.end()) return nullptr;
    *start = r.start;
    *length = r.end - r.start;
    return it->second->GetData();
}

// True only when a single resident range covers the request; last is exclusive.
BOOL CFileRef::IsRangePreloaded(LONG first, LONG last) const {
    const int i = m_preloaded.FindStartAtOrBefore(first);
    if (i < 0) return FALSE;
    const CRangeSet::Range r = *m_preloaded.GetRange(i);
    return first >= r.start && first < r.end && last <= r.end;
}

void CFileRef::RemovePreloadedRange(int index) {
    const CRangeSet::Range* r = m_preloaded.GetRange(index);
    if (!r) return;
    // Copied because r points into the set that RemoveRange is about to change.
    const CRangeSet::Range copy = *r;
    m_preloadBlocks.erase(copy.start);
    m_preloaded.RemoveRange(copy.start, copy.end);
}

// ---- the collection of a project load -------------------------------------------------------------

CRangeCollection::~CRangeCollection() { Cancel(); }

void CRangeCollection::Begin() { Cancel(); }

BOOL CRangeCollection::Record(CFileRef* ref, LONG first, LONG end) {
    if (!ref || end <= first || first < 0) return FALSE;
    auto it = m_ranges.find(ref);
    if (it == m_ranges.end()) {
        // One reference is taken per file reference, however many ranges are recorded for it;
        // Cancel gives it back. It stays held even if AddRange fails below.
        ref->AddRef();
        it = m_ranges.emplace(ref, CRangeSet()).first;
    }
    if (!it->second.AddRange(first, end)) return EngineFail(E_OUTOFMEMORY), FALSE;
    return TRUE;
}

// Stops at the first range that fails, but ranges loaded before it stay resident. The collection
// is emptied either way.
BOOL CRangeCollection::End() {
    BOOL ok = TRUE;
    for (auto& [ref, ranges] : m_ranges) {
        IFile* file = ref->GetFile();
        if (file && !file->IsOpen()) ref->Reopen();
        for (int i = 0; i < ranges.GetCount(); ++i) {
            const CRangeSet::Range r = *ranges.GetRange(i);
            // A range recorded past the end of the file fails this test even when resident;
            // PreloadRange clips it and finds it there.
            if (ref->IsRangePreloaded(r.start, r.end)) continue;
            if (!ref->PreloadRange(r.start, r.end)) {
                ok = FALSE;
                break;
            }
        }
        if (!ok) break;
    }
    Cancel();
    return ok;
}

// Begin, End and the destructor all come through here, and a second call finds an empty map and
// releases nothing.
void CRangeCollection::Cancel() {
    // Release after emptying: a release may destroy a reference.
    std::map<CFileRef*, CRangeSet> held;
    held.swap(m_ranges);
    for (auto& entry : held) entry.first->Release();
}
