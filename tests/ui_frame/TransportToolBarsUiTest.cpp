// The transport's toolbars as a user meets them: the ones shown at first are docked in the main
// window; the View menu's toggles and the Toolbars dialog hide and show them at once; what was
// hidden or shown stays so at the next start (the bars' records in the settings store), and a
// start with "DefaultToolBars" shows the bars of the first start again.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_frame/OneNoteSong.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// The bar shown in the main window under exactly that title, or none.
UiWindow ShownBar(UiSession& ui, const std::string& title) {
    const UiWindow& main = ui.Main();
    for (const UiWindow& w : ui.FindWindows(title))
        if (w.name == title && w.y >= main.y && w.y < main.y + main.height && w.width > 0) return w;
    return UiWindow{};
}

// "Markers+ Sync-": the state of each bar, as the main window shows them.
std::string Shown(UiSession& ui, std::initializer_list<const char*> titles) {
    std::string out;
    for (const char* t : titles) out += std::string(out.empty() ? "" : " ") + t + (ShownBar(ui, t) ? "+" : "-");
    return out;
}

bool WaitShown(UiSession& ui, const std::string& want, std::initializer_list<const char*> titles) {
    return ui.WaitIdle() && ui.WaitFor(want, [&] { return Shown(ui, titles) == want; });
}

// Each bar record's control-bar id and shown flag, as the settings store holds them.
std::map<unsigned, unsigned> StoredBars(const std::string& store) {
    std::ifstream in(store);
    std::map<unsigned, unsigned> out;
    bool inBar = false;
    unsigned id = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("key ", 0) == 0) {
            inBar = line.find("\"ToolBars0.97-Bar") != std::string::npos;
            id = 0;
            continue;
        }
        if (!inBar) continue;
        std::istringstream fields(line);
        std::string name, kind, value;
        fields >> name >> kind >> value;
        if (kind != "dword") continue;
        const unsigned v = unsigned(std::stoul(value, nullptr, 16));
        if (name == "\"Id\"") id = v;
        if (name == "\"Shown\"" && id) out[id] = v;
    }
    return out;
}

constexpr unsigned kMarkersBar = 59407, kNowBar = 59408, kSyncBar = 59414, kTransportBar = 59409;

TEST(TransportToolBarsUi, HiddenAndShownBarsStaySoAtTheNextStart) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("one.mid");
    talvotest::WriteOneNoteSong(song);
    const auto titles = {"Transport", "Now Time", "Markers", "Sync"};
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(WaitShown(ui, "Transport+ Now Time+ Markers+ Sync-", titles)) << Shown(ui, titles);

        // View > Transport Toolbars: Markers off, Sync on.
        ASSERT_TRUE(ui.OpenMenu("vsa")) << ui.Error();
        ASSERT_TRUE(WaitShown(ui, "Transport+ Now Time+ Markers- Sync-", titles)) << Shown(ui, titles);
        ASSERT_TRUE(ui.OpenMenu("vsy")) << ui.Error();
        ASSERT_TRUE(WaitShown(ui, "Transport+ Now Time+ Markers- Sync+", titles)) << Shown(ui, titles);

        // View > Toolbars...: the Now Time box cleared, OK.
        ASSERT_TRUE(ui.OpenMenu("vt")) << ui.Error();
        const UiWindow dialog = ui.WaitTopWindow("Toolbars");
        ASSERT_TRUE(dialog) << ui.Error();
        UiWindow box;
        ASSERT_TRUE(ui.WaitFor("the Now Time box", [&] {
            for (const UiWindow& w : ui.FindWindows("Now Time"))
                if (w.x >= dialog.x && w.x < dialog.x + dialog.width && w.y >= dialog.y && w.y < dialog.y + dialog.height)
                    box = w;
            return bool(box);
        })) << ui.WindowList();
        ASSERT_TRUE(ui.Click(box.x + 5, box.CentreY()) && ui.WaitIdle()) << ui.Error();
        const UiWindow ok = ui.WaitWindow("OK");
        ASSERT_TRUE(ok && ui.Click(ok.CentreX(), ok.CentreY()) && ui.WaitNoTopWindow("Toolbars")) << ui.Error();
        ASSERT_TRUE(WaitShown(ui, "Transport+ Now Time- Markers- Sync+", titles)) << Shown(ui, titles);
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    const std::string store = home.path() + "/HKEY_CURRENT_USER.registry";
    auto stored = StoredBars(store);
    EXPECT_EQ(stored.size(), 16u);
    EXPECT_EQ(stored[kTransportBar], 1u);
    EXPECT_EQ(stored[kNowBar], 0u);
    EXPECT_EQ(stored[kMarkersBar], 0u);
    EXPECT_EQ(stored[kSyncBar], 1u);
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        EXPECT_TRUE(WaitShown(ui, "Transport+ Now Time- Markers- Sync+", titles)) << Shown(ui, titles);
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    {
        // The bars of the first start, and nothing of them written back.
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {"/DefaultToolBars", song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        EXPECT_TRUE(WaitShown(ui, "Transport+ Now Time+ Markers+ Sync-", titles)) << Shown(ui, titles);
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    stored = StoredBars(store);
    EXPECT_EQ(stored[kMarkersBar], 0u);
    EXPECT_EQ(stored[kSyncBar], 1u);
}

}  // namespace
