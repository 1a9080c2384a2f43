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
// A console state: the console's tag, its length counting itself and n bytes of section.
std::vector<BYTE> Console(size_t n, uint32_t tagWord = 0x865C1F71) {
    std::vector<BYTE> b;
    Word(b, int32_t(tagWord));
    for (BYTE x : {0xC0, 0xD0, 0x6E, 0x43, 0xBD, 0x80, 0x1C, 0x24, 0x3D, 0x22, 0xEC, 0x52}) b.push_back(x);
    Word(b, int32_t(4 + n));
    b.insert(b.end(), n, BYTE(0x11));
    return b;
}
// The console's defaults: a state of 8 bytes, widths 0, 2, 1, the track pane's two records, the
// bus pane's and the mains pane's. 36 + 2 words.
void Defaults(std::vector<BYTE>& c) {
    const std::vector<BYTE> console = Console(8);
    c.insert(c.end(), console.begin(), console.end());
    for (int32_t w : {0, 2, 1}) Word(c, w);
    for (int32_t k : {1, 1, 2, 3}) Record(c, k);
}
constexpr size_t kDefaultsWords = 38;
// A whole block's content: lock 1 on key 77, narrow, a pane block of n bytes, a console state
// after its length, and from version 5 the column 2.
std::vector<BYTE> Content(int32_t version, size_t paneBytes = 84, int32_t paneLength = 84, int32_t managerLength = 24,
                          const std::vector<BYTE>& manager = Console(4)) {
    std::vector<BYTE> c;
    Word(c, version);
    Word(c, 1);
    Word(c, 77);
    Word(c, 0);
    if (version >= 2) Defaults(c);
    Record(c, 2);
    Record(c, 3);
    Word(c, paneLength);
    c.insert(c.end(), paneBytes, BYTE(0x5A));
    Word(c, managerLength);
    c.insert(c.end(), manager.begin(), manager.end());
    if (version >= 5) Word(c, 2);
    return c;
}

TEST(MixerInspectorState, WritesItsFieldsInOrderAndReadsThemBack) {
    MixerInspectorState s;
    s.locked = 1;
    s.target = 1234;
    s.widthMode = 2;
    s.defaults.console = Console(8);
    s.defaults.widths = {0, 2, 1};
    s.defaults.meters[2].range = 4;
    s.busMeter.range = 5;
    s.outMeter.enabled = 0;
    s.pane.assign(MixerInspectorState::kPaneBytes, BYTE(7));
    s.manager = Console(5);
    s.outputIndex = 3;
    std::vector<BYTE> b;
    WriteInspectorState(s, &b);
    // 4 words; the defaults: a console state of 28 bytes, 3 widths, 4 records; two records of 7,
    // the pane's length and 84 bytes, the state's length and its 25 bytes, the column.
    const size_t defaults = 28 + 3 * 4 + 4 * 28;
    const size_t expected = 4 * 4 + defaults + 2 * 28 + 4 + 84 + 4 + 25 + 4;
    ASSERT_EQ(b.size(), 4 + expected);
    EXPECT_EQ(WordAt(b, 0), int32_t(expected));
    EXPECT_EQ(WordAt(b, 4), 5);
    EXPECT_EQ(WordAt(b, 8), 1);
    EXPECT_EQ(WordAt(b, 12), 1234);
    EXPECT_EQ(WordAt(b, 16), 2);
    EXPECT_EQ(WordAt(b, 20), int32_t(0x865C1F71)) << "the defaults start with the console's tag";
    EXPECT_EQ(WordAt(b, 36), 12) << "the defaults' console length";
    EXPECT_EQ(WordAt(b, 48), 0) << "the track pane's width";
    EXPECT_EQ(WordAt(b, 52), 2) << "the bus pane's width";
    EXPECT_EQ(WordAt(b, 60 + 28 + 5 * 4), 1) << "the secondary record's class";
    EXPECT_EQ(WordAt(b, 60 + 2 * 28 + 3 * 4), 4) << "the bus pane's range";
    EXPECT_EQ(WordAt(b, 60 + 3 * 28 + 5 * 4), 3) << "the mains pane's class";
    const size_t after = 20 + defaults;
    EXPECT_EQ(WordAt(b, after + 3 * 4), 5) << "the bus record's range";
    EXPECT_EQ(WordAt(b, after + 5 * 4), 2) << "the bus record's class";
    EXPECT_EQ(WordAt(b, after + 28 + 4 * 4), 0) << "the mains record's switch";
    EXPECT_EQ(WordAt(b, after + 56), 84) << "the pane's length";
    EXPECT_EQ(WordAt(b, after + 56 + 88), 25) << "the console state's length";
    EXPECT_EQ(WordAt(b, b.size() - 4), 3) << "the column last";

    MixerInspectorState back;
    size_t used = 0;
    ASSERT_EQ(ReadInspectorState(b.data(), b.size(), &back, &used), S_OK);
    EXPECT_EQ(used, b.size());
    EXPECT_EQ(back.version, 5);
    EXPECT_EQ(back.locked, 1);
    EXPECT_EQ(back.target, 1234);
    EXPECT_EQ(back.widthMode, 2);
    EXPECT_EQ(back.defaults.console, s.defaults.console);
    EXPECT_EQ(back.defaults.widths, s.defaults.widths);
    EXPECT_EQ(back.defaults.meters[2].range, 4);
    EXPECT_EQ(back.busMeter.range, 5);
    EXPECT_EQ(back.outMeter.enabled, 0);
    EXPECT_EQ(back.pane, s.pane);
    EXPECT_EQ(back.manager, s.manager);
    EXPECT_EQ(back.outputIndex, 3);
    // Bytes after the block are the next block's.
    b.push_back(0xEE);
    ASSERT_EQ(ReadInspectorState(b.data(), b.size(), &back, &used), S_OK);
    EXPECT_EQ(used, b.size() - 1);

    // Without a console at hand the defaults still hold an empty console state to read.
    MixerInspectorState bare;
    bare.pane.assign(MixerInspectorState::kPaneBytes, BYTE(0));
    std::vector<BYTE> plain;
    WriteInspectorState(bare, &plain);
    ASSERT_EQ(ReadInspectorState(plain.data(), plain.size(), &back, nullptr), S_OK);
    EXPECT_EQ(back.defaults.console, Console(0));
    EXPECT_TRUE(back.manager.empty());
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
    // Version 2 adds the width and the console's defaults.
    std::vector<BYTE> v2;
    for (int32_t w : {2, 0, 9, 0}) Word(v2, w);
    Defaults(v2);
    ASSERT_EQ(ReadInspectorState(Block(v2).data(), Block(v2).size(), &s, nullptr), S_OK);
    EXPECT_EQ(s.version, 2);
    EXPECT_EQ(s.target, 9);
    EXPECT_EQ(s.widthMode, 0);
    EXPECT_EQ(s.defaults.console, Console(8));
    EXPECT_EQ(s.defaults.widths[1], 2);
    EXPECT_TRUE(s.pane.empty());
    EXPECT_TRUE(s.manager.empty());
    // Version 4 has no column: the first is shown.
    const std::vector<BYTE> v4 = Block(Content(4));
    s.outputIndex = 7;
    ASSERT_EQ(ReadInspectorState(v4.data(), v4.size(), &s, nullptr), S_OK);
    EXPECT_EQ(s.version, 4);
    EXPECT_EQ(s.outputIndex, 0);
    EXPECT_EQ(s.manager, Console(4));
}

TEST(MixerInspectorState, DamagedBlocksAreRefusedWhole) {
    std::vector<BYTE> shortBlock;
    Word(shortBlock, 4);
    Word(shortBlock, 1);
    std::vector<BYTE> pastEnd = Block(Content(5));
    pastEnd.resize(pastEnd.size() - 1);
    auto edited = [](size_t word, int32_t value) {
        std::vector<BYTE> c = Content(5);
        if (word == size_t(-1)) word = c.size() / 4 - 1;
        for (int i = 0; i < 4; ++i) c[4 * word + size_t(i)] = BYTE(uint32_t(value) >> (8 * i));
        return Block(c);
    };
    // Words of the defaults (after the block's 4: a console state of 7 words, 3 widths, then the
    // records), of the bus record after them, and the last.
    constexpr size_t kDefaults = 4, kBus = 4 + kDefaultsWords, kLast = size_t(-1);
    std::vector<BYTE> trailing = Content(5);
    Word(trailing, 0);
    std::vector<BYTE> longManager = Console(4);
    longManager.push_back(0);
    const struct {
        const char* what;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"nothing", {}},
        {"a length of 4", shortBlock},
        {"cut one byte short", pastEnd},
        {"version 0 with fields after", Block(Content(0))},
        {"version 6", Block(Content(6))},
        {"a lock of 2", edited(1, 2)},
        {"width mode 3", edited(3, 3)},
        {"width mode -1", edited(3, -1)},
        {"defaults of another tag", edited(kDefaults, 0x12345678)},
        {"defaults whose console runs past the block", edited(kDefaults + 4, 4000)},
        {"defaults whose console length leaves out its own word", edited(kDefaults + 4, 3)},
        {"a bus pane width of 3 in the defaults", edited(kDefaults + 7 + 1, 3)},
        {"the defaults' secondary record of class 2", edited(kDefaults + 10 + 7 + 5, 2)},
        {"the defaults' mains record with a range of 6", edited(kDefaults + 10 + 21 + 3, 6)},
        {"a meter range of 6", edited(kBus + 3, 6)},
        {"the bus record of class 3", edited(kBus + 5, 3)},
        {"a pane length past the block", Block(Content(5, 84, 4000))},
        {"a negative pane length", Block(Content(5, 84, -4))},
        {"a pane block of 80 bytes", Block(Content(5, 80, 80))},
        {"a console state length past the block", Block(Content(4, 84, 84, 4000))},
        {"a console state of another tag", Block(Content(5, 84, 84, 24, Console(4, 0x0BADF00D)))},
        {"a console state with a byte past its section", Block(Content(5, 84, 84, 25, longManager))},
        {"a console state cut inside its tag", Block(Content(5, 84, 84, 3, std::vector<BYTE>(3, BYTE(0xC3))))},
        {"a column of -1", edited(kLast, -1)},
        {"a column of 1024", edited(kLast, MixerInspectorState::kMaxOutputIndex + 1)},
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
    const std::vector<BYTE> good = Block(Content(5));
    EXPECT_EQ(ReadInspectorState(good.data(), good.size(), &s, nullptr), S_OK);
    EXPECT_EQ(s.target, 77);
    EXPECT_EQ(s.outputIndex, 2);
    const std::vector<BYTE> top = edited(kLast, MixerInspectorState::kMaxOutputIndex);
    EXPECT_EQ(ReadInspectorState(top.data(), top.size(), &s, nullptr), S_OK);
    EXPECT_EQ(s.outputIndex, MixerInspectorState::kMaxOutputIndex);
}

}  // namespace inspectorstate
