/*
 * Runs the processor probe on made-up CPUID tables and checks the numbered answers read back from
 * the record it fills. A test first writes register words into a TableCpuid, then Probe turns them
 * into a ProcessorRecord, and QueryProcessorInfo or RecordAllowsAvx2 reads that record. The order
 * matters: a table changed after Probe no longer affects the record. The table also notes which
 * leaves were asked for, so a test can show that the probe keeps to the limits the processor
 * reports. The last test leaves the tables aside and compares the host's own record with
 * /proc/cpuinfo and a direct cpuid read.
 */
#include "audio/engine/ProcessorInfo.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

// A named namespace: the test program is a unity build.
namespace processor_info_test {

// A processor described by its CPUID words; records which leaves the probe read.
class TableCpuid final : public ICpuidSource {
public:
    bool present = true;
    // What XGETBV returns for register 0. Left at zero it says the system saves no extended
    // register state, so a table allows AVX2 only after a test sets this field.
    uint64_t xcr0 = 0;
    // The four words stand in register order: EAX, EBX, ECX, EDX. A test that patches a single
    // word, such as leaves[1][2] for ECX, relies on that.
    std::map<uint32_t, std::array<uint32_t, 4>> leaves;
    std::set<uint32_t> read;

    bool HasCpuid() override { return present; }
    // The subleaf is ignored, so a table holds one answer per leaf number. The leaf is noted in
    // the read set before the lookup, which means a request for a leaf the table lacks is recorded
    // too; that leaf then answers four zeros.
    void Cpuid(uint32_t leaf, uint32_t, uint32_t regs[4]) override {
        read.insert(leaf);
        auto it = leaves.find(leaf);
        for (int i = 0; i < 4; ++i) regs[i] = it == leaves.end() ? 0 : it->second[size_t(i)];
    }
    uint64_t Xgetbv0() override { return xcr0; }
    bool SseInstructionRuns() override { return true; }

    // The name must have at least 12 characters, because the copy takes 12 bytes whatever the
    // length. For "AuthenticAMD" the words are "Auth", "enti" and "cAMD"; CPUID returns the middle
    // one in EDX and the last in ECX, hence the order 0, 2, 1. Only leaf 0 is replaced, so a table
    // can change its vendor and keep the rest.
    void Vendor(const char* name, uint32_t maxBasic) {
        uint32_t w[3];
        std::memcpy(w, name, 12);
        leaves[0] = {maxBasic, w[0], w[2], w[1]};  // EBX, EDX, ECX spell the name
    }
    // Packs family and model into the EAX signature: family 6, model 6 gives 0x660. Nothing is
    // masked, so a model above 15 would run into the family bits. The whole of leaf 1 is replaced,
    // so an ECX value has to be set after this call, not before.
    void Signature(uint32_t family, uint32_t model, uint32_t edx = 0) {
        leaves[1] = {family << 8 | model << 4, 0, 0, edx};
    }
};

ProcessorRecord Probe(TableCpuid& cpu) {
    ProcessorRecord r;
    ProbeProcessor(r, cpu);
    return r;
}

// The table stops at leaf 1 and has no extended leaves, so the record holds a vendor and a
// signature but no feature bits, brand or cache words.
ProcessorRecord Model(const char* vendor, uint32_t family, uint32_t model) {
    TableCpuid cpu;
    cpu.Vendor(vendor, 1);
    cpu.Signature(family, model);
    return Probe(cpu);
}

TEST(ProcessorInfo, NoCpuidAnswersZeroEverywhere) {
    TableCpuid cpu;
    cpu.present = false;
    ProcessorRecord r = Probe(cpu);
    EXPECT_EQ(r.state, -1);
    EXPECT_TRUE(cpu.read.empty());
    // Starts below zero and runs on past the indexes checked elsewhere here, so out-of-range
    // numbers are asked for as well.
    for (int i = -1; i < 70; ++i) EXPECT_EQ(QueryProcessorInfo(r, i), 0u) << i;
    EXPECT_EQ(QueryProcessorInfo(ProcessorRecord{}, 4), 0u);  // never probed
    EXPECT_FALSE(RecordAllowsAvx2(r));
}

// Code 0 means a pair that is not listed. The rows sit on both sides of the boundaries: for AMD
// family 5, model 3 still gives 2, model 4 gives 3, model 8 gives 4 and model 9 gives 5.
// "GenuineIntex" differs from a known vendor only in its last letter, so a comparison that stopped
// after the first word or two would fail.
TEST(ProcessorInfo, ModelCodesFromVendorFamilyAndModel) {
    struct Case {
        const char* vendor;
        uint32_t family, model, code;
    };
    const Case cases[] = {
        {"AuthenticAMD", 4, 9, 1},  {"AuthenticAMD", 5, 0, 2},  {"AuthenticAMD", 5, 3, 2},
        {"AuthenticAMD", 5, 4, 3},  {"AuthenticAMD", 5, 7, 3},  {"AuthenticAMD", 5, 8, 4},
        {"AuthenticAMD", 5, 9, 5},  {"AuthenticAMD", 5, 15, 5}, {"AuthenticAMD", 6, 2, 6},
        {"AuthenticAMD", 15, 1, 0}, {"GenuineIntel", 4, 0, 7},  {"GenuineIntel", 4, 1, 7},
        {"GenuineIntel", 4, 2, 8},  {"GenuineIntel", 4, 3, 9},  {"GenuineIntel", 4, 4, 10},
        {"GenuineIntel", 4, 5, 11}, {"GenuineIntel", 4, 6, 0},  {"GenuineIntel", 4, 7, 12},
        {"GenuineIntel", 4, 8, 13}, {"GenuineIntel", 5, 0, 0},  {"GenuineIntel", 5, 1, 14},
        {"GenuineIntel", 5, 3, 14}, {"GenuineIntel", 5, 4, 15}, {"GenuineIntel", 6, 1, 16},
        {"GenuineIntel", 6, 2, 0},  {"GenuineIntel", 6, 3, 17}, {"GenuineIntel", 6, 5, 17},
        {"GenuineIntel", 6, 6, 18}, {"GenuineIntel", 6, 7, 19}, {"GenuineIntel", 6, 8, 0},
        {"CyrixInstead", 5, 4, 0},  {"CentaurHauls", 6, 6, 0},  {"GenuineIntex", 6, 6, 0},
    };
    for (const Case& c : cases) {
        ProcessorRecord r = Model(c.vendor, c.family, c.model);
        EXPECT_EQ(QueryProcessorInfo(r, 1), c.code) << c.vendor << " " << c.family << "/" << c.model;
    }
    EXPECT_EQ(QueryProcessorInfo(Model("AuthenticAMD", 5, 8), 0), 1u);
    EXPECT_EQ(QueryProcessorInfo(Model("GenuineIntel", 6, 6), 0), 2u);
    EXPECT_EQ(QueryProcessorInfo(Model("CyrixInstead", 5, 4), 0), 3u);
    EXPECT_EQ(QueryProcessorInfo(Model("CentaurHauls", 6, 6), 0), 4u);
    EXPECT_EQ(QueryProcessorInfo(Model("GenuineIntex", 6, 6), 0), 0u);
    // "Auth" read as a little-endian word.
    EXPECT_EQ(QueryProcessorInfo(Model("AuthenticAMD", 6, 6), 2), 0x68747541u);
    EXPECT_EQ(QueryProcessorInfo(Model("AuthenticAMD", 6, 6), 4), 1u);
}

TEST(ProcessorInfo, FeatureIndexesFollowTheirBits) {
    // index -> (leaf 1 EDX bit, or -1) and (leaf 0x80000001 EDX bit, or -1)
    std::map<int, std::pair<int, int>> bits;
    // Indexes 5 to 14 take bits 0 to 9. The next run starts at index 15 with bit 11, so bit 10
    // belongs to no index and must turn none of them on.
    for (int i = 5; i <= 14; ++i) bits[i] = {i - 5, -1};
    for (int i = 15; i <= 21; ++i) bits[i] = {i - 4, -1};
    bits[23] = {23, -1};
    bits[24] = {24, -1};
    bits[25] = {-1, 30};
    bits[26] = {-1, 31};
    bits[27] = {-1, 22};
    bits[28] = {25, -1};
    // Indexes 28 and 29 share bit 25, so that one bit has to turn on both.
    bits[29] = {25, -1};
    bits[30] = {26, -1};
    bits[31] = {28, -1};
    // Sets a single bit in one of the two feature words, probes, and asks for the whole index
    // range. An index that looks at the wrong bit, or at more than its own, therefore fails with
    // the index and bit named.
    for (int b = 0; b < 32; ++b) {
        for (int ext = 0; ext < 2; ++ext) {
            TableCpuid cpu;
            cpu.Vendor("GenuineIntel", 1);
            cpu.Signature(6, 6, ext ? 0 : 1u << b);
            // EAX of leaf 0x80000000 is the highest extended leaf. Without this line it would read
            // as zero and the probe would have no ground to ask for 0x80000001.
            cpu.leaves[0x80000000u] = {0x80000001u, 0, 0, 0};
            cpu.leaves[0x80000001u] = {0, 0, 0, ext ? 1u << b : 0};
            ProcessorRecord r = Probe(cpu);
            for (int index = 5; index <= 31; ++index) {
                uint32_t want = 0;
                auto it = bits.find(index);
                // The -1 entries never equal a bit number, so an index without a bit in the word
                // under test is expected to answer 0.
                if (it != bits.end()) want = (ext ? it->second.second : it->second.first) == b;
                if (index == 22) want = ext ? b == 22 : b == 25;  // either word's bit
                EXPECT_EQ(QueryProcessorInfo(r, index), want) << "index " << index << " bit " << b << " ext " << ext;
            }
        }
    }
}

// Builds an AMD table with cache, TLB and brand words. Model 2 gives model code 2 for family 5 and
// code 6 for family 6, which decides whether the large-page and L2 TLB fields are answered. The
// words mix different digits, so that a field cut from the wrong place gives a visibly wrong
// value.
TableCpuid AmdWithCaches(uint32_t family) {
    TableCpuid cpu;
    cpu.Vendor("AuthenticAMD", 1);
    cpu.Signature(family, 2);
    cpu.leaves[0x80000000u] = {0x80000006u, 0, 0, 0};
    cpu.leaves[0x80000005u] = {0xA1B2C3D4u, 0x11223344u, 0x40020140u, 0x20020140u};
    cpu.leaves[0x80000006u] = {0x5678ABCDu, 0x9ABCDEF0u, 0x01006140u, 0};
    // The array is zero-filled past the text, so the three 16-byte copies always have 48 bytes to
    // read and the unused tail reaches the record as zeros.
    const char brand[49] = "Test Processor 9000";
    for (uint32_t i = 0; i < 3; ++i) {
        std::array<uint32_t, 4> w;
        std::memcpy(w.data(), brand + 16 * i, 16);
        cpu.leaves[0x80000002u + i] = w;
    }
    return cpu;
}

TEST(ProcessorInfo, AmdCacheFields) {
    TableCpuid k6 = AmdWithCaches(5);
    ProcessorRecord r = Probe(k6);
    // 4 KB TLB word (EBX) from the top byte down.
    EXPECT_EQ(QueryProcessorInfo(r, 32), 0x11u);
    EXPECT_EQ(QueryProcessorInfo(r, 35), 0x44u);
    EXPECT_EQ(QueryProcessorInfo(r, 36), 0u);  // large-page TLB only for model code 6
    // The top byte of ECX in leaf 0x80000005: 0x40020140 gives 0x40, which is 64. Indexes 41 and
    // 43 are its second and lowest bytes, 0x02 and 0x40.
    EXPECT_EQ(QueryProcessorInfo(r, 40), 64u);  // L1 data cache size in KB
    EXPECT_EQ(QueryProcessorInfo(r, 41), 2u);
    EXPECT_EQ(QueryProcessorInfo(r, 43), 0x40u);
    EXPECT_EQ(QueryProcessorInfo(r, 44), 32u);
    // The L2 word 0x01006140 splits unevenly: the upper 16 bits are 0x0100, or 256, then come the
    // four-bit fields 6 and 1, and the low byte is 0x40.
    EXPECT_EQ(QueryProcessorInfo(r, 48), 256u);  // L2 KB
    EXPECT_EQ(QueryProcessorInfo(r, 49), 6u);
    EXPECT_EQ(QueryProcessorInfo(r, 50), 1u);
    EXPECT_EQ(QueryProcessorInfo(r, 51), 0x40u);
    EXPECT_EQ(QueryProcessorInfo(r, 52), 0u);
    EXPECT_EQ(QueryProcessorInfo(r, 3), 0x74736554u);  // "Test"

    TableCpuid k7 = AmdWithCaches(6);
    r = Probe(k7);
    EXPECT_EQ(QueryProcessorInfo(r, 36), 0xA1u);
    EXPECT_EQ(QueryProcessorInfo(r, 39), 0xD4u);
    // Each half of an L2 TLB word is a four-bit field above a twelve-bit one: 0x5678ABCD splits
    // into 5, 0x678, 0xA and 0xBCD. Indexes 56 to 59 split EBX the same way.
    EXPECT_EQ(QueryProcessorInfo(r, 52), 0x5u);
    EXPECT_EQ(QueryProcessorInfo(r, 53), 0x678u);
    EXPECT_EQ(QueryProcessorInfo(r, 54), 0xAu);
    EXPECT_EQ(QueryProcessorInfo(r, 55), 0xBCDu);
    EXPECT_EQ(QueryProcessorInfo(r, 56), 0x9u);
    EXPECT_EQ(QueryProcessorInfo(r, 57), 0xABCu);
    EXPECT_EQ(QueryProcessorInfo(r, 58), 0xDu);
    EXPECT_EQ(QueryProcessorInfo(r, 59), 0xEF0u);
    EXPECT_EQ(QueryProcessorInfo(r, 60), 0u);

    // The same words on an Intel processor answer nothing.
    TableCpuid intel = AmdWithCaches(6);
    intel.Vendor("GenuineIntel", 1);
    r = Probe(intel);
    for (int i = 32; i <= 59; ++i) EXPECT_EQ(QueryProcessorInfo(r, i), 0u) << i;
}

TEST(ProcessorInfo, ProbeReadsOnlyTheLeavesThereAre) {
    TableCpuid none = AmdWithCaches(6);
    // The table still contains leaf 1 and the extended leaves, so only the reported maximum of 0
    // can keep the probe from them. The vendor comes from leaf 0 and is known even so.
    none.Vendor("AuthenticAMD", 0);  // no leaf 1
    ProcessorRecord r = Probe(none);
    EXPECT_EQ(none.read, (std::set<uint32_t>{0}));
    EXPECT_EQ(QueryProcessorInfo(r, 0), 1u);
    EXPECT_EQ(QueryProcessorInfo(r, 1), 0u);

    TableCpuid noExt = AmdWithCaches(6);
    noExt.leaves[0x80000000u] = {0x80000000u, 0, 0, 0};
    r = Probe(noExt);
    EXPECT_EQ(noExt.read, (std::set<uint32_t>{0, 1, 0x80000000u}));
    EXPECT_EQ(QueryProcessorInfo(r, 40), 0u);

    TableCpuid brandless = AmdWithCaches(6);
    // Two of the three brand leaves lie within this maximum. The brand is read whole or not at
    // all, so neither of them is touched.
    brandless.leaves[0x80000000u] = {0x80000003u, 0, 0, 0};
    r = Probe(brandless);
    EXPECT_EQ(brandless.read, (std::set<uint32_t>{0, 1, 0x80000000u, 0x80000001u}));
    EXPECT_EQ(QueryProcessorInfo(r, 3), 0u);

    TableCpuid noCaches = AmdWithCaches(6);
    noCaches.leaves[0x80000000u] = {0x80000004u, 0, 0, 0};
    r = Probe(noCaches);
    EXPECT_EQ(noCaches.read.count(0x80000005u) + noCaches.read.count(0x80000006u), 0u);
    EXPECT_EQ(noCaches.read.count(0x80000004u), 1u);
    EXPECT_EQ(QueryProcessorInfo(r, 40), 0u);
    EXPECT_EQ(QueryProcessorInfo(r, 3), 0x74736554u);
}

TEST(ProcessorInfo, Avx2ChoiceNeedsLeaf7AndSavedState) {
    struct Case {
        uint32_t ecx, leaf7, xcr0;
        bool avx2;
    };
    const uint32_t osxsave = 1u << 27, avx = 1u << 28, avx2 = 1u << 5;
    // The first row meets each condition; every other row takes away one: the AVX bit of the saved
    // state (0x3 instead of 0x7), OSXSAVE, AVX, or the leaf 7 bit.
    const Case cases[] = {
        {osxsave | avx, avx2, 0x7, true},  {osxsave | avx, avx2, 0x3, false}, {avx, avx2, 0x7, false},
        {osxsave, avx2, 0x7, false},       {osxsave | avx, 0, 0x7, false},
    };
    for (const Case& c : cases) {
        TableCpuid cpu;
        cpu.Vendor("AuthenticAMD", 7);
        cpu.Signature(6, 6, 0x07878bffu);
        cpu.leaves[1][2] = c.ecx;
        cpu.leaves[7] = {0, c.leaf7, 0, 0};
        cpu.xcr0 = c.xcr0;
        ProcessorRecord r = Probe(cpu);
        EXPECT_EQ(RecordAllowsAvx2(r), c.avx2) << c.ecx << " " << c.leaf7 << " " << c.xcr0;
        // The choice never shows in an index answer.
        ProcessorRecord plain = Model("AuthenticAMD", 6, 6);
        // After these two copies the records still differ in what the AVX2 choice rests on. Equal
        // answers then show that none of it leaks into a numbered answer.
        plain.features = r.features;
        plain.sseRuns = r.sseRuns;
        for (int i = 0; i < 64; ++i) EXPECT_EQ(QueryProcessorInfo(r, i), QueryProcessorInfo(plain, i)) << i;
    }
    TableCpuid oldLeaf;
    oldLeaf.Vendor("AuthenticAMD", 6);  // leaf 7 not there: never read
    oldLeaf.Signature(6, 6);
    oldLeaf.leaves[7] = {0, avx2, 0, 0};
    ProcessorRecord r = Probe(oldLeaf);
    EXPECT_EQ(oldLeaf.read.count(7), 0u);
    EXPECT_EQ(r.leaf7Ebx, 0u);
}

// This machine, against what the kernel tells about it.
std::map<std::string, std::string> CpuinfoFirstProcessor() {
    std::map<std::string, std::string> fields;
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // A blank line ends the first processor's block; reading on would overwrite its fields
        // with those of later processors. A file that cannot be opened leaves the map empty, and
        // the caller skips on that.
        if (line.empty()) break;
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
        // A line may end right at its colon. Then colon + 2 lies past the end and substr would
        // throw, so the value becomes empty instead.
        std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        fields[key] = value;
    }
    return fields;
}

TEST(ProcessorInfo, HostAnswersMatchTheKernelsView) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "not an x86-64 machine";
#else
    std::map<std::string, std::string> info = CpuinfoFirstProcessor();
    if (info.empty()) GTEST_SKIP() << "no /proc/cpuinfo";
    const ProcessorRecord& r = HostProcessorRecord();
    EXPECT_EQ(r.state, 1);
    EXPECT_EQ(std::string(r.vendor, 12), info["vendor_id"]);
    // The brand can fill all 48 bytes with no terminator, so the length search is bounded.
    std::string brand(r.brand, strnlen(r.brand, 48));
    // For a brand of blanks only, the search returns npos, and npos + 1 wraps to 0, so the whole
    // string is erased.
    brand.erase(brand.find_last_not_of(' ') + 1);
    brand.erase(0, brand.find_first_not_of(' '));
    // A virtual machine's kernel may show its own model name; the processor's brand string is read
    // here with the compiler's cpuid helper.
    unsigned words[12] = {};
    for (unsigned i = 0; i < 3; ++i)
        __get_cpuid(0x80000002u + i, &words[i * 4], &words[i * 4 + 1], &words[i * 4 + 2], &words[i * 4 + 3]);
    char raw[49] = {};
    memcpy(raw, words, 48);
    std::string expected(raw);
    expected.erase(expected.find_last_not_of(' ') + 1);
    expected.erase(0, expected.find_first_not_of(' '));
    EXPECT_EQ(brand, expected);
    // The kernel adds the extended family and model; the base fields are the low nibbles.
    EXPECT_EQ(int((r.signature >> 8) & 0xf), std::min(std::stoi(info["cpu family"]), 15));
    EXPECT_EQ(int((r.signature >> 4) & 0xf), std::stoi(info["model"]) & 0xf);
    std::istringstream flags(" " + info["flags"] + " ");
    std::set<std::string> set;
    for (std::string f; flags >> f;) set.insert(f);
    EXPECT_EQ(QueryProcessorInfo(4), 1u);
    EXPECT_EQ(QueryProcessorInfo(28), 1u);  // the 64-bit baseline
    EXPECT_EQ(QueryProcessorInfo(29), 1u);
    EXPECT_EQ(QueryProcessorInfo(30), 1u);
    EXPECT_EQ(QueryProcessorInfo(5), set.count("fpu"));
    EXPECT_EQ(QueryProcessorInfo(9), set.count("tsc"));
    EXPECT_EQ(QueryProcessorInfo(19), set.count("cmov"));
    EXPECT_EQ(UseAvx2Bodies(), set.count("avx2") == 1);
#endif
}

}  // namespace processor_info_test
