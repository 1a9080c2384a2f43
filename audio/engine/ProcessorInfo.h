// Processor identification: one record filled from CPUID the first time anyone asks, then
// answered by index. The answers describe what the processor reports; whether the wider (AVX2)
// bodies run is a separate, once-made choice that never changes an index answer.
#pragma once

#include <cstdint>

// What the probe read. Words it never read stay 0.
struct ProcessorRecord {
    int state = 0;                  // 0 not probed, -1 no CPUID instruction, 1 probed
    char vendor[12] = {};           // leaf 0: EBX, EDX, ECX
    uint32_t signature = 0;         // leaf 1 EAX: family bits 8..11, model bits 4..7
    uint32_t features = 0;          // leaf 1 EDX
    uint32_t extFeatures = 0;       // leaf 0x80000001 EDX
    char brand[48] = {};            // leaves 0x80000002..0x80000004
    uint32_t l1Words[4] = {};       // leaf 0x80000005 EAX, EBX, ECX, EDX
    uint32_t l2Words[4] = {};       // leaf 0x80000006 EAX, EBX, ECX, EDX
    bool sseRuns = false;           // an SSE instruction executed without faulting
    // For the choice of the wider bodies only; no index answers from these.
    uint32_t features1Ecx = 0;      // leaf 1 ECX (OSXSAVE bit 27, AVX bit 28)
    uint32_t leaf7Ebx = 0;          // leaf 7 sub-leaf 0 EBX (AVX2 bit 5)
    uint64_t xcr0 = 0;              // XGETBV(0), read only when OSXSAVE is set
};

// Where the probe gets its words: the processor itself, or a table in tests.
class ICpuidSource {
public:
    virtual ~ICpuidSource() = default;
    virtual bool HasCpuid() = 0;
    // EAX, EBX, ECX, EDX of the leaf (sub-leaf in ECX).
    virtual void Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) = 0;
    virtual uint64_t Xgetbv0() = 0;
    virtual bool SseInstructionRuns() = 0;
};

// The processor this program runs on.
class HostCpuid final : public ICpuidSource {
public:
    bool HasCpuid() override;
    void Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) override;
    uint64_t Xgetbv0() override;
    bool SseInstructionRuns() override;
};

// Fills record from source; record.state tells whether CPUID was there.
void ProbeProcessor(ProcessorRecord& record, ICpuidSource& source);

// The answer for index over a filled record (0 for an unprobed one or an unknown index).
uint32_t QueryProcessorInfo(const ProcessorRecord& record, int index);
// The same over this machine's record, probed on the first call.
uint32_t QueryProcessorInfo(int index);
const ProcessorRecord& HostProcessorRecord();

// AVX2 usable: reported by leaf 7 and the system saves the AVX state (OSXSAVE, XCR0 bits 1-2).
bool RecordAllowsAvx2(const ProcessorRecord& record);
// Decided once for this process; the vector kernels pick their wider bodies by it.
bool UseAvx2Bodies();
