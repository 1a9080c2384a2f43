// Screen colours as a user sets them: the toolbar face (entry 94) picked in the colour picker
// paints the dock bar at once, is stored under "Colors" with the picker's custom colours, and is
// there again after a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_frame/OneNoteSong.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

void WriteSong(const std::string& path) {
    talvotest::WriteOneNoteSong(path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text after a value's name in the store ("dword 0x...", "binary ..."), or empty.
std::string StoreValue(const std::string& store, const std::string& name) {
    const size_t at = store.find("\"" + name + "\" ");
    if (at == std::string::npos) return {};
    const size_t from = at + name.size() + 3;
    return store.substr(from, store.find('\n', from) - from);
}

class ScreenColorsUi : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
    }
};

TEST_F(ScreenColorsUi, TheToolbarFacePickedInThePickerPaintsTheDockBarAndStays) {
    talvotest::TempDir home;
    const std::string song = home.file("colours-song.mid");
    WriteSong(song);
    const std::string store = home.path() + "/HKEY_CURRENT_USER.registry";
    constexpr uint32_t kPicked = 0x563412;  // red 0x12, green 0x34, blue 0x56 as a COLORREF
    // A point of the top dock bar right of its toolbars: the bar paints entry 94 there.
    auto dockPixel = [](UiSession& ui) {
        const UiWindow files = ui.WaitWindow("Files");
        const UiWindow& main = ui.Main();
        return ui.PixelAt(main.x + main.width - 12, files.CentreY());
    };
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("colours-song")) << ui.Error();
        ASSERT_NE(dockPixel(ui), kPicked);

        ASSERT_TRUE(ui.OpenMenu("or")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Sa&ve the colors for the next start")) << ui.Error();
        // "Toolbar Face" is row 194 of the list.
        std::string keys = "alt+s Home";
        for (int i = 0; i < 194; ++i) keys += " Down";
        ASSERT_TRUE(ui.Key(keys)) << ui.Error();
        ASSERT_TRUE(ui.Key("alt+e")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("&Add to Custom Colors")) << ui.Error();
        for (const char* step : {"alt+r End shift+Home", "alt+g End shift+Home", "alt+u End shift+Home"}) {
            ASSERT_TRUE(ui.Key(step)) << ui.Error();
            ASSERT_TRUE(ui.Type(std::string(step).substr(4, 1) == "r" ? "18" : std::string(step).substr(4, 1) == "g" ? "52" : "86"))
                << ui.Error();
        }
        // Into the custom colours, then back to a field so that Return is OK.
        ASSERT_TRUE(ui.Key("alt+a alt+r Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("&Add to Custom Colors")) << ui.Error();
        // At once, while the dialog is still open.
        EXPECT_EQ(dockPixel(ui), kPicked);
        ASSERT_TRUE(ui.Key("alt+s Return")) << ui.Error();  // from the list, Return is OK
        ASSERT_TRUE(ui.WaitNoWindow("Sa&ve the colors for the next start")) << ui.Error();
        const std::string saved = ReadFile(store);
        EXPECT_EQ(StoreValue(saved, "Toolbar Face"), "dword 0x00563412");
        const std::string custom = StoreValue(saved, "Custom Colors");
        ASSERT_EQ(custom.size(), std::string("binary ").size() + 128) << custom;
        EXPECT_EQ(custom.substr(7, 8), "12345600");  // the first custom colour, byte by byte
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    UiSession again(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(again.Start()) << again.Error();
    ASSERT_TRUE(again.WaitWindow("colours-song")) << again.Error();
    EXPECT_EQ(dockPixel(again), kPicked);
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

// Colour sets in the row above the colours page: one saved as the table stands (stored as its
// length 956, version 5 and count 237), a second after the toolbar face is picked; choosing each
// from the box gives its own toolbar face at once, and Cancel puts the colours back.
TEST_F(ScreenColorsUi, ColourSetsAreSavedAndChosenBackFromThePresetBox) {
    talvotest::TempDir home;
    const std::string song = home.file("sets-song.mid");
    WriteSong(song);
    const std::string store = home.path() + "/HKEY_CURRENT_USER.registry";
    constexpr uint32_t kPicked = 0x563412;
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("sets-song")) << ui.Error();
    const auto dockPixel = [&] {
        const UiWindow files = ui.WaitWindow("Files");
        const UiWindow& main = ui.Main();
        return ui.PixelAt(main.x + main.width - 12, files.CentreY());
    };
    const uint32_t plain = dockPixel();
    ASSERT_NE(plain, kPicked);
    ASSERT_TRUE(ui.OpenMenu("or")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Sa&ve the colors for the next start")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Save Preset")) << ui.WindowList();
    const auto typePreset = [&](const std::string& name) {
        const UiWindow save = ui.WaitWindow("Save Preset");
        return save && ui.Click(save.x - 30, save.CentreY()) && ui.Key("ctrl+a") && ui.Type(name) && ui.WaitIdle();
    };
    const auto press = [&](const std::string& name) {
        const UiWindow w = ui.WaitWindow(name);
        return w && ui.Click(w.CentreX(), w.CentreY()) && ui.WaitIdle();
    };
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    };
    ASSERT_TRUE(typePreset("Plain") && press("Save Preset")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the set stored", [&] { return ReadFile(store).find("Plain") != std::string::npos; }));
    EXPECT_NE(lower(ReadFile(store)).find("bc03000005000000ed000000"), std::string::npos)
        << "length 956, version 5, count 237";

    // The toolbar face picked, as in the test above.
    std::string keys = "alt+s Home";
    for (int i = 0; i < 194; ++i) keys += " Down";
    ASSERT_TRUE(ui.Key(keys)) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+e")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("&Add to Custom Colors")) << ui.Error();
    for (const auto& [field, value] : {std::pair<const char*, const char*>{"alt+r End shift+Home", "18"},
                                       {"alt+g End shift+Home", "52"}, {"alt+u End shift+Home", "86"}}) {
        ASSERT_TRUE(ui.Key(field) && ui.Type(value)) << ui.Error();
    }
    ASSERT_TRUE(ui.Key("alt+r Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("&Add to Custom Colors")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the picked face", [&] { return dockPixel() == kPicked; }));
    ASSERT_TRUE(typePreset("Zed") && press("Save Preset")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the second set stored", [&] { return ReadFile(store).find("Zed") != std::string::npos; }));

    // The box is sorted: Up from Zed chooses Plain, Down Zed again.
    ASSERT_TRUE(typePreset("Zed") && ui.Key("Up") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("Plain's face", [&] { return dockPixel() == plain; }));
    ASSERT_TRUE(ui.Key("Down") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("Zed's face", [&] { return dockPixel() == kPicked; }));
    ASSERT_TRUE(press("Cancel")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Sa&ve the colors for the next start")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the colours as before", [&] { return dockPixel() == plain; }));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
