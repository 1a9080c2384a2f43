#include "audio/engine/CopyBlockStreaming.h"

#include <cstdint>
#include <cstring>

#include "audio/engine/ProcessorInfo.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

// Non-temporal stores only pay when the copy cannot stay in the last-level cache anyway; below
// that they lose to plain stores (the data is then read again from memory by whoever needs it).
// Half the last-level cache the processor reports, else a size no L2 holds.
size_t ComputeThreshold() {
    const ProcessorRecord& r = HostProcessorRecord();
    size_t l3 = 0;
    if (r.state > 0 && QueryProcessorInfo(r, 0) == 1) l3 = size_t(r.l2Words[3] >> 18) * 512 * 1024;
    size_t threshold = l3 ? l3 / 2 : size_t(8) << 20;
    if (threshold < (size_t(1) << 20)) threshold = size_t(1) << 20;
    return threshold;
}

const size_t kThreshold = ComputeThreshold();

void CopySmall(unsigned char* d, const unsigned char* s, size_t bytes) {
    size_t words = bytes / 4;
    for (size_t i = 0; i < words; ++i) std::memcpy(d + 4 * i, s + 4 * i, 4);
    for (size_t i = words * 4; i < bytes; ++i) d[i] = s[i];
}

#if defined(__x86_64__)
void CopyNonTemporal(unsigned char* d, const unsigned char* s, size_t bytes) {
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
}
#endif

}  // namespace

size_t StreamingCopyThreshold() { return kThreshold; }

void* CopyBlockStreaming(void* dst, const void* src, size_t bytes) {
    unsigned char* d = static_cast<unsigned char*>(dst);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    if (bytes < 64) {
        CopySmall(d, s, bytes);
        return dst;
    }
#if defined(__x86_64__)
    if (bytes >= kThreshold) {
        CopyNonTemporal(d, s, bytes);
        return dst;
    }
#endif
    std::memcpy(d, s, bytes);
    return dst;
}
