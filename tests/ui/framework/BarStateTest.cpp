// A frame's bar layout through the application's INI settings and back: docked order, floating
// places (negative ones too), hidden bars; the file read by crudini; damaged records as a table.
#include "ui/framework/bars/BarState.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/DockBar.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"
#include "tests/audio/engine/Crudini.h"
#include "tests/support/TempDir.h"
#include "tests/ui/framework/DockTestSupport.h"
#include "tests/ui/framework/UiTestSupport.h"
#include "ui/framework/bars/OurDockBar.h"

namespace {

constexpr UINT kFirstBar = 0xE700;
// The section that holds the count. Each bar gets a section of its own named after it, such as
// ToolBars0.97-Bar0.
const char16_t kProfile[] = u"ToolBars0.97";

// Turns an entry into one readable line, so that whole layouts compare as string lists and a
// failure shows what moved. Bar and dock bar ids are given relative to the first of their kind:
// bar 0 floating at (-50, 220) reads "0 shown float -50,220".
std::string Text(const CBarState::Entry& e) {
    return std::to_string(e.id - kFirstBar) + (e.visible ? " shown" : " hidden") +
           (e.floating ? " float " + std::to_string(e.floatPoint.x) + "," + std::to_string(e.floatPoint.y)
                       : " dock " + std::to_string(e.dockBarId - AFX_IDW_DOCKBAR_TOP) + "#" + std::to_string(e.index));
}

// A frame with four equal bars docked at the top in order 0 to 3, which the tests call the layout
// of creation. The settings go to an INI file in a temporary folder, so no run sees the values of
// another.
class BarStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<CWinApp>(u"Bars");
        ini = dir.file("talvo.ini");
        app->SetProfileName(Utf8ToUtf16(ini).c_str());
        ASSERT_TRUE(frame.Create(nullptr, u"Bars", WS_OVERLAPPEDWINDOW, RECT{0, 0, 900, 500}));
        frame.ShowWindow(SW_SHOWNA);
        // Docking has to be enabled on the frame first, because that creates the dock bars the
        // loop below docks into.
        ASSERT_TRUE(EnableOurDocking(&frame, CBRS_ALIGN_ANY, colors));
        for (int i = 0; i < 4; ++i) {
            bars.push_back(std::make_unique<uitest::FixedBar>(SIZE{120, 26}));
            ASSERT_TRUE(bars.back()->Create(&frame, kFirstBar + UINT(i)));
            bars.back()->EnableDocking(CBRS_ALIGN_ANY);
            frame.DockControlBar(bars.back().get(), AFX_IDW_DOCKBAR_TOP);
            // Plain pointers for Capture and Apply; the bars vector owns the objects.
            list.push_back(bars.back().get());
        }
    }
    void TearDown() override {
        // The frame goes before the application object, which it may still need while its windows
        // are destroyed.
        frame.DestroyWindow();
        app.reset();
    }
    // Reads the present layout by way of Capture. The lines come in the order of list and not of
    // docking, so Layout()[1] is bar 1 wherever it stands.
    std::vector<std::string> Layout() {
        CBarState state;
        state.Capture(&frame, list);
        std::vector<std::string> out;
        for (const CBarState::Entry& e : state.m_entries) out.push_back(Text(e));
        return out;
    }
    // Takes all bars out before docking the first one again. In a single loop, a bar would be
    // docked beside others still in their old places, and the order 0 to 3 would not be certain.
    void ResetLayout() {
        for (auto& bar : bars)
            if (bar->m_pDockBar) bar->m_pDockBar->RemoveControlBar(bar.get());
        for (auto& bar : bars) {
            frame.DockControlBar(bar.get(), AFX_IDW_DOCKBAR_TOP);
            bar->ShowWindow(SW_SHOWNA);
        }
    }
    void Rearrange() {
        // Top holds 3 then 1 (hidden), bottom holds 2, bar 0 floats.
        for (int i : {3, 1}) {
            // Taking a bar out and docking it again puts it behind those still there. Once bars 2
            // and 0 have left the top as well, 3 is at index 0 and 1 at index 1.
            bars[size_t(i)]->m_pDockBar->RemoveControlBar(bars[size_t(i)].get());
            frame.DockControlBar(bars[size_t(i)].get(), AFX_IDW_DOCKBAR_TOP);
        }
        frame.DockControlBar(bars[2].get(), AFX_IDW_DOCKBAR_BOTTOM);
        frame.FloatControlBar(bars[0].get(), CPoint(-50, 220));
        bars[1]->ShowWindow(SW_HIDE);
        frame.RecalcLayout();
    }

    uitest::ResourceLibrary resources;
    talvotest::TempDir dir;
    std::string ini;
    std::unique_ptr<CWinApp> app;
    uitest::DockColors colors;
    uitest::StackFrame frame;
    std::vector<std::unique_ptr<uitest::FixedBar>> bars;
    std::vector<CControlBar*> list;
};

TEST_F(BarStateTest, LayoutRoundTripsThroughTheSettings) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCrudini(), "crudini is not installed");
    Rearrange();
    const std::vector<std::string> arranged = Layout();
    const int bottom = int(AFX_IDW_DOCKBAR_BOTTOM - AFX_IDW_DOCKBAR_TOP);
    // Pins the arrangement itself before it is saved; without this, the later comparison could
    // also be met by two layouts that are equally wrong.
    EXPECT_EQ((std::vector<std::string>{"0 shown float -50,220", "1 hidden dock 0#1", "2 shown dock " + std::to_string(bottom) + "#0",
                                        "3 shown dock 0#0"}),
              arranged);
    CBarState saved;
    saved.Capture(&frame, list);
    ASSERT_TRUE(saved.Save(*app, kProfile));

    // An outside INI reader looks at the file, so an error shared by Save and Load cannot hide
    // here.
    EXPECT_EQ("4", talvotest::CrudiniGet(ini, "ToolBars0.97", "Count"));
    EXPECT_EQ(std::to_string(kFirstBar), talvotest::CrudiniGet(ini, "ToolBars0.97-Bar0", "Id"));
    EXPECT_EQ("1", talvotest::CrudiniGet(ini, "ToolBars0.97-Bar0", "Floating"));
    EXPECT_EQ("-50", talvotest::CrudiniGet(ini, "ToolBars0.97-Bar0", "Left"));
    EXPECT_EQ("0", talvotest::CrudiniGet(ini, "ToolBars0.97-Bar1", "Shown"));
    EXPECT_EQ(std::to_string(AFX_IDW_DOCKBAR_BOTTOM), talvotest::CrudiniGet(ini, "ToolBars0.97-Bar2", "Dock"));

    // Back to the layout of creation, then the saved one again.
    ResetLayout();
    // The reset must really have changed something, or the equality after Apply would prove
    // nothing about loading.
    ASSERT_NE(arranged, Layout());
    CBarState loaded;
    ASSERT_TRUE(loaded.Load(*app, kProfile));
    loaded.Apply(&frame, list);
    EXPECT_EQ(arranged, Layout());

    // A shorter record leaves no sections of the longer one behind.
    CBarState two;
    two.m_entries.assign(saved.m_entries.begin(), saved.m_entries.begin() + 2);
    ASSERT_TRUE(two.Save(*app, kProfile));
    EXPECT_EQ("<none>", talvotest::CrudiniGet(ini, "ToolBars0.97-Bar2", ""));
    ASSERT_TRUE(loaded.Load(*app, kProfile));
    // loaded held four entries from the first Load and now holds two, so Load replaces its entries
    // and does not append to them.
    EXPECT_EQ(2u, loaded.m_entries.size());
}

TEST_F(BarStateTest, TheRegistryStoreKeepsItToo) {
    // From here on the application keeps its profile in the registry and not in the INI file
    // chosen by SetUp; Save and Load are called just as before.
    app->SetRegistryKey(u"Talvo Bar State Test");
    Rearrange();
    CBarState saved;
    saved.Capture(&frame, list);
    ASSERT_TRUE(saved.Save(*app, kProfile));
    const std::vector<std::string> arranged = Layout();
    ResetLayout();
    CBarState loaded;
    ASSERT_TRUE(loaded.Load(*app, kProfile));
    loaded.Apply(&frame, list);
    EXPECT_EQ(arranged, Layout());
    HKEY root = app->GetAppRegistryKey();
    ASSERT_NE(nullptr, root);
    // With no sub-key named, this deletes everything below root but not root itself. The handle
    // stays open and is closed separately.
    RegDeleteTreeW(root, nullptr);
    RegCloseKey(root);
}

// Two kinds of damage are told apart. A bad count or a missing id makes Load refuse the whole
// record, while a bar with an unusable place is dropped alone and Load still succeeds, even with
// no entries left.
TEST_F(BarStateTest, DamagedRecordsLeaveTheLayoutOfCreation) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char16_t*, std::pair<const char16_t*, int>>> values;  // section, key, value
        BOOL loads;
        size_t entries;
    } cases[] = {
        {"nothing saved", {}, FALSE, 0},
        {"a count past the limit", {{u"ToolBars0.97", {u"Count", 100000}}}, FALSE, 0},
        {"a negative count", {{u"ToolBars0.97", {u"Count", -3}}}, FALSE, 0},
        {"a bar without an id", {{u"ToolBars0.97", {u"Count", 1}}}, FALSE, 0},
        {"an unknown dock bar is left out",
         {{u"ToolBars0.97", {u"Count", 2}}, {u"ToolBars0.97-Bar0", {u"Id", int(kFirstBar)}}, {u"ToolBars0.97-Bar0", {u"Dock", 12345}},
          {u"ToolBars0.97-Bar1", {u"Id", int(kFirstBar + 1)}}, {u"ToolBars0.97-Bar1", {u"Dock", int(AFX_IDW_DOCKBAR_LEFT)}}},
         TRUE, 1},
        {"a floating bar without its place is left out",
         {{u"ToolBars0.97", {u"Count", 1}}, {u"ToolBars0.97-Bar0", {u"Id", int(kFirstBar)}}, {u"ToolBars0.97-Bar0", {u"Floating", 1}}},
         TRUE, 0},
    };
    const std::vector<std::string> creation = Layout();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a file, so values of the case before cannot fill the gaps this
        // one is meant to have.
        std::remove(ini.c_str());
        for (const auto& v : c.values) app->WriteProfileInt(v.first, v.second.first, v.second.second);
        CBarState state;
        EXPECT_EQ(c.loads, state.Load(*app, kProfile));
        EXPECT_EQ(c.entries, state.m_entries.size());
        // Applied even when Load has failed: a state without entries must leave each bar where it
        // is.
        state.Apply(&frame, list);
        if (c.entries == 1) {
            // The case writes no Shown value, and the bar still comes out shown, so a missing
            // value counts as shown.
            EXPECT_EQ("1 shown dock " + std::to_string(AFX_IDW_DOCKBAR_LEFT - AFX_IDW_DOCKBAR_TOP) + "#0", Layout()[1]);
            // Puts bar 1 back at the top, because the next case compares against the layout of
            // creation again.
            ResetLayout();
        } else {
            EXPECT_EQ(creation, Layout());
        }
    }
}

}  // namespace
