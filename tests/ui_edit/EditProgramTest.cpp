// The program on a MIDI file as a user edits it: Select by Time and Quantize from the menus, then
// the saved file checked with midicsv against an awk evaluation of the grid over the source; the
// Edit menu's Undo and Redo items named after the command; Undo giving the unedited save byte for
// byte and Redo the edit again; Transpose's octave folding.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::FileBytes;
using talvotest::SortedLines;
using talvotest::UiSession;

constexpr const char* kSongCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 7680, End_track\n"
    "2, 0, Start_track\n"
    "2, 100, Note_on_c, 0, 60, 100\n"
    "2, 200, Note_off_c, 0, 60, 0\n"
    "2, 481, Note_on_c, 0, 120, 100\n"
    "2, 700, Note_off_c, 0, 120, 0\n"
    "2, 1020, Note_on_c, 0, 116, 100\n"
    "2, 1500, Note_off_c, 0, 116, 0\n"
    "2, 2281, Note_on_c, 0, 67, 40\n"
    "2, 2900, Note_off_c, 0, 67, 0\n"
    "2, 3840, End_track\n"
    "0, 0, End_of_file\n";

// Field 1 (time) or 4 (key) of every Note_on with a velocity, in file order.
std::vector<long> NoteOns(const std::string& path, int field) {
    std::vector<long> out;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + path + "'")) {
        long v[6] = {};
        char kind[32] = {};
        if (std::sscanf(line.c_str(), "%ld, %ld, %31[^,], %ld, %ld, %ld", &v[0], &v[1], kind, &v[3], &v[4], &v[5]) ==
                6 &&
            std::string(kind) == "Note_on_c" && v[5] > 0)
            out.push_back(v[field]);
    }
    return out;
}

// The grid (resolution 240, strength 100, swing 50, window 100, 4/4 of 960 a quarter) over the
// source's Note_on times, by awk.
std::vector<long> AwkQuantized(const std::string& source) {
    const std::string awk =
        "midicsv '" + source +
        "' | awk -F', *' 'function tr(x){return x<0?-int(-x):int(x)}"
        " $3==\"Note_on_c\" && $6>0 { t=$2; R=240; P=2*R; B=tr(t/3840)*3840; g0=tr((t-B)/P)*P+B; g1=g0+tr(P*50/100);"
        " if (g1>=t) {l=g0; r=g1} else {l=g1; r=g0+P}; dl=t-l; dr=r-t;"
        " if (dl<dr) {m=-dl; d=dl} else {m=dr; d=dr}; if (d<=tr(r-l)) t=t+m; print t }'";
    std::vector<long> out;
    for (const std::string& line : talvotest::ToolLines(awk)) out.push_back(std::atol(line.c_str()));
    return out;
}

const UiMenuItem* Item(const std::vector<UiMenuItem>& items, const std::string& prefix) {
    for (const UiMenuItem& i : items)
        if (i.text.rfind(prefix, 0) == 0) return &i;
    return nullptr;
}

// The Edit menu's items, the menu closed again.
std::vector<UiMenuItem> EditMenu(UiSession& ui) {
    return talvotest::EditMenuItems(ui);
}

class EditProgram : public talvotest::EditSongTest {};

TEST_F(EditProgram, QuantizeTransposeUndoAndRedoFromTheMenus) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSongCsv, "edit-song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    {
        const std::vector<UiMenuItem> edit = EditMenu(ui);
        const UiMenuItem* undo = Item(edit, "&Undo");
        ASSERT_NE(undo, nullptr) << ui.Error();
        EXPECT_FALSE(undo->enabled);
    }

    // Edit > Select by Time over the whole song; a From after Thru is refused first.
    ASSERT_TRUE(ui.OpenMenu("et")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Select by Time")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("3:01:000")) << ui.Error();
    ASSERT_TRUE(ui.Key("Tab Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("1:01:000")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    // The refusal: a message box of the program's own (the newest window), the dialog still open.
    EXPECT_EQ(ui.WaitWindow("Talvo").name, "Talvo") << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Select by Time")) << ui.Error();
    // The focus is back in From.
    ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("1:01:000")) << ui.Error();
    ASSERT_TRUE(ui.Key("Tab Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("3:01:000")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Select by Time")) << ui.Error();

    // Process > Quantize, enabled now that events are selected, with the dialog's first values: a
    // sixteenth, strength 100, swing 50.
    ASSERT_TRUE(ui.OpenMenu("p")) << ui.Error();
    {
        const std::vector<UiMenuItem> process = ui.WaitMenu("&Quantize...");
        const UiMenuItem* quantize = Item(process, "&Quantize");
        ASSERT_NE(quantize, nullptr) << ui.Error();
        EXPECT_TRUE(quantize->enabled);
    }
    ASSERT_TRUE(ui.Key("q")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Quantize")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Quantize")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    const std::string quantized = FileBytes(song);
    const std::vector<long> times = NoteOns(song, 1);
    EXPECT_EQ(times, AwkQuantized(source));
    for (long t : times) EXPECT_EQ(t % 240, 0) << t;
    {
        const std::vector<UiMenuItem> edit = EditMenu(ui);
        const UiMenuItem* undo = Item(edit, "&Undo");
        ASSERT_NE(undo, nullptr) << ui.Error();
        EXPECT_EQ(undo->text, "&Undo Quantize");
        EXPECT_TRUE(undo->enabled);
    }

    // Edit > Undo: the save is the unedited one byte for byte; the Edit menu offers the redo.
    // (Ctrl+Z and Ctrl+Y reach the document through a focused view's accelerators; the program
    // opens none here, so the menu items are what a user has.)
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(FileBytes(song), unedited);
    {
        const std::vector<UiMenuItem> edit = EditMenu(ui);
        const UiMenuItem* redo = Item(edit, "&Redo");
        ASSERT_NE(redo, nullptr) << ui.Error();
        EXPECT_EQ(redo->text, "&Redo Quantize");
        EXPECT_TRUE(redo->enabled);
    }
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(FileBytes(song), quantized);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();

    // Process > Transpose 12: 120 stays 120 and 116 stays 116 by octave folding; then undone.
    ASSERT_TRUE(ui.OpenMenu("pt")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Transpose")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("12")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Transpose")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(NoteOns(song, 4), (std::vector<long>{72, 120, 116, 79}));
    EXPECT_EQ(Item(EditMenu(ui), "&Undo") ? Item(EditMenu(ui), "&Undo")->text : "", "&Undo Transpose");
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(FileBytes(song), unedited);

    // Five transposes, then Undo History: the maximum lowered to 3 and "<start>" picked walks back
    // to the oldest state kept, the one after the second transpose.
    std::vector<std::string> saves;
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(ui.OpenMenu("pt")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Transpose")) << ui.Error();
        ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
        ASSERT_TRUE(ui.Type(std::to_string(i))) << ui.Error();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Transpose")) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
        saves.push_back(FileBytes(song));
    }
    ASSERT_TRUE(ui.OpenMenu("eh")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Undo History")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("128")) << ui.Error();  // the maximum kept so far
    ASSERT_TRUE(ui.Key("End Tab Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("3")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Undo History")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(FileBytes(song), saves[1]);
    {
        const std::vector<UiMenuItem> edit = EditMenu(ui);
        const UiMenuItem* undo = Item(edit, "&Undo");
        const UiMenuItem* redo = Item(edit, "&Redo");
        ASSERT_TRUE(undo && redo) << ui.Error();
        EXPECT_FALSE(undo->enabled);
        EXPECT_EQ(redo->text, "&Redo Transpose");
    }
    // The history kept three: redo all of them and the newest state is back.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(FileBytes(song), saves[4]);
    EXPECT_FALSE(Item(EditMenu(ui), "&Redo") && Item(EditMenu(ui), "&Redo")->enabled);

    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
