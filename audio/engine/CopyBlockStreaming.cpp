#include "audio/engine/CopyBlockStreaming.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

// Non-temporal stores pay only when the copy cannot stay in the caches anyway; below that they
// lose to plain stores, and whoever reads the copy next finds it in cache. 4 MiB is where the
// block copy benchmark shows them overtaking plain stores (8 x a 512 KiB L2). The processor's
// own last-level cache figure is no guide: it is often a whole socket's, or made up in a VM.
const size_t kThreshold = size_t(4) << 20;

}  // namespace

void CopyBlockNonTemporal(void* dst, const void* src, size_t bytes) {
#if defined(__x86_64__)
    if (bytes < 64) {
        std::memcpy(dst, src, bytes);
        return;
    }
    unsigned char* d = static_cast<unsigned char*>(dst);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    // Plain copy of the head up to a 16-byte aligned destination.
    size_t head = (16 - (reinterpret_cast<uintptr_t>(d) & 15)) & 15;
    std::memcpy(d, s, head);
    d += head;
    s += head;
    bytes -= head;
    size_t blocks = bytes / 64;
    for (size_t i = 0; i < blocks; ++i) {
        _mm_prefetch(reinterpret_cast<const char*>(s) + 576, _MM_HINT_NTA);
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 48), e);
        s += 64;
        d += 64;
    }
    std::memcpy(d, s, bytes - blocks * 64);
    // The non-temporal stores must be visible before the caller hands the buffer on.
    _mm_sfence();
#else
    std::memcpy(dst, src, bytes);
#endif
}

size_t StreamingCopyThreshold() { return kThreshold; }

void* CopyBlockStreaming(void* dst, const void* src, size_t bytes) {
    if (bytes >= kThreshold)
        CopyBlockNonTemporal(dst, src, bytes);
    else
        std::memcpy(dst, src, bytes);  // the C library's plain-store copy, tuned per processor
    return dst;
}
