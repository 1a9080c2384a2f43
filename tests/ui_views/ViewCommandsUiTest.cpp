// The program's view commands and the read-only rule of Save, as a user meets them: the View
// menu lists the views, the track, console, piano roll, big time, event list, markers and
// meter/key views' enabled, and an item chosen by its letter opens its view; Save on a song the
// user may not write asks for a new name and leaves the file as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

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
    for (const char* name : {"Trac&k", "&Console", "Piano &Roll", "&Big Time", "Event &List", "&Markers", "Meter/Ke&y"}) {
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
