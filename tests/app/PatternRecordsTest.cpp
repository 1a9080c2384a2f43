// The pattern brush's stored forms: written and read back whole, names outside the ANSI code page
// included; the older ANSI versions read as their bytes say (worked out by hand); and damaged
// blocks (cut anywhere, counts and lengths past the end, unknown versions, a velocity out of
// range) refused without taking anything.
#include <gtest/gtest.h>

#include <vector>

#include "app/views/pianoroll/PatternRecords.h"

namespace {

void W(std::vector<BYTE>* out, DWORD v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<BYTE>(v >> (8 * i)));
}

BrushSettingsRecord Sample() {
    BrushSettingsRecord s;
    s.velocity = 77;
    s.keepVelocity = TRUE;
    s.plainNotes = FALSE;
    s.groupName = u"Ритмы";
    s.patternName = u"Beat 拍";
    s.patternStart = 1920;
    PatternRecord a;
    a.file = u"/p/Ритмы.mid";
    a.name = u"Beat 拍";
    a.start = 960;
    a.length = 1920;
    PatternRecord b;
    b.file = u"/p/grooves.mid";
    b.name = u"Fill";
    s.recent = {a, b};
    return s;
}

TEST(PatternRecords, TheSettingsComeBackWholeWithNamesOutsideTheAnsiCodePage) {
    std::vector<BYTE> bytes;
    WriteBrushSettings(Sample(), &bytes);
    bytes.push_back(0xAB);  // what follows the block is not taken
    BrushSettingsRecord back;
    size_t used = 0;
    ASSERT_TRUE(ReadBrushSettings(bytes.data(), bytes.size(), &back, &used));
    EXPECT_EQ(used, bytes.size() - 1);
    EXPECT_EQ(back.velocity, 77);
    EXPECT_TRUE(back.keepVelocity);
    EXPECT_FALSE(back.keepPitch);
    EXPECT_FALSE(back.plainNotes);
    EXPECT_EQ(back.groupName, CString(u"Ритмы"));
    EXPECT_EQ(back.patternName, CString(u"Beat 拍"));
    EXPECT_EQ(back.patternStart, 1920);
    ASSERT_TRUE(back.hasRecent);
    ASSERT_EQ(back.recent.size(), 2u);
    EXPECT_EQ(back.recent[0].file, CString(u"/p/Ритмы.mid"));
    EXPECT_EQ(back.recent[0].name, CString(u"Beat 拍"));
    EXPECT_EQ(back.recent[0].start, 960);
    EXPECT_EQ(back.recent[0].length, 1920);
    EXPECT_EQ(back.recent[1].name, CString(u"Fill"));
    // The first words by hand: version 4, velocity 77, the flags 1, 0, 0, then the group name's
    // ten UTF-8 bytes; the pattern's start after its name's eight.
    const std::vector<BYTE> head = {4, 0, 0, 0, 77, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0};
    EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + 24), head);
    const std::vector<BYTE> start = {0x80, 0x07, 0, 0};
    EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 24 + 10 + 4 + 8, bytes.begin() + 24 + 10 + 4 + 8 + 4), start);
}

TEST(PatternRecords, AVersion3BlockHasNoPatternStart) {
    // Version 3: UTF-8 names, no start; the recent list (empty) follows the names at once.
    std::vector<BYTE> v3;
    for (DWORD w : {3u, 90u, 0u, 0u, 0u}) W(&v3, w);
    W(&v3, 1);
    v3.push_back('g');
    W(&v3, 4);
    v3.insert(v3.end(), {'B', 'e', 'a', 't'});
    W(&v3, 2);
    W(&v3, 0);
    BrushSettingsRecord s;
    s.patternStart = 77;
    size_t used = 0;
    ASSERT_TRUE(ReadBrushSettings(v3.data(), v3.size(), &s, &used));
    EXPECT_EQ(used, v3.size());
    EXPECT_EQ(s.patternName, CString(u"Beat"));
    EXPECT_EQ(s.patternStart, -1) << "any start of the name";
    EXPECT_TRUE(s.hasRecent);
    EXPECT_TRUE(s.recent.empty());
}

TEST(PatternRecords, TheAnsiVersionsAreReadAsTheirBytesSay) {
    // Settings version 1: no recent list; "Café" in Windows-1252 without its zero.
    std::vector<BYTE> v1;
    for (DWORD w : {1u, 90u, 0u, 1u, 0u}) W(&v1, w);
    W(&v1, 4);
    v1.insert(v1.end(), {'C', 'a', 'f', 0xE9});
    W(&v1, 0);
    BrushSettingsRecord s;
    s.recent.resize(3);
    ASSERT_TRUE(ReadBrushSettings(v1.data(), v1.size(), &s, nullptr));
    EXPECT_EQ(s.groupName, CString(u"Café"));
    EXPECT_TRUE(s.patternName.IsEmpty());
    EXPECT_TRUE(s.keepPitch);
    EXPECT_FALSE(s.hasRecent);

    // A version 1 list of one version 1 record, its texts counted with their zero.
    std::vector<BYTE> list;
    for (DWORD w : {1u, 1u, 1u, 0u, 240u, 480u}) W(&list, w);
    W(&list, 6);
    list.insert(list.end(), {'/', 'x', '.', 'm', 'i', 0});
    W(&list, 3);
    list.insert(list.end(), {0xC0, 'b', 0});
    std::vector<PatternRecord> recent;
    size_t used = 0;
    ASSERT_TRUE(ReadRecentPatterns(list.data(), list.size(), &recent, &used));
    EXPECT_EQ(used, list.size());
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].start, 240);
    EXPECT_EQ(recent[0].length, 480);
    EXPECT_EQ(recent[0].file, CString(u"/x.mi"));
    EXPECT_EQ(recent[0].name, CString(u"Àb"));
}

TEST(PatternRecords, DamagedBlocksAreRefusedWhole) {
    std::vector<BYTE> good;
    WriteBrushSettings(Sample(), &good);
    const BrushSettingsRecord untouched;
    for (size_t cut = 0; cut < good.size(); ++cut) {
        BrushSettingsRecord s;
        EXPECT_FALSE(ReadBrushSettings(good.data(), cut, &s, nullptr)) << "cut at " << cut;
        EXPECT_EQ(s.velocity, untouched.velocity) << cut;
        EXPECT_TRUE(s.recent.empty()) << cut;
    }
    auto patched = [&](size_t at, DWORD v) {
        std::vector<BYTE> b = good;
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
        return b;
    };
    // Offsets: 0 version, 4 velocity, 20 group name length; the pattern's start follows both
    // names, and the list follows it.
    const size_t start = 24 + 10 + 4 + 8, list = start + 4;
    const struct {
        const char* what;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"unknown version", patched(0, 5)},       {"version 0", patched(0, 0)},
        {"start -2", patched(start, 0xFFFFFFFE)},
        {"velocity 200", patched(4, 200)},        {"velocity -1", patched(4, 0xFFFFFFFF)},
        {"name past the end", patched(20, 0xFFFFFFFF)}, {"list version", patched(list, 7)},
        {"count past the end", patched(list + 4, 0xFFFFFFFF)}, {"count one too many", patched(list + 4, 3)},
        {"record version", patched(list + 8, 9)},
    };
    for (const auto& c : cases) {
        BrushSettingsRecord s;
        EXPECT_FALSE(ReadBrushSettings(c.bytes.data(), c.bytes.size(), &s, nullptr)) << c.what;
    }
    std::vector<PatternRecord> recent;
    EXPECT_FALSE(ReadRecentPatterns(nullptr, 0, &recent, nullptr));
}

}  // namespace
