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

}  // namespace
