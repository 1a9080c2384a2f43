// A clip's waveform peaks over its segments, the time reference of its file, and the names of the
// time-stretch source types.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "audio/clips/AudClip.h"
#include "audio/engine/EngineError.h"
#include "audio/files/BroadcastWave.h"
#include "audio/files/WaveFile.h"
#include "audio/files/refs/FileRef.h"
#include "platform/win/Resource.h"

namespace {

// How one entry holds its values; decided by the clip's format.
struct PeakLayout {
    bool floatingPoint = false;
    int channels = 1;
    int Bytes() const { return floatingPoint && channels == 2 ? 16 : 8; }
};

PeakLayout LayoutOf(const CAudEventImp* imp) {
    PeakLayout l;
    const WAVEFORMATEX* f = imp ? imp->GetWaveFormat() : nullptr;
    if (!f) return l;
    l.floatingPoint = IsFloatWireFormat(*f);
    l.channels = f->nChannels == 2 ? 2 : 1;
    return l;
}

// Entry values as doubles in (minima, maxima) order; 2 x channels of them.
void LoadEntry(const PeakLayout& l, const BYTE* p, double* v) {
    const int n = 2 * l.channels;
    for (int i = 0; i < n; ++i) {
        if (l.floatingPoint) {
            float x;
            std::memcpy(&x, p + 4 * i, 4);
            v[i] = x;
        } else if (l.channels == 2) {
            int16_t x;
            std::memcpy(&x, p + 2 * i, 2);
            v[i] = x;
        } else {
            int32_t x;
            std::memcpy(&x, p + 4 * i, 4);
            v[i] = x;
        }
    }
}

void StoreEntry(const PeakLayout& l, BYTE* p, const double* v) {
    const int n = 2 * l.channels;
    for (int i = 0; i < n; ++i) {
        if (l.floatingPoint) {
            const float x = float(v[i]);
            std::memcpy(p + 4 * i, &x, 4);
        } else if (l.channels == 2) {
            const int16_t x = int16_t(v[i]);
            std::memcpy(p + 2 * i, &x, 2);
        } else {
            const int32_t x = int32_t(v[i]);
            std::memcpy(p + 4 * i, &x, 4);
        }
    }
}

// The running values of an entry nothing has gone into yet: each minimum above its maximum.
void InitEntry(const PeakLayout& l, BYTE* p) {
    double v[4] = {};
    const double lo = l.floatingPoint ? 3.4028234e38 : l.channels == 2 ? 32767.0 : 2147483647.0;
    const double hi = l.floatingPoint ? -3.4028234e38 : l.channels == 2 ? -32768.0 : -2147483648.0;
    for (int c = 0; c < l.channels; ++c) {
        v[c] = lo;
        v[l.channels + c] = hi;
    }
    StoreEntry(l, p, v);
}

bool IsUntouched(const PeakLayout& l, const BYTE* p) {
    double v[4];
    LoadEntry(l, p, v);
    for (int c = 0; c < l.channels; ++c)
        if (v[c] <= v[l.channels + c]) return false;
    return true;
}

// Widens entry p by the values of q (or by the value 0 when q is null).
void MergeEntry(const PeakLayout& l, BYTE* p, const BYTE* q) {
    double a[4], b[4] = {0, 0, 0, 0};
    LoadEntry(l, p, a);
    if (q) {
        if (IsUntouched(l, q)) return;
        LoadEntry(l, q, b);
    }
    for (int c = 0; c < l.channels; ++c) {
        a[c] = std::min(a[c], b[c]);
        a[l.channels + c] = std::max(a[l.channels + c], b[l.channels + c]);
    }
    StoreEntry(l, p, a);
}

}  // namespace

BOOL CAudClip::GetPeaks(LONG start, LONG end, double framesPerPeak, void* buffer, LONG count, CFileRef** pending) const {
    return WalkPeaks(start, end, framesPerPeak, buffer, count, pending, false);
}

BOOL CAudClip::GetAudioPeaks(LONG start, LONG end, void* buffer, LONG count) const {
    return WalkPeaks(start, end, double(end - start) / (count > 0 ? count : 1), buffer, count, nullptr, true);
}

LONG CAudClip::GetPeakEntryBytes() const { return LayoutOf(m_imp).Bytes(); }

BOOL CAudClip::WalkPeaks(LONG start, LONG end, double framesPerPeak, void* buffer, LONG count, CFileRef** pending,
                         bool fromAudio) const {
    if (pending) *pending = nullptr;
    if (start < 0 || start > end || end > GetLength() || !buffer || count < 1) return FALSE;
    BYTE* out = static_cast<BYTE*>(buffer);
    std::memset(out, 0, size_t(count + 1) * AUDCLIP_PEAK_ENTRY);
    const PeakLayout layout = LayoutOf(m_imp);
    const int bytes = layout.Bytes();
    for (LONG e = 0; e < count; ++e) InitEntry(layout, out + size_t(e) * bytes);
    const LONGLONG total = end - start;
    LONGLONG done = 0;
    int i = total > 0 ? m_imp->FindSegment(start) : -1;
    LONG offset = i >= 0 ? start - m_imp->At(i)->start : 0;
    for (; i >= 0 && i < m_imp->GetCount() && done < total; ++i, offset = 0) {
        const CAudSegment& s = *m_imp->At(i);
        const LONG n = LONG(std::min<LONGLONG>(LONGLONG(s.length) - offset, total - done));
        if (n <= 0) continue;
        // The entries this piece fills: those the running count reaches over the whole range.
        const LONG e0 = LONG(done * count / total);
        const LONG e1 = LONG((done + n) * count / total);
        BYTE* first = out + size_t(e0) * bytes;
        done += n;
        if (!s.fileRef || !s.fileRef->GetFile()) {
            // Silence: the current entry takes in 0, the piece's other entries are 0.
            MergeEntry(layout, first, nullptr);
            for (LONG e = e0 + 1; e < e1; ++e) std::memset(out + size_t(e) * bytes, 0, size_t(bytes));
            continue;
        }
        // The first entry may hold the previous piece's values: the reference starts it afresh,
        // so they are merged back after. A piece within one entry goes through a scratch entry.
        BYTE saved[AUDCLIP_PEAK_ENTRY], scratch[AUDCLIP_PEAK_ENTRY];
        std::memcpy(saved, first, size_t(bytes));
        const LONG cells = std::max<LONG>(e1 - e0, 1);
        void* cursor = e1 > e0 ? first : scratch;
        InitEntry(layout, static_cast<BYTE*>(cursor));
        const LONG from = s.fileStart + offset;
        const HRESULT hr = fromAudio ? s.fileRef->GetAudioPeaks(from, from + n, &cursor, cells)
                                     : s.fileRef->GetPeaks(from, from + n, framesPerPeak, &cursor, cells);
        if (FAILED(hr)) return FALSE;
        if (hr == 1) {
            std::memcpy(first, saved, size_t(bytes));
            if (pending) *pending = s.fileRef;
            break;
        }
        if (e1 > e0) MergeEntry(layout, first, saved);
        else {
            std::memcpy(first, saved, size_t(bytes));
            MergeEntry(layout, first, scratch);
        }
    }
    // Entries nothing reached read as silence.
    for (LONG e = 0; e < count; ++e)
        if (IsUntouched(layout, out + size_t(e) * bytes)) std::memset(out + size_t(e) * bytes, 0, size_t(bytes));
    return TRUE;
}

BOOL CAudClip::GetPeakRange(LONG start, LONG end, float* minimum, float* maximum) const {
    if (!minimum || !maximum || IsClipRangeInvalid(start, end, *this)) return EngineFail(E_INVALIDARG), FALSE;
    BYTE entries[2 * AUDCLIP_PEAK_ENTRY];
    // Straight from the audio: an overview being built must not hold the caller up (it may wait
    // for the transport to stop), and one entry of the range is the finest zoom anyway.
    if (!WalkPeaks(start, end, 1.0, entries, 1, nullptr, true)) return EngineFail(AUDERR_FILE_105), FALSE;
    const PeakLayout layout = LayoutOf(m_imp);
    double v[4];
    LoadEntry(layout, entries, v);
    const double scale = layout.floatingPoint ? 1.0 : layout.channels == 2 ? 1.0 / 32768.0 : 1.0 / 2147483648.0;
    double lo = v[0], hi = v[layout.channels];
    for (int c = 1; c < layout.channels; ++c) {
        lo = std::min(lo, v[c]);
        hi = std::max(hi, v[layout.channels + c]);
    }
    *minimum = float(lo * scale);
    *maximum = float(hi * scale);
    return TRUE;
}

__int64 CAudClip::GetFileTimeReference() const {
    const CAudSegment* s = GetSegment(0);
    IFile* file = s && s->fileRef ? s->fileRef->GetFile() : nullptr;
    auto* riff = dynamic_cast<CRiffWaveFile*>(file);
    if (!riff || !riff->IsOpen()) return -1;
    const CBroadcastWave* bext = riff->GetBroadcastWave();
    if (!bext) return -1;
    // Low and high words after the description, originator, its reference, date and time.
    constexpr size_t kTimeReference = 256 + 32 + 32 + 10 + 8;
    uint32_t low, high;
    std::memcpy(&low, bext->Bytes() + kTimeReference, 4);
    std::memcpy(&high, bext->Bytes() + kTimeReference + 4, 4);
    return __int64(uint64_t(high) << 32 | low);
}

BOOL GetStretchSourceTypeName(LONG index, LPWSTR buffer, int size) {
    static const UINT kNames[14] = {27022, 27019, 27010, 27011, 27020, 27021, 27012,
                                    27013, 27014, 27015, 27016, 27017, 27018, 27026};
    if (!buffer || size < 1) return FALSE;
    const LONG t = index % 14;
    if (t < 0) {
        if (size < 4) return FALSE;
        std::memcpy(buffer, u"---", 4 * sizeof(WCHAR));
        return TRUE;
    }
    return LoadStringW(AfxGetResourceHandle(), kNames[t], buffer, size) > 0;
}
