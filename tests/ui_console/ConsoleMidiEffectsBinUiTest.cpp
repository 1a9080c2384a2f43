// A MIDI track's strip in the console holds the bin of the track's MIDI effects in its Effects
// row, as an audio strip holds its audio effects: the bin's menu offers the installed MIDI
// effects, the one inserted there shows as a row, is heard on the track (its notes an octave up),
// is bypassed by its box and taken out by Delete; the edits mark the project outside the undo
// history, and the saved project holds the effect, which the reopened console shows again.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/ui_console/BusBinUi.h"
#include "tests/ui_console/ConsoleSession.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;
using namespace talvotest::busbin;

// One MIDI track that plays middle C on channel 1 at the start.
constexpr const char* kKeysSong =
    "0, 0, Header, 1, 2, 96\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, Note_on_c, 0, 60, 100\n"
    "2, 96, Note_off_c, 0, 60, 0\n2, 96, End_track\n"
    "0, 0, End_of_file\n";

constexpr char kTransposeClass[] = "{5B0A3E2C-8D14-4F6B-9C61-2E7F4A1D0B93}";

// The test MIDI effect (notes an octave up) entered as an installer enters outside MIDI effects,
// and the track's output on the virtual port whose messages the program writes to a capture.
void InstallTranspose(const talvotest::TempDir& home) {
    std::ofstream(home.file("HKEY_CLASSES_ROOT.registry"))
        << "talvo-registry 1\nkey\nkey \"CLSID\"\n"
        << "key \"CLSID\" \"" << kTransposeClass << "\"\n  \"\" sz \"Test Transpose\"\n"
        << "key \"CLSID\" \"" << kTransposeClass << "\" \"InprocServer32\"\n  \"\" sz \"" << TALVO_TRANSPOSE_FX << "\"\n";
    std::ofstream(home.file("HKEY_LOCAL_MACHINE.registry"))
        << "talvo-registry 1\nkey\nkey \"Software\"\nkey \"Software\" \"Fenwirth Music Software\"\n"
        << "key \"Software\" \"Fenwirth Music Software\" \"MIDI Filters\"\n"
        << "key \"Software\" \"Fenwirth Music Software\" \"MIDI Filters\" \"" << kTransposeClass << "\"\n";
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n"
                                           << "[MIDI Input Devices]\n0=Virtual MIDI In 2\nMaxInPort=0\n";
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The capture's messages (status and data bytes in hex) from the line'th on.
std::vector<std::string> SentSince(const std::string& capture, size_t from) {
    std::vector<std::string> out;
    std::ifstream in(capture);
    std::string line;
    for (size_t n = 0; std::getline(in, line); ++n) {
        if (n < from) continue;
        std::istringstream words(line);
        std::string port, ms, byte, message;
        if (!(words >> port >> ms)) continue;
        while (words >> byte) message += (message.empty() ? "" : " ") + byte;
        out.push_back(message);
    }
    return out;
}

// Played from the start: the key the track's middle C sounds as (the first note-on captured after
// the play began), -1 when none comes.
int PlayedKey(UiSession& ui, const std::string& capture) {
    const size_t from = SentSince(capture, 0).size();
    int key = -1;
    if (!ui.OpenMenu("tp")) return -2;
    ui.WaitFor("the note played", [&] {
        for (const std::string& m : SentSince(capture, from))
            if (m.size() == 8 && m.rfind("90 ", 0) == 0 && m.substr(6) != "00") {
                key = std::stoi(m.substr(3, 2), nullptr, 16);
                return true;
            }
        return false;
    });
    if (!ui.OpenMenu("tr") || !ui.WaitIdle()) return -3;
    return key;
}

// The box of the bin's first row is lit or dark: a row is there.
bool HasRow(UiSession& ui, const BinPlace& bin) {
    const uint32_t c = BoxColour(ui, bin, 0);
    return c == kBoxOn || c == kBoxOff;
}

TEST(ConsoleMidiEffectsBinUi, AMidiStripsBinInsertsBypassesAndRemovesTheTracksMidiEffects) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    InstallTranspose(home);
    const std::string song = talvotest::ConsoleSong(home, kKeysSong), project = home.file("keys.tvp");
    ASSERT_FALSE(song.empty());
    const std::string capture = home.file("midi-capture.txt");
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ui.SetEnvironment("TALVO_MIDI_CAPTURE", capture);
        ui.SetDeadline(20000);
        ASSERT_TRUE(ui.Start() && ui.AnswerFileDialog("fa", "Save As", project) && ui.OpenMenu("vc") &&
                    ui.WaitWindow("keys.tvp - Console"))
            << ui.Error() << ui.WindowList();
        const UiWindow strip = ui.WaitWindow("miditrackstrip");
        ASSERT_TRUE(strip && ui.WaitIdle()) << ui.Error() << ui.WindowList();
        const BinPlace bin = WaitBin(ui, strip);
        ASSERT_GE(bin.top, strip.y) << "no bin in the MIDI strip's Effects row";
        EXPECT_FALSE(HasRow(ui, bin)) << "an empty bin shows no effect";
        EXPECT_EQ(PlayedKey(ui, capture), 60);
        const std::string undo = talvotest::EditMenuUndoEntry(ui);

        // The bin's menu: nothing to delete, the installed MIDI effects; no audio effects.
        ASSERT_TRUE(ui.Click(strip.x + 20, bin.top + 50, 3)) << ui.Error();
        const auto menu = ui.WaitMenu("MIDI FX");
        const talvotest::UiMenuItem* effects = nullptr;
        for (const auto& i : menu) {
            if (i.text == "&Delete") {
                EXPECT_FALSE(i.enabled) << "nothing to delete";
            }
            EXPECT_NE(i.text, "Audio FX");
            if (i.text == "MIDI FX") effects = &i;
        }
        ASSERT_TRUE(effects && effects->popup) << ui.Error();
        ASSERT_TRUE(ui.Click((effects->left + effects->right) / 2, (effects->top + effects->bottom) / 2)) << ui.Error();
        ASSERT_TRUE(BinClickItem(ui, ui.WaitMenu("Test Transpose"), "Test Transpose") && ui.WaitMenuClosed())
            << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the effect's row, on", [&] { return BoxColour(ui, bin, 0) == kBoxOn; }))
            << std::hex << BoxColour(ui, bin, 0);
        EXPECT_TRUE(ui.WaitWindow("keys.tvp* - Console")) << "the insertion marks the project";
        EXPECT_EQ(talvotest::EditMenuUndoEntry(ui), undo) << "the insertion is no undo step";
        EXPECT_EQ(PlayedKey(ui, capture), 72) << "the track's notes through the effect";
        ASSERT_TRUE(ui.Save()) << ui.Error();
        const std::string classBytes("\x2C\x3E\x0A\x5B\x14\x8D\x6B\x4F\x9C\x61\x2E\x7F\x4A\x1D\x0B\x93", 16);
        EXPECT_NE(ReadWhole(project).find(classBytes), std::string::npos) << "the saved chain names the effect";

        // Its box bypasses it: heard as written.
        ASSERT_TRUE(ui.Click(bin.BoxX(), bin.RowY(0))) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the box off", [&] { return BoxColour(ui, bin, 0) == kBoxOff; })) << ui.Error();
        EXPECT_EQ(PlayedKey(ui, capture), 60);
        ASSERT_TRUE(ui.Click(bin.BoxX(), bin.RowY(0))) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the box on", [&] { return BoxColour(ui, bin, 0) == kBoxOn; })) << ui.Error();
        EXPECT_EQ(talvotest::EditMenuUndoEntry(ui), undo) << "the bypass is no undo step";
        ASSERT_TRUE(ui.Save()) << ui.Error();

        // Selected and deleted: the bin empties and the note plays as written.
        ASSERT_TRUE(ui.Click(strip.x + 40, bin.RowY(0)) && ui.Key("Delete")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the row gone", [&] { return !HasRow(ui, bin); })) << ui.Error();
        EXPECT_EQ(PlayedKey(ui, capture), 60);
        EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    }
    // The saved project opens with the effect in the console's bin.
    UiSession again(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(again.Start() && again.WaitWindow("keys.tvp") && again.OpenMenu("vc") &&
                again.WaitWindow("keys.tvp - Console"))
        << again.Error() << again.WindowList();
    const UiWindow strip = again.WaitWindow("miditrackstrip");
    ASSERT_TRUE(strip && again.WaitIdle()) << again.Error();
    const BinPlace bin = WaitBin(again, strip);
    ASSERT_GE(bin.top, strip.y);
    EXPECT_TRUE(again.WaitFor("the saved effect's row", [&] { return BoxColour(again, bin, 0) == kBoxOn; }))
        << std::hex << BoxColour(again, bin, 0);
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

}  // namespace
