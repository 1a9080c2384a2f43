// The pattern library on song files made by csvmidi: markers cut a song into patterns over the
// half-open range up to the next marker (a note on the next marker is the next pattern's), a
// pattern is found again by its start as well as its name, the folder lists its song files as
// groups and keeps at most five read at once; and the tiling of a pattern over a span, worked out
// by hand, which ends whatever the length and the ticks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ProjectEngineObjects.h"
#include "app/ProjectStripLink.h"
#include "app/views/pianoroll/PatternLibrary.h"
#include "model/EventKinds.h"
#include "model/engine/ProjectServices.h"
#include "platform/win/Text.h"
#include "projectfiles/ProjectOpen.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

CString Path16(const std::string& path) { return CString(Utf8ToUtf16(path).c_str()); }

// Fixed ticks carry 16 fraction bits; adding 0x8000 before the shift rounds to the nearest tick,
// so 240.25 reads as 240 and 240.5 as 241.
std::vector<LONG> Times(const std::vector<CEvent>& events) {
    std::vector<LONG> out;
    for (const CEvent& e : events) out.push_back(static_cast<LONG>((e.GetFixedTicks() + 0x8000) >> 16));
    return out;
}

CEvent Note(LONG ticks, int key = 60, DWORD length = 240) {
    CEvent e(EventKind::NOTE, key, 100);
    e.SetTicks(ticks);
    e.SetDuration(length);
    return e;
}

class PatternLibraryTest : public ::testing::Test {
protected:
    // The services hold plain pointers to the fixture's own engine and link, which are declared
    // before them and so outlive them.
    void SetUp() override {
        services.engineObjects = &engine;
        services.trackLink = &link;
        services.projectFiles = GetProjectFileFormats();
        TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "csvmidi is not installed");
    }
    // A song of markers (time, text) and notes (time, key), each 240 long, at division 960.
    std::string Song(const std::string& name, const std::vector<std::pair<long, std::string>>& markers,
                     const std::vector<std::pair<long, int>>& notes) {
        std::vector<std::pair<long, std::string>> rows;
        for (const auto& [t, text] : markers) rows.push_back({t, "1, " + std::to_string(t) + ", Marker_t, \"" + text + "\""});
        for (const auto& [t, key] : notes) {
            rows.push_back({t, "1, " + std::to_string(t) + ", Note_on_c, 0, " + std::to_string(key) + ", 100"});
            rows.push_back({t + 240, "1, " + std::to_string(t + 240) + ", Note_off_c, 0, " + std::to_string(key) + ", 0"});
        }
        // The sort must be stable: at equal times a marker stays before a note, and the Note_off
        // pushed for a note at 0 stays before the Note_on of the next at 240. Otherwise a repeated
        // key could be ended as soon as it starts.
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // After the sort the last row has the latest time, so the track ends no earlier than its
        // last event.
        long end = rows.empty() ? 0 : rows.back().first;
        // Names may hold a folder, as "lib/a.mid" does, and an ofstream does not create one.
        std::filesystem::create_directories(std::filesystem::path(home.file(name)).parent_path());
        std::ofstream csv(home.file(name + ".csv"));
        csv << "0, 0, Header, 0, 1, 960\n1, 0, Start_track\n";
        for (const auto& r : rows) csv << r.second << "\n";
        csv << "1, " << end << ", End_track\n0, 0, End_of_file\n";
        // Closing flushes the text to disk before csvmidi, a separate process, reads it.
        csv.close();
        const std::string path = home.file(name);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do
        // not compile in a function that returns a string.
        EXPECT_TRUE(talvotest::RunTool("csvmidi '" + home.file(name + ".csv") + "' '" + path + "'").Ok());
        return path;
    }
    CProjectEngineObjects engine;
    CProjectTrackLink link;
    ProjectServices services;
    talvotest::TempDir home;
};

TEST(PatternTiling, LaysThePatternEndToEndOverTheSpan) {
    const std::vector<CEvent> beat = {Note(0), Note(240), Note(480), Note(720)};
    struct Case {
        const char* what;
        std::vector<CEvent> notes;
        LONG length, from, to;
        std::vector<LONG> times;
    };
    const Case cases[] = {
        {"from inside the second repetition to inside the fourth", beat, 960, 1000, 3000,
         {1200, 1440, 1680, 1920, 2160, 2400, 2640, 2880}},
        {"the brush's stroke from 0 to 2400", beat, 960, 0, 2400, {0, 240, 480, 720, 960, 1200, 1440, 1680, 1920, 2160}},
        {"a span inside one gap", beat, 960, 250, 470, {}},
        {"length 0", beat, 0, 0, 5000, {}},
        {"length 1, one note", {Note(0)}, 1, 0, 5, {0, 1, 2, 3, 4}},
        {"an empty span", beat, 960, 500, 500, {}},
        // 2147482647 = 2236961 x 960 + 87: the rest of that repetition, then one note of the next.
        {"near the largest tick", beat, 960, INT32_MAX - 1000, INT32_MAX, {2147482800, 2147483040, 2147483280, 2147483520}},
    };
    // Repetition k puts a note of time t at k x length + t, and it stays if from <= time < to. For
    // the span 1000 to 3000, repetition 1 starts at 960: its first note is too early and 1200 is
    // the first kept. Repetition 3 starts at 2880, which is kept, while its next note at 3120 is
    // past the end. Near the largest tick, the note after 2147483520 would fall at 2147483760,
    // beyond INT32_MAX, so the sum must not wrap round to a time that looks valid.
    for (const Case& c : cases) {
        std::vector<CEvent> out;
        TilePatternEvents(c.notes, c.length, c.from, c.to, TRUE, &out);
        EXPECT_EQ(Times(out), c.times) << c.what;
    }
    // A pattern of length 1 over the whole tick range ends at the cap.
    std::vector<CEvent> many;
    // The last argument caps the number of events; without it this span would ask for over two
    // thousand million notes.
    TilePatternEvents({Note(0)}, 1, 0, INT32_MAX, TRUE, &many, 1000);
    EXPECT_EQ(many.size(), 1000u);
}

// "key@tick+length/channel" of each note, in order.
std::vector<std::string> Described(const std::vector<CEvent>& notes) {
    // Shows key, rounded time, length and channel, the parts that tell two notes apart here.
    // Velocity is left out, so it cannot be read from a failure message.
    std::vector<std::string> out;
    for (const CEvent& e : notes)
        out.push_back(std::to_string(e.GetKey()) + "@" + std::to_string((e.GetFixedTicks() + 0x8000) >> 16) + "+" +
                      std::to_string(e.GetDurationTicks()) + "/" + std::to_string(e.GetChannel()));
    return out;
}

// Takes the event by value, so the caller's note keeps its channel.
CEvent OnChannel(CEvent e, int channel) {
    e.SetChannel(channel);
    return e;
}

TEST(PaintedNotes, ExactRepeatsGoAndEveryDifferenceKeepsANote) {
    // Same key, time, length and channel as Note(0), with the second data byte raised from 100 to
    // 127, so velocity is the sole difference.
    const CEvent louder = [] {
        CEvent e = Note(0);
        e.SetData2(127);
        return e;
    }();
    const struct {
        const char* what;
        std::vector<CEvent> painted, existing;
        std::vector<std::string> kept;
    } cases[] = {
        {"a note laid twice", {Note(0), Note(240), Note(0)}, {}, {"60@0+240/0", "60@240+240/0"}},
        {"a note the track has", {Note(0), Note(240)}, {Note(240)}, {"60@0+240/0"}},
        // Velocity is no part of the identity: the louder twin still doubles the note.
        {"the same note louder", {louder}, {Note(0)}, {}},
        {"another key", {Note(0, 61)}, {Note(0)}, {"61@0+240/0"}},
        {"another length", {Note(0, 60, 120)}, {Note(0)}, {"60@0+120/0"}},
        {"another time", {Note(1)}, {Note(0)}, {"60@1+240/0"}},
        {"another channel", {OnChannel(Note(0), 3)}, {Note(0)}, {"60@0+240/3"}},
        {"only repeats", {Note(0), Note(0), Note(0)}, {Note(0)}, {}},
        {"order kept", {Note(720), Note(0), Note(720), Note(480)}, {}, {"60@720+240/0", "60@0+240/0", "60@480+240/0"}},
    };
    for (const auto& c : cases) {
        // DropRepeatedNotes edits the vector in place, and the case table is const, so each case
        // works on a copy.
        std::vector<CEvent> notes = c.painted;
        DropRepeatedNotes(&notes, c.existing);
        EXPECT_EQ(Described(notes), c.kept) << c.what;
    }
    // Events that are not notes in the track hide nothing.
    CEvent controller(EventKind::CONTROL, 60, 0);
    // The controller shares the note's tick 0 and its first data byte 60, so a comparison that
    // skipped the event kind could take it for the same note.
    controller.SetTicks(0);
    std::vector<CEvent> notes = {Note(0)};
    DropRepeatedNotes(&notes, {controller});
    EXPECT_EQ(notes.size(), 1u);
}

TEST(PatternNames, RootNamesByIndex) {
    // The scale starts at A, not C: index 3 is C and index 11 is G#.
    const char16_t* const roots[] = {u"A", u"A#", u"B", u"C", u"C#", u"D", u"D#", u"E", u"F", u"F#", u"G", u"G#"};
    for (LONG i = 0; i < 12; ++i)
        EXPECT_EQ(std::u16string(GetChordRootName(i).GetString()), std::u16string(roots[i])) << i;
    // One below the range, the first index past it and one far beyond: each gives an empty name
    // rather than reading outside the table.
    for (LONG i : {-1L, 12L, 1000L}) EXPECT_TRUE(GetChordRootName(i).IsEmpty()) << i;
}

TEST(PatternNames, AreTheMarkersRootThenItsText) {
    const struct {
        LONG root;
        const char16_t* text;
        const char16_t* name;
    } cases[] = {{0, u"", u"A"},         {3, u"Funk", u"C Funk"}, {11, u"", u"G#"},
                 {-1, u"Funk", u"Funk"}, {12, u"x", u"x"},        {1, u"Beat", u"A# Beat"}};
    // The space appears when both parts are present: root 3 with "Funk" gives "C Funk", root 11
    // with no text gives "G#". Root 12 names nothing, so its text stands alone.
    for (const auto& c : cases) EXPECT_EQ(PatternNameOfMarker(c.root, CString(c.text)), CString(c.name)) << c.root;
}

TEST_F(PatternLibraryTest, MarkersCutTheSongIntoPatternsThatPaintWhatTheyList) {
    // "End" makes no pattern itself, but it closes "Beat" at 960 and so gives it its length.
    const std::string grooves = Song("grooves.mid", {{0, "Beat"}, {960, "End"}}, {{0, 60}, {240, 62}, {480, 64}, {720, 65}});
    // "A" holds only a note on the next marker; "Fill" twice, each with its own note; no note
    // after "Last".
    const std::string mixed = Song("mixed.mid", {{0, "A"}, {960, "Fill"}, {1920, "Fill"}, {2880, "Last"}},
                                   {{960, 70}, {1920, 72}, {3000, 74}});
    const std::string bare = Song("bare.mid", {}, {{0, 60}});

    CStyle g(Path16(grooves), u"grooves");
    g.EnsureLoaded(services);
    ASSERT_EQ(g.GetCount(), 1);
    EXPECT_EQ(g.GetAt(0)->name, CString(u"Beat"));
    EXPECT_EQ(g.GetAt(0)->start, 0);
    EXPECT_EQ(g.GetAt(0)->length, 960);
    EXPECT_EQ(Times(g.GetAt(0)->notes), (std::vector<LONG>{0, 240, 480, 720}));
    EXPECT_EQ(g.GetAt(0)->GetGroupName(), CString(u"grooves"));

    CStyle m(Path16(mixed), u"mixed");
    m.EnsureLoaded(services);
    // "A" covers 0 up to 960, and the note at 960 already belongs to the first "Fill". "Last" has
    // a note at 3000 but no later marker to bound it. That leaves the two Fills, at 960 and 1920.
    ASSERT_EQ(m.GetCount(), 2) << "A has no note of its own; Last starts no pattern";
    EXPECT_EQ(m.GetAt(0)->start, 960);
    EXPECT_EQ(m.GetAt(1)->start, 1920);
    ASSERT_EQ(m.GetAt(0)->notes.size(), 1u);
    ASSERT_EQ(m.GetAt(1)->notes.size(), 1u);
    EXPECT_EQ(m.GetAt(0)->notes[0].GetKey(), 70);
    EXPECT_EQ(m.GetAt(1)->notes[0].GetKey(), 72);
    EXPECT_EQ(m.FindPattern(u"fill", 1920), m.GetAt(1)) << "by name ignoring case, and start";
    // Without a start, the first pattern of that name wins, here the one at 960.
    EXPECT_EQ(m.FindPattern(u"FILL"), m.GetAt(0));
    EXPECT_EQ(m.FindPattern(u"A"), nullptr);

    // Loaded from its file by name and start, as a saved pattern is: its own notes, not the
    // first Fill's; a pattern whose marker is gone loads nothing.
    CPattern second;
    second.file = Path16(mixed);
    second.name = u"Fill";
    // The start is what selects the second "Fill". Load then supplies the notes and the length,
    // 2880 - 1920 = 960.
    second.start = 1920;
    EXPECT_TRUE(second.Load(services));
    ASSERT_EQ(second.notes.size(), 1u);
    EXPECT_EQ(second.notes[0].GetKey(), 72);
    EXPECT_EQ(second.length, 960);
    CPattern gone;
    gone.file = Path16(mixed);
    gone.name = u"Chorus";
    EXPECT_FALSE(gone.Load(services));

    CStyle b(Path16(bare), u"bare");
    b.EnsureLoaded(services);
    EXPECT_EQ(b.GetCount(), 0) << "a song without markers has no patterns";
    CStyle missing(Path16(home.file("missing.mid")), u"missing");
    // A file that cannot be found leaves the group empty, the same result as a song without
    // markers.
    missing.EnsureLoaded(services);
    EXPECT_EQ(missing.GetCount(), 0);
}

TEST_F(PatternLibraryTest, ThousandsOfMarkersMakeAPatternEach) {
    std::vector<std::pair<long, std::string>> markers;
    std::vector<std::pair<long, int>> notes;
    for (int i = 0; i < 3000; ++i) {
        markers.push_back({i * 480L, "P" + std::to_string(i)});
        notes.push_back({i * 480L, 60 + i % 12});
    }
    const std::string path = Song("many.mid", markers, notes);
    CStyle g(Path16(path), u"many");
    g.EnsureLoaded(services);
    // The 3000th marker just closes the one before it. The last pattern is therefore P2998, from
    // 1439040 to 1439520, 480 long.
    ASSERT_EQ(g.GetCount(), 2999);
    EXPECT_EQ(g.GetAt(2998)->name, CString(u"P2998"));
    EXPECT_EQ(g.GetAt(2998)->length, 480);
}

TEST_F(PatternLibraryTest, TheFolderListsItsSongsAndKeepsFiveRead) {
    // The songs are created out of order, so the a to f order checked below has to come from the
    // library.
    for (const char* name : {"f.mid", "b.mid", "d.mid", "a.mid", "e.mid", "c.mid"})
        Song(std::string("lib/") + name, {{0, "One"}, {960, "End"}}, {{0, 60}});
    // Lies in the same folder with another extension, so a count of 6 shows that the filter was
    // applied.
    std::ofstream(home.file("lib/notes.txt")) << "not a song";
    CPatternLibrary library;
    library.Refresh(Path16(home.file("lib")), u".mid");
    ASSERT_EQ(library.GetCount(), 6);
    // Group names are the file names without ".mid".
    for (int i = 0; i < 6; ++i) EXPECT_EQ(library.GetAt(i)->GetName(), CString(std::u16string(1, static_cast<char16_t>(u'a' + i)).c_str()));
    EXPECT_EQ(library.FindGroup(u"C"), library.GetAt(2));
    EXPECT_EQ(library.FindGroup(u"g"), nullptr);
    // Reading in order makes group 0 the oldest, and the sixth read drops its patterns. The group
    // itself stays in the library, so GetAt(0) still returns it.
    for (int i = 0; i < 6; ++i) library.EnsureLoaded(library.GetAt(i), services);
    EXPECT_FALSE(library.GetAt(0)->IsLoaded()) << "the oldest of six read groups lets its patterns go";
    for (int i = 1; i < 6; ++i) EXPECT_TRUE(library.GetAt(i)->IsLoaded()) << i;
    // Reading group 0 again makes six once more, and now group 1 is the oldest and gives way.
    library.EnsureLoaded(library.GetAt(0), services);
    EXPECT_EQ(library.GetAt(0)->GetCount(), 1) << "and reads them again when asked";
    EXPECT_FALSE(library.GetAt(1)->IsLoaded());
}

TEST(RecentPatterns, MoveToTheFrontWithoutDuplicatesAndKeepTheirCapacity) {
    CRecentPatterns recent(3);
    auto pattern = [](const char16_t* file, const char16_t* name) {
        CPattern p;
        p.file = file;
        p.name = name;
        return p;
    };
    recent.Use(pattern(u"/p/a.mid", u"Beat"));
    recent.Use(pattern(u"/p/b.mid", u"Beat"));
    // A repeat of the first entry moves it to the front instead of adding a third, so the count
    // stays 2.
    recent.Use(pattern(u"/p/a.mid", u"Beat"));
    ASSERT_EQ(recent.GetCount(), 2);
    EXPECT_EQ(recent.GetAt(0).file, CString(u"/p/a.mid"));
    // "beat" counts as a new entry beside "Beat" and fills the list to its capacity of 3. "Fill"
    // then pushes out the oldest, b.mid, leaving Fill, beat, Beat.
    recent.Use(pattern(u"/p/a.mid", u"beat"));  // equality is exact
    recent.Use(pattern(u"/p/c.mid", u"Fill"));
    ASSERT_EQ(recent.GetCount(), 3);
    EXPECT_EQ(recent.GetAt(0).name, CString(u"Fill"));
    EXPECT_EQ(recent.GetAt(2).file, CString(u"/p/a.mid"));
    EXPECT_EQ(recent.GetAt(2).name, CString(u"Beat"));
    // Lowering the capacity trims the list at once, without waiting for the next Use.
    recent.SetCapacity(1);
    EXPECT_EQ(recent.GetCount(), 1);
}

}  // namespace
