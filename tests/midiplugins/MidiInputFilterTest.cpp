// The input filter record as a project file carries it: bytes by hand, a load and save that
// gives the same bytes, an old version without its text, a damaged count.
#include "midiplugins/MidiInputFilter.h"

#include <gtest/gtest.h>

#include "tests/model/PersistBytes.h"

namespace {

using namespace persistbytes;

Bytes Pairs(std::initializer_list<std::pair<DWORD, DWORD>> pairs) {
    Bytes out = U32(static_cast<DWORD>(pairs.size()));
    for (auto [port, mask] : pairs) out = Cat({out, U32(port), U32(mask)});
    return out;
}

TEST(MidiInputFilter, SavesVersionByVersionAndLoadsToTheSameBytes) {
    CMidiInputFilter empty;
    EXPECT_EQ(persistbytes::Saved(empty), Chunk(0x101A, 1, Cat({Chunk(0x101A, 0, U32(0)), Chunk(0x101A, 1, Str(""))})));

    CMidiInputFilter a;
    a.SetChannelMask(3, 0x0201);
    a.SetChannelMask(0, 0xFFFF);
    a.SetText(CString(u"Keys"));
    const Bytes saved = persistbytes::Saved(a);
    EXPECT_EQ(saved, Chunk(0x101A, 1, Cat({Chunk(0x101A, 0, Pairs({{0, 0xFFFF}, {3, 0x0201}})), Chunk(0x101A, 1, Str("Keys"))})));
    CMidiInputFilter b;
    ASSERT_EQ(persistbytes::LoadFrom(b, saved), S_OK);
    EXPECT_EQ(persistbytes::Saved(b), saved);
    EXPECT_EQ(b.GetChannelMask(3), 0x0201);
    EXPECT_EQ(b.GetText(), CString(u"Keys"));
}

TEST(MidiInputFilter, OldVersionsDuplicatesAndDamage) {
    // Version 0 only: the text stays empty; a later pair of a port replaces the earlier one.
    CMidiInputFilter f;
    f.SetText(CString(u"old"));
    ASSERT_EQ(persistbytes::LoadFrom(f, Chunk(0x101A, 0, Pairs({{2, 0x1}, {2, 0x8}}))), S_OK);
    EXPECT_EQ(f.GetText(), CString());
    EXPECT_EQ(f.GetMasks(), (std::map<LONG, DWORD>{{2, 0x8}}));
    // A count beyond the bytes is refused and changes nothing.
    const Bytes huge = Cat({U32(0x40000000), U32(1), U32(1)});
    EXPECT_TRUE(FAILED(persistbytes::LoadFrom(f, Chunk(0x101A, 0, huge))));
    EXPECT_EQ(f.GetMasks(), (std::map<LONG, DWORD>{{2, 0x8}}));
}

TEST(MidiInputFilter, WhatPasses) {
    CMidiInputFilter f;
    const LONG open[] = {0, 1};
    EXPECT_TRUE(f.IsChannelEnabled(5, 3, nullptr, 0));  // no input open: everything
    EXPECT_FALSE(f.HasAnyInput());
    f.SetChannelMask(0, 0xFFFF);
    f.SetChannelMask(1, 0xFFFF);
    EXPECT_TRUE(f.IsChannelEnabled(7, 3, open, 2));  // every open input takes all channels
    f.SetChannelMask(1, 0x0004);
    EXPECT_TRUE(f.HasAnyInput());
    EXPECT_TRUE(f.IsChannelEnabled(1, 2, open, 2));
    EXPECT_FALSE(f.IsChannelEnabled(1, 3, open, 2));
    EXPECT_TRUE(f.IsChannelEnabled(1, -1, open, 2));
    EXPECT_FALSE(f.IsChannelEnabled(7, -1, open, 2));  // a port without an entry
    f.SetChannelMask(1, 0);
    f.SetChannelMask(0, 0);
    EXPECT_FALSE(f.HasAnyInput());
}

// Device A takes all channels, device B only channel 0.
TEST(MidiInputFilter, OneNarrowDeviceStopsPassingAll) {
    CMidiInputFilter f;
    const LONG open[] = {10, 11};
    f.SetChannelMask(10, 0xFFFF);
    f.SetChannelMask(11, 0x0001);
    EXPECT_FALSE(f.PassesAll(open, 2));
    struct Case {
        LONG device;
        int channel;
        BOOL passes;
    } cases[] = {{11, 0, TRUE}, {11, 1, FALSE}, {11, -1, TRUE}, {10, 0, TRUE}, {10, 15, TRUE}, {10, -1, TRUE}, {12, 0, FALSE}};
    for (const Case& c : cases) EXPECT_EQ(f.IsChannelEnabled(c.device, c.channel, open, 2), c.passes) << c.device << "/" << c.channel;
    EXPECT_TRUE(f.PassesAll(nullptr, 0));  // no open input: everything passes
}

TEST(MidiInputFilter, MasksKeepSixteenChannels) {
    CMidiInputFilter f;
    f.SetChannelMask(4, 0x1FFFF);
    EXPECT_EQ(f.GetChannelMask(4), 0xFFFF);
    EXPECT_EQ(f.GetMasks().at(4), 0xFFFFu);
    f.DisableChannel(7, -1);  // made with mask 0: the device is blocked
    EXPECT_EQ(f.GetMasks().count(7), 1u);
    const LONG open[] = {7};
    EXPECT_FALSE(f.IsChannelEnabled(7, 3, open, 1));
    f.EnableChannel(7, 3);
    EXPECT_EQ(f.GetChannelMask(7), 0x0008);
    f.EnableChannel(7, -1);
    EXPECT_EQ(f.GetChannelMask(7), 0xFFFF);
    f.DisableChannel(7, 0);
    EXPECT_EQ(f.GetChannelMask(7), 0xFFFE);
}

TEST(MidiInputFilter, ApplyingToOpenDevicesKeepsTheCommonChannels) {
    struct Case {
        DWORD a, b;
        WORD wantA, wantB;
    } cases[] = {{0x00FF, 0x0F0F, 0x000F, 0x000F}, {0x00F0, 0x000F, 0x00F0, 0x000F}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}};
    const CMidiInputFilter::InputState installed[] = {{1, TRUE}, {2, TRUE}, {3, FALSE}};
    for (const Case& c : cases) {
        CMidiInputFilter f;
        f.SetChannelMask(1, c.a);
        f.SetChannelMask(2, c.b);
        f.SetChannelMask(3, 0x0001);  // closed: its entry goes and does not narrow the others
        f.ApplyToOpenDevices(installed, 3);
        EXPECT_EQ(f.GetChannelMask(1), c.wantA) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(f.GetChannelMask(2), c.wantB) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(f.GetMasks().count(3), 0u);
    }
    CMidiInputFilter empty;
    empty.ApplyToOpenDevices(installed, 3);  // no entries: every open device takes all channels
    EXPECT_EQ(empty.GetChannelMask(1), 0xFFFF);
    EXPECT_EQ(empty.GetChannelMask(2), 0xFFFF);
    EXPECT_EQ(empty.GetMasks().count(3), 0u);
}

}  // namespace
