// Damaged clipboard data from another program, as the running program meets it: the program's own
// copy of measure 2 read back by xclip under each of its three targets, then offered again by
// xclip under that target spoiled (random bytes, cut in half, a chunk claiming 4 GB, a trailer
// whose From lies after its Thru). Edit > Paste answers each with a message and pastes nothing:
// the song saves as before, byte for byte, and the program's next copy is as good as its first.
// A Standard MIDI File whose From/Thru trailer is cut short is no damage: cut to 10 bytes it keeps
// From and reads Thru as the end of what it holds, cut to 5 it reads From 0 as well; the Paste
// dialog's repeat length and where the notes land show which.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::FileBytes;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr const char* kSongCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 4800, Marker_t, \"Verse\"\n"
    "1, 15360, End_track\n"
    "2, 0, Start_track\n"
    "2, 100, Note_on_c, 0, 60, 100\n"
    "2, 400, Note_off_c, 0, 60, 0\n"
    "2, 4000, Note_on_c, 0, 64, 80\n"
    "2, 4500, Note_off_c, 0, 64, 0\n"
    "2, 6000, Note_on_c, 0, 66, 75\n"
    "2, 7000, Note_off_c, 0, 66, 0\n"
    "2, 15360, End_track\n"
    "0, 0, End_of_file\n";

class ClipboardInputProgram : public talvotest::EditSongTest {
protected:
    // Edit > Copy of measure 2 (the dialog's choices as offered).
    bool CopyMeasureTwo() {
        UiSession& ui = Ui();
        return SelectByTime("2:01:000", "3:01:000") && ui.OpenMenu("eo") && ui.WaitWindow("M&arkers").id &&
               ui.Key("Return") && ui.WaitNoWindow("M&arkers");
    }
    // midicsv's note-ons of the saved song, without their tracks, in order.
    std::vector<std::string> SavedNotes() {
        Saved();
        return talvotest::SortedLines(talvotest::ToolLines(
            "midicsv '" + song + "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 {print $2, $5}'"));
    }
    std::string Read(const std::string& target) {
        return talvotest::RunTool("xclip -o -selection clipboard -t '" + target + "' 2>/dev/null").out;
    }
    // The bytes offered by xclip under the target, once the clipboard gives them back.
    bool Offer(const std::string& target, const std::string& bytes) {
        const std::string path = home.file("offer.bin");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return talvotest::RunTool("xclip -selection clipboard -t '" + target + "' -i '" + path +
                                  "' >/dev/null 2>&1 </dev/null")
                   .Ok() &&
               Ui().WaitFor("the clipboard to offer the bytes", [&] { return Read(target) == bytes; });
    }
    // Edit > Paste: "message" when the program's message box came (and was answered), "dialog"
    // when the Paste dialog came instead (and was cancelled), else what the wait said.
    std::string PasteOutcome() {
        UiSession& ui = Ui();
        if (!ui.OpenMenu("ep")) return ui.Error();
        std::string outcome;
        const bool came = ui.WaitFor("a message or the Paste dialog", [&] {
            for (const UiWindow& w : ui.FindWindows("Talvo"))
                if (w.name == "Talvo") outcome = "message";
            if (!ui.FindWindows("Paste &time:").empty()) outcome = "dialog";
            return !outcome.empty();
        });
        if (!came) return ui.Error();
        if (outcome == "message") {
            if (!(ui.Key("Return") && ui.WaitFor("the message to go", [&] {
                    for (const UiWindow& w : ui.FindWindows("Talvo"))
                        if (w.name == "Talvo") return false;
                    return true;
                })))
                return ui.Error();
        } else if (!(ui.Key("Escape") && ui.WaitNoWindow("Paste &time:"))) {
            return ui.Error();
        }
        return outcome;
    }
};

TEST_F(ClipboardInputProgram, DamagedBlocksUnderEachTargetAreRefusedWithAMessageAndPasteNothing) {
    // Without xclip there is no other program to talk to.
    TALVO_REQUIRE_COMMAND("xclip");
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSongCsv, "input-song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(CopyMeasureTwo()) << ui.Error();
    const char* targets[] = {"CF_FENWIRTH_TALVO", "Standard MIDI File", "CF_RIFF"};
    std::vector<std::string> copies;
    for (const char* target : targets) {
        copies.push_back(Read(target));
        ASSERT_GT(copies.back().size(), 32u) << target;
    }

    std::mt19937 random(78);
    struct Damage {
        const char* name;
        std::function<std::string(const std::string&)> spoil;
    };
    const Damage damages[] = {
        {"random bytes",
         [&](const std::string& b) {
             std::string noise(b.size(), '\0');
             for (char& c : noise) c = static_cast<char>(random());
             return noise;
         }},
        {"cut in half", [](const std::string& b) { return b.substr(0, b.size() / 2); }},
        // The first chunk's length field: a Standard MIDI File's header, a RIFF's size, the
        // project file's first chunk.
        {"a 4 GB chunk",
         [](std::string b) {
             for (size_t i = 4; i < 8; ++i) b[i] = '\xFF';
             return b;
         }},
        {"From after Thru",
         [](std::string b) {
             const size_t n = b.size();
             for (size_t i = 0; i < 8; ++i) std::swap(b[n - 16 + i], b[n - 8 + i]);
             return b;
         }},
    };
    for (size_t t = 0; t < std::size(targets); ++t)
        for (const Damage& d : damages) {
            SCOPED_TRACE(std::string(targets[t]) + ", " + d.name);
            ASSERT_TRUE(Offer(targets[t], d.spoil(copies[t]))) << ui.Error();
            EXPECT_EQ(PasteOutcome(), "message");
            ASSERT_TRUE(ui.IsRunning());
        }
    EXPECT_EQ(Saved(), unedited);

    // The program's own clipboard works as before: the same copy again.
    ASSERT_TRUE(CopyMeasureTwo()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the program's copy", [&] { return Read("Standard MIDI File") == copies[1]; }));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(ClipboardInputProgram, ATrailerCutShortKeepsWhatItStillHolds) {
    TALVO_REQUIRE_COMMAND("xclip");
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSongCsv, "trailer-song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    // Measure 2 holds the notes 64 at 4000 .. 4500 and 66 at 6000 .. 7000: From 3840, Thru 7680,
    // and what it holds ends at 7000.
    ASSERT_TRUE(CopyMeasureTwo()) << ui.Error();
    const std::string block = Read("Standard MIDI File");
    ASSERT_GT(block.size(), 16u);
    ASSERT_TRUE(GoToTime("1:01:000")) << ui.Error();
    const std::vector<std::string> before = SavedNotes();
    struct Case {
        const char* name;
        size_t cut;          // bytes taken off the end
        const char* length;  // the Paste dialog's repeat length, Thru - From
        std::vector<std::string> pasted;  // the notes it adds at the now time 0, time - From
    } cases[] = {
        {"whole", 0, "1:00:000", {"160 64", "2160 66"}},
        {"cut to 10 bytes", 6, "0:03:280", {"160 64", "2160 66"}},
        {"cut to 5 bytes", 11, "1:03:280", {"4000 64", "6000 66"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Offer("Standard MIDI File", block.substr(0, block.size() - c.cut))) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("ep")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Paste &time:")) << ui.Error();
        // The repeat length shows in the advanced part, which stays open once opened.
        if (ui.FindWindows("Repeat len&gth:").empty()) {
            ASSERT_TRUE(ui.Key("alt+d")) << ui.Error();
        }
        ASSERT_TRUE(ui.WaitWindow("Repeat len&gth:")) << ui.Error();
        EXPECT_FALSE(ui.FindWindows(c.length).empty()) << ui.WindowList();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Paste &time:")) << ui.Error();
        std::vector<std::string> want = before;
        want.insert(want.end(), c.pasted.begin(), c.pasted.end());
        EXPECT_EQ(SavedNotes(), talvotest::SortedLines(want));
        ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
        EXPECT_EQ(Saved(), unedited);
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
