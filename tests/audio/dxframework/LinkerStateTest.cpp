// The surround linker's saved form: a round trip keeps every byte, a python struct walk of the
// chunks finds groups, per-instance parameters and instances, a state for another layout changes
// nothing, and damaged counts are refused or capped.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "audio/dxframework/linker/SurroundLinker.h"
#include "tests/audio/dxframework/LinkerRig.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

// A linker on preset 17 with instance 1 unlinked and its own gain, instance 3's too.
void Prepare(linkrig::Linker& l, CSurroundConfig* config) {
    // The order of the two unlinks fixes the indices used below: record 0 is the linked gain, 1
    // belongs to instance 1 and 2 to instance 3. The gains end as 0.2, 0.6, 0.2 and 0.8. A failed
    // ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(l.Start(config), S_OK);
    ASSERT_EQ(l.props->UnlinkInstance(1), S_OK);
    ASSERT_EQ(l.props->UnlinkParam(3, 0), S_OK);
    // S_FALSE because instances 1 and 3 no longer follow the linked record.
    ASSERT_EQ(l.params->SetParam(0, 0.2f), S_FALSE);
    ASSERT_EQ(l.params->SetParam(1, 0.6f), S_OK);
    ASSERT_EQ(l.params->SetParam(2, 0.8f), S_OK);
    l.props->SetInstanceDisabled(2, 1);
}

TEST(LinkerState, SaveLoadSaveGivesTheSameBytes) {
    CSurroundConfig config;
    config.SelectPreset(17);
    linkrig::Linker a;
    Prepare(a, &config);
    HGLOBAL first = a.Save();
    ASSERT_NE(first, nullptr);

    linkrig::Linker b;
    // Only the layout is set and Initialize is not called, so the load itself has to link the
    // plug-in and make the instances.
    ASSERT_EQ(b.linker->SetSurroundConfig(&config), S_OK);
    ASSERT_EQ(b.Load(first), S_OK);
    EXPECT_EQ(b.host.changed, 1) << "a load that made the instances tells the host";
    // 0.5 is the gain of a fresh test effect, so the saved 0.6 has not reached instance 1 yet. A
    // caller has to load first and then apply.
    EXPECT_FLOAT_EQ(b.InstanceGain(1), 0.5f) << "states stay pending until applied";
    ASSERT_EQ(b.linker->ApplyPendingStates(), S_OK);
    EXPECT_FLOAT_EQ(b.InstanceGain(0), 0.2f);
    EXPECT_FLOAT_EQ(b.InstanceGain(1), 0.6f);
    EXPECT_FLOAT_EQ(b.InstanceGain(3), 0.8f);
    DWORD count = 0, disabled = 0;
    b.info->GetParamCount(&count);
    // One linked record and the two per-instance ones.
    EXPECT_EQ(count, 3u);
    b.linker->GetInstanceDisabled(2, &disabled);
    EXPECT_EQ(disabled, 1u);
    HGLOBAL second = b.Save();
    ASSERT_NE(second, nullptr);
    // Equal bytes also show that the order of the records and the disabled flag came through, not
    // just the values read above.
    EXPECT_EQ(linkrig::Bytes(first), linkrig::Bytes(second));
    BOOL can = FALSE;
    ASSERT_EQ(b.linker->CanLoadState(first, &can), S_OK);
    EXPECT_TRUE(can);
    GlobalFree(first);
    GlobalFree(second);
}

TEST(LinkerState, PythonWalksTheChunks) {
    TALVO_REQUIRE_COMMAND("python3");
    CSurroundConfig config;
    config.SelectPreset(17);
    linkrig::Linker l;
    Prepare(l, &config);
    HGLOBAL block = l.Save();
    ASSERT_NE(block, nullptr);
    talvotest::TempDir dir;
    const std::string path = dir.file("linker.bin"), script = dir.file("walk.py");
    const std::vector<BYTE> bytes = linkrig::Bytes(block);
    GlobalFree(block);
    // Both streams are temporaries, closed at the end of their statements, so the files are
    // complete on disk before python opens them.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A chunk starts with a 64-bit length that counts its own header, then a 32-bit tag: the body
    // begins 12 bytes in, and adding the length to the start gives the next chunk. The "<" in the
    // formats means little-endian without padding, which keeps that header at 12 bytes.
    std::ofstream(script) << R"(import struct, sys
data = open(sys.argv[1], 'rb').read()
def chunk(at):
    length, tag = struct.unpack_from('<QI', data, at)
    return length, tag, at + 12, at + length
length, tag, p, end = chunk(0)
assert tag == 0 and end == len(data), (tag, end, len(data))
fmt, = struct.unpack_from('<I', data, p); p += 4
clsid = data[p:p+16]; p += 16
mask, locked, groups = struct.unpack_from('<III', data, p); p += 12
out = ['format %d mask %d locked %d groups %d' % (fmt, mask, locked, groups)]
for i in range(groups):
    l, t, q, e = chunk(p)
    left, right = struct.unpack_from('<II', data, q)
    out.append('group tag %x %d %d' % (t, left, right)); p = e
unlinked, = struct.unpack_from('<I', data, p); p += 4
out.append('unlinked %d' % unlinked)
for i in range(unlinked):
    l, t, q, e = chunk(p)
    owner, index = struct.unpack_from('<II', data, q)
    out.append('param tag %x owner %d index %d' % (t, owner, index)); p = e
while p < end:
    l, t, q, e = chunk(p)
    q += 16
    disabled, flags = struct.unpack_from('<II', data, q); q += 8
    links = struct.unpack_from('<%dI' % flags, data, q); q += 4 * flags
    size, = struct.unpack_from('<I', data, q); q += 4
    out.append('instance tag %x disabled %d links %s state %s' % (t, disabled, list(links), data[q:q+4].decode()))
    p = e
print('\n'.join(out))
)";
    // The error stream is joined to the output, so a failed assert in the script shows up in the
    // test's message.
    const talvotest::ToolRun run = talvotest::RunTool("python3 " + script + " " + path + " 2>&1");
    ASSERT_TRUE(run.Ok()) << run.out;
    // Mask 63 is the sum of the speaker bits in the groups: 1 + 2 + 16 + 32 + 4 + 8. A link flag
    // of 0 marks the gain that instances 1 and 3 own, and GAIN is the first four bytes of each
    // effect's state.
    EXPECT_EQ(run.out,
              "format 17 mask 63 locked 0 groups 4\n"
              "group tag 20000 1 2\ngroup tag 20000 16 32\ngroup tag 20000 4 0\ngroup tag 20000 8 0\n"
              "unlinked 2\nparam tag 30000 owner 1 index 0\nparam tag 30000 owner 3 index 0\n"
              "instance tag 10000 disabled 0 links [1] state GAIN\n"
              "instance tag 10000 disabled 0 links [0] state GAIN\n"
              "instance tag 10000 disabled 1 links [1] state GAIN\n"
              "instance tag 10000 disabled 0 links [0] state GAIN\n");
}

TEST(LinkerState, AStateOfAnotherLayoutChangesNothing) {
    CSurroundConfig config, other;
    config.SelectPreset(17);
    other.SelectPreset(34);
    linkrig::Linker a;
    Prepare(a, &config);
    HGLOBAL block = a.Save();
    ASSERT_NE(block, nullptr);
    linkrig::Linker b;
    // This linker is fully set up, so the comparison below covers six working instances and not an
    // empty state.
    ASSERT_EQ(b.Start(&other), S_OK);
    HGLOBAL before = b.Save();
    // Seeded with the wrong answer, so a call that succeeds without writing the result fails the
    // test.
    BOOL can = TRUE;
    ASSERT_EQ(b.linker->CanLoadState(block, &can), S_OK);
    EXPECT_FALSE(can);
    // The return value can't tell a skipped load from a real one; a caller who needs to know asks
    // CanLoadState first.
    EXPECT_EQ(b.Load(block), S_OK) << "a stopped load is no error";
    HGLOBAL after = b.Save();
    EXPECT_EQ(linkrig::Bytes(before), linkrig::Bytes(after));
    EXPECT_EQ(b.Count(), 6u);
    BOOL missing = TRUE;
    // This asks only about the plug-in's class, so the other layout makes no difference to the
    // answer.
    ASSERT_EQ(b.linker->IsLinkedPlugInMissing(block, &missing), S_OK);
    EXPECT_FALSE(missing);
    for (HGLOBAL h : {block, before, after}) GlobalFree(h);
}

TEST(LinkerState, AStateNamingAnUninstalledPlugInReportsItMissing) {
    CSurroundConfig config;
    config.SelectPreset(17);
    linkrig::Linker a;
    Prepare(a, &config);
    HGLOBAL block = a.Save();
    std::vector<BYTE> bytes = linkrig::Bytes(block);
    // Byte 16 follows the 12-byte chunk header and the 4-byte format, so it is the first byte of
    // the class id. An xor with a nonzero value is sure to change it.
    bytes[12 + 4] ^= 0x5A;  // the linked class id
    auto* data = static_cast<BYTE*>(GlobalLock(block));
    std::memcpy(data, bytes.data(), bytes.size());
    GlobalUnlock(block);
    linkrig::Linker b;
    b.linker->SetSurroundConfig(&config);
    BOOL missing = FALSE;
    ASSERT_EQ(b.linker->IsLinkedPlugInMissing(block, &missing), S_OK);
    EXPECT_TRUE(missing);
    EXPECT_EQ(b.linker->IsLinkedPlugInMissing(block, nullptr), E_FAIL);
    GlobalFree(block);
}

// A linker saved before it linked a plug-in gives a state that restores nothing and leaves the
// linker free to link one (found by the fuzz target: the load used to fail).
TEST(LinkerState, AStateOfALinkerThatLinkedNothingLoads) {
    CSurroundConfig config;
    config.SelectPreset(17);
    linkrig::Linker a;
    ASSERT_EQ(a.linker->SetSurroundConfig(&config), S_OK);
    // Saving needs only a layout here, with no plug-in and so no instances to write.
    HGLOBAL block = a.Save();
    ASSERT_NE(block, nullptr);
    linkrig::Linker b;
    ASSERT_EQ(b.linker->SetSurroundConfig(&config), S_OK);
    EXPECT_EQ(b.Load(block), S_OK);
    EXPECT_EQ(b.Count(), 0u);
    // A linker that already has a plug-in answers S_FALSE to Initialize, so S_OK shows the load
    // left this one unlinked.
    EXPECT_EQ(b.Start(&config), S_OK);
    EXPECT_EQ(b.Count(), 4u);
    GlobalFree(block);
}

// A state laid out by a python script (the fuzz seed) loads as it describes: four groups, instance
// 1's gain its own, each instance's plug-in state applied.
TEST(LinkerState, AStateWrittenByPythonLoads) {
    std::ifstream file(std::string(TALVO_TEST_DATA) + "/../../fuzz/seeds/linker_state/unlinked.bin", std::ios::binary);
    ASSERT_TRUE(file.good());
    // The extra parentheses round the first iterator keep the line from being read as the
    // declaration of a function.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    CSurroundConfig config;
    config.SelectPreset(17);
    linkrig::Linker l;
    ASSERT_EQ(l.linker->SetSurroundConfig(&config), S_OK);
    ASSERT_EQ(l.Load(block), S_OK);
    ASSERT_EQ(l.linker->ApplyPendingStates(), S_OK);
    EXPECT_EQ(l.Groups(), (std::vector<std::pair<DWORD, DWORD>>{{1, 2}, {16, 32}, {4, 0}, {8, 0}}));
    // Expected gains are 0.25, 0.5, 0.75 and 1.0, all different, so states given to the wrong
    // instances would show. Instance 1's equals a fresh effect's 0.5; the other three prove the
    // states were applied.
    for (DWORD i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(l.InstanceGain(i), 0.25f * float(i + 1));
    DWORD count = 0, owner = 9, state = 9;
    l.info->GetParamCount(&count);
    EXPECT_EQ(count, 2u);
    CString label;
    l.props->GetUnlinkedParamInfo(1, &owner, &label);
    EXPECT_EQ(owner, 1u);
    l.props->GetInstanceLinkState(1, &state);
    // State 2 is an instance whose parameter is its own.
    EXPECT_EQ(state, 2u);
    GlobalFree(block);
}

// Offsets into the saved bytes of the prepared linker, found by walking as the python does.
struct Layout {
    // Both are byte positions: groupCount is where the count is stored, not how many groups there
    // are.
    size_t groupCount = 0, firstInstance = 0;
};

Layout Walk(const std::vector<BYTE>& b) {
    auto u64 = [&](size_t at) {
        uint64_t v = 0;
        // Copied out byte by byte because the fields follow each other without padding and may be
        // unaligned.
        std::memcpy(&v, &b[at], 8);
        return v;
    };
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, &b[at], 4);
        return v;
    };
    Layout out;
    // Outer header, format, class id, then mask and locked flag: the group count sits at byte 40
    // and the first group at 44.
    size_t p = 12 + 4 + 16 + 8;
    out.groupCount = p;
    const uint32_t groups = u32(p);
    p += 4;
    // The first eight bytes of a chunk are its full length, so adding them lands on the next one.
    for (uint32_t i = 0; i < groups; ++i) p += size_t(u64(p));
    const uint32_t unlinked = u32(p);
    p += 4;
    for (uint32_t i = 0; i < unlinked; ++i) p += size_t(u64(p));
    out.firstInstance = p;
    return out;
}

TEST(LinkerState, DamagedCountsAreRefusedOrCapped) {
    CSurroundConfig config;
    config.SelectPreset(17);
    linkrig::Linker a;
    Prepare(a, &config);
    HGLOBAL block = a.Save();
    const std::vector<BYTE> good = linkrig::Bytes(block);
    GlobalFree(block);
    const Layout at = Walk(good);
    auto load = [&](std::vector<BYTE> bytes, linkrig::Linker* into) {
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
        GlobalUnlock(h);
        const HRESULT hr = into->Load(h);
        // The block is freed right after the load, so a linker that kept pointing into it would be
        // reading freed memory.
        GlobalFree(h);
        return hr;
    };
    auto put = [](std::vector<BYTE>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    // Instance header, 16 bytes of class id position, then the disabled flag; the flag count comes
    // next.
    const size_t flagCount = at.firstInstance + 12 + 16 + 4;
    {
        // A flag count far beyond the chunk: refused, nothing written past the flags.
        std::vector<BYTE> bytes = good;
        // At four bytes a flag this is 2^32 bytes, which is 0 in 32-bit arithmetic: a size check
        // done in 32 bits would let it through.
        put(bytes, flagCount, 0x40000000u);
        linkrig::Linker b;
        b.linker->SetSurroundConfig(&config);
        EXPECT_TRUE(FAILED(load(bytes, &b)));
    }
    {
        // A state size beyond the chunk: refused before anything is allocated for it.
        std::vector<BYTE> bytes = good;
        // The state size lies past the count and the single link flag, four bytes each. Adding 16
        // or more to this value wraps round in 32 bits.
        put(bytes, flagCount + 8, 0xFFFFFFF0u);
        linkrig::Linker b;
        b.linker->SetSurroundConfig(&config);
        EXPECT_TRUE(FAILED(load(bytes, &b)));
    }
    {
        // More groups than the layout has speakers: no more instances than speakers.
        std::vector<BYTE> bytes = good;
        put(bytes, at.groupCount, 5000);
        linkrig::Linker b;
        b.linker->SetSurroundConfig(&config);
        // The result is ignored because refusing and capping are both allowed; what counts is that
        // no more than six instances exist afterwards.
        load(bytes, &b);
        EXPECT_LE(b.Count(), 6u);
    }
}

}  // namespace
