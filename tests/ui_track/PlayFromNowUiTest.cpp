// Playing from a now time late in the song, as a user does it: Transport > Go to Time (or Go to
// End and Previous Measure), then Play. What the track's output is sent (the virtual output's
// capture) is only the notes from the now time on, and the transport stops by itself at the
// song's end: the now time it leaves is the end of the last note, not as far past it as the whole
// song is long. Go to End is that end; a play from past it starts over from the song's start.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiSession;

constexpr long kBar = 3840, kBeat = 960;
long At(long bar, long beat) { return (bar - 1) * kBar + (beat - 1) * kBeat; }

// Eight bars at 120 a minute (two seconds a bar): a quarter note each at 1:1 (C4), 3:1 (D4),
// 7:1 (E4), 8:1 (F4) and 8:3 (G4). The song ends with G4, at 8:4.
const char* kSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Piano\"\n"
    "2, 0, Note_on_c, 0, 60, 100\n2, 960, Note_off_c, 0, 60, 0\n"
    "2, 7680, Note_on_c, 0, 62, 100\n2, 8640, Note_off_c, 0, 62, 0\n"
    "2, 23040, Note_on_c, 0, 64, 100\n2, 24000, Note_off_c, 0, 64, 0\n"
    "2, 26880, Note_on_c, 0, 65, 100\n2, 27840, Note_off_c, 0, 65, 0\n"
    "2, 28800, Note_on_c, 0, 67, 100\n2, 29760, Note_off_c, 0, 67, 0\n"
    "2, 29760, End_track\n"
    "0, 0, End_of_file\n";
const long kSongEnd = At(8, 4);
// The now time left where the transport stops (no sticky now time sending it back).
const char* kNoStickyNow =
    "talvo-registry 1\nkey \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\"\n"
    "  \"StickyNow\" dword 0x00000000\n";

// Whether Transport > Stop is offered (the transport plays); the menu is closed again.
bool Playing(UiSession& ui, bool* playing) {
    if (!ui.Key("alt+t")) return false;
    const std::vector<UiMenuItem> items = ui.WaitMenu("&Stop");
    if (items.empty()) return false;
    *playing = false;
    for (const UiMenuItem& i : items)
        if (i.text == "&Stop") *playing = i.enabled;
    return ui.Key("Escape") && ui.WaitMenuClosed() && ui.Key("Escape");
}

// The capture's sends to output 0 as (milliseconds of the tick clock, key) of each note-on.
std::vector<std::pair<long long, int>> TimedNoteOns(const std::string& capture) {
    std::vector<std::pair<long long, int>> notes;
    for (const talvotest::CapturedNoteOn& n : talvotest::CapturedTimedNoteOns(capture, 0)) notes.push_back({n.ms, n.key});
    return notes;
}

// Starts the session's program on the first `cores` CPUs this test may use, as `taskset` does: the
// program takes the calling thread's affinity, which is given back once it runs.
bool StartPinned(UiSession& ui, int cores, std::string* why) {
    cpu_set_t own, pinned;
    CPU_ZERO(&pinned);
    if (sched_getaffinity(0, sizeof own, &own) != 0) return *why = "sched_getaffinity failed", false;
    for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < cores; ++cpu)
        if (CPU_ISSET(cpu, &own)) CPU_SET(cpu, &pinned), ++n;
    if (sched_setaffinity(0, sizeof pinned, &pinned) != 0) return *why = "sched_setaffinity failed", false;
    const bool started = ui.Start();
    sched_setaffinity(0, sizeof own, &own);
    if (!started) *why = ui.Error();
    return started;
}

TEST(PlayFromNowUi, PlaybackStartsAtTheNowTimeAndStopsAtTheSongsEnd) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n"
                                           << "[MIDI Input Devices]\n0=Virtual MIDI In 2\nMaxInPort=0\n";
    std::ofstream(home.file("HKEY_CURRENT_USER.registry")) << kNoStickyNow;
    const std::string capture = home.file("midi-capture.txt");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_MIDI_CAPTURE", capture);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();

    const auto goToTime = [&](const std::string& time) {
        return ui.OpenMenu("tg") && ui.WaitWindow("Go to Time") && ui.Key("Home shift+End") && ui.Type(time) &&
               ui.Key("Return") && ui.WaitNoWindow("Go to Time");
    };
    // The keys whose note-ons the capture shows after its first `from` of them.
    const auto heardSince = [&](size_t from) {
        std::vector<int> keys = talvotest::CapturedNotesSent(capture, 0);
        keys.erase(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(std::min(from, keys.size())));
        return keys;
    };
    // Go to End: the end of the last note.
    ASSERT_TRUE(ui.OpenMenu("td") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(talvotest::NowTicksFromGoToTime(ui), kSongEnd);

    struct Case {
        const char* what;
        const char* time;            // typed into Go to Time; null: the menus instead
        std::vector<std::string> menus;
        std::vector<int> heard;      // the keys played from there
    };
    const Case cases[] = {
        {"a quarter before the end", "8:03:000", {}, {67}},
        {"within the last bar's second beat", "8:02:480", {}, {67}},
        {"two bars before the end", "7:01:000", {}, {64, 65, 67}},
        {"Go to End, Previous Measure", nullptr, {"td", "tv"}, {65, 67}},
    };
    for (const Case& c : cases) {
        if (c.time) {
            ASSERT_TRUE(goToTime(c.time)) << c.what << ": " << ui.Error();
        }
        for (const std::string& m : c.menus) ASSERT_TRUE(ui.OpenMenu(m) && ui.WaitIdle()) << c.what << ": " << ui.Error();
        const long from = talvotest::NowTicksFromGoToTime(ui);
        ASSERT_GT(from, 0) << c.what;
        const size_t before = talvotest::CapturedNotesSent(capture, 0).size();
        ASSERT_TRUE(ui.OpenMenu("tp")) << c.what << ": " << ui.Error();
        bool playing = true;
        ASSERT_TRUE(ui.WaitFor("the song's end", [&] { return Playing(ui, &playing) && !playing; }))
            << c.what << ": " << ui.Error();
        EXPECT_EQ(heardSince(before), c.heard) << c.what << " from " << from;
        // Stopped at the end: no further than the poll that saw it (well within a bar), where an
        // end check late by the whole song's length would have gone on for bars.
        const long stopped = talvotest::NowTicksFromGoToTime(ui);
        EXPECT_GE(stopped, kSongEnd) << c.what << " from " << from;
        EXPECT_LT(stopped, kSongEnd + kBar) << c.what << " from " << from;
    }

    // Past the end the play starts over from the song's start: its first note is heard.
    ASSERT_TRUE(goToTime("9:01:000")) << ui.Error();
    const size_t before = talvotest::CapturedNotesSent(capture, 0).size();
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the first note", [&] { return !heardSince(before).empty(); })) << ui.Error();
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_EQ(heardSince(before).front(), 60);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// On one core, and on two, the program keeps time: its real-time threads leave the device's
// thread, which paces the clock, room to run. From 7:1 the notes at 7:1, 8:1 and 8:3 go out at the
// tempo's rate (two bars and a half note, 3 s at 120 a minute, within 5 %), and the song's end
// stops the transport by itself.
TEST(PlayFromNowUi, PinnedToOneOrTwoCoresPlaybackKeepsTheTempoAndStopsAtTheEnd) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    for (const int cores : {1, 2}) {
        SCOPED_TRACE(std::to_string(cores) + " core(s)");
        talvotest::TempDir home;
        const std::string csv = home.file("song.csv"), song = home.file("song.mid");
        std::ofstream(csv) << kSong;
        ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
        std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n";
        std::ofstream(home.file("HKEY_CURRENT_USER.registry")) << kNoStickyNow;
        const std::string capture = home.file("midi-capture.txt");
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ui.SetEnvironment("TALVO_MIDI_CAPTURE", capture);
        std::string why;
        ASSERT_TRUE(StartPinned(ui, cores, &why)) << why;
        ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("tg") && ui.WaitWindow("Go to Time") && ui.Key("Home shift+End") &&
                    ui.Type("7:01:000") && ui.Key("Return") && ui.WaitNoWindow("Go to Time"))
            << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
        bool playing = true;
        ASSERT_TRUE(ui.WaitFor("the song's end", [&] { return Playing(ui, &playing) && !playing; })) << ui.Error();
        const std::vector<std::pair<long long, int>> notes = TimedNoteOns(capture);
        ASSERT_EQ(notes.size(), 3u);
        EXPECT_EQ(notes[0].second, 64);
        EXPECT_EQ(notes[2].second, 67);
        const long long span = notes[2].first - notes[0].first;
        EXPECT_GE(span, 2850) << "7:1 to 8:3 took " << span << " ms";
        EXPECT_LE(span, 3150) << "7:1 to 8:3 took " << span << " ms";
        const long stopped = talvotest::NowTicksFromGoToTime(ui);
        EXPECT_GE(stopped, kSongEnd);
        EXPECT_LT(stopped, kSongEnd + kBar);
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
}

}  // namespace
