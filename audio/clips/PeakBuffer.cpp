#include "audio/clips/PeakBuffer.h"

#include <cstring>
#include <new>

#include "audio/clips/AudClip.h"

BOOL CPeakBuffer::Allocate(LONG virtualScreenWidth) {
    if (m_pPeaks || virtualScreenWidth < 1 || virtualScreenWidth > (0x7FFFFFFF - 8) / 8) return FALSE;
    m_pPeaks = new (std::nothrow) LONG[size_t(virtualScreenWidth) * 8 + 8];
    if (!m_pPeaks) return FALSE;
    m_nWidth = virtualScreenWidth;
    return TRUE;
}

void CPeakBuffer::Free() {
    delete[] m_pPeaks;
    m_pPeaks = nullptr;
    m_nWidth = 0;
}

LONG CPeakBuffer::GetEntryBytes(const CAudClip* clip) { return clip ? clip->GetPeakEntryBytes() : 0; }

const LONG* CPeakBuffer::GetPeaks(const CAudClip* clip, LONG start, LONG end, double zoom, LONG pixels,
                                  BOOL* building, CFileRef** pendingOut) {
    if (building) *building = FALSE;
    if (pendingOut) *pendingOut = nullptr;
    // 2 x width pixels and the spare entry the clip's routines write take 8 x width + 4 values.
    if (!m_pPeaks || !clip || pixels < 1 || pixels > 2 * m_nWidth) return nullptr;
    if (start < 0 || end <= start || end > clip->GetLength()) return nullptr;
    const LONG samples = end - start;
    if (samples > pixels && zoom >= 1.0) {
        CFileRef* pending = nullptr;
        if (!clip->GetPeaks(start, end, double(samples) / pixels, m_pPeaks, pixels, &pending)) return nullptr;
        if (pending) {
            if (building) *building = TRUE;
            if (pendingOut) *pendingOut = pending;
            return nullptr;
        }
        return m_pPeaks;
    }
    // From the samples, never more entries than the buffer holds: one per pixel, or one per
    // sample spread over the pixels when there are fewer.
    const LONG count = samples < pixels ? samples : pixels;
    if (!clip->GetAudioPeaks(start, end, m_pPeaks, count)) return nullptr;
    if (count < pixels) {
        const size_t bytes = size_t(clip->GetPeakEntryBytes());
        BYTE* base = reinterpret_cast<BYTE*>(m_pPeaks);
        // Backwards: entry p comes from entry p x count / pixels, which is never after it.
        for (LONG p = pixels - 1; p >= 0; --p) {
            const LONG from = LONG(LONGLONG(p) * count / pixels);
            if (from != p) std::memmove(base + size_t(p) * bytes, base + size_t(from) * bytes, bytes);
        }
    }
    return m_pPeaks;
}
