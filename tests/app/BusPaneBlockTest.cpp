// The bus pane's layout block: its fields at the offsets the format gives, counted by hand; it
// reads back as written; a strip whose data could not be saved keeps the list whole; an older
// version leaves the fields it does not have; sizes and counts that promise more than there is
// end the reading without reaching past the bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/views/track/panes/BusPaneLayout.h"

namespace {

DWORD U32(const std::vector<BYTE>& b, size_t at) {
    return DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}

void Put(std::vector<BYTE>& b, DWORD v) {
    for (int i = 0; i < 4; ++i) b.push_back(BYTE(v >> (8 * i)));
}

// A block of the given version with the fields up to the strip setting, the list body and the rest.
std::vector<BYTE> Block(DWORD version, DWORD scaleDb, DWORD legacyThreeWay, const std::vector<BYTE>& list,
                        const std::vector<DWORD>& tail) {
    std::vector<BYTE> b(16);
    std::memcpy(b.data(), &kBusPaneTag, 16);
    std::vector<BYTE> body;
    for (DWORD v : {version, DWORD(1), DWORD(7), scaleDb, legacyThreeWay, DWORD(1)}) Put(body, v);
    if (version >= 6) Put(body, 5);
    if (version >= 2) {
        Put(body, DWORD(list.size()));
        body.insert(body.end(), list.begin(), list.end());
    }
    for (DWORD v : tail) Put(body, v);
    Put(b, DWORD(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

TEST(BusPaneBlock, FieldsLieWhereTheFormatPutsThemAndReadBackAsWritten) {
    BusPaneSettings s;
    s.meterSwitchA = 1;
    s.meterMode = 3;
    s.meterScale = 4;  // 24 dB
    s.threeWayLegacy = 5;
    s.displayFlags = 1;  // saved with bits 0 and 1 exchanged
    s.busStripSetting = 7;
    s.threeWay = 1;
    s.stripFlag = 1;
    s.meterVariant = 1;
    s.meterSwitchB = 1;
    const std::vector<BYTE> first = {1, 2, 3}, failed;
    const std::vector<BYTE> b = BusPaneBlockBytes(s, {{41, first}, {42, failed}});
    // tag 16, size 4, seven words, list size 4, count 4, (id 4, size 4, 3 bytes), (id 4, size 4), four words.
    ASSERT_EQ(b.size(), 16u + 4 + 28 + 4 + 4 + 11 + 8 + 16);
    EXPECT_EQ(U32(b, 16), DWORD(b.size() - 20)) << "the size counts what follows it";
    EXPECT_EQ(U32(b, 20), 9u);
    EXPECT_EQ(U32(b, 32), 24u) << "the scale as decibels";
    EXPECT_EQ(U32(b, 40), 2u) << "display bit 0 saved as bit 1";
    EXPECT_EQ(U32(b, 44), 7u);
    EXPECT_EQ(U32(b, 48), 4u + 11 + 8) << "the list block's size";
    EXPECT_EQ(U32(b, 52), 2u);
    EXPECT_EQ(U32(b, 56), 41u);
    EXPECT_EQ(U32(b, 71), 0u) << "a strip that could not save has an empty block, and the list stays whole";
    BusPaneBlock read;
    ASSERT_TRUE(ParseBusPaneBlock(b.data(), b.size(), &read));
    EXPECT_EQ(read.version, 9u);
    EXPECT_EQ(read.settings, s);
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[0].busId, 41u);
    EXPECT_EQ(std::vector<BYTE>(b.begin() + std::ptrdiff_t(read.entries[0].offset),
                                b.begin() + std::ptrdiff_t(read.entries[0].offset + read.entries[0].length)),
              first);
    EXPECT_EQ(read.entries[1].length, 0u);
    EXPECT_EQ(BusPaneBlockBytes(read.settings, {{41, first}, {42, failed}}), b);
}

TEST(BusPaneBlock, OlderVersionsAndOddScalesKeepWhatTheyDoNotHave) {
    struct Case {
        DWORD version, scaleDb, legacy;
        int scale, threeWay;
        int setting;
    };
    const Case cases[] = {
        {9, 11, 0, 2, 0, 5},   // below 12 dB reads as 60
        {9, 90, 0, 0, 0, 5},   // 90 and more: the widest range
        {9, 30, 0, 4, 0, 5},   // the first range at or below the number
        {6, 60, 5, 2, 1, 5},   // version 6: the three-way value from the legacy field
        {5, 60, 6, 2, 2, -1},  // before 6: no strip setting
    };
    for (const Case& c : cases) {
        std::vector<DWORD> tail;
        if (c.version >= 7) tail = {0, 0, 0, 0};
        const std::vector<BYTE> b = Block(c.version, c.scaleDb, c.legacy, {0, 0, 0, 0}, tail);
        BusPaneBlock read;
        read.settings.meterSwitchB = 1;
        read.settings.stripFlag = 1;
        ASSERT_TRUE(ParseBusPaneBlock(b.data(), b.size(), &read)) << c.version;
        EXPECT_EQ(read.settings.meterScale, c.scale) << c.scaleDb;
        EXPECT_EQ(read.settings.threeWay, c.threeWay) << c.version;
        EXPECT_EQ(read.settings.busStripSetting, c.setting) << c.version;
        if (c.version < 8) {
            EXPECT_EQ(read.settings.meterSwitchB, 1u) << "kept: version " << c.version << " has no switch B";
            EXPECT_EQ(read.settings.stripFlag, 1u);
        }
    }
}

TEST(BusPaneBlock, SizesAndCountsThatPromiseTooMuchStopTheReading) {
    BusPaneBlock read;
    std::vector<BYTE> other = BusPaneBlockBytes(BusPaneSettings{}, {});
    other[0] ^= 1;
    EXPECT_FALSE(ParseBusPaneBlock(other.data(), other.size(), &read)) << "not the tag";
    // A block size past the bytes.
    std::vector<BYTE> b = Block(9, 60, 0, {0, 0, 0, 0}, {0, 0, 0, 0});
    std::vector<BYTE> big = b;
    big[16] = 0xFF;
    EXPECT_FALSE(ParseBusPaneBlock(big.data(), big.size(), &read));
    // A huge count in a small list, and an entry whose size runs past its list.
    std::vector<BYTE> list;
    Put(list, 0x40000000);
    b = Block(9, 60, 0, list, {1, 1, 1, 1});
    read = BusPaneBlock{};
    read.settings.meterSwitchB = 0;  // the block's 1 is read, not the default kept
    ASSERT_TRUE(ParseBusPaneBlock(b.data(), b.size(), &read));
    EXPECT_TRUE(read.entries.empty());
    EXPECT_EQ(read.settings.meterSwitchB, 1u) << "the fields after the list are still read";
    list.clear();
    Put(list, 2);
    Put(list, 77);  // an unknown bus: its entry is found, the pane passes over it
    Put(list, 0);
    Put(list, 78);
    Put(list, 1000);
    b = Block(9, 60, 0, list, {1, 1, 1, 1});
    read = BusPaneBlock{};
    ASSERT_TRUE(ParseBusPaneBlock(b.data(), b.size(), &read));
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].busId, 77u);
    EXPECT_EQ(read.settings.stripFlag, 1u);
    // Cut anywhere, the reading ends within the bytes.
    const std::vector<BYTE> whole = BusPaneBlockBytes(BusPaneSettings{}, {{3, std::vector<BYTE>(40, 9)}});
    for (size_t n = 0; n <= whole.size(); ++n) {
        std::vector<BYTE> cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
        BusPaneBlock part;
        if (!ParseBusPaneBlock(cut.data(), cut.size(), &part)) continue;
        for (const BusPaneEntry& e : part.entries) EXPECT_LE(e.offset + e.length, n);
    }
}

// Where a layout's reader goes from the block's first bytes: the row's block is taken whole, an
// older layout's block passed over by its size (which counts its own field), a size past the end
// passes over the rest, anything else is left where it is.
TEST(BusPaneBlock, TheFrameTakesTheBlockPassesAnOldOneAndStopsAtTheEnd) {
    const std::vector<BYTE> current = BusPaneBlockBytes(BusPaneSettings{}, {{3, {1, 2}}});
    std::vector<BYTE> old(16);
    std::memcpy(old.data(), &kBusPaneOldTag, 16);
    Put(old, 12);  // its size field and 8 bytes after it
    old.resize(old.size() + 8, 7);
    auto withSize = [](std::vector<BYTE> b, DWORD size) {
        for (int i = 0; i < 4; ++i) b[size_t(16 + i)] = BYTE(size >> (8 * i));
        return b;
    };
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        size_t trailing;  // bytes of a next block after it
        BusPaneFrame frame;
        ULONGLONG extent;
    };
    const Case cases[] = {
        {"the row's block", current, 5, BusPaneFrame::kBlock, current.size()},
        {"a size one past the end", withSize(current, DWORD(current.size() - 19)), 0, BusPaneFrame::kCut, current.size()},
        {"an older layout's block", old, 9, BusPaneFrame::kOld, old.size()},
        {"an older block's size past the end", withSize(old, 100), 0, BusPaneFrame::kOld, old.size()},
        {"an older block's size below its own field", withSize(old, 3), 2, BusPaneFrame::kOld, old.size() + 2},
        {"another tag", std::vector<BYTE>(current.size(), 1), 0, BusPaneFrame::kNone, 0},
        {"cut before the size", std::vector<BYTE>(current.begin(), current.begin() + 19), 0, BusPaneFrame::kNone, 0},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> layout = c.bytes;
        layout.resize(layout.size() + c.trailing, 0xEE);
        ULONGLONG extent = 99;
        EXPECT_EQ(FrameBusPaneBlock(layout.data(), std::min<size_t>(layout.size(), 20), layout.size(), &extent), c.frame)
            << c.what;
        EXPECT_EQ(extent, c.extent) << c.what;
    }
}

}  // namespace
