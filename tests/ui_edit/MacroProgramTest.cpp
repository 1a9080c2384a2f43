// Macro files run on a song as a user runs them: File > Run Macro with the file dialog over the
// selected events, the saved file read back with midicsv; the pass is one undo step that gives the
// unedited save back byte for byte; faulty macros leave the song as it was; the start-up macro
// of the macro folder runs when the program starts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::FileBytes;
using talvotest::UiMenuItem;
using talvotest::UiSession;

// midicsv's lines of the file with the key of every note line raised by `by`.
std::vector<std::string> MidiLines(const std::string& path, int by = 0) {
    std::vector<std::string> out;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + path + "'")) {
        long track = 0, time = 0, channel = 0, key = 0, velocity = 0;
        char kind[32] = {};
        if (by != 0 &&
            std::sscanf(line.c_str(), "%ld, %ld, %31[^,], %ld, %ld, %ld", &track, &time, kind, &channel, &key, &velocity) ==
                6 &&
            (std::string(kind) == "Note_on_c" || std::string(kind) == "Note_off_c")) {
            out.push_back(std::to_string(track) + ", " + std::to_string(time) + ", " + kind + ", " +
                          std::to_string(channel) + ", " + std::to_string(key + by) + ", " + std::to_string(velocity));
            continue;
        }
        out.push_back(line);
    }
    return out;
}

// The notes started (a Note_on_c of velocity 0 ends a note).
int CountNotes(const std::vector<std::string>& lines) {
    int n = 0;
    for (const std::string& l : lines)
        n += l.find(", Note_on_c,") != std::string::npos && l.size() > 3 && l.compare(l.size() - 3, 3, ", 0") != 0 ? 1 : 0;
    return n;
}

// One output's messages of a MIDI capture ("<output> <ms> <hex bytes>" lines) as a format-0
// file, each at tick 0, for midicsv to read.
void CaptureAsSmf(const std::string& capture, int output, const std::string& path) {
    std::string track;
    std::ifstream in(capture);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        int id = -1;
        long long ms = 0;
        std::vector<int> bytes;
        if (!(words >> id >> ms) || id != output) continue;
        for (std::string b; words >> b;) bytes.push_back(std::stoi(b, nullptr, 16));
        if (bytes.empty()) continue;
        track += '\0';
        if (bytes[0] == 0xF0) {
            track += char(0xF0);
            track += char(bytes.size() - 1);  // short messages only: one length byte
            for (size_t i = 1; i < bytes.size(); ++i) track += char(bytes[i]);
        } else {
            for (int b : bytes) track += char(b);
        }
    }
    track += std::string("\0\xFF\x2F\0", 4);
    const size_t n = track.size();
    std::ofstream out(path, std::ios::binary);
    out << std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk", 18) << char(n >> 24) << char(n >> 16) << char(n >> 8) << char(n)
        << track;
}

// The bytes of an output's system-exclusive messages in a capture.
std::string CapturedSysx(const std::string& capture, int output) {
    std::string bytes;
    std::ifstream in(capture);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        int id = -1;
        long long ms = 0;
        std::string first;
        if (!(words >> id >> ms >> first) || id != output || first != "F0") continue;
        bytes += char(0xF0);
        for (std::string b; words >> b;) bytes += char(std::stoi(b, nullptr, 16));
    }
    return bytes;
}

class MacroProgram : public talvotest::EditSongTest {
protected:
    // The macro folder of the program's settings, with the files given (name, text).
    void MacroFolder(const std::vector<std::pair<std::string, std::string>>& files) {
        macros = home.file("macros");
        ASSERT_EQ(mkdir(macros.c_str(), 0700), 0);
        for (const auto& [name, text] : files) std::ofstream(macros + "/" + name, std::ios::binary) << text;
        std::ofstream(home.path() + "/HKEY_CURRENT_USER.registry")
            << "talvo-registry 1\nkey \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\" \"UserPaths\"\n"
            << "  \"EvlFolder\" sz \"" << macros << "\"\n";
    }
    // File > Run Macro with the file typed into the dialog.
    bool RunMacroFile(const std::string& name) { return Ui().AnswerFileDialog("fu", "Open", macros + "/" + name); }
    // The text of the Edit menu's Undo item.
    std::string UndoText() {
        for (const UiMenuItem& i : talvotest::EditMenuItems(Ui()))
            if (i.text.rfind("&Undo", 0) == 0 && i.text.rfind("&Undo H", 0) != 0) return i.text;
        return "";
    }
    std::string macros;
};

TEST_F(MacroProgram, EveryNoteUpAnOctaveAsOneUndoStep) {
    ASSERT_NO_FATAL_FAILURE(MacroFolder({{"up12.evl", "; every note an octave up\n(do NIL)\n"
                                                       "(if (== Event.Kind NOTE) (+= Note.Key 12))\n"}}));
    ASSERT_NO_FATAL_FAILURE(OpenSong(talvotest::kFourNoteSongCsv, "macro-song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.Key("ctrl+a")) << ui.Error();
    ASSERT_TRUE(RunMacroFile("up12.evl")) << ui.Error() << ui.WindowList();
    const std::string before = home.file("unedited.mid");
    std::ofstream(before, std::ios::binary) << unedited;
    const std::string edited = Saved();
    EXPECT_EQ(MidiLines(song), MidiLines(before, 12));
    EXPECT_EQ(CountNotes(MidiLines(song)), 4);
    EXPECT_EQ(UndoText(), "&Undo EVL (forEachEvent)");

    ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
    EXPECT_TRUE(Saved() == unedited) << "undo did not give the song back byte for byte";
    ASSERT_TRUE(ui.Key("ctrl+y")) << ui.Error();
    EXPECT_TRUE(Saved() == edited) << "redo did not give the edit back";
}

TEST_F(MacroProgram, InsertedEventsComeOnceAndFaultyMacrosChangeNothing) {
    ASSERT_NO_FATAL_FAILURE(MacroFolder({
        {"double.evl", "(do NIL)\n(if (== Event.Kind NOTE) (insert (+ Event.Time 10) 0 NOTE 30 90 100))\n"},
        {"chan16.evl", "(do NIL)\n(if (== Event.Kind NOTE) (= Event.Chan 16))\n"},
        {"vel200.evl", "(do NIL)\n(if (== Event.Kind NOTE) (= Note.Vel 200))\n"},
        {"empty.evl", ""},
        {"badbytes.evl", "(do \x81)\n(+= Note.Key 1)\n"},
        {"open.evl", "(message \"(\")\n(do NIL\n"},
        {"menuinpass.evl", "(do NIL)\n(EditTranspose40 1 0)\n"},
        {"unknown.evl", "(EditNoSuchCommand 1)\n"},
    }));
    ASSERT_NO_FATAL_FAILURE(OpenSong(talvotest::kFourNoteSongCsv, "macro-faults.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.Key("ctrl+a")) << ui.Error();
    const std::string undo = UndoText();
    // Each faulty macro shows its warning (a box of the program's own, answered with Return) and
    // leaves the song and the undo history as they were.
    // What each box says is the macro tests' concern; here, that one comes and nothing changes.
    const char* const faulty[] = {
        "chan16.evl",    // error 14: a channel past 15
        "vel200.evl",    // error 14: a velocity past 127
        "empty.evl",     // warning 16983
        "badbytes.evl",  // a byte 1252 does not define
        "open.evl",      // the second expression never closes
        "menuinpass.evl",  // error 16: a menu command inside the per-event pass
        "unknown.evl",     // error 4: no keyword and no command has the name
    };
    for (const char* name : faulty) {
        ASSERT_TRUE(ui.OpenMenu("fu") && ui.WaitWindow("Open") && ui.Key("Home shift+End") &&
                    ui.Type(macros + "/" + name) && ui.Key("Return"))
            << name << ": " << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Open")) << name;
        const talvotest::UiWindow box = ui.WaitWindow("Talvo");
        ASSERT_EQ(box.name, "Talvo") << name << ": no warning\n" << ui.WindowList();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        EXPECT_TRUE(Saved() == unedited) << name << " changed the song";
        EXPECT_EQ(UndoText(), undo) << name << " left an undo step";
    }
    // A note inserted for each note: four more, not eight.
    ASSERT_TRUE(RunMacroFile("double.evl")) << ui.Error();
    const std::vector<std::string> lines = (Saved(), MidiLines(song));
    EXPECT_EQ(CountNotes(lines), 8);
    int low = 0;
    for (const std::string& l : lines) low += l.find("Note_on_c, 0, 30, 90") != std::string::npos ? 1 : 0;
    EXPECT_EQ(low, 4);
}

// The edit commands' macro forms: with values the command runs at once as its own undo step;
// without them its dialog opens as from the menu.
TEST_F(MacroProgram, CommandWordsRunTheEditCommands) {
    ASSERT_NO_FATAL_FAILURE(MacroFolder({{"transpose.evl", "(EditTranspose40 12 0)\n"},
                                         {"dialog.evl", "(EditTranspose40)\n"}}));
    ASSERT_NO_FATAL_FAILURE(OpenSong(talvotest::kFourNoteSongCsv, "macro-commands.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.Key("ctrl+a")) << ui.Error();
    const std::string before = home.file("unedited.mid");
    std::ofstream(before, std::ios::binary) << unedited;

    ASSERT_TRUE(ui.OpenMenu("fu") && ui.WaitWindow("Open") && ui.Key("Home shift+End") &&
                ui.Type(macros + "/dialog.evl") && ui.Key("Return"))
        << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Transpose")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Transpose")) << ui.Error();
    EXPECT_TRUE(Saved() == unedited) << "a cancelled dialog changed the song";

    ASSERT_TRUE(RunMacroFile("transpose.evl")) << ui.Error() << ui.WindowList();
    Saved();
    EXPECT_EQ(MidiLines(song), MidiLines(before, 12));
    EXPECT_EQ(UndoText(), "&Undo Transpose");
}

// A key bound to a macro file of the macro folder (through the key bindings' import) runs it.
TEST_F(MacroProgram, AKeyBoundToAMacroFileRunsIt) {
    ASSERT_NO_FATAL_FAILURE(MacroFolder({{"up12.evl", "(do NIL)\n(if (== Event.Kind NOTE) (+= Note.Key 12))\n"}}));
    const std::string ini = home.file("keys.ini");
    std::ofstream(ini) << "[Bindings]\nVersion=201\nKx007103=up12.evl\n";
    ASSERT_NO_FATAL_FAILURE(OpenSong(talvotest::kFourNoteSongCsv, "macro-key.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::string before = home.file("unedited.mid");
    std::ofstream(before, std::ios::binary) << unedited;
    ASSERT_TRUE(ui.OpenMenu("ok") && ui.WaitWindow("Loca&te Key...")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+i")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Import Key Bindings")) << ui.Error();
    ASSERT_TRUE(ui.Type(ini) && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Import Key Bindings")) << ui.Error();
    const talvotest::UiWindow ok = ui.WaitWindow("OK");
    ASSERT_TRUE(ok && ui.Click(ok.CentreX(), ok.CentreY())) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Loca&te Key...")) << ui.Error();

    ASSERT_TRUE(ui.Key("ctrl+a")) << ui.Error();
    ASSERT_TRUE(ui.Key("F2")) << ui.Error();
    Saved();
    EXPECT_EQ(MidiLines(song), MidiLines(before, 12));
    EXPECT_EQ(UndoText(), "&Undo EVL (forEachEvent)");
}

TEST_F(MacroProgram, TheStartUpMacroRunsOnTheFirstProject) {
    ASSERT_NO_FATAL_FAILURE(MacroFolder({{"AUTOEXEC.EVL", "(= Now 1920)\n"}}));
    ASSERT_NO_FATAL_FAILURE(OpenSong(talvotest::kFourNoteSongCsv, "macro-start.mid"));
    if (!Ready()) return;
    EXPECT_EQ(NowTicks(), 1920);
}

// A start-up macro that fails reports it over the program's main window, shown with its song
// first; the song stays as it was.
TEST_F(MacroProgram, TheStartUpMacrosReportComesOverTheMainWindow) {
    ASSERT_NO_FATAL_FAILURE(MacroFolder({{"AUTOEXEC.EVL", "(/ 1 0)\n"}}));
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    song = home.file("macro-start-error.mid");
    std::ofstream(home.file("song.csv")) << talvotest::kFourNoteSongCsv;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + home.file("song.csv") + "' '" + song + "'").Ok());
    ASSERT_TRUE(talvotest::RunTool("cp '" + song + "' '" + home.file("unchanged.mid") + "'").Ok());
    session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
    UiSession& ui = *session;
    // The main window with the song is up while the report is.
    ASSERT_TRUE(ui.Start("Talvo - macro-start-error.mid")) << ui.Error() << ui.WindowList();
    const talvotest::UiWindow box = ui.WaitWindow("Talvo");
    ASSERT_EQ(box.name, "Talvo") << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitIdle()) << ui.Error();
    // The notes as the song has them (the program writes its own form of the rest).
    const auto notes = [](const std::vector<std::string>& lines) {
        std::vector<std::string> on;
        for (const std::string& l : lines)
            if (l.find(", Note_on_c,") != std::string::npos && l.compare(l.size() - 3, 3, ", 0") != 0) on.push_back(l);
        return on;
    };
    const std::vector<std::string> kept = notes(MidiLines((Saved(), song)));
    EXPECT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept, notes(MidiLines(home.file("unchanged.mid"))));
}

// The prompts ask with the program's one-value dialog: the typed value, with OK, is the variable's
// and the macro goes on with it; Cancel ends the run (error 22) with the song as it was.
TEST_F(MacroProgram, PromptsBindWhatTheUserTypes) {
    ASSERT_NO_FATAL_FAILURE(MacroFolder({
        {"int.evl", "(do (int k 0) (getInt k \"Semitones up\" -24 24) (EditTranspose40 k 0))\n"},
        {"word.evl", "(do (word k 0) (getWord k \"Semitones up\" 0 24) (EditTranspose40 k 0))\n"},
        {"time.evl", "(do (dword t 0) (getTime t \"Jump to\") (= Now t))\n"},
    }));
    ASSERT_NO_FATAL_FAILURE(OpenSong(talvotest::kFourNoteSongCsv, "macro-prompts.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.Key("ctrl+a")) << ui.Error();
    const std::string before = home.file("unedited.mid");
    std::ofstream(before, std::ios::binary) << unedited;
    // The prompt's caption is "EVL" and its text the macro's.
    auto answer = [&](const std::string& name, const std::string& typed, const std::string& key) {
        const std::string prompt = name == "time.evl" ? "Jump to" : "Semitones up";
        ASSERT_TRUE(ui.OpenMenu("fu") && ui.WaitWindow("Open") && ui.Key("Home shift+End") &&
                    ui.Type(macros + "/" + name) && ui.Key("Return"))
            << name << ": " << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Open")) << name;
        ASSERT_EQ(ui.WaitWindow(prompt).name, prompt) << name << ": no prompt\n" << ui.WindowList();
        EXPECT_EQ(ui.WaitTopWindow("EVL").name, "EVL") << ui.WindowList();
        if (!typed.empty()) {
            ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type(typed)) << ui.Error();
            if (const char* folder = std::getenv("TALVO_TEST_SHOTS"); folder && ui.WaitIdle())
                ui.SaveScreenshot(std::string(folder) + "/macro-prompt-" + name + ".png");
        }
        ASSERT_TRUE(ui.Key(key)) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow(prompt)) << name << ": the prompt stayed\n" << ui.WindowList();
    };
    // Cancelled, each prompt ends the run with its report and nothing is done.
    for (const char* name : {"int.evl", "word.evl", "time.evl"}) {
        ASSERT_NO_FATAL_FAILURE(answer(name, "5", "Escape"));
        ASSERT_EQ(ui.WaitWindow("Talvo").name, "Talvo") << name << ": no report\n" << ui.WindowList();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        EXPECT_TRUE(Saved() == unedited) << name << " changed the song";
        EXPECT_EQ(NowTicks(), 0) << name;
    }
    const struct {
        const char* macro;
        const char* typed;
        int by;
    } kCases[] = {{"int.evl", "12", 12}, {"word.evl", "7", 19}, {"int.evl", "-19", 0}};
    for (const auto& c : kCases) {
        ASSERT_NO_FATAL_FAILURE(answer(c.macro, c.typed, "Return"));
        Saved();
        EXPECT_EQ(MidiLines(song), MidiLines(before, c.by)) << c.macro << " " << c.typed;
    }
    // A time past 16 bits of ticks comes back whole: measure 200 of 4/4 at 960 a quarter.
    ASSERT_NO_FATAL_FAILURE(answer("time.evl", "200:1:0", "Return"));
    EXPECT_EQ(NowTicks(), 199 * 3840);
}

// "sendMIDI" sends at once to the open outputs: a controller to every channel of both outputs,
// and a system-exclusive message framed once.
TEST_F(MacroProgram, SendMidiGoesToTheOpenOutputs) {
    ASSERT_NO_FATAL_FAILURE(MacroFolder({{"volume.evl", "(sendMIDI -1 -1 CONTROL 7 100)\n"},
                                         {"sysx.evl", "(sendMIDI 0 0 SYSX 0x41 0x10 0x42 0x12)\n"},
                                         {"patch6.evl", "(sendMIDI 0 0 PATCH 1 2)\n"}}));
    std::ofstream(home.file("REDOZO.INI"))
        << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\n1=Virtual MIDI Out 2\nMaxOutPort=1\n";
    const std::string capture = home.file("midi-capture.txt");
    environment.emplace_back("TALVO_MIDI_CAPTURE", capture);
    environment.emplace_back("TALVO_MIDI_INPUTS", ";");
    ASSERT_NO_FATAL_FAILURE(OpenSong(talvotest::kFourNoteSongCsv, "macro-send.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    auto volumes = [&](int output) {
        const std::string smf = home.file("out" + std::to_string(output) + ".mid");
        CaptureAsSmf(capture, output, smf);
        int n = 0;
        for (const std::string& l : talvotest::ToolLines("midicsv '" + smf + "'"))
            n += l.find(", Control_c, ") != std::string::npos && l.size() > 8 && l.compare(l.size() - 8, 8, ", 7, 100") == 0;
        return n;
    };
    ASSERT_TRUE(RunMacroFile("volume.evl")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("32 controllers", [&] { return volumes(0) + volumes(1) == 32; })) << FileBytes(capture);
    EXPECT_EQ(volumes(0), 16);
    EXPECT_EQ(volumes(1), 16);

    ASSERT_TRUE(RunMacroFile("sysx.evl")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the message", [&] { return !CapturedSysx(capture, 0).empty(); })) << FileBytes(capture);
    const std::string sent = home.file("sysx.bin");
    std::ofstream(sent, std::ios::binary) << CapturedSysx(capture, 0);
    EXPECT_EQ(talvotest::ToolOutput("xxd -p '" + sent + "'"), "f041104212f7\n");
    EXPECT_EQ(CapturedSysx(capture, 1), "");

    // A program change has one data byte: six items are error 3, and nothing goes out.
    ASSERT_TRUE(RunMacroFile("patch6.evl")) << ui.Error();
    ASSERT_EQ(ui.WaitWindow("Talvo").name, "Talvo") << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    EXPECT_EQ(FileBytes(capture).find(" C0 "), std::string::npos) << FileBytes(capture);
}

// The note-ons (velocity above 0) of a midicsv listing as "time key".
std::vector<std::string> NoteOns(const std::vector<std::string>& lines, long shift = 0) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        long track = 0, time = 0, channel = 0, key = 0, velocity = 0;
        char kind[32] = {};
        if (std::sscanf(line.c_str(), "%ld, %ld, %31[^,], %ld, %ld, %ld", &track, &time, kind, &channel, &key, &velocity) ==
                6 &&
            std::string(kind) == "Note_on_c" && velocity > 0)
            out.push_back(std::to_string(time + shift) + " " + std::to_string(key));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Copy and paste by their macro forms: the selection's notes copied, then pasted at a time given
// from the first track as one undo step; wrong counts are refused and change nothing.
TEST_F(MacroProgram, CopyAndPasteRunFromAMacro) {
    ASSERT_NO_FATAL_FAILURE(MacroFolder({
        {"copypaste.evl", "(do (EditCopy40 TRUE FALSE FALSE FALSE)\n"
                          "    (EditPaste40 15360 0 FALSE 1 0 0 TRUE FALSE FALSE FALSE))\n"},
        {"copy3.evl", "(EditCopy40 TRUE FALSE FALSE)\n"},
        {"paste12.evl", "(EditPaste40 15360 0 FALSE 1 0 0 TRUE FALSE FALSE FALSE 0)\n"},
    }));
    ASSERT_NO_FATAL_FAILURE(OpenSong(talvotest::kFourNoteSongCsv, "macro-paste.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.Key("ctrl+a")) << ui.Error();
    // A wrong count is error 3 and changes nothing; a paste with nothing copied yet does nothing.
    auto refused = [&](const char* name, const std::string& song) {
        const std::string undo = UndoText();
        ASSERT_TRUE(RunMacroFile(name)) << name << ": " << ui.Error();
        ASSERT_EQ(ui.WaitWindow("Talvo").name, "Talvo") << name << ": no report\n" << ui.WindowList();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        EXPECT_TRUE(Saved() == song) << name << " changed the song";
        EXPECT_EQ(UndoText(), undo) << name;
    };
    ASSERT_NO_FATAL_FAILURE(refused("copy3.evl", unedited));
    ASSERT_TRUE(RunMacroFile("paste12.evl")) << ui.Error();
    EXPECT_TRUE(Saved() == unedited) << "a paste with an empty clipboard changed the song";

    const std::string before = home.file("unedited.mid");
    std::ofstream(before, std::ios::binary) << unedited;
    ASSERT_TRUE(RunMacroFile("copypaste.evl")) << ui.Error() << ui.WindowList();
    const std::string pasted = Saved();
    std::vector<std::string> expected = NoteOns(MidiLines(before)), shifted = NoteOns(MidiLines(before), 15360);
    expected.insert(expected.end(), shifted.begin(), shifted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(NoteOns(MidiLines(song)), expected);
    EXPECT_EQ(UndoText(), "&Undo Paste");
    ASSERT_NO_FATAL_FAILURE(refused("paste12.evl", pasted));
    ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
    EXPECT_TRUE(Saved() == unedited) << "one undo did not take the paste back";
}

// The track's name as saved (midicsv's Title_t of the first track after the conductor's).
std::string SavedTrackName(const std::vector<std::string>& lines) {
    for (const std::string& l : lines)
        if (l.rfind("2, 0, Title_t, ", 0) == 0) return l.substr(15);
    return "(none)";
}

// "TrackName" renames as a user's rename does: one undo step, the saved name; without values its
// dialog opens, a wrong count is error 3.
TEST_F(MacroProgram, TrackNameRenamesTheTrack) {
    ASSERT_NO_FATAL_FAILURE(MacroFolder({{"byindex.evl", "(TrackName \"Lead\" 0)\n"},
                                         {"current.evl", "(TrackName \"Keys\")\n"},
                                         {"past.evl", "(TrackName (format \"Bass\" 2) 40)\n"},
                                         {"dialog.evl", "(TrackName)\n"},
                                         {"three.evl", "(TrackName \"A\" 0 1)\n"}}));
    ASSERT_NO_FATAL_FAILURE(OpenSong(talvotest::kFourNoteSongCsv, "macro-name.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const struct {
        const char* macro;
        const char* name;  // saved afterwards
    } kCases[] = {{"byindex.evl", "\"Lead\""}, {"current.evl", "\"Keys\""}, {"past.evl", "\"Bass2 \""}};
    for (const auto& c : kCases) {
        ASSERT_TRUE(RunMacroFile(c.macro)) << c.macro << ": " << ui.Error();
        EXPECT_EQ(SavedTrackName(MidiLines((Saved(), song))), c.name) << c.macro;
        EXPECT_EQ(UndoText().rfind("&Undo", 0), 0u) << c.macro;
    }
    ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
    EXPECT_EQ(SavedTrackName(MidiLines((Saved(), song))), "\"Keys\"") << "undo did not give the name back";

    const std::string named = Saved();
    ASSERT_TRUE(RunMacroFile("three.evl")) << ui.Error();
    ASSERT_EQ(ui.WaitWindow("Talvo").name, "Talvo") << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    EXPECT_TRUE(Saved() == named) << "a wrong count changed the song";

    ASSERT_TRUE(RunMacroFile("dialog.evl")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Track Name")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Track Name")) << ui.Error();
    EXPECT_TRUE(Saved() == named) << "a cancelled dialog changed the song";
}

// The macro editor's bar: the centre of button `index` (Run, Record, Stop) of the bar the editor
// names after itself.
bool ClickEditorButton(UiSession& ui, int index) {
    talvotest::UiWindow bar;
    // The editor's frame has the name in its title too.
    for (const talvotest::UiWindow& w : ui.FindWindows("Macro Editor"))
        if (w.name == "Macro Editor") bar = w;
    if (!bar) return false;
    // Buttons of 23 by 22 pictures are 30 wide, after the bar's edge of 4.
    return ui.ClickIn(bar, 4 + 15 + 30 * index, bar.height / 2);
}

// A macro file opens from File > Open in the editor; what is typed keeps the line's indentation,
// Save writes the text as it stands, Record and Stop mark the text, and Run edits the project
// window's selection as one step.
TEST_F(MacroProgram, TheMacroEditorOpensEditsSavesAndRunsAMacroFile) {
    const std::string original = "; octave\r\n(do NIL)\r\n\t\t; every note";
    ASSERT_NO_FATAL_FAILURE(MacroFolder({{"edit.evl", original}}));
    ASSERT_NO_FATAL_FAILURE(OpenSong(talvotest::kFourNoteSongCsv, "macro-editor.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.AnswerFileDialog("fo", "Open", macros + "/edit.evl")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("edit.evl - Macro Editor")) << ui.WindowList();
    // Side by side, so that the project's window covers none of the editor's buttons.
    ASSERT_TRUE(ui.OpenMenu("wt") && ui.WaitIdle()) << ui.Error();
    const std::string body = "(if (== Event.Kind NOTE) (+= Note.Key 12))";
    ASSERT_TRUE(ui.Key("ctrl+End Return") && ui.Type(body)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("edit.evl* - Macro Editor")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    // Record marks where it starts and brings the project's window forward, where the commands
    // to record are given; Stop marks the end.
    ASSERT_TRUE(ClickEditorButton(ui, 1)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Talvo - macro-editor.mid")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("ctrl+a") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ClickEditorButton(ui, 2)) << ui.Error();
    const talvotest::UiWindow editor = ui.WaitWindow("edit.evl* - Macro Editor");
    // A click into the text (below its end) brings the editor forward again.
    ASSERT_TRUE(editor && ui.ClickIn(editor, editor.width / 2, editor.height - 60)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Talvo - edit.evl*")) << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("fs") && ui.WaitWindow("edit.evl - Macro Editor")) << ui.Error() << ui.WindowList();
    const std::string text = original + "\r\n\t\t" + body + "\r\n\t\t; recorded from here\r\n; recorded to here\r\n";
    EXPECT_EQ(FileBytes(macros + "/edit.evl"), text);

    ASSERT_TRUE(ClickEditorButton(ui, 0)) << ui.Error();
    const std::string before = home.file("unedited.mid");
    std::ofstream(before, std::ios::binary) << unedited;
    ASSERT_TRUE(ui.WaitFor("the run's step", [&] { return UndoText() == "&Undo EVL (forEachEvent)"; }))
        << UndoText() << ui.WindowList();
    EXPECT_EQ(MidiLines((Saved(), song)), MidiLines(before, 12));

    // Closing the editor with a change asks first; No leaves the file as it was saved.
    const talvotest::UiWindow again = ui.WaitWindow("edit.evl - Macro Editor");
    ASSERT_TRUE(again && ui.ClickIn(again, again.width / 2, again.height - 60)) << ui.Error();
    ASSERT_TRUE(ui.Type(";") && ui.WaitWindow("edit.evl* - Macro Editor")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("ctrl+F4")) << ui.Error();
    ASSERT_EQ(ui.WaitWindow("Talvo").name, "Talvo") << ui.WindowList();
    ASSERT_TRUE(ui.Key("n") && ui.WaitNoWindow("edit.evl* - Macro Editor")) << ui.WindowList();
    EXPECT_EQ(FileBytes(macros + "/edit.evl"), text);
}

// What the user runs from the menus while the editor records is written as its macro lines,
// values and all; run again on the unedited song, the lines make the same edit.
TEST_F(MacroProgram, RecordWritesTheMenuCommandsRunAsMacroLines) {
    ASSERT_NO_FATAL_FAILURE(MacroFolder({{"rec.evl", "; two steps\r\n(do\r\n"}}));
    ASSERT_NO_FATAL_FAILURE(OpenSong(talvotest::kFourNoteSongCsv, "macro-record.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.AnswerFileDialog("fo", "Open", macros + "/rec.evl")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("rec.evl - Macro Editor")) << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("wt") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+End")) << ui.Error();
    ASSERT_TRUE(ClickEditorButton(ui, 1)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Talvo - macro-record.mid")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("ctrl+a") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("pt") && ui.WaitWindow("Transpose")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type("5") && ui.Key("Return")) << ui.Error();
    // The editor's text names the command too: the step tells that the dialog has gone.
    ASSERT_TRUE(ui.WaitFor("the transpose", [&] { return UndoText() == "&Undo Transpose"; }))
        << UndoText() << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("pr") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the retrograde", [&] { return UndoText() == "&Undo Retrograde"; })) << UndoText();
    const std::string edited = Saved();
    ASSERT_NE(edited, unedited);
    std::ofstream(home.file("edited.mid"), std::ios::binary) << edited;
    // Both steps taken back (undo is not recorded): the run below starts from the unedited song.
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(Saved() == unedited) << "undo did not give the unedited song";
    ASSERT_TRUE(ui.Key("ctrl+a") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ClickEditorButton(ui, 2)) << ui.Error();

    const talvotest::UiWindow editor = ui.WaitWindow("rec.evl* - Macro Editor");
    ASSERT_TRUE(editor && ui.ClickIn(editor, editor.width / 2, editor.height - 60)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Talvo - rec.evl*")) << ui.WindowList();
    // The lines run once, as the body of the macro's first form.
    ASSERT_TRUE(ui.Key("ctrl+End") && ui.Type(")") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs") && ui.WaitWindow("rec.evl - Macro Editor")) << ui.Error() << ui.WindowList();
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/macro-recorded.png");
    EXPECT_EQ(FileBytes(macros + "/rec.evl"), "; two steps\r\n(do\r\n; recorded from here\r\n\t(EditTranspose40 5 0 0)\r\n"
                                               "\t(EditRetrograde40)\r\n; recorded to here\r\n)");

    ASSERT_TRUE(ClickEditorButton(ui, 0)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the run's steps", [&] { return UndoText() == "&Undo Retrograde"; }))
        << UndoText() << ui.WindowList();
    EXPECT_EQ(MidiLines((Saved(), song)), MidiLines(home.file("edited.mid")))
        << "the recorded lines made another edit";
}

}  // namespace

namespace {

// The file words write and open only what the macro names: the cut saved under a new name leaves
// the song's own file as it was, the song opened again becomes the macro's project for the rest
// of the run, renamed and saved under a third name; a path into no folder is refused, writing nothing.
TEST_F(MacroProgram, FileWordsSaveAndOpenWhatTheMacroNames) {
    const std::string cut = home.file("cut.mid"), renamed = home.file("renamed.mid"),
                      nowhere = home.file("none") + "/x.mid", songPath = home.file("macro-files.mid");
    ASSERT_NO_FATAL_FAILURE(MacroFolder({
        {"files.evl", "(do (EditCut 3000 7500 1 0 0 0 0 0)\n    (FileSaveAs \"" + cut + "\")\n"
                      "    (FileOpen \"" + songPath + "\")\n    (TrackName \"Lead\" 0)\n"
                      "    (FileSaveAs \"" + renamed + "\"))\n"},
        {"nowhere.evl", "(FileSaveAs \"" + nowhere + "\")\n"},
        {"plain.evl", "(FileSaveAs \"" + home.file("plain") + "\")\n"},
    }));
    ASSERT_NO_FATAL_FAILURE(OpenSong(talvotest::kFourNoteSongCsv, "macro-files.mid"));
    if (!Ready()) return;
    ASSERT_EQ(song, songPath);
    UiSession& ui = Ui();
    const std::string before = home.file("unedited.mid");
    std::ofstream(before, std::ios::binary) << unedited;
    ASSERT_TRUE(ui.Key("ctrl+a")) << ui.Error();
    ASSERT_TRUE(RunMacroFile("files.evl")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitFor("the renamed save", [&] { return !FileBytes(renamed).empty(); })) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(FileBytes(song) == unedited) << "the song's own file was written";
    // The notes at 4000 and 6000 lay inside 3000..7500.
    EXPECT_EQ(NoteOns(MidiLines(cut)), (std::vector<std::string>{"100 60", "8700 67"}));
    EXPECT_EQ(NoteOns(MidiLines(renamed)), NoteOns(MidiLines(before)));
    EXPECT_EQ(SavedTrackName(MidiLines(renamed)), "\"Lead\"");
    EXPECT_NE(SavedTrackName(MidiLines(cut)), "\"Lead\"") << "the rename went to the first project";

    ASSERT_TRUE(RunMacroFile("nowhere.evl")) << ui.Error();
    ASSERT_EQ(ui.WaitWindow("Talvo").name, "Talvo") << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    struct stat info {};
    EXPECT_NE(stat(nowhere.c_str(), &info), 0) << "a path into no folder was written";
    EXPECT_TRUE(FileBytes(song) == unedited);
    // A name without an extension is saved as a project file.
    ASSERT_TRUE(RunMacroFile("plain.evl")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the project file", [&] { return !FileBytes(home.file("plain.tvp")).empty(); }))
        << ui.WindowList();
    EXPECT_NE(stat(home.file("plain").c_str(), &info), 0);
}

}  // namespace

namespace {

// FileNew makes a project from the template the macro names, in the templates folder, and that
// project is the macro's for the rest of the run; a name that is a path is refused.
TEST_F(MacroProgram, FileNewMakesAProjectFromTheTemplateNamed) {
    const std::string templates = home.file("templates"), made = home.file("from-template.mid");
    ASSERT_NO_FATAL_FAILURE(MacroFolder({
        {"keep.evl", "(FileSaveAs \"" + templates + "/Band.tvt\")\n"},
        // Saved only when FileNew answers that it made the project.
        {"new.evl", "(if (FileNew \"Band\") (do (TrackName \"New\" 0) (FileSaveAs \"" + made + "\")))\n"},
        {"path.evl", "(FileNew \"../Band\")\n"},
    }));
    ASSERT_EQ(mkdir(templates.c_str(), 0700), 0);
    std::ofstream(home.path() + "/HKEY_CURRENT_USER.registry", std::ios::app) << "  \"TplFolder\" sz \"" << templates << "\"\n";
    ASSERT_NO_FATAL_FAILURE(OpenSong(talvotest::kFourNoteSongCsv, "macro-new.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::string before = home.file("unedited.mid");
    std::ofstream(before, std::ios::binary) << unedited;
    ASSERT_TRUE(RunMacroFile("keep.evl")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the template", [&] { return !FileBytes(templates + "/Band.tvt").empty(); }));
    ASSERT_TRUE(RunMacroFile("new.evl")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitFor("the new project's save", [&] { return !FileBytes(made).empty(); })) << ui.WindowList();
    EXPECT_EQ(NoteOns(MidiLines(made)), NoteOns(MidiLines(before)));
    EXPECT_EQ(SavedTrackName(MidiLines(made)), "\"New\"");
    EXPECT_TRUE(FileBytes(song) == unedited) << "the song's own file was written";

    ASSERT_TRUE(RunMacroFile("path.evl")) << ui.Error();
    ASSERT_EQ(ui.WaitWindow("Talvo").name, "Talvo") << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
}

}  // namespace

namespace {

// The value of the last controller `number` midicsv prints on the channel; -1 when there is none.
int SavedController(const std::vector<std::string>& lines, int channel, int number) {
    int value = -1;
    for (const std::string& l : lines) {
        long track = 0, time = 0, c = 0, n = 0, v = 0;
        char kind[32] = {};
        if (std::sscanf(l.c_str(), "%ld, %ld, %31[^,], %ld, %ld, %ld", &track, &time, kind, &c, &n, &v) == 6 &&
            std::string(kind) == "Control_c" && c == channel && n == number)
            value = int(v);
    }
    return value;
}

// The volume and pan words set the track's strip: the save starts the track's channel with
// controllers 7 and 10 at the values given (past 127 clamped), each word one undo step.
TEST_F(MacroProgram, VolumeAndPanWordsSetTheTracksStartingControllers) {
    ASSERT_NO_FATAL_FAILURE(MacroFolder({{"mix.evl", "(do (TrackVolume 100 0) (TrackPan 20 0))\n"},
                                         {"loud.evl", "(TrackVolume 300 0)\n"}}));
    ASSERT_NO_FATAL_FAILURE(OpenSong(talvotest::kFourNoteSongCsv, "macro-mix.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::string before = home.file("unedited.mid");
    std::ofstream(before, std::ios::binary) << unedited;
    ASSERT_EQ(SavedController(MidiLines(before), 0, 7), -1) << "the song starts with no volume of its own";

    const struct {
        const char* macro;
        int volume, pan;  // saved afterwards
    } kCases[] = {{"mix.evl", 100, 20}, {"loud.evl", 127, 20}};
    for (const auto& c : kCases) {
        ASSERT_TRUE(RunMacroFile(c.macro)) << c.macro << ": " << ui.Error();
        const std::vector<std::string> lines = MidiLines((Saved(), song));
        EXPECT_EQ(SavedController(lines, 0, 7), c.volume) << c.macro;
        EXPECT_EQ(SavedController(lines, 0, 10), c.pan) << c.macro;
    }
    EXPECT_EQ(NoteOns(MidiLines(song)), NoteOns(MidiLines(before))) << "the notes moved";
    ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
    EXPECT_EQ(SavedController(MidiLines((Saved(), song)), 0, 7), 100) << "undo did not give the volume back";
    ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
    const std::vector<std::string> undone = MidiLines((Saved(), song));
    EXPECT_EQ(SavedController(undone, 0, 7), 100);
    EXPECT_NE(SavedController(undone, 0, 10), 20) << "undo did not give the pan back";
}

}  // namespace

namespace {

constexpr uint32_t kArmOff = 0x1A1A4A, kArmOn = 0x2030F0;  // the lamp as the screenshot reads it
constexpr uint32_t kRecordPreview = 0x6262D9;             // the waveform being recorded

// The arm lamp's colour, the middle of its top: 34 right of the mute button, which is 162 before
// the band's right end and the peak read-out's 24 more.
uint32_t ArmLamp(UiSession& ui, const talvotest::UiWindow& strip) {
    const int muteLeft = std::max(strip.width - 162 - 24, 35 + 2 + 1);
    return ui.PixelAt(strip.x + muteLeft + 34 + 7, strip.y + 2 + 3) & 0xFFFFFF;
}

// TrackArmAudio gives the audio track at the index the first input and arms it: the lamp lights,
// and recording draws what the virtual input replays in the track's row.
TEST_F(MacroProgram, TrackArmAudioArmsTheTrackOnTheInputAndItRecords) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string quiet = home.file("quiet.wav"), rec = home.file("rec.wav");
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + quiet + "' trim 0 1").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + rec + "' synth 60 sine 440 vol 0.6").Ok());
    environment = {{"TALVO_WAVE_IN", rec}, {"TALVO_WAVE_OUT", home.file("out.wav")}};
    // The imported track comes in front of the song's tracks: index 0.
    ASSERT_NO_FATAL_FAILURE(MacroFolder({{"arm.evl", "(TrackArmAudio 0 0)\n"}}));
    ASSERT_NO_FATAL_FAILURE(OpenSong(talvotest::kFourNoteSongCsv, "macro-arm.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const talvotest::UiWindow pane = ui.WaitWindow("Tracks"), clips = ui.WaitWindow("Clips");
    ASSERT_TRUE(pane && clips) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fi") && ui.WaitWindow("Import Audio") && ui.Key("alt+y") && ui.WaitIdle() &&
                ui.Key("alt+n") && ui.Key("Home shift+End") && ui.Type(quiet) && ui.Key("Return") &&
                ui.WaitNoWindow("Import Audio"))
        << ui.Error() << ui.WindowList();
    talvotest::UiWindow strip;
    ASSERT_TRUE(ui.WaitFor("the audio track's strip", [&] {
        for (const talvotest::UiWindow& w : ui.FindWindows("quiet"))
            if (w.name == "quiet") strip = w;
        return bool(strip);
    })) << ui.WindowList();
    // Saved first: the recording's files go beside the project.
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", home.file("take.tvp"))) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+Home") && ui.WaitIdle()) << ui.Error();
    ASSERT_EQ(ArmLamp(ui, strip), kArmOff) << std::hex << ArmLamp(ui, strip);

    ASSERT_TRUE(RunMacroFile("arm.evl")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.WaitFor("the arm lamp lit", [&] { return ArmLamp(ui, strip) == kArmOn; }))
        << std::hex << ArmLamp(ui, strip);

    const int rowTop = clips.y + (strip.y - pane.y);
    const auto previewShown = [&] {
        const talvotest::UiScreenshot shot = ui.Screenshot();
        for (int x = clips.x + 20; x < clips.x + clips.width; ++x)
            for (int y = rowTop; y < rowTop + strip.height; ++y)
                if ((shot.At(x, y) & 0xFFFFFF) == kRecordPreview) return true;
        return false;
    };
    ASSERT_TRUE(ui.OpenMenu("tc")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the input recorded in the track's row", previewShown)) << ui.Error();
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace

namespace {

// Record takes the transport's and the track states' menu commands too, as their bare words,
// which run those commands again: played back, solo and arm go off as the menu would turn them.
TEST_F(MacroProgram, RecordWritesTheTrackStateAndTransportCommandsAsTheirWords) {
    ASSERT_NO_FATAL_FAILURE(MacroFolder({{"states.evl", "(do\r\n"}}));
    ASSERT_NO_FATAL_FAILURE(OpenSong(talvotest::kFourNoteSongCsv, "macro-states.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.AnswerFileDialog("fo", "Open", macros + "/states.evl")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("states.evl - Macro Editor")) << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("wt") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+End")) << ui.Error();
    ASSERT_TRUE(ClickEditorButton(ui, 1)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Talvo - macro-states.mid")) << ui.WindowList();
    for (const char* menu : {"ko", "kr", "tr"}) ASSERT_TRUE(ui.OpenMenu(menu) && ui.WaitIdle()) << menu << ": " << ui.Error();
    EXPECT_TRUE(MenuItemNow(ui, "k", "S&olo").checked && MenuItemNow(ui, "k", "&Record Arm").checked);
    ASSERT_TRUE(ClickEditorButton(ui, 2)) << ui.Error();

    const talvotest::UiWindow editor = ui.WaitWindow("states.evl* - Macro Editor");
    ASSERT_TRUE(editor && ui.ClickIn(editor, editor.width / 2, editor.height - 60)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Talvo - states.evl*")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("ctrl+End") && ui.Type(")") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs") && ui.WaitWindow("states.evl - Macro Editor")) << ui.Error() << ui.WindowList();
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/macro-recorded-states.png");
    EXPECT_EQ(FileBytes(macros + "/states.evl"), "(do\r\n; recorded from here\r\n\t(TrackSolo)\r\n\t(TrackRecordEnable)\r\n"
                                                  "\t(Rewind)\r\n; recorded to here\r\n)");

    // Run on the project window: the words toggle its current track back.
    const talvotest::UiWindow pane = ui.WaitWindow("Tracks");
    ASSERT_TRUE(pane && ui.ClickIn(pane, pane.width / 2, pane.height - 10)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Talvo - macro-states.mid")) << ui.WindowList();
    ASSERT_TRUE(RunMacroFile("states.evl")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.WaitFor("solo and arm off", [&] {
        return !MenuItemNow(ui, "k", "S&olo").checked && !MenuItemNow(ui, "k", "&Record Arm").checked;
    })) << ui.WindowList();
}

}  // namespace
