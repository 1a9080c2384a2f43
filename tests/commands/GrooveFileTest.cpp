// Groove files against bytes laid out by hand: the current form's header and records, the older
// 74-byte records read at another timebase, records no walk could use refused, saves that replace
// a groove in place, and a failed replace that leaves the old file as it was. The groove mapping
// against points worked out by hand.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "commands/groove/GrooveFile.h"
#include "commands/groove/GrooveQuantize.h"
#include "platform/win/MulDiv.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

GrooveFileContents Parse(const std::string& bytes, DWORD timebase) {
    return ParseGrooveFile(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), timebase);
}

// Sixteen steps of 240 at 960 a quarter, in 4/16.
GroovePtr Sixteenths(const char16_t* name) {
    GroovePtr g = CreateGroovePattern(960, 16, 16, 16, name, nullptr);
    for (GROOVE_STEP& s : g->steps) s.length = 240;
    return g;
}

// An older-form record: numerator, denominator, an 8-character name and 56 step bytes.
std::string OldRecord(BYTE num, BYTE den, const std::string& name, const std::vector<BYTE>& steps) {
    std::string r{static_cast<char>(num), static_cast<char>(den)};
    for (size_t i = 0; i < 8; ++i) {
        r.push_back(i < name.size() ? name[i] : ' ');
        r.push_back(0);
    }
    std::string s(56, '\0');
    for (size_t i = 0; i < steps.size(); ++i) s[i] = static_cast<char>(steps[i]);
    return r + s;
}

TEST(GrooveFile, SavedGroovesStartWithTheHeaderAndReadBackAsWritten) {
    talvotest::TempDir dir;
    const std::string path = dir.file("Straight.grv");
    GroovePtr g = Sixteenths(u"Swing");
    g->steps[3].duration = 300;  // past a byte: 16-bit durations
    g->steps[5].velocity = 90;
    ASSERT_EQ(SaveGrooveToFile(Wide(path).c_str(), g.get(), TRUE), kGrooveOk);
    const std::string bytes = Bytes(path);
    ASSERT_GE(bytes.size(), 20u);
    EXPECT_EQ(bytes.substr(0, 20), std::string("Fenwirth Groove\x1A\x01\x00\x00\x00", 20));
    // The name: length 5 and 5 bytes; the differences from the nominal places go negative from the
    // third step, so the steps are stored as lengths, in 8 bits (240 fits).
    EXPECT_EQ(bytes.substr(20, 7), std::string("\x05\x00Swing", 7));
    EXPECT_EQ(g->flags & (kGrooveDifference | kGrooveWide), 0u);
    EXPECT_EQ(g->flags & (kGrooveDurations | kGrooveWideDurations | kGrooveVelocities | kGrooveSettings),
              static_cast<DWORD>(kGrooveDurations | kGrooveWideDurations | kGrooveVelocities | kGrooveSettings));
    // xxd sees the same header as we do.
    const talvotest::ToolRun xxd = talvotest::RunTool("xxd -l 20 -p '" + path + "'");
    if (xxd.Ok()) {
        EXPECT_EQ(xxd.out.substr(0, 40), "46656e77697274682047726f6f76651a01000000");
    }

    GrooveError error = kGrooveOk;
    GroovePtr back = LoadGrooveFromFile(Wide(path).c_str(), u"Swing", 0, &error);
    ASSERT_TRUE(back) << error;
    ASSERT_EQ(back->GetStepCount(), 16u);
    for (const GROOVE_STEP& s : back->steps) EXPECT_EQ(s.length, 240u);
    EXPECT_EQ(back->steps[3].duration, 300u);
    EXPECT_EQ(back->steps[5].velocity, 90);

    // A second groove, then the first replaced in place: the order is kept.
    GroovePtr other = Sixteenths(u"Other");
    ASSERT_EQ(SaveGrooveToFile(Wide(path).c_str(), other.get(), TRUE), kGrooveOk);
    g->steps[0].length = 120;
    ASSERT_EQ(SaveGrooveToFile(Wide(path).c_str(), g.get(), TRUE), kGrooveOk);
    EXPECT_EQ(ListGroovePatterns(Wide(path).c_str(), &error), (std::vector<CString>{u"Swing", u"Other"}));
    EXPECT_EQ(LoadGrooveFromFile(Wide(path).c_str(), u"Swing", 960, &error)->steps[0].length, 120u);

    // Deleting both removes the file; a name it lacks leaves it alone.
    BOOL removed = FALSE;
    EXPECT_EQ(DeleteGrooveFromFile(Wide(path).c_str(), u"None", &removed), kGrooveOk);
    EXPECT_FALSE(removed);
    EXPECT_EQ(DeleteGrooveFromFile(Wide(path).c_str(), u"Swing", &removed), kGrooveOk);
    EXPECT_TRUE(removed);
    EXPECT_EQ(DeleteGrooveFromFile(Wide(path).c_str(), u"Other", &removed), kGrooveOk);
    struct stat st {};
    EXPECT_NE(stat(path.c_str(), &st), 0);
}

TEST(GrooveFile, OlderRecordsReadAtAnotherTimebaseWithTheirRemaindersCarried) {
    // 4/4: 768 ticks of 192 in sixteen steps of 48.
    const std::string straight = OldRecord(4, 4, "Old", std::vector<BYTE>(16, 48));
    GrooveFileContents c = Parse(straight, 960);
    ASSERT_EQ(c.error, kGrooveOk);
    ASSERT_EQ(c.grooves.size(), 1u);
    EXPECT_FALSE(c.currentForm);
    EXPECT_EQ(c.grooves[0]->name, CString(u"Old"));
    ASSERT_EQ(c.grooves[0]->GetStepCount(), 16u);
    for (const GROOVE_STEP& s : c.grooves[0]->steps) EXPECT_EQ(s.length, 240u);  // x5
    // At 480: lengths 1, 1, 1 become 2, 3, 2.
    c = Parse(OldRecord(4, 4, "Odd", {1, 1, 1, 255, 255, 255}), 480);
    ASSERT_EQ(c.grooves.size(), 1u);
    EXPECT_EQ(c.grooves[0]->steps[0].length, 2u);
    EXPECT_EQ(c.grooves[0]->steps[1].length, 3u);
    EXPECT_EQ(c.grooves[0]->steps[2].length, 2u);
    // Steps adding to 767 for 4/4 are no groove; a first record with denominator 0 sends the
    // reader to offset 128.
    std::vector<BYTE> short767(16, 48);
    short767[15] = 47;
    EXPECT_TRUE(Parse(OldRecord(4, 4, "Bad", short767), 960).grooves.empty());
    std::string shifted = OldRecord(4, 0, "Zero", {}) + std::string(128 - 74, '\0') + straight;
    c = Parse(shifted, 0);
    ASSERT_EQ(c.grooves.size(), 1u);
    EXPECT_EQ(c.grooves[0]->timebase, 192u);
}

TEST(GrooveFile, RecordsNoWalkCouldUseAreRefused) {
    auto record = [](WORD timebase, WORD den, WORD flags, std::vector<BYTE> steps, size_t cut = 0) {
        std::string b("Fenwirth Groove\x1A\x01\x00\x00\x00", 20);
        auto u16 = [&b](WORD v) {
            b.push_back(static_cast<char>(v & 0xFF));
            b.push_back(static_cast<char>(v >> 8));
        };
        u16(1);
        b.push_back('G');
        for (WORD v : {timebase, WORD(4), den, flags, static_cast<WORD>(steps.size())}) u16(v);
        b.append(steps.begin(), steps.end());
        u16(0);
        return b.substr(0, b.size() - cut);
    };
    EXPECT_EQ(Parse(record(960, 4, 0, {240, 240}), 960).error, kGrooveOk);
    EXPECT_EQ(Parse(record(0, 4, 0, {240, 240}), 960).error, kGrooveBadRecord);       // timebase 0
    EXPECT_EQ(Parse(record(960, 0, 8, {240, 240}), 960).error, kGrooveBadRecord);     // difference over 0
    EXPECT_EQ(Parse(record(960, 4, 0, {0, 0, 0}), 960).error, kGrooveBadRecord);      // no length
    EXPECT_EQ(Parse(record(960, 4, 0, {240, 240}, 3), 960).error, kGrooveReadError);  // cut short
    // Steps of one tick at 35000 a quarter are nothing at 960: refused then, kept as stored.
    EXPECT_EQ(Parse(record(35000, 4, 0, {1, 1}), 960).error, kGrooveBadRecord);
    EXPECT_EQ(Parse(record(35000, 4, 0, {1, 1}), 0).error, kGrooveOk);
    EXPECT_EQ(Parse(std::string("Fenwirth Groove\x1A\x01\x00\x09\x00", 20), 0).error, kGrooveReadError);
    EXPECT_EQ(GetGrooveErrorTextId(kGrooveBadRecord), 27795u);
    // A difference form is read back from the nominal places: 4/4 of 960, steps 960 apart.
    GrooveFileContents c = Parse(record(960, 4, 8, {0, 0, 0, 0}), 0);
    ASSERT_EQ(c.grooves.size(), 1u);
    EXPECT_EQ(c.grooves[0]->steps[3].length, 2880u);
}

TEST(GrooveFile, AFailedReplaceKeepsTheOldFileWhole) {
    talvotest::TempDir dir;
    const std::string path = dir.file("Keep.grv");
    GroovePtr g = Sixteenths(u"First");
    ASSERT_EQ(SaveGrooveToFile(Wide(path).c_str(), g.get(), TRUE), kGrooveOk);
    const std::string before = Bytes(path);
    GrooveFileOptions refuse;
    refuse.replace = [](const char*, const char*) { return -1; };
    GroovePtr second = Sixteenths(u"Second");
    EXPECT_EQ(SaveGrooveToFile(Wide(path).c_str(), second.get(), TRUE, refuse), kGrooveWriteError);
    EXPECT_EQ(Bytes(path), before);
    BOOL removed = FALSE;
    EXPECT_EQ(DeleteGrooveFromFile(Wide(path).c_str(), u"First", &removed, refuse), kGrooveOk);
    EXPECT_TRUE(removed);  // the last groove: the file goes, no rewrite needed
    ASSERT_EQ(SaveGrooveToFile(Wide(path).c_str(), g.get(), TRUE), kGrooveOk);
    ASSERT_EQ(SaveGrooveToFile(Wide(path).c_str(), second.get(), TRUE), kGrooveOk);
    const std::string two = Bytes(path);
    EXPECT_EQ(DeleteGrooveFromFile(Wide(path).c_str(), u"First", &removed, refuse), kGrooveWriteError);
    EXPECT_EQ(Bytes(path), two);
    // No temporary file is left behind in the folder.
    EXPECT_EQ(talvotest::ToolLines("ls '" + dir.path() + "'").size(), 1u);
    // A damaged file is never rewritten.
    std::ofstream(path, std::ios::binary | std::ios::app) << "\x05";
    const std::string damaged = Bytes(path);
    EXPECT_EQ(SaveGrooveToFile(Wide(path).c_str(), g.get(), TRUE), kGrooveReadError);
    EXPECT_EQ(Bytes(path), damaged);
}

TEST(GrooveFile, FilesAreFoundBelowTheFolderWithoutFollowingLinks) {
    talvotest::TempDir dir;
    ASSERT_TRUE(talvotest::RunTool("mkdir -p '" + dir.file("grooves/sub") + "' && touch '" +
                                   dir.file("grooves/a.grv") + "' '" + dir.file("grooves/sub/B.GRV") + "' '" +
                                   dir.file("grooves/c.txt") + "' && ln -s .. '" + dir.file("grooves/sub/loop") +
                                   "' && ln -s a.grv '" + dir.file("grooves/link.grv") + "'")
                    .Ok());
    const std::vector<CString> found = FindGrooveFiles(CString(Wide(dir.file("grooves")).c_str()));
    EXPECT_EQ(found, (std::vector<CString>{u"a.grv", u"sub\\B.GRV"}));
    EXPECT_EQ(BuildGroovePath(u"C:\\Grooves", u"sub\\Funk.txt"), CString(u"C:\\Grooves\\sub\\Funk.grv"));
    EXPECT_EQ(BuildGroovePath(u"C:\\Grooves\\", u"Funk"), CString(u"C:\\Grooves\\Funk.grv"));
}

TEST(GrooveMapping, PointsAreTheNearerOfTwoAndTheCycleStartIsNoTarget) {
    // The clipboard's straight sixteenths: 17 steps, lengths 0, fifteen of 240, the closing 240.
    GroovePtr g = CreateGroovePattern(960, 16, 16, 17, u"", nullptr);
    for (size_t i = 1; i < 17; ++i) g->steps[i].length = 240;
    struct Case {
        LONG time, expect;
    } cases[] = {{30, 0}, {120, 240}, {119, 0}, {3700, 3600}, {3730, 3840}, {3840 + 30, 3840}};
    for (const Case& c : cases) {
        LONG anchor = -1, t = c.time;
        ASSERT_TRUE(MapToGroove(&anchor, nullptr, *g, &t, nullptr, nullptr));
        EXPECT_EQ(t, c.expect) << c.time;
    }
    // Relative velocities add in full: 120 + 10 is 130, clamped later to 127.
    g->flags |= kGrooveRelativeVelocity;
    g->steps[1].velocity = 10;
    LONG anchor = -1, t = 30, v = 120;
    ASSERT_TRUE(MapToGroove(&anchor, nullptr, *g, &t, nullptr, &v));
    EXPECT_EQ(v, 130);
    // A two-measure groove anchors at the first of its measure pair: measure 4 (11520) goes to 3.
    GroovePtr two = CreateGroovePattern(960, 32, 16, 2, u"", nullptr);
    two->steps[0].length = two->steps[1].length = 3840;
    anchor = -1;
    t = 11520 + 10;
    ASSERT_TRUE(MapToGroove(&anchor, nullptr, *two, &t, nullptr, nullptr));
    EXPECT_EQ(anchor, 7680);
    // Fewer than two steps, or no length, is no groove.
    GroovePtr none = CreateGroovePattern(960, 4, 4, 3, u"", nullptr);
    anchor = -1;
    EXPECT_FALSE(MapToGroove(&anchor, nullptr, *none, &t, nullptr, nullptr));
}

TEST(GrooveMapping, MulDivRoundsAsTheSystemDoes) {
    EXPECT_EQ(MulDiv(5, 3, 2), 8);
    EXPECT_EQ(MulDiv(-5, 3, 2), -8);
    EXPECT_EQ(MulDiv(7, 1, 0), -1);
    EXPECT_EQ(MulDiv(2147483647, 2, 1), -1);
    EXPECT_EQ(MulDiv(12000, 960, 480), 24000);
}

}  // namespace
