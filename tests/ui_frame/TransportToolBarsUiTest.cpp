// The transport's toolbars as a user meets them: docked in the main window, hidden at first; the
// View menu's toggles and the Toolbars dialog show and hide them at once; what was
// hidden or shown stays so at the next start (the bars' records in the settings store), and a
// start with "DefaultToolBars" shows the bars of the first start again. The loop bar's fields show
// the loop, the record bar's the From and Thru times and the selection bar's the time selection,
// and the now bar's the now time in both forms, and edit them in place, each pair kept in order (a
// crossed selection collapses), out of the undo history; the tempo bar's field takes a tempo from 8.00 to 1000.00 as one
// step of the history, undone and redone to the saved project byte for byte; spun a step at a
// time it is heard at each step (the transport panel shows it) and is still one step when
// confirmed, none when given up. The lists, picked from as a user picks: a marker moves the now
// time to it, a frame rate changes the SMPTE times shown, the record mode is kept in the project;
// with no control-surface host the surface list says none is available. The metronome bar's field
// takes the count-in from 0 to 99 and keeps it with the project.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_frame/OneNoteSong.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiSession;
using talvotest::UiWindow;

// The bar shown in the main window under exactly that title, or none.
UiWindow ShownBar(UiSession& ui, const std::string& title) {
    const UiWindow& main = ui.Main();
    for (const UiWindow& w : ui.FindWindows(title))
        if (w.name == title && w.y >= main.y && w.y < main.y + main.height && w.width > 0) return w;
    return UiWindow{};
}

// "Markers+ Sync-": the state of each bar, as the main window shows them.
std::string Shown(UiSession& ui, std::initializer_list<const char*> titles) {
    std::string out;
    for (const char* t : titles) out += std::string(out.empty() ? "" : " ") + t + (ShownBar(ui, t) ? "+" : "-");
    return out;
}

bool WaitShown(UiSession& ui, const std::string& want, std::initializer_list<const char*> titles) {
    return ui.WaitIdle() && ui.WaitFor(want, [&] { return Shown(ui, titles) == want; });
}

// Each bar record's control-bar id and shown flag, as the settings store holds them.
std::map<unsigned, unsigned> StoredBars(const std::string& store) {
    std::ifstream in(store);
    std::map<unsigned, unsigned> out;
    bool inBar = false;
    unsigned id = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("key ", 0) == 0) {
            inBar = line.find("\"ToolBars0.97-Bar") != std::string::npos;
            id = 0;
            continue;
        }
        if (!inBar) continue;
        std::istringstream fields(line);
        std::string name, kind, value;
        fields >> name >> kind >> value;
        if (kind != "dword") continue;
        const unsigned v = unsigned(std::stoul(value, nullptr, 16));
        if (name == "\"Id\"") id = v;
        if (name == "\"Shown\"" && id) out[id] = v;
    }
    return out;
}

constexpr unsigned kMarkersBar = 59407, kNowBar = 59408, kSyncBar = 59414, kTransportBar = 59409;

TEST(TransportToolBarsUi, HiddenAndShownBarsStaySoAtTheNextStart) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("one.mid");
    talvotest::WriteOneNoteSong(song);
    const auto titles = {"Transport", "Now Time", "Markers", "Sync"};
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(WaitShown(ui, "Transport- Now Time- Markers- Sync-", titles)) << Shown(ui, titles);
        ASSERT_TRUE(ui.OpenMenu("vat") && ui.OpenMenu("van") && ui.OpenMenu("vaa")) << ui.Error();
        ASSERT_TRUE(WaitShown(ui, "Transport+ Now Time+ Markers+ Sync-", titles)) << Shown(ui, titles);

        // View > Transport Toolbars: Markers off, Sync on.
        ASSERT_TRUE(ui.OpenMenu("vaa")) << ui.Error();
        ASSERT_TRUE(WaitShown(ui, "Transport+ Now Time+ Markers- Sync-", titles)) << Shown(ui, titles);
        ASSERT_TRUE(ui.OpenMenu("vay")) << ui.Error();
        ASSERT_TRUE(WaitShown(ui, "Transport+ Now Time+ Markers- Sync+", titles)) << Shown(ui, titles);

        // View > Toolbars...: the Now Time box cleared, OK.
        ASSERT_TRUE(ui.OpenMenu("vt")) << ui.Error();
        const UiWindow dialog = ui.WaitTopWindow("Toolbars");
        ASSERT_TRUE(dialog) << ui.Error();
        UiWindow box;
        ASSERT_TRUE(ui.WaitFor("the Now Time box", [&] {
            for (const UiWindow& w : ui.FindWindows("Now Time"))
                if (w.x >= dialog.x && w.x < dialog.x + dialog.width && w.y >= dialog.y && w.y < dialog.y + dialog.height)
                    box = w;
            return bool(box);
        })) << ui.WindowList();
        ASSERT_TRUE(ui.Click(box.x + 5, box.CentreY()) && ui.WaitIdle()) << ui.Error();
        const UiWindow ok = ui.WaitWindow("OK");
        ASSERT_TRUE(ok && ui.Click(ok.CentreX(), ok.CentreY()) && ui.WaitNoTopWindow("Toolbars")) << ui.Error();
        ASSERT_TRUE(WaitShown(ui, "Transport+ Now Time- Markers- Sync+", titles)) << Shown(ui, titles);
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    const std::string store = home.path() + "/HKEY_CURRENT_USER.registry";
    auto stored = StoredBars(store);
    EXPECT_EQ(stored.size(), 17u);  // the table's bars and the transport panel
    EXPECT_EQ(stored[kTransportBar], 1u);
    EXPECT_EQ(stored[kNowBar], 0u);
    EXPECT_EQ(stored[kMarkersBar], 0u);
    EXPECT_EQ(stored[kSyncBar], 1u);
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        EXPECT_TRUE(WaitShown(ui, "Transport+ Now Time- Markers- Sync+", titles)) << Shown(ui, titles);
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    {
        // The bars of the first start, and nothing of them written back.
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {"/DefaultToolBars", song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        EXPECT_TRUE(WaitShown(ui, "Transport- Now Time- Markers- Sync-", titles)) << Shown(ui, titles);
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    stored = StoredBars(store);
    EXPECT_EQ(stored[kMarkersBar], 0u);
    EXPECT_EQ(stored[kSyncBar], 1u);
}

// A bar's fields, left to right: the windows inside the bar whose texts hold the mark (":" for
// times, "." for a tempo).
std::vector<UiWindow> TimeFields(UiSession& ui, const std::string& title, const char* mark = ":") {
    const UiWindow bar = ShownBar(ui, title);
    std::vector<UiWindow> fields;
    if (!bar) return fields;
    for (const UiWindow& w : ui.FindWindows(mark))
        if (w.x >= bar.x && w.x + w.width <= bar.x + bar.width && w.y >= bar.y && w.y + w.height <= bar.y + bar.height)
            fields.push_back(w);
    std::sort(fields.begin(), fields.end(), [](const UiWindow& a, const UiWindow& b) { return a.x < b.x; });
    return fields;
}

std::string TimesShown(UiSession& ui, const std::string& title) {
    const std::vector<UiWindow> f = TimeFields(ui, title);
    return f.size() == 2 ? f[0].name + " - " + f[1].name : "(" + std::to_string(f.size()) + " fields)";
}

// Whether Edit > Undo is offered; false too when the menu did not open.
bool UndoOffered(UiSession& ui) {
    if (!ui.OpenMenu("e")) return false;
    bool offered = false;
    for (const UiMenuItem& i : ui.WaitMenu("Undo &History..."))
        if (i.text.rfind("&Undo", 0) == 0) offered = i.enabled;
    ui.Key("Escape Escape");
    ui.WaitMenuClosed();
    return offered;
}

// The keys of a table row: the named ones pressed, the rest typed.
::testing::AssertionResult PressAndType(UiSession& ui, const std::string& line) {
    std::istringstream keys(line);
    for (std::string k; keys >> k;) {
        const bool named = k == "Return" || k == "Tab" || k == "Escape" || k == "Up" || k == "Down";
        if (!(named ? ui.Key(k) : ui.Type(k)) || !ui.WaitIdle()) return ::testing::AssertionFailure() << ui.Error();
    }
    return ::testing::AssertionSuccess();
}

TEST(TransportToolBarsUi, TheTimeFieldsEditInOrderAndOutOfTheHistory) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("one.mid");
    talvotest::WriteOneNoteSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("val") && ui.OpenMenu("var") && ui.OpenMenu("vae") && ui.OpenMenu("van")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle() && ui.WaitFor("the loop of a new project", [&] { return TimesShown(ui, "Loop") == "1:01:000 - 2:01:000"; }))
        << TimesShown(ui, "Loop") << "\n" << ui.WindowList();
    ASSERT_FALSE(UndoOffered(ui));

    // Each row: the bar, its field clicked (0 the first, 1 the second), the keys typed over the
    // field's text, and the bar's two times after.
    const struct {
        const char* bar;
        int field;
        const char* keys;
        const char* times;
    } edits[] = {
        {"Loop", 0, "3:01:000 Return", "3:01:000 - 3:01:000"},              // a start after the end: the end one tick on
        {"Loop", 1, "2:01:000 Return", "2:01:000 - 2:01:000"},              // an end before the start: the start follows
        {"Loop", 0, "1:02:000 Tab 4:01:000 Return", "1:02:000 - 4:01:000"},  // Tab goes on to the end
        {"Loop", 0, "abc Return", "1:02:000 - 4:01:000"},                   // letters are not taken
        {"Loop", 1, "99:99:999 Return Escape", "1:02:000 - 4:01:000"},       // not a time: refused, then given up
        {"Loop", 1, "Escape", "1:02:000 - 4:01:000"},
        {"Record", 0, "3:01:000 Return", "3:01:000 - 3:01:000"},            // a From after the Thru: the Thru follows
        {"Record", 1, "2:01:000 Return", "2:01:000 - 2:01:000"},            // a Thru before the From: the From follows
        {"Record", 0, "1:03:000 Tab 5:01:000 Return", "1:03:000 - 5:01:000"},  // Tab goes on to the Thru
        {"Record", 0, "99:99:999 Return Escape", "1:03:000 - 5:01:000"},
        {"Select", 0, "1:01:000 Tab 3:01:000 Return", "1:01:000 - 3:01:000"},  // Tab goes on to the end
        {"Select", 0, "4:01:000 Return", "4:01:000 - 4:01:000"},            // a start after the end: collapsed there
        {"Select", 1, "2:01:000 Return", "2:01:000 - 2:01:000"},            // an end before the start: likewise
        {"Select", 1, "2:03:000 Return", "2:01:000 - 2:03:000"},
        {"Select", 0, "abc Return", "2:01:000 - 2:03:000"},
        // The now time, typed as measure:beat:tick or as SMPTE (120 beats a minute: a 4/4 measure
        // is 2 seconds).
        {"Now Time", 0, "3:01:000 Return", "3:01:000 - 00:00:04:00"},
        {"Now Time", 1, "00:00:02:00 Return", "2:01:000 - 00:00:02:00"},
        {"Now Time", 0, "abc Return", "2:01:000 - 00:00:02:00"},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(std::string(e.bar) + ": " + e.keys);
        const std::vector<UiWindow> fields = TimeFields(ui, e.bar);
        ASSERT_EQ(fields.size(), 2u) << ui.WindowList();
        const UiWindow& f = fields[size_t(e.field)];
        ASSERT_TRUE(ui.Click(f.CentreX(), f.CentreY()) && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(PressAndType(ui, e.keys));
        ASSERT_TRUE(ui.WaitFor(e.times, [&] { return TimesShown(ui, e.bar) == e.times; }))
            << TimesShown(ui, e.bar) << "\n" << ui.WindowList();
    }
    EXPECT_FALSE(UndoOffered(ui)) << "a time edit reached the undo history";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The tempo of a saved project's first tempo event, as midicsv reads the file the program exports.
long SavedTempo(const talvotest::TempDir& home, const std::string& project, const std::string& name) {
    const std::string csv = talvotest::MidiOfProject(home, project, name);
    const size_t at = csv.find(", Tempo, ");
    return at == std::string::npos ? -1 : std::stol(csv.substr(at + 9));
}

TEST(TransportToolBarsUi, ATempoTypedIsOneStepOfTheHistory) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("midicsv");
    talvotest::TempDir home;
    const std::string song = home.file("one.mid");
    talvotest::WriteOneNoteSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vam")) << ui.Error();
    const auto tempo = [&] {
        const std::vector<UiWindow> f = TimeFields(ui, "Tempo", ".");
        return f.size() == 1 ? f[0].name : "(" + std::to_string(f.size()) + " fields)";
    };
    ASSERT_TRUE(ui.WaitIdle() && ui.WaitFor("the song's tempo", [&] { return tempo() == "120.00"; })) << tempo();
    const std::string before = home.file("before.tvp"), edited = home.file("edited.tvp"), undone = home.file("undone.tvp"),
                      redone = home.file("redone.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", before)) << ui.Error();

    // Refused, each given up with Escape: the tempo stays.
    for (const char* keys : {"abc Return Escape", "7.99 Return Escape", "1000.01 Return Escape", "Escape"}) {
        SCOPED_TRACE(keys);
        const std::vector<UiWindow> f = TimeFields(ui, "Tempo", ".");
        ASSERT_EQ(f.size(), 1u) << ui.WindowList();
        ASSERT_TRUE(ui.Click(f[0].CentreX(), f[0].CentreY()) && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(PressAndType(ui, keys));
        EXPECT_TRUE(ui.WaitFor("the tempo kept", [&] { return tempo() == "120.00"; })) << tempo();
    }
    ASSERT_FALSE(UndoOffered(ui)) << "a refused tempo reached the history";

    const std::vector<UiWindow> f = TimeFields(ui, "Tempo", ".");
    ASSERT_EQ(f.size(), 1u) << ui.WindowList();
    ASSERT_TRUE(ui.Click(f[0].CentreX(), f[0].CentreY()) && ui.WaitIdle() && PressAndType(ui, "96.50 Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the new tempo", [&] { return tempo() == "96.50"; })) << tempo();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", edited)) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+z") && ui.WaitFor("the tempo undone", [&] { return tempo() == "120.00"; })) << tempo();
    EXPECT_FALSE(UndoOffered(ui)) << "more than one step";
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", undone)) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+y") && ui.WaitFor("the tempo redone", [&] { return tempo() == "96.50"; })) << tempo();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", redone)) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();

    using talvotest::ReadFileBytes;
    using talvotest::WithoutFileStats;
    EXPECT_TRUE(WithoutFileStats(ReadFileBytes(undone)) == WithoutFileStats(ReadFileBytes(before))) << "undo";
    EXPECT_TRUE(WithoutFileStats(ReadFileBytes(redone)) == WithoutFileStats(ReadFileBytes(edited))) << "redo";
    EXPECT_FALSE(WithoutFileStats(ReadFileBytes(edited)) == WithoutFileStats(ReadFileBytes(before)));
    // 60,000,000 microseconds a minute over 96.5 quarters.
    EXPECT_NEAR(SavedTempo(home, edited, "edited.mid"), 621762, 1);
    EXPECT_EQ(SavedTempo(home, undone, "undone.mid"), 500000);
}

// The transport panel floating at (100, 100).
UiWindow Panel(UiSession& ui) {
    for (const UiWindow& w : ui.FindWindows("Transport"))
        if (w.name == "Transport" && w.x == 100 && w.y == 100 && w.width > 400) return w;
    return UiWindow{};
}

// Whether a window inside the panel reads exactly that text.
bool PanelShows(UiSession& ui, const UiWindow& panel, const std::string& text) {
    for (const UiWindow& w : ui.FindWindows(text))
        if (w.name == text && w.x >= panel.x && w.y >= panel.y && w.x + w.width <= panel.x + panel.width &&
            w.y + w.height <= panel.y + panel.height && w.id != panel.id)
            return true;
    return false;
}

TEST(TransportToolBarsUi, ASpunTempoIsHeardAtEachStepAndIsOneStepOfTheHistory) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("midicsv");
    talvotest::TempDir home;
    const std::string song = home.file("one.mid");
    talvotest::WriteOneNoteSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vam") && ui.OpenMenu("vag")) << ui.Error();
    UiWindow panel;
    ASSERT_TRUE(ui.WaitIdle() && ui.WaitFor("the panel", [&] { return bool(panel = Panel(ui)); })) << ui.WindowList();
    const auto tempo = [&] {
        const std::vector<UiWindow> f = TimeFields(ui, "Tempo", ".");
        return f.size() == 1 ? f[0].name : "(" + std::to_string(f.size()) + " fields)";
    };
    ASSERT_TRUE(ui.WaitFor("the song's tempo", [&] { return tempo() == "120.00" && PanelShows(ui, panel, "120.00"); }))
        << tempo() << "\n" << ui.WindowList();
    const std::string before = home.file("before.tvp"), spun = home.file("spun.tvp"), undone = home.file("undone.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", before)) << ui.Error();

    // Each row: the steps taken (a beat a minute each), how the edit ends and the tempo after.
    const struct {
        int steps;
        const char* end;
        const char* after;
    } spins[] = {
        {3, "Escape", "120.00"},   // given up: the tempo it started from
        {20, "Return", "140.00"},  // confirmed
    };
    for (const auto& spin : spins) {
        SCOPED_TRACE(spin.end);
        const std::vector<UiWindow> f = TimeFields(ui, "Tempo", ".");
        ASSERT_EQ(f.size(), 1u) << ui.WindowList();
        ASSERT_TRUE(ui.Click(f[0].CentreX(), f[0].CentreY()) && ui.WaitIdle()) << ui.Error();
        for (int i = 1; i <= spin.steps; ++i) {
            const std::string heard = std::to_string(120 + i) + ".00";
            ASSERT_TRUE(ui.Key("KP_Add")) << ui.Error();
            ASSERT_TRUE(ui.WaitFor("step " + heard, [&] { return PanelShows(ui, panel, heard); })) << ui.WindowList();
        }
        ASSERT_TRUE(ui.Key(spin.end) && ui.WaitIdle()) << ui.Error();
        EXPECT_TRUE(ui.WaitFor(spin.after, [&] { return tempo() == spin.after && PanelShows(ui, panel, spin.after); }))
            << tempo() << "\n" << ui.WindowList();
        if (spin.steps == 3) {
            EXPECT_FALSE(UndoOffered(ui)) << "a spin given up reached the history";
        }
    }
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", spun)) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+z") && ui.WaitFor("the spin undone", [&] { return tempo() == "120.00"; })) << tempo();
    EXPECT_FALSE(UndoOffered(ui)) << "the spin left more than one step";
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", undone)) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();

    using talvotest::ReadFileBytes;
    using talvotest::WithoutFileStats;
    EXPECT_TRUE(WithoutFileStats(ReadFileBytes(undone)) == WithoutFileStats(ReadFileBytes(before))) << "undo";
    // 60,000,000 microseconds a minute over 140 quarters.
    EXPECT_NEAR(SavedTempo(home, spun, "spun.mid"), 428571, 1);
}

// 120 beats a minute at 960 ticks a quarter, markers "Verse" at the start and "Chorus" at
// measure 3, one note.
void WriteMarkedSong(const std::string& path) {
    const unsigned char smf[] = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xC0, 'M', 'T', 'r', 'k', 0, 0, 0, 40,
        0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20,                       // tempo
        0, 0xFF, 0x06, 5, 'V', 'e', 'r', 's', 'e',                 // marker at 0
        0, 0x90, 60, 100, 0x87, 0x40, 0x80, 60, 0,                 // a quarter note
        0xB4, 0x40, 0xFF, 0x06, 6, 'C', 'h', 'o', 'r', 'u', 's',   // marker at 7680
        0, 0xFF, 0x2F, 0};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
}

// The bar's window of exactly that text.
UiWindow InBar(UiSession& ui, const std::string& bar, const std::string& text) {
    const UiWindow b = ShownBar(ui, bar);
    if (!b) return UiWindow{};
    for (const UiWindow& w : ui.FindWindows(text))
        if (w.name == text && w.x >= b.x && w.x + w.width <= b.x + b.width && w.y >= b.y && w.y + w.height <= b.y + b.height &&
            w.id != b.id)
            return w;
    return UiWindow{};
}

// Where a list's box is clicked: its window reaches down over the lines it drops.
int ListBoxY(const UiWindow& list) { return list.y + 8; }

TEST(TransportToolBarsUi, TheListsMoveTheNowTimeSetTheFrameRateAndTheRecordMode) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("marked.mid"), saved = home.file("saved.tvp");
    WriteMarkedSong(song);
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("vaa") && ui.OpenMenu("vay") && ui.OpenMenu("var") && ui.OpenMenu("van") && ui.OpenMenu("vac"))
            << ui.Error();
        ASSERT_TRUE(ui.WaitIdle() && ui.WaitFor("the first marker", [&] { return bool(InBar(ui, "Markers", "Verse")); }))
            << ui.WindowList();
        // No control-surface host is there: its list says so.
        EXPECT_TRUE(ui.WaitFor("no surfaces", [&] { return bool(InBar(ui, "Control Surface", "No control surfaces available")); }))
            << ui.WindowList();

        // Each row: the bar, the line shown, the keys that pick another in the open list, what the
        // list shows then, and the now time after (SMPTE the second field).
        const struct {
            const char* bar;
            const char* shown;
            const char* keys;
            const char* picked;
            const char* now;
        } picks[] = {
            {"Markers", "Verse", "Down Return", "Chorus", "3:01:000 - 00:00:04:00"},
            {"Markers", "Chorus", "Up Return", "Verse", "1:01:000 - 00:00:00:00"},
            {"Markers", "Verse", "Escape", "Verse", "1:01:000 - 00:00:00:00"},
            {"Record", "Add to Existing", "Down Return", "Replace Existing", "1:01:000 - 00:00:00:00"},
        };
        for (const auto& p : picks) {
            SCOPED_TRACE(std::string(p.bar) + ": " + p.keys);
            UiWindow list;
            ASSERT_TRUE(ui.WaitFor(p.shown, [&] { return bool(list = InBar(ui, p.bar, p.shown)); })) << ui.WindowList();
            ASSERT_TRUE(ui.Click(list.CentreX(), ListBoxY(list)) && ui.WaitIdle() && PressAndType(ui, p.keys)) << ui.Error();
            EXPECT_TRUE(ui.WaitFor(p.picked, [&] { return bool(InBar(ui, p.bar, p.picked)); })) << ui.WindowList();
            EXPECT_TRUE(ui.WaitFor(p.now, [&] { return TimesShown(ui, "Now Time") == p.now; })) << TimesShown(ui, "Now Time");
        }

        // 0.4 seconds in (0.8 of a beat): frame 10 at 25 a second, 12 at 30.
        const std::vector<UiWindow> now = TimeFields(ui, "Now Time");
        ASSERT_EQ(now.size(), 2u) << ui.WindowList();
        ASSERT_TRUE(ui.Click(now[0].CentreX(), now[0].CentreY()) && ui.WaitIdle() && PressAndType(ui, "1:01:768 Return"));
        ASSERT_TRUE(ui.WaitFor("0.4 seconds", [&] { return TimesShown(ui, "Now Time") == "1:01:768 - 00:00:00:12"; }))
            << TimesShown(ui, "Now Time");
        const struct {
            const char* shown;
            const char* keys;
            const char* picked;
            const char* smpte;
        } rates[] = {
            {"30 ND", "Up Up Return", "25", "1:01:768 - 00:00:00:10"},
            {"25", "Down Return", "30 DF", "1:01:768 - 00:00:00:12"},
        };
        for (const auto& r : rates) {
            SCOPED_TRACE(r.picked);
            UiWindow list;
            ASSERT_TRUE(ui.WaitFor(r.shown, [&] { return bool(list = InBar(ui, "Sync", r.shown)); })) << ui.WindowList();
            ASSERT_TRUE(ui.Click(list.CentreX(), ListBoxY(list)) && ui.WaitIdle() && PressAndType(ui, r.keys)) << ui.Error();
            EXPECT_TRUE(ui.WaitFor(r.picked, [&] { return bool(InBar(ui, "Sync", r.picked)); })) << ui.WindowList();
            EXPECT_TRUE(ui.WaitFor(r.smpte, [&] { return TimesShown(ui, "Now Time") == r.smpte; })) << TimesShown(ui, "Now Time");
        }
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", saved)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    // The project keeps what the lists set.
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {saved});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    EXPECT_TRUE(ui.WaitIdle() && ui.WaitFor("the lists as saved", [&] {
        return InBar(ui, "Record", "Replace Existing") && InBar(ui, "Sync", "30 DF");
    })) << ui.WindowList();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// The metronome bar's field: the one window inside the bar whose text is a whole number.
std::string CountInShown(UiSession& ui) {
    const UiWindow bar = ShownBar(ui, "Metronome");
    if (!bar) return "(no bar)";
    std::vector<std::string> shown;
    for (const UiWindow& w : ui.FindWindows(""))
        if (w.id != bar.id && !w.name.empty() && w.name.find_first_not_of("0123456789") == std::string::npos &&
            w.x >= bar.x && w.x + w.width <= bar.x + bar.width && w.y >= bar.y && w.y + w.height <= bar.y + bar.height)
            shown.push_back(w.name);
    return shown.size() == 1 ? shown[0] : "(" + std::to_string(shown.size()) + " fields)";
}

UiWindow CountInField(UiSession& ui) {
    const UiWindow bar = ShownBar(ui, "Metronome");
    const std::string text = CountInShown(ui);
    for (const UiWindow& w : ui.FindWindows(text))
        if (w.name == text && w.id != bar.id && w.x >= bar.x && w.x + w.width <= bar.x + bar.width && w.y >= bar.y &&
            w.y + w.height <= bar.y + bar.height)
            return w;
    return UiWindow{};
}

}  // namespace

// The metronome bar's field is the project's count-in: it takes 0 to 99 and nothing else, stays
// out of the undo history, and is kept with the project.
TEST(TransportToolBarsUi, TheMetronomeFieldTakesACountInFrom0To99) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("one.mid"), saved = home.file("counted.tvp");
    talvotest::WriteOneNoteSong(song);
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("vao")) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle() && ui.WaitFor("no count-in", [&] { return CountInShown(ui) == "0"; }))
            << CountInShown(ui) << "\n" << ui.WindowList();
        const struct {
            const char* keys;
            const char* shown;
        } edits[] = {
            {"4 Return", "4"},
            {"abc Return Escape", "4"},  // letters: refused, then given up
            {"100 Return Escape", "4"},  // above 99
            {"99 Return", "99"},
            {"0 Return", "0"},
            {"2 Return", "2"},
        };
        for (const auto& e : edits) {
            SCOPED_TRACE(e.keys);
            const UiWindow f = CountInField(ui);
            ASSERT_TRUE(f) << ui.WindowList();
            ASSERT_TRUE(ui.Click(f.CentreX(), f.CentreY()) && ui.WaitIdle()) << ui.Error();
            ASSERT_TRUE(PressAndType(ui, e.keys));
            ASSERT_TRUE(ui.WaitFor(e.shown, [&] { return CountInShown(ui) == e.shown; })) << CountInShown(ui);
        }
        EXPECT_FALSE(UndoOffered(ui)) << "a count-in reached the undo history";
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", saved)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {saved});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    EXPECT_TRUE(ui.WaitIdle() && ui.WaitFor("the count-in saved", [&] { return CountInShown(ui) == "2"; }))
        << CountInShown(ui) << "\n" << ui.WindowList();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}
