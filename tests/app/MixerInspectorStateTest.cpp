// The inspector's saved block, word by word as written by hand, its older forms, and every kind
// of damage refused with the inspector's state left as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/views/console/MixerInspectorState.h"

namespace inspectorstate {

void Word(std::vector<BYTE>& b, int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(BYTE(uint32_t(v) >> (8 * i)));
}
int32_t WordAt(const std::vector<BYTE>& b, size_t at) {
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}
void Record(std::vector<BYTE>& b, int32_t stripClass) {
    for (int32_t v : {2, 5, 0, 3, 1, stripClass, -1}) Word(b, v);
}
// A block of the given content words and bytes, its length word in front.
std::vector<BYTE> Block(const std::vector<BYTE>& content) {
    std::vector<BYTE> b;
    Word(b, int32_t(content.size()));
    b.insert(b.end(), content.begin(), content.end());
    return b;
}
// A whole version-4 block's content: lock 1 on key 77, narrow, a pane block of n bytes and a
// console state of m bytes.
std::vector<BYTE> Content(int32_t version, size_t paneBytes = 84, int32_t paneLength = 84, int32_t managerLength = 3) {
    std::vector<BYTE> c;
    Word(c, version);
    Word(c, 1);
    Word(c, 77);
    Word(c, 0);
    Record(c, 2);
    Record(c, 3);
    Word(c, paneLength);
    c.insert(c.end(), paneBytes, BYTE(0x5A));
    Word(c, managerLength);
    c.insert(c.end(), 3, BYTE(0xC3));
    return c;
}

TEST(MixerInspectorState, WritesItsFieldsInOrderAndReadsThemBack) {
    MixerInspectorState s;
    s.locked = 1;
    s.target = 1234;
    s.widthMode = 2;
    s.busMeter.range = 5;
    s.outMeter.enabled = 0;
    s.pane.assign(MixerInspectorState::kPaneBytes, BYTE(7));
    s.manager = {1, 2, 3, 4, 5};
    std::vector<BYTE> b;
    WriteInspectorState(s, &b);
    // 4 words, two records of 7, the pane's length and 84 bytes, the state's length and 5 bytes.
    const size_t expected = 4 * 4 + 2 * 28 + 4 + 84 + 4 + 5;
    ASSERT_EQ(b.size(), 4 + expected);
    EXPECT_EQ(WordAt(b, 0), int32_t(expected));
    EXPECT_EQ(WordAt(b, 4), 4);
    EXPECT_EQ(WordAt(b, 8), 1);
    EXPECT_EQ(WordAt(b, 12), 1234);
    EXPECT_EQ(WordAt(b, 16), 2);
    EXPECT_EQ(WordAt(b, 20 + 3 * 4), 5) << "the bus record's range";
    EXPECT_EQ(WordAt(b, 20 + 5 * 4), 2) << "the bus record's class";
    EXPECT_EQ(WordAt(b, 48 + 4 * 4), 0) << "the mains record's switch";
    EXPECT_EQ(WordAt(b, 76), 84) << "the pane's length";
    EXPECT_EQ(WordAt(b, 164), 5) << "the console state's length";

    MixerInspectorState back;
    size_t used = 0;
    ASSERT_EQ(ReadInspectorState(b.data(), b.size(), &back, &used), S_OK);
    EXPECT_EQ(used, b.size());
    EXPECT_EQ(back.version, 4);
    EXPECT_EQ(back.locked, 1);
    EXPECT_EQ(back.target, 1234);
    EXPECT_EQ(back.widthMode, 2);
    EXPECT_EQ(back.busMeter.range, 5);
    EXPECT_EQ(back.outMeter.enabled, 0);
    EXPECT_EQ(back.pane, s.pane);
    EXPECT_EQ(back.manager, s.manager);
    // Bytes after the block are the next block's.
    b.push_back(0xEE);
    ASSERT_EQ(ReadInspectorState(b.data(), b.size(), &back, &used), S_OK);
    EXPECT_EQ(used, b.size() - 1);
}

TEST(MixerInspectorState, OlderFormsGiveWhatTheyHold) {
    // Eight bytes: no version word, the lock and the target alone.
    std::vector<BYTE> v0;
    Word(v0, 1);
    Word(v0, 42);
    MixerInspectorState s;
    ASSERT_EQ(ReadInspectorState(Block(v0).data(), Block(v0).size(), &s, nullptr), S_OK);
    EXPECT_EQ(s.version, 0);
    EXPECT_EQ(s.locked, 1);
    EXPECT_EQ(s.target, 42);
    EXPECT_EQ(s.widthMode, 1) << "the width stays the default";
    EXPECT_TRUE(s.pane.empty());
    // Version 2 adds the width.
    std::vector<BYTE> v2;
    for (int32_t w : {2, 0, 9, 0}) Word(v2, w);
    ASSERT_EQ(ReadInspectorState(Block(v2).data(), Block(v2).size(), &s, nullptr), S_OK);
    EXPECT_EQ(s.version, 2);
    EXPECT_EQ(s.target, 9);
    EXPECT_EQ(s.widthMode, 0);
    EXPECT_TRUE(s.manager.empty());
}

TEST(MixerInspectorState, DamagedBlocksAreRefusedWhole) {
    std::vector<BYTE> shortBlock;
    Word(shortBlock, 4);
    Word(shortBlock, 1);
    std::vector<BYTE> pastEnd = Block(Content(4));
    pastEnd.resize(pastEnd.size() - 1);
    auto edited = [](size_t word, int32_t value) {
        std::vector<BYTE> c = Content(4);
        for (int i = 0; i < 4; ++i) c[4 * word + size_t(i)] = BYTE(uint32_t(value) >> (8 * i));
        return Block(c);
    };
    std::vector<BYTE> trailing = Content(4);
    Word(trailing, 0);
    const struct {
        const char* what;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"nothing", {}},
        {"a length of 4", shortBlock},
        {"cut one byte short", pastEnd},
        {"version 0 with fields after", Block(Content(0))},
        {"version 5", Block(Content(5))},
        {"a lock of 2", edited(1, 2)},
        {"width mode 3", edited(3, 3)},
        {"width mode -1", edited(3, -1)},
        {"a meter range of 6", edited(4 + 3, 6)},
        {"the bus record of class 3", edited(4 + 5, 3)},
        {"a pane length past the block", Block(Content(4, 84, 4000))},
        {"a negative pane length", Block(Content(4, 84, -4))},
        {"a pane block of 80 bytes", Block(Content(4, 80, 80))},
        {"a console state length past the block", Block(Content(4, 84, 84, 4))},
        {"words past the fields", Block(trailing)},
    };
    for (const auto& c : cases) {
        MixerInspectorState s;
        s.target = 555;
        s.locked = 1;
        size_t used = 99;
        EXPECT_EQ(ReadInspectorState(c.bytes.data(), c.bytes.size(), &s, &used), E_FAIL) << c.what;
        EXPECT_EQ(s.target, 555) << c.what;
        EXPECT_EQ(s.locked, 1) << c.what;
        EXPECT_EQ(used, 99u) << c.what;
    }
    // The undamaged block those were made from is taken.
    MixerInspectorState s;
    const std::vector<BYTE> good = Block(Content(4));
    EXPECT_EQ(ReadInspectorState(good.data(), good.size(), &s, nullptr), S_OK);
    EXPECT_EQ(s.target, 77);
}

}  // namespace inspectorstate
