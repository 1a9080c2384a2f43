// The track window's state record: written at the offsets python3's struct module reads, and read
// back from current, older and legacy forms taking only the bytes their length gives, refusing a
// length below 4 or past the block. Also the text of a docked view's tab, which the record's
// docked-tab field selects.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/views/track/frame/DockTabStrip.h"
#include "app/views/track/frame/TrackViewStateRecord.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

void Put(std::vector<BYTE>& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = BYTE(v >> (8 * i));
}

void PutFloat(std::vector<BYTE>& b, size_t at, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put(b, at, v);
}

// A record with every field its own value.
TrackViewStateRecord Distinct() {
    TrackViewStateRecord r;
    r.placement.length = 44;
    r.placement.showCmd = 1;
    r.placement.rcNormalPosition = {11, 22, 633, 444};
    r.stripColumnWidth = 300;
    r.zoomWhole = 12;
    r.verticalZoom = 23;
    r.snapOn = 1;
    r.snapInterval = 0x123456789LL;
    r.trackTab = 3;
    r.trackRowHeight = 410;
    r.busRowHeight = 120;
    r.navigatorHeight = 55;
    r.videoRowHeight = 77;
    r.videoRowShown = 1;
    r.zoom = 12.5f;
    r.rulerValueH = 480;
    r.dockTab = 2;
    return r;
}

TEST(TrackViewStateRecord, WritesEachFieldAtItsOffsetAsPython3ReadsIt) {
    TALVO_REQUIRE_COMMAND("python3");
    BYTE bytes[TrackViewStateRecord::kSize];
    Distinct().Write(bytes);
    talvotest::TempDir dir;
    const std::string path = dir.file("record.bin");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    const std::string out = talvotest::ToolOutput(
        "python3 -c \"import struct,sys; r=open(sys.argv[1],'rb').read(); "
        "print(len(r), *struct.unpack_from('<iiiiiiiii', r, 0)); "
        "print(*struct.unpack_from('<iiii', r, 48), struct.unpack_from('<q', r, 72)[0]); print(*struct.unpack_from('<iii', r, 84)); "
        "print(*struct.unpack_from('<ii', r, 104)); print(*struct.unpack_from('<iiiii', r, 148)); "
        "print(*struct.unpack_from('<BBHi', r, 168)); print(struct.unpack_from('<f', r, 204)[0]); "
        "print(*struct.unpack_from('<iiii', r, 232))\" '" + path + "'");
    EXPECT_EQ(out,
              "248 248 44 0 1 0 0 0 0 11\n"
              "300 12 23 1 4886718345\n"
              "3 1 0\n"
              "410 120\n"
              "55 0 0 77 1\n"
              "1 0 65535 -1\n"
              "12.5\n"
              "-1 480 2 0\n");
}

TEST(TrackViewStateRecord, ALeadingVersionReadsItsLengthAndNoMore) {
    // 1 -> 84 further bytes, ... 10 -> 172, 248 -> 244; another value v gives v - 4.
    const struct {
        uint32_t lead;
        size_t length;
    } cases[] = {{1, 88},  {2, 96},  {3, 104}, {4, 112}, {5, 120}, {6, 128},  {7, 144},
                 {8, 144}, {9, 160}, {10, 176}, {248, 248}, {100, 100}, {300, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lead);
        EXPECT_EQ(TrackViewStateRecord::LengthFor(c.lead), c.length);
        std::vector<BYTE> block(c.length + 16, 0xEE);
        Put(block, 0, c.lead);
        Put(block, 56, 29);  // the vertical zoom, inside every length
        TrackViewStateRecord r;
        EXPECT_EQ(r.Read(block.data(), block.size(), TrackViewStateKind::Current), c.length);
        EXPECT_EQ(r.version, LONG(c.lead));
        EXPECT_EQ(r.verticalZoom, 29);
        // The block one byte short of the length: refused, nothing taken.
        TrackViewStateRecord shortBlock;
        EXPECT_EQ(shortBlock.Read(block.data(), c.length - 1, TrackViewStateKind::Older), 0u);
        EXPECT_EQ(shortBlock.verticalZoom, TrackViewStateRecord().verticalZoom);
    }
}

TEST(TrackViewStateRecord, AShortVersionKeepsTheFieldsItDoesNotCarry) {
    // Version 5 ends at 120: the video row, the float zoom and the docked tab stay as they were.
    std::vector<BYTE> block(400, 0x7F);
    Put(block, 0, 5);
    TrackViewStateRecord r = Distinct();
    ASSERT_EQ(r.Read(block.data(), block.size(), TrackViewStateKind::Current), 120u);
    EXPECT_EQ(r.trackRowHeight, 0x7F7F7F7F);
    EXPECT_EQ(r.videoRowShown, 1);
    EXPECT_EQ(r.videoRowHeight, 77);
    EXPECT_EQ(r.zoom, 12.5f);
    EXPECT_EQ(r.dockTab, 2);
    // A length past 248 is read over whole and its first 248 bytes kept.
    std::vector<BYTE> longer(300, 0);
    Put(longer, 0, 300);
    PutFloat(longer, 204, 40.0f);
    Put(longer, 250, 0x55555555);
    TrackViewStateRecord l;
    EXPECT_EQ(l.Read(longer.data(), longer.size(), TrackViewStateKind::Current), 300u);
    EXPECT_EQ(l.zoom, 40.0f);
}

TEST(TrackViewStateRecord, LengthsBelowFourOrPastTheBlockAreRefused) {
    const uint32_t leads[] = {0, 0xFFFFFFFFu, 0x80000000u, 249, 1000};
    for (uint32_t lead : leads) {
        SCOPED_TRACE(lead);
        std::vector<BYTE> block(248, 0x11);
        Put(block, 0, lead);
        TrackViewStateRecord r = Distinct();
        BYTE before[TrackViewStateRecord::kSize], after[TrackViewStateRecord::kSize];
        r.Write(before);
        EXPECT_EQ(r.Read(block.data(), block.size(), TrackViewStateKind::Current), 0u);
        r.Write(after);
        EXPECT_EQ(std::memcmp(before, after, sizeof after), 0);
    }
    TrackViewStateRecord r;
    const BYTE three[3] = {248, 0, 0};
    EXPECT_EQ(r.Read(three, 3, TrackViewStateKind::Current), 0u) << "not even a length";
    EXPECT_EQ(r.Read(three, 3, TrackViewStateKind::Unknown), 0u);
}

TEST(TrackViewStateRecord, LegacyRecordsStartWithThePlacementAndEndAfterTheSnapGrid) {
    // Placement (44), column, zoom, vertical zoom, snap on, snap value A, snap grid (68 in all);
    // the 60-byte form stops after snap on.
    std::vector<BYTE> a;
    Put(a, 0, 44);
    Put(a, 28, 5);   // the normal position's left
    Put(a, 44, 30);  // column, in average character widths
    Put(a, 48, 9);
    Put(a, 52, 40);
    Put(a, 56, 1);
    Put(a, 60, 7);
    Put(a, 64, 96);
    Put(a, 68, 0xABCDEF);  // past the record
    ASSERT_EQ(a.size(), 72u);
    TrackViewStateRecord ra;
    ra.trackTab = 4;
    EXPECT_EQ(ra.Read(a.data(), a.size(), TrackViewStateKind::LegacyA), 68u);
    EXPECT_EQ(ra.version, 0);
    EXPECT_EQ(ra.placement.length, 44u);
    EXPECT_EQ(ra.placement.rcNormalPosition.left, 5);
    EXPECT_EQ(ra.stripColumnWidth, 30);
    EXPECT_EQ(ra.zoomWhole, 9);
    EXPECT_EQ(ra.verticalZoom, 40);
    EXPECT_EQ(ra.snapOn, 1);
    EXPECT_EQ(ra.snapValueA, 7);
    EXPECT_EQ(ra.snapGrid, 96);
    EXPECT_EQ(ra.snapInterval, 1);
    EXPECT_EQ(ra.trackTab, 4) << "a legacy record has no track tab";

    TrackViewStateRecord rb;
    EXPECT_EQ(rb.Read(a.data(), 60, TrackViewStateKind::LegacyB), 60u);
    EXPECT_EQ(rb.verticalZoom, 40);
    EXPECT_EQ(rb.snapOn, 1);
    EXPECT_EQ(rb.snapValueA, 0);
    EXPECT_EQ(rb.snapGrid, 3840);
    TrackViewStateRecord cut;
    EXPECT_EQ(cut.Read(a.data(), 67, TrackViewStateKind::LegacyA), 0u);
    EXPECT_EQ(cut.Read(a.data(), 59, TrackViewStateKind::LegacyB), 0u);
}

TEST(TrackViewStateRecord, BlockKindsByTheirGuids) {
    EXPECT_EQ(TrackViewStateKindOf(kTrackViewStateCurrent), TrackViewStateKind::Current);
    EXPECT_EQ(TrackViewStateKindOf(kTrackViewStateOlderA), TrackViewStateKind::Older);
    EXPECT_EQ(TrackViewStateKindOf(kTrackViewStateOlderB), TrackViewStateKind::Older);
    EXPECT_EQ(TrackViewStateKindOf(kTrackViewStateLegacyA), TrackViewStateKind::LegacyA);
    EXPECT_EQ(TrackViewStateKindOf(kTrackViewStateLegacyB), TrackViewStateKind::LegacyB);
    EXPECT_EQ(TrackViewStateKindOf(GUID{}), TrackViewStateKind::Unknown);
}

// A docked view's tab text: its title without the project's title and the separator around it,
// trimmed of spaces and hyphens; texts worked by hand from the titles the views give.
struct DockLabelCase {
    const char16_t* title;
    const char16_t* project;
    const char16_t* label;
};

TEST(DockTabLabel, TheProjectsTitleAndItsSeparatorGoAndTheRestIsTrimmed) {
    const DockLabelCase cases[] = {
        // The title first, as the views give theirs.
        {u"song.mid - Piano Roll - Alpha", u"song.mid", u"Piano Roll - Alpha"},
        // The view's name, a space, a hyphen, a space, then the title: the name alone.
        {u"Markers - song.mid", u"song.mid", u"Markers"},
        // In the middle: the character before the title and the one after it go with it.
        {u"Staff - song.mid - Alpha", u"song.mid", u"Staff -- Alpha"},
        // A title that does not occur, or none: only trimmed.
        {u" - Console - ", u"other.mid", u"Console"},
        {u"Console", u"", u"Console"},
        // Nothing but the title: nothing left.
        {u"song.mid", u"song.mid", u""},
        {u"song.mid -", u"song.mid", u""},
    };
    // The texts are plain ASCII.
    auto narrow = [](const char16_t* text) {
        std::string out;
        for (; *text; ++text) out += char(*text);
        return out;
    };
    for (const DockLabelCase& c : cases) {
        SCOPED_TRACE(narrow(c.title));
        const CString label = DockTabLabel(CString(c.title), CString(c.project));
        EXPECT_EQ(narrow(label.GetString()), narrow(c.label));
    }
}

}  // namespace
