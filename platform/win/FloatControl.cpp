/*
 * Translates between the Windows exception-mask word and the x87 and SSE control registers, which
 * belong to the calling thread. _control87 reads, merges and writes the masks, while
 * CFloatModesKeeper saves both registers whole and restores them when its scope ends.
 */
#include "platform/win/FloatControl.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

// Windows mask bit, x87 control-word bit, MXCSR bit.
struct MaskBit {
    unsigned int windows;
    unsigned short x87;
    unsigned int sse;
};
// A table is needed because the bit orders differ: inexact is the lowest Windows bit but the
// highest x87 mask.
constexpr MaskBit kBits[] = {
    {_EM_INVALID, 0x0001, 0x0080},  {_EM_DENORMAL, 0x0002, 0x0100}, {_EM_ZERODIVIDE, 0x0004, 0x0200},
    {_EM_OVERFLOW, 0x0008, 0x0400}, {_EM_UNDERFLOW, 0x0010, 0x0800}, {_EM_INEXACT, 0x0020, 0x1000},
};

}  // namespace

unsigned int _control87(unsigned int value, unsigned int mask) {
#if defined(__x86_64__) || defined(__i386__)
    unsigned short cw = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    unsigned int csr = _mm_getcsr();
    unsigned int current = 0;
    // MXCSR alone supplies the current word; the x87 masks are overwritten to match it, even when
    // mask is 0.
    for (const MaskBit& b : kBits)
        if (csr & b.sse) current |= b.windows;
    // From 0x8001F, value 0 with mask 0x8 gives 0x80017: only zero-divide is unmasked.
    const unsigned int wanted = (current & ~(mask & _MCW_EM)) | (value & mask & _MCW_EM);
    for (const MaskBit& b : kBits) {
        if (wanted & b.windows) {
            cw = static_cast<unsigned short>(cw | b.x87);
            csr |= b.sse;
        } else {
            cw = static_cast<unsigned short>(cw & ~b.x87);
            csr &= ~b.sse;
        }
    }
    // Unmasking must not raise at once on a flag left pending.
    __asm__ __volatile__("fnclex");
    __asm__ __volatile__("fldcw %0" : : "m"(cw));
    _mm_setcsr(csr & ~0x3Fu);
    return wanted;
#else
    (void)value;
    (void)mask;
    return _MCW_EM;
#endif
}

CFloatModesKeeper::CFloatModesKeeper() {
#if defined(__x86_64__) || defined(__i386__)
    m_csr = _mm_getcsr();
    __asm__ __volatile__("fnstcw %0" : "=m"(m_cw));
#endif
}

CFloatModesKeeper::~CFloatModesKeeper() {
#if defined(__x86_64__) || defined(__i386__)
    // The modes come back; the exception flags raised meanwhile stay raised.
    const unsigned int now = _mm_getcsr();
    // The low six bits are the sticky flags: saved 0x1F80 and present 0x9FE0 give 0x1FA0.
    const unsigned int wanted = (m_csr & ~0x3Fu) | (now & 0x3Fu);
    if (wanted != now) _mm_setcsr(wanted);
    unsigned short cw = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    if (cw != m_cw) {
        __asm__ __volatile__("fnclex");
        __asm__ __volatile__("fldcw %0" : : "m"(m_cw));
    }
#endif
}
