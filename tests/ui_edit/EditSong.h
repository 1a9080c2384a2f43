// A song of a test's own midicsv text made by csvmidi and opened in the program under the test's X
// display, with the program's own save of it before any edit; and the steps the edit tests share.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"

namespace talvotest {

// A song of four notes: 4/4 at 960 a quarter, a marker at 4800; notes at 100, 4000, 6000 and 8700.
constexpr const char* kFourNoteSongCsv =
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
    "2, 8700, Note_on_c, 0, 67, 60\n"
    "2, 9000, Note_off_c, 0, 67, 0\n"
    "2, 15360, End_track\n"
    "0, 0, End_of_file\n";

inline std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::string> SortedLines(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

class EditSongTest : public ::testing::Test {
protected:
    // source is csvmidi's file of the text, song the copy the program opens (named name) and
    // saves, unedited its first save. Skips without an X server with XTest, or midicsv, and without
    // python3-mido when asked for.
    void OpenSong(const char* csv, const std::string& name, bool mido = false) {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_TOOL(access("/usr/bin/midicsv", X_OK) == 0 && access("/usr/bin/csvmidi", X_OK) == 0,
                           "midicsv is not installed");
        if (mido) {
            TALVO_REQUIRE_TOOL(RunTool("/usr/bin/python3 -c 'import mido'").Ok(), "python3-mido is not installed");
        }
        song = home.file(name);
        source = home.file("source.mid");
        std::ofstream(home.file("song.csv")) << csv;
        ASSERT_TRUE(RunTool("csvmidi '" + home.file("song.csv") + "' '" + source + "'").Ok());
        ASSERT_TRUE(RunTool("cp '" + source + "' '" + song + "'").Ok());
        session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
        for (const auto& [name, value] : environment) session->SetEnvironment(name, value);
        ASSERT_TRUE(session->Start()) << session->Error();
        ASSERT_TRUE(session->OpenMenu("fs")) << session->Error();
        unedited = FileBytes(song);
        ASSERT_FALSE(unedited.empty());
    }
    // The song open and nothing skipped: the test goes on.
    bool Ready() const { return session && !IsSkipped() && !HasFatalFailure(); }
    UiSession& Ui() { return *session; }
    // The program's save of the song, read back.
    std::string Saved() {
        EXPECT_TRUE(session->OpenMenu("fs")) << session->Error();
        return FileBytes(song);
    }
    // Transport > Go to Time (measure:beat:tick).
    bool GoToTime(const std::string& time) {
        UiSession& ui = *session;
        return ui.OpenMenu("tg") && ui.WaitWindow("Go to Time").id && ui.Key("Home shift+End") && ui.Type(time) &&
               ui.Key("Return") && ui.WaitNoWindow("Go to Time");
    }
    // Whether the item of the main menu's popup (opened by its mnemonic) is enabled; the popup is
    // closed again.
    bool MenuItemEnabled(const std::string& popup, const std::string& text) { return MenuItemNow(*session, popup, text).enabled; }
    // The item as it is offered now (popup: the mnemonics of the menu and any submenus on the
    // way); the menus are closed again.
    static UiMenuItem MenuItemNow(UiSession& ui, const std::string& popup, const std::string& text) {
        UiMenuItem found;
        if (!ui.OpenMenu(popup)) return found;
        for (const UiMenuItem& item : ui.WaitMenu(text))
            if (item.text == text) found = item;
        // One Escape for each pop-up open and one for the menu bar.
        for (size_t i = 0; i <= popup.size(); ++i) ui.Key("Escape");
        ui.WaitMenuClosed();
        return found;
    }
    // The now time as the Go to Time dialog offers it, in ticks; -1 without the dialog.
    long NowTicks() { return NowTicksFromGoToTime(*session); }
    // Edit > Select by Time over from..thru (measure:beat:tick).
    bool SelectByTime(const std::string& from, const std::string& thru) {
        UiSession& ui = *session;
        return ui.OpenMenu("et") && ui.WaitWindow("Select by Time").id && ui.Key("Home shift+End") && ui.Type(from) &&
               ui.Key("Tab Home shift+End") && ui.Type(thru) && ui.Key("Return") && ui.WaitNoWindow("Select by Time");
    }

    TempDir home;
    // Set before OpenSong: the program's environment beyond the session's.
    std::vector<std::pair<std::string, std::string>> environment;
    std::string song, source, unedited;
    std::unique_ptr<UiSession> session;
};

}  // namespace talvotest
