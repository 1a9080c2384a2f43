// The program's view commands and the read-only rule of Save, as a user meets them: the View
// menu lists the views, the track, console, piano roll, big time, event list, markers and
// meter/key views' enabled, and an item chosen by its letter opens its view; Save on a song the
// user may not write asks for a new name and leaves the file as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiSession;

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const UiMenuItem* Item(const std::vector<UiMenuItem>& items, const std::string& text) {
    for (const UiMenuItem& i : items)
        if (i.text == text) return &i;
    return nullptr;
}

// Each two items of a menu as it is open that answer to one letter, "first / second".
std::vector<std::string> SharedLetters(const std::vector<UiMenuItem>& items) {
    std::map<char, std::string> taken;
    std::vector<std::string> shared;
    for (const UiMenuItem& i : items) {
        const size_t amp = i.text.find('&');
        if (i.separator || amp == std::string::npos || amp + 1 >= i.text.size()) continue;
        const char letter = char(std::tolower(static_cast<unsigned char>(i.text[amp + 1])));
        if (const auto [at, fresh] = taken.emplace(letter, i.text); !fresh) shared.push_back(at->second + " / " + i.text);
    }
    return shared;
}

// The View menu and its track window menu as the program shows them over a song, every item its
// own letter; one press of a letter picks its item at once: Lyrics and Meter/Key open their views,
// the inspector's item shows and hides the inspector.
TEST(ViewCommandsUi, EachViewMenuItemHasALetterOfItsOwnThatPicksItAtOnce) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("song.mid");
    {
        const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                     0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
        std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
    }
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();

    ASSERT_TRUE(ui.OpenMenu("v")) << ui.Error();
    const std::vector<UiMenuItem> view = ui.WaitMenu("&Big Time");
    ASSERT_NE(Item(view, "L&yrics"), nullptr) << ui.Error();
    EXPECT_EQ(SharedLetters(view), std::vector<std::string>{});
    ASSERT_TRUE(ui.Key("n")) << ui.Error();
    const std::vector<UiMenuItem> track = ui.WaitMenu("Trac&k Pane");
    ASSERT_NE(Item(track, "V&ideo Row"), nullptr) << ui.Error();
    EXPECT_EQ(SharedLetters(track), std::vector<std::string>{});
    ASSERT_TRUE(ui.Key("Escape Escape Escape") && ui.WaitMenuClosed()) << ui.Error();

    const struct {
        const char* keys;
        const char* window;
    } opens[] = {{"vy", "Lyrics"}, {"ve", "Meter/Key"}};
    for (const auto& o : opens) {
        ASSERT_TRUE(ui.OpenMenu(o.keys)) << ui.Error();
        ASSERT_TRUE(ui.WaitMenuClosed()) << o.keys << ": " << ui.Error();
        EXPECT_TRUE(ui.WaitWindow(o.window)) << o.keys << ": " << ui.WindowList();
    }

    ASSERT_TRUE(ui.OpenMenu("vk")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const auto inspectorShown = [&] {
        if (!ui.OpenMenu("vn")) return -1;
        const std::vector<UiMenuItem> items = ui.WaitMenu("Ins&pector");
        const UiMenuItem* item = Item(items, "Ins&pector");
        const int shown = item ? int(item->checked) : -1;
        ui.Key("Escape Escape Escape");
        ui.WaitMenuClosed();
        return shown;
    };
    const int before = inspectorShown();
    ASSERT_GE(before, 0) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vnp")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(inspectorShown(), 1 - before);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST(ViewCommandsUi, ViewItemsAreEnabledAndOpenTheirViewsAndAReadOnlySongAsksForANewName) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("read-only.mid");
    {
        const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                     0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
        std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
    }
    const std::string before = Bytes(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();

    ASSERT_TRUE(ui.OpenMenu("v")) << ui.Error();
    const std::vector<UiMenuItem> view = ui.WaitMenu("&Big Time");
    ASSERT_FALSE(view.empty()) << ui.Error();
    for (const char* name : {"Trac&k", "&Console", "Piano &Roll", "&Big Time", "Event &List", "&Markers", "M&eter/Key"}) {
        const UiMenuItem* item = Item(view, name);
        ASSERT_NE(item, nullptr) << name;
        EXPECT_TRUE(item->enabled) << name;
    }
    // An item chosen by its letter opens its view.
    ASSERT_TRUE(ui.Key("m")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("Markers List")) << ui.Error();

    // The song made read-only: Save asks for a name, and Cancel writes nothing.
    ASSERT_EQ(chmod(song.c_str(), 0444), 0);
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Save As")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Save As")) << ui.Error();
    EXPECT_EQ(Bytes(song), before);
    chmod(song.c_str(), 0644);

    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
