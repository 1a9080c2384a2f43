// Options > Settings Files as a user drives it, over a settings file the test writes: every key of
// a long section listed, a row split at its first '=', a key set and deleted and the file holding
// it (or not) at once, as crudini reads it, with the other keys left as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_frame/OneNoteSong.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

bool HasWindowNamed(UiSession& ui, const std::string& name) {
    for (const UiWindow& w : ui.FindWindows(name))
        if (w.name == name) return true;
    return false;
}

TEST(SettingsFilesUi, KeysAreListedWholeSplitAtTheFirstEqualsAndWrittenAtOnce) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("crudini");
    talvotest::TempDir home;
    const std::string song = home.file("ini-song.mid"), ini = home.file("FENWIRTH.INI");
    talvotest::WriteOneNoteSong(song);
    {
        // More names than 8192 characters hold before the last one.
        std::ofstream out(ini);
        out << "[WINFENW]\nPath=a=b\nPlain=1\n";
        for (int i = 0; i < 700; ++i) {
            char key[32];
            std::snprintf(key, sizeof key, "FillerKeyNumber%04d", i);
            out << key << "=" << i << "\n";
        }
        out << "LastKey=end\n[Other]\nKept=yes\n";
    }
    auto get = [&](const std::string& section, const std::string& key) {
        return talvotest::TrimEnd(talvotest::ToolOutput("crudini --get '" + ini + "' " + section + " " + key + " 2>&1"));
    };
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("ini-song")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("on")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Settings Files")) << ui.Error() << ui.WindowList();
    UiWindow list;
    ASSERT_TRUE(ui.WaitFor("the key list", [&] {
        for (const UiWindow& w : ui.FindWindows(""))
            if (ui.WindowItems(w.id).find("Path=a=b\n") != std::string::npos) return (list = w).id != 0;
        return false;
    })) << ui.WindowList();
    auto rows = [&] { return talvotest::SplitLines(ui.WindowItems(list.id)); };
    auto listed = [&](const std::string& row) {
        const std::vector<std::string> r = rows();
        return std::find(r.begin(), r.end(), row) != r.end();
    };
    EXPECT_TRUE(listed("LastKey=end")) << rows().size() << " rows";
    EXPECT_TRUE(listed("FillerKeyNumber0699=699"));
    EXPECT_FALSE(listed("Kept=yes"));  // another section's

    // The key typed and left: its row's value, split at the first '='.
    ASSERT_TRUE(ui.Key("alt+k ctrl+a") && ui.Type("Path") && ui.Key("Tab")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the value a=b", [&] { return HasWindowNamed(ui, "a=b"); })) << ui.WindowList();

    // Set: in the file at once, and listed.
    struct Entry {
        const char* key;
        const char* value;
    };
    for (const Entry& e : {Entry{"NewKey", "12"}, Entry{"Eq", "x=y=z"}, Entry{"Plain", "2"}}) {
        ASSERT_TRUE(ui.Key("alt+k ctrl+a") && ui.Type(e.key) && ui.Key("alt+v ctrl+a") && ui.Type(e.value) && ui.Key("alt+t"))
            << ui.Error();
        const std::string row = std::string(e.key) + "=" + e.value;
        EXPECT_TRUE(ui.WaitFor(row, [&] { return listed(row); })) << e.key;
        EXPECT_EQ(get("WINFENW", e.key), e.value);
    }
    // Delete: gone from the file and the list; a key a typo names deletes nothing.
    ASSERT_TRUE(ui.Key("alt+k ctrl+a") && ui.Type("NewKey") && ui.Key("Tab alt+d")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("NewKey gone", [&] { return !listed("NewKey=12"); }));
    EXPECT_NE(get("WINFENW", "NewKey").find("not found"), std::string::npos);
    const size_t before = rows().size();
    ASSERT_TRUE(ui.Key("alt+k ctrl+a") && ui.Type("NoSuchKey") && ui.Key("Tab alt+d")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(rows().size(), before);

    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Settings Files")) << ui.Error();
    EXPECT_EQ(get("WINFENW", "Path"), "a=b");
    EXPECT_EQ(get("WINFENW", "LastKey"), "end");
    EXPECT_EQ(get("Other", "Kept"), "yes");
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
