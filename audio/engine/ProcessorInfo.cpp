/*
 * Reads the processor's CPUID words into one plain record and answers numbered questions from that
 * record alone. ProbeProcessor does the reading through an ICpuidSource, so a table can stand in
 * for the hardware. QueryProcessorInfo and RecordAllowsAvx2 then only pick bits out of the stored
 * words and never execute CPUID themselves. HostProcessorRecord and UseAvx2Bodies keep their
 * results in function-local statics, which the language initialises once even when threads race to
 * the first call.
 */
#include "audio/engine/ProcessorInfo.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define TALVO_HAS_X86 1
#else
#define TALVO_HAS_X86 0
#endif

namespace {

uint32_t Bit(uint32_t word, int bit) { return (word >> bit) & 1u; }

// Goes through uint8_t because a plain char may be signed, and a byte of 0x80 or more would then
// spread ones over the higher bits. "Auth" gives 0x68747541.
uint32_t Le32(const char* p) {
    return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
           uint32_t(uint8_t(p[3])) << 24;
}

// Byte 0 is bits 24..31 and byte 3 is bits 0..7. Outside 0..3 the shift count leaves the valid
// range, so callers must subtract the base of their index run first.
uint32_t ByteFromTop(uint32_t word, int i) { return (word >> (24 - 8 * i)) & 0xffu; }

// The code is the position in kNames plus one, which keeps 0 for an unknown vendor. ModelCode and
// AmdCacheAnswer compare against 1 and 2, so the order of the names must not change. The vendor
// field has no terminator, hence memcmp over exactly 12 bytes.
uint32_t VendorCode(const ProcessorRecord& r) {
    static const char* const kNames[] = {"AuthenticAMD", "GenuineIntel", "CyrixInstead", "CentaurHauls"};
    for (int i = 0; i < 4; ++i)
        if (std::memcmp(r.vendor, kNames[i], 12) == 0) return uint32_t(i + 1);
    return 0;
}

// Works from the base family and model fields of the signature only. With GenuineIntel, 0x673
// splits into family 6 and model 7 and gives 19. Combinations not listed give 0.
uint32_t ModelCode(const ProcessorRecord& r) {
    uint32_t vendor = VendorCode(r);
    uint32_t family = (r.signature >> 8) & 0xf;
    uint32_t model = (r.signature >> 4) & 0xf;
    if (vendor == 1) {
        if (family == 4) return 1;
        if (family == 5) {
            if (model <= 3) return 2;
            if (model <= 7) return 3;
            if (model == 8) return 4;
            return 5;
        }
        if (family == 6) return 6;
        return 0;
    }
    if (vendor == 2) {
        if (family == 4) {
            switch (model) {
            case 0: case 1: return 7;
            case 2: return 8;
            case 3: return 9;
            case 4: return 10;
            case 5: return 11;
            case 7: return 12;
            case 8: return 13;
            default: return 0;
            }
        }
        if (family == 5) {
            if (model >= 1 && model <= 3) return 14;
            if (model == 4) return 15;
            return 0;
        }
        if (family == 6) {
            switch (model) {
            case 1: return 16;
            case 3: case 5: return 17;
            case 6: return 18;
            case 7: return 19;
            default: return 0;
            }
        }
    }
    return 0;
}

// The four fields of an AMD large-page TLB word: bits 28..31, 16..27, 12..15, 0..11.
uint32_t TlbField(uint32_t word, int i) {
    switch (i) {
    case 0: return word >> 28;
    case 1: return (word >> 16) & 0xfffu;
    case 2: return (word >> 12) & 0xfu;
    default: return word & 0xfffu;
    }
}

// Expects index in 32..59; the tests check upper bounds only and rely on the caller for the lower
// one. Each run of four indexes reads one register, so index 41 is bits 16..23 of l1Words[2].
uint32_t AmdCacheAnswer(const ProcessorRecord& r, int index) {
    if (VendorCode(r) != 1) return 0;
    bool k7 = ModelCode(r) == 6;
    if (index <= 35) return ByteFromTop(r.l1Words[1], index - 32);
    if (index <= 39) return k7 ? ByteFromTop(r.l1Words[0], index - 36) : 0;
    if (index <= 43) return ByteFromTop(r.l1Words[2], index - 40);
    if (index <= 47) return ByteFromTop(r.l1Words[3], index - 44);
    uint32_t l2 = r.l2Words[2];
    switch (index) {
    // An l2 word of 0x02008140 answers 512, 8, 1 and 64 for indexes 48 to 51.
    case 48: return l2 >> 16;
    case 49: return (l2 >> 12) & 0xfu;
    case 50: return (l2 >> 8) & 0xfu;
    case 51: return l2 & 0xffu;
    default: break;
    }
    if (!k7) return 0;
    if (index <= 55) return TlbField(r.l2Words[0], index - 52);
    return TlbField(r.l2Words[1], index - 56);
}

}  // namespace

bool HostCpuid::HasCpuid() {
#if defined(__x86_64__)
    return true;  // every 64-bit x86 processor has it
#elif defined(__i386__)
    return __get_cpuid_max(0, nullptr) != 0;
#else
    return false;
#endif
}

void HostCpuid::Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) {
#if TALVO_HAS_X86
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(leaf, subleaf, a, b, c, d);
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
#else
    (void)leaf;
    (void)subleaf;
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
#endif
}

uint64_t HostCpuid::Xgetbv0() {
#if TALVO_HAS_X86
    uint32_t lo = 0, hi = 0;
    // XGETBV raises an invalid-opcode fault unless the system has set OSXSAVE, so callers must
    // test that bit first. ECX 0 selects XCR0.
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return uint64_t(hi) << 32 | lo;
#else
    return 0;
#endif
}

bool HostCpuid::SseInstructionRuns() {
#if defined(__x86_64__)
    // The 64-bit ABI passes floating-point values in vector registers: any system that runs this
    // program has the SSE state enabled.
    __m128 v = _mm_setzero_ps();
    __asm__ volatile("orps %0, %0" : "+x"(v));
    return true;
#else
    return false;
#endif
}

void ProbeProcessor(ProcessorRecord& record, ICpuidSource& source) {
    // Cleared first, so that each early return below leaves the unread words at 0 and their
    // answers at 0 too.
    record = ProcessorRecord{};
    if (!source.HasCpuid()) {
        record.state = -1;
        return;
    }
    record.state = 1;
    uint32_t r[4];
    source.Cpuid(0, 0, r);
    uint32_t maxBasic = r[0];
    std::memcpy(record.vendor, &r[1], 4);
    // The registers arrive as EAX, EBX, ECX, EDX, but the name runs EBX, EDX, ECX, so r[3] is
    // copied before r[2].
    std::memcpy(record.vendor + 4, &r[3], 4);
    std::memcpy(record.vendor + 8, &r[2], 4);
    if (maxBasic == 0) return;
    source.Cpuid(1, 0, r);
    record.signature = r[0];
    record.features = r[3];
    record.features1Ecx = r[2];
    if (Bit(record.features, 25)) record.sseRuns = source.SseInstructionRuns();
    // A leaf above the reported maximum may return another leaf's data, so the limit is checked
    // before asking.
    if (maxBasic >= 7) {
        source.Cpuid(7, 0, r);
        record.leaf7Ebx = r[1];
    }
    if (Bit(record.features1Ecx, 27)) record.xcr0 = source.Xgetbv0();
    source.Cpuid(0x80000000u, 0, r);
    uint32_t maxExt = r[0];
    if (maxExt < 0x80000001u) return;
    // Each group has its own limit: a maximum of 0x80000004 fills the brand but leaves both cache
    // word arrays at 0.
    if (maxExt >= 0x80000004u) {
        if (maxExt >= 0x80000006u) {
            source.Cpuid(0x80000006u, 0, r);
            std::memcpy(record.l2Words, r, sizeof r);
        }
        if (maxExt >= 0x80000005u) {
            source.Cpuid(0x80000005u, 0, r);
            std::memcpy(record.l1Words, r, sizeof r);
        }
        for (uint32_t i = 0; i < 3; ++i) {
            source.Cpuid(0x80000002u + i, 0, r);
            std::memcpy(record.brand + 16 * i, r, sizeof r);
        }
    }
    source.Cpuid(0x80000001u, 0, r);
    record.extFeatures = r[3];
}

uint32_t QueryProcessorInfo(const ProcessorRecord& r, int index) {
    if (r.state <= 0) return 0;
    switch (index) {
    case 0: return VendorCode(r);
    case 1: return ModelCode(r);
    case 2: return Le32(r.vendor);
    case 3: return Le32(r.brand);
    case 4: return 1;
    // Either bit is enough: AMD's MMX extensions brought part of the SSE integer instructions to
    // processors without SSE.
    case 22: return Bit(r.features, 25) | Bit(r.extFeatures, 22);
    case 23: return Bit(r.features, 23);
    case 24: return Bit(r.features, 24);
    case 25: return Bit(r.extFeatures, 30);
    case 26: return Bit(r.extFeatures, 31);
    case 27: return Bit(r.extFeatures, 22);
    case 28: return Bit(r.features, 25);
    case 29: return Bit(r.features, 25) && r.sseRuns ? 1 : 0;
    case 30: return Bit(r.features, 26);
    case 31: return Bit(r.features, 28);
    default: break;
    }
    // Two runs with different offsets, because feature bit 10 has no index: 14 reads bit 9 and 15
    // reads bit 11.
    if (index >= 5 && index <= 14) return Bit(r.features, index - 5);   // bits 0..9
    if (index >= 15 && index <= 21) return Bit(r.features, index - 4);  // bits 11..17
    if (index >= 32 && index <= 59) return AmdCacheAnswer(r, index);
    return 0;
}

const ProcessorRecord& HostProcessorRecord() {
    static const ProcessorRecord record = [] {
        ProcessorRecord r;
        HostCpuid host;
        ProbeProcessor(r, host);
        return r;
    }();
    return record;
}

uint32_t QueryProcessorInfo(int index) { return QueryProcessorInfo(HostProcessorRecord(), index); }

bool RecordAllowsAvx2(const ProcessorRecord& r) {
    if (r.state <= 0) return false;
    // Both state bits are needed: an xcr0 of 3 leaves 2 after the mask and is refused, while 7
    // passes.
    bool osSaves = Bit(r.features1Ecx, 27) && (r.xcr0 & 6u) == 6u;
    return osSaves && Bit(r.features1Ecx, 28) && Bit(r.leaf7Ebx, 5);
}

bool UseAvx2Bodies() {
    static const bool use = RecordAllowsAvx2(HostProcessorRecord());
    return use;
}
