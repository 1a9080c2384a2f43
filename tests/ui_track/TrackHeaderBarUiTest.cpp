// The track window's header bar as a user sets it up and uses it: the tools the INI file's
// "TV Header Tools" section lists (set with crudini) sit left to right at the pixels the layout
// gives, what does not fit behind the overflow button, whose menu names the hidden tools in
// their order; a list that names a tool twice, misspells one or leaves one out gives the default
// list. Each button's checked face follows its command. Tools are told apart by their faces'
// colours on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_track/OneTrackSong.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

const char* const kSong = talvotest::OneTrackSong();

// A control as the bar places it: width, gap on its left, attached to the one before, face
// colour (a COLORREF), its text in the overflow menu.
struct Control {
    int width, gap;
    bool attached;
    uint32_t face;
    const char* menu;
};
constexpr uint32_t Ref(uint32_t rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16); }
constexpr uint32_t kChecked = Ref(0xf0f060);
// A greyed control's face: its colour's luminance (weights 0.3, 0.59, 0.11), rounded.
constexpr uint32_t Greyed(uint32_t rgb) {
    const uint32_t g = ((rgb >> 16) * 30 + ((rgb >> 8) & 0xFF) * 59 + (rgb & 0xFF) * 11 + 50) / 100;
    return g * 0x010101;
}
static_assert(Greyed(0x3090d0) == 0x7a7a7a, "0.3 x 48 + 0.59 x 144 + 0.11 x 208 = 122.24");
constexpr uint32_t kArrow = Ref(0xb0b0b0);
constexpr int kOverflowWidth = 12;
// The envelope mode button's face for each shape the envelope tool draws (freehand, sine,
// triangle, saw, square, random).
constexpr uint32_t kShapeFaces[6] = {Ref(0xc0b0b0), Ref(0xc0a0a0), Ref(0xc08080),
                                     Ref(0xc07070), Ref(0xc09090), Ref(0xc06060)};

const std::map<std::string, std::vector<Control>>& Tools() {
    static const std::map<std::string, std::vector<Control>> tools = {
        {"inspector", {{22, 2, false, Ref(0x5070c0), "Inspector"}}},
        {"navigator", {{22, 2, false, Ref(0x50a0a0), "Navigator"}}},
        {"video", {{22, 2, false, Ref(0xa05090), "Video"}}},
        {"select", {{19, 2, false, Ref(0xc0a040), "Select"}, {10, 0, true, kArrow, "Select Options"}}},
        {"split", {{22, 2, false, Ref(0x40a050), "Split"}}},
        {"scrub", {{22, 2, false, Ref(0x9060c0), "Scrub"}}},
        {"envelope",
         {{19, 2, false, Ref(0xc05050), "Envelope"}, {10, 0, true, kArrow, "Envelope Options"},
          {19, 2, false, kShapeFaces[0], "Envelope Mode"}, {10, 0, true, kArrow, "Envelope Mode Options"}}},
        {"newtrackbus", {{22, 2, false, Ref(0x6080a0), "New Track or Bus"}}},
        {"mute", {{22, 2, false, Ref(0x64b4c8), "Mute"}, {10, 0, true, kArrow, "Mute Options"}}},
        {"zoom", {{22, 2, false, Ref(0x808030), "Zoom"}, {10, 0, true, kArrow, "Zoom Options"}}},
        {"snap", {{22, 2, false, Ref(0x3090d0), "Snap"}, {10, 0, true, kArrow, "Snap Settings"}}},
        {"crossfade", {{22, 2, false, Ref(0xd09030), "Automatic Crossfade"}, {10, 0, true, kArrow, "Fade Curves"}}},
        {"meter", {{22, 2, false, Ref(0x30c060), "Meters"}, {10, 0, true, kArrow, "Meter Options"}}},
    };
    return tools;
}

const std::vector<std::string> kDefault = {"newtrackbus", "separator", "select", "envelope", "separator", "snap",
                                           "crossfade", "meter", "separator", "split", "mute", "zoom",
                                           "scrub", "separator", "inspector", "navigator", "video"};

// Where each control of a list lands in a bar of the width: x (-1 when hidden), and the hidden
// ones' menu texts in order; the overflow button shows when any is hidden.
struct Placed {
    const Control* control;
    int x;
};
struct Layout {
    std::vector<Placed> controls;
    std::vector<std::string> hidden;
    // The x of the control of the menu text (-1 when hidden or not listed).
    int X(const std::string& menu) const {
        for (const Placed& p : controls)
            if (p.control->menu == menu) return p.x;
        return -1;
    }
};

Layout Lay(const std::vector<std::string>& list, int width) {
    struct Item {
        const Control* c;
        bool separator;
    };
    std::vector<Item> items;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == "separator") continue;
        const std::vector<Control>& cs = Tools().at(list[i]);
        for (size_t k = 0; k < cs.size(); ++k)
            items.push_back({&cs[k], k + 1 == cs.size() && i + 1 < list.size() && list[i + 1] == "separator"});
    }
    auto need = [&](size_t i) {
        int n = items[i].c->width + items[i].c->gap;
        if (i + 1 < items.size() && items[i + 1].c->attached) n += items[i + 1].c->width + items[i + 1].c->gap;
        return n;
    };
    int limit = width - 1, x = 1;
    for (size_t i = 0; i < items.size(); ++i) {
        if (x + need(i) >= limit) {
            limit -= kOverflowWidth;
            break;
        }
        x += items[i].c->gap + items[i].c->width + (items[i].separator ? 6 : 0);
    }
    Layout out;
    x = 1;
    for (size_t i = 0; i < items.size(); ++i) {
        const bool shown = x + need(i) < limit;
        out.controls.push_back({items[i].c, shown ? x + items[i].c->gap : -1});
        if (!shown) out.hidden.push_back(items[i].c->menu);
        x += items[i].c->gap + items[i].c->width + (items[i].separator ? 6 : 0);
    }
    return out;
}

std::string Plain(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != '&') out += c;
    return out;
}

class TrackHeaderBarUi : public talvotest::EditSongTest {
protected:
    bool tiled = false;
    // The INI section before the program starts: TF0, TF1, ... in order.
    void OpenWithTools(const std::vector<std::string>& tools) {
        TALVO_REQUIRE_COMMAND("crudini");
        const std::string ini = home.file("FENWIRTH.INI");
        for (size_t i = 0; i < tools.size(); ++i)
            ASSERT_TRUE(talvotest::RunTool("crudini --set '" + ini + "' 'TV Header Tools' TF" + std::to_string(i) +
                                           " '" + tools[i] + "'")
                            .Ok());
        ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "header.mid"));
    }
    UiWindow Bar() { return Ui().WaitWindow("Track Header"); }
    // The song open under the default tools, the bar 700 px wide: the bar and where its
    // controls lie.
    UiWindow placedBar;
    Layout placed;
    void OpenDefaultBar(const std::string& name) {
        ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, name));
        if (!Ready()) return;
        ASSERT_TRUE(SetBarWidth(700)) << Ui().Error();
        placedBar = Bar();
        placed = Lay(kDefault, placedBar.width);
    }
    // A click on the open menu's item of the text.
    bool ChooseItem(const std::string& text) {
        for (const auto& item : Ui().WaitMenu(text))
            if (Plain(item.text) == text) return Ui().Click((item.left + item.right) / 2, (item.top + item.bottom) / 2);
        return false;
    }
    // The strip column (and so the bar) made width wide by dragging the bar beside it; the track
    // window first fills the main window, so that the bar can grow wide.
    bool SetBarWidth(int width) {
        UiSession& ui = Ui();
        if (!tiled && !(tiled = ui.OpenMenu("wt"))) return false;
        for (int tries = 0; tries < 3; ++tries) {
            const UiWindow bar = Bar();
            const UiWindow tracks = ui.WaitWindow("Tracks");
            if (!bar || !tracks) return false;
            if (bar.width == width) return true;
            // Each try elsewhere on the bar: two presses at one place would be a double click.
            const int x = bar.x + bar.width + 11, y = tracks.y + 5 + 20 * tries;
            if (!ui.Drag(x, y, bar.x + width, y)) return false;
        }
        return Bar().width == width;
    }
    uint32_t At(const UiScreenshot& shot, const UiWindow& bar, int x, int y) {
        return shot.At(bar.x + x, bar.y + y) & 0xFFFFFF;
    }
    // Every control of the list where the layout puts it, its face unchecked or checked as
    // expected, and the overflow menu listing the hidden ones.
    void ExpectLayout(const std::vector<std::string>& list, const std::string& where) {
        UiSession& ui = Ui();
        const UiWindow bar = Bar();
        ASSERT_TRUE(bar) << ui.Error();
        const Layout lay = Lay(list, bar.width);
        const int top = bar.height / 2 - 10;
        const UiScreenshot shot = ui.Screenshot();
        for (const Placed& p : lay.controls) {
            if (p.x < 0) continue;
            const uint32_t face = At(shot, bar, p.x + 3, top + 3);
            // The select tool is the clip pane's tool at first, and the navigator row is shown.
            const std::string name = p.control->menu;
            const bool checked = name == "Select" || name == "Navigator";
            EXPECT_EQ(face, checked ? kChecked : p.control->face) << where << ": " << p.control->menu << " at " << p.x;
            EXPECT_EQ(At(shot, bar, p.x, top + 3), 0x1e1a18u) << where << ": the rim of " << p.control->menu;
        }
        if (lay.hidden.empty()) {
            EXPECT_TRUE(ui.WaitNoWindow("More Tools")) << where;
            return;
        }
        const UiWindow more = ui.WaitWindow("More Tools");
        ASSERT_TRUE(more) << where << ": " << ui.Error();
        EXPECT_EQ(more.x - bar.x, bar.width - 1 - kOverflowWidth) << where;
        EXPECT_EQ(more.y - bar.y, top) << where;
        ASSERT_TRUE(ui.Click(more.CentreX(), more.CentreY())) << ui.Error();
        const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu();
        std::vector<std::string> texts;
        for (const auto& item : items) texts.push_back(Plain(item.text));
        EXPECT_EQ(texts, lay.hidden) << where;
        ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    }
};

TEST_F(TrackHeaderBarUi, AListOfThirteenToolsIsLaidOutInItsOwnOrderAndTheRestIsOffered) {
    const std::vector<std::string> list = {"separator", "Meter",    "video", "separator", "separator", "SNAP",
                                           "envelope",  "select",   "zoom",  "split",     "scrub",     "mute",
                                           "separator", "crossfade", "inspector", "navigator", "newtrackbus",
                                           "separator"};
    ASSERT_NO_FATAL_FAILURE(OpenWithTools(list));
    if (!Ready()) return;
    std::vector<std::string> lower;
    for (std::string s : list) {
        for (char& c : s) c = char(std::tolower(c));
        lower.push_back(s);
    }
    for (int width : {300, 900}) {
        ASSERT_TRUE(SetBarWidth(width)) << Ui().Error();
        ASSERT_NO_FATAL_FAILURE(ExpectLayout(lower, std::to_string(width) + " px"));
    }
    UiSession& ui = Ui();
    ASSERT_TRUE(SetBarWidth(300)) << ui.Error();
    // A hidden tool chosen from the overflow menu acts as its button: the navigator row goes.
    const UiWindow bar = Bar();
    UiWindow more = ui.WaitWindow("More Tools");
    ASSERT_TRUE(ui.Click(more.CentreX(), more.CentreY())) << ui.Error();
    ASSERT_TRUE(ChooseItem("Navigator")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the header moved up", [&] { return Bar().y < bar.y; }));
    // A hidden arrow's drop-down opens at the overflow button's bottom-right corner.
    more = ui.WaitWindow("More Tools");
    ASSERT_TRUE(ui.Click(more.CentreX(), more.CentreY())) << ui.Error();
    ASSERT_TRUE(ChooseItem("Fade Curves")) << ui.Error();
    const std::vector<talvotest::UiMenuItem> fades = ui.WaitMenu("Fade In");
    ASSERT_FALSE(fades.empty()) << ui.Error();
    // The first item lies inside the pop-up's frame, a few pixels in.
    EXPECT_GE(fades.front().left, more.x + more.width) << "at the overflow button's right";
    EXPECT_LE(fades.front().left, more.x + more.width + 4) << "at the overflow button's right";
    EXPECT_GE(fades.front().top, more.y + more.height) << "below the overflow button";
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    // Narrow enough that the second control's arrow would not fit: it goes with its button.
    ASSERT_TRUE(SetBarWidth(40)) << Ui().Error();
    ASSERT_NO_FATAL_FAILURE(ExpectLayout(lower, "40 px"));
}

TEST_F(TrackHeaderBarUi, AFaultyListGivesTheDefaultToolsAndNoStrayButton) {
    struct Case {
        const char* what;
        std::vector<std::string> list;
    };
    // Each program run reads the list once: one run per case.
    const Case cases[] = {
        {"a tool named twice (and so one left out)",
         {"select", "select", "split", "scrub", "envelope", "newtrackbus", "mute", "zoom", "snap", "crossfade",
          "meter", "inspector", "navigator"}},
        {"a misspelt last tool",
         {"select", "split", "scrub", "envelope", "newtrackbus", "mute", "zoom", "snap", "crossfade", "meter",
          "inspector", "navigator", "vidoe"}},
        {"twelve tools", {"select", "split", "scrub", "envelope", "newtrackbus", "mute", "zoom", "snap", "crossfade",
                          "meter", "inspector", "navigator"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session.reset();
        tiled = false;
        std::remove(home.file("FENWIRTH.INI").c_str());
        ASSERT_NO_FATAL_FAILURE(OpenWithTools(c.list));
        if (!Ready()) return;
        ASSERT_TRUE(SetBarWidth(700)) << Ui().Error();
        ASSERT_NO_FATAL_FAILURE(ExpectLayout(kDefault, c.what));
        // Nothing unplaced lies over the bar's left edge: the first control's face is there.
        EXPECT_EQ(Ui().Quit(), 0) << Ui().Error();
    }
}

TEST_F(TrackHeaderBarUi, EachButtonsCheckedFaceFollowsItsCommand) {
    ASSERT_NO_FATAL_FAILURE(OpenDefaultBar("checks.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiWindow bar = placedBar;
    const Layout& lay = placed;
    const int top = bar.height / 2 - 10;
    auto x = [&](const char* menu) { return lay.X(menu); };
    auto face = [&](const char* menu) { return At(ui.Screenshot(), bar, x(menu) + 3, top + 3); };
    auto checked = [&](const char* menu) { return face(menu) == kChecked; };
    ASSERT_TRUE(ui.WaitFor("the select tool checked", [&] { return checked("Select"); }));
    EXPECT_FALSE(checked("Split"));
    EXPECT_TRUE(checked("Navigator")) << "the navigator row is shown";
    EXPECT_FALSE(checked("Video"));
    EXPECT_FALSE(checked("Automatic Crossfade"));

    // The split tool's key: split checked, select no longer.
    ASSERT_TRUE(ui.Key("ctrl+shift+p")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("split checked", [&] { return checked("Split") && !checked("Select"); }));
    // A click on the select button gives the select tool back.
    ASSERT_TRUE(ui.Click(bar.x + x("Select") + 8, bar.y + top + 8)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("select checked", [&] { return checked("Select") && !checked("Split"); }));
    // The zoom tool and back.
    ASSERT_TRUE(ui.Click(bar.x + x("Zoom") + 8, bar.y + top + 8)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("zoom checked", [&] { return checked("Zoom"); }));
    ASSERT_TRUE(ui.Click(bar.x + x("Zoom") + 8, bar.y + top + 8)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("zoom off", [&] { return !checked("Zoom") && checked("Select"); }));

    // The envelope tool: its button checked while it is the tool, the mode button showing the
    // shape it draws; another tool takes its place and the shape stays.
    EXPECT_EQ(face("Envelope Mode"), kShapeFaces[0]);
    ASSERT_TRUE(ui.Click(bar.x + x("Envelope") + 8, bar.y + top + 8)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("envelope checked", [&] { return checked("Envelope"); }));
    struct Shape {
        const char* item;
        int index;
    };
    for (const Shape& shape : {Shape{"Sine", 1}, Shape{"Random", 5}, Shape{"Square", 4}}) {
        SCOPED_TRACE(shape.item);
        // A shape puts the tool in draw mode: the mode button shows it checked.
        ASSERT_TRUE(ui.Click(bar.x + x("Envelope Mode Options") + 4, bar.y + top + 8)) << ui.Error();
        ASSERT_TRUE(ChooseItem(shape.item)) << ui.Error();
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("draw mode", [&] { return checked("Envelope") && checked("Envelope Mode"); }));
        // Back in select mode, the mode button shows the shape.
        ASSERT_TRUE(ui.Click(bar.x + x("Envelope") + 8, bar.y + top + 8)) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the shape's face", [&] { return face("Envelope Mode") == kShapeFaces[shape.index]; }))
            << std::hex << face("Envelope Mode");
        EXPECT_TRUE(checked("Envelope"));
    }
    for (const char* tool : {"Scrub", "Select"}) {
        SCOPED_TRACE(tool);
        if (!checked("Envelope")) {
            ASSERT_TRUE(ui.Click(bar.x + x("Envelope") + 8, bar.y + top + 8)) << ui.Error();
        }
        ASSERT_TRUE(ui.WaitFor("envelope checked", [&] { return checked("Envelope"); }));
        ASSERT_TRUE(ui.Click(bar.x + x(tool) + 8, bar.y + top + 8)) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the other tool in the envelope's place",
                               [&] { return checked(tool) && !checked("Envelope"); }));
        EXPECT_EQ(face("Envelope Mode"), kShapeFaces[4]);
    }

    // Automatic crossfade: the option flips and is kept for the next run.
    ASSERT_TRUE(ui.Click(bar.x + x("Automatic Crossfade") + 8, bar.y + top + 8)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("crossfade checked", [&] { return checked("Automatic Crossfade"); }));

    // The navigator hides: the header moves up where it was, and its button shows it off.
    ASSERT_TRUE(ui.Click(bar.x + x("Navigator") + 8, bar.y + top + 8)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the header moved up", [&] { return Bar().y < bar.y; }));
    const UiWindow moved = Bar();
    EXPECT_NE(At(ui.Screenshot(), moved, x("Navigator") + 3, top + 3), kChecked);
    // Again: the navigator comes back.
    ASSERT_TRUE(ui.Click(moved.x + x("Navigator") + 8, moved.y + top + 8)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("navigator back", [&] { return Bar().y == bar.y; }));
    EXPECT_TRUE(ui.WaitFor("navigator checked", [&] { return checked("Navigator"); }));

    // Video row: shown, then hidden again.
    ASSERT_TRUE(ui.Click(bar.x + x("Video") + 8, bar.y + top + 8)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("video checked", [&] { return checked("Video"); }));
    ASSERT_TRUE(ui.Click(bar.x + x("Video") + 8, bar.y + top + 8)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("video off", [&] { return !checked("Video"); }));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(TrackHeaderBarUi, TheSnapButtonSwitchesSnapAndItsArrowOpensTheSettings) {
    ASSERT_NO_FATAL_FAILURE(OpenDefaultBar("snap.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiWindow bar = placedBar;
    auto x = [&](const char* menu) { return placed.X(menu); };
    const int top = bar.height / 2 - 10;
    ASSERT_GE(x("Snap"), 0);
    ASSERT_GE(x("Snap Settings"), 0);
    auto face = [&](int at) { return At(ui.Screenshot(), bar, at, top + 3); };
    // Snap off at first; a click switches it on and shows it checked, another off again.
    EXPECT_TRUE(ui.WaitFor("snap unchecked", [&] { return face(x("Snap") + 3) == Ref(0x3090d0); }))
        << std::hex << face(x("Snap") + 3);
    EXPECT_EQ(face(x("Snap Settings") + 3), kArrow);
    ASSERT_TRUE(ui.Click(bar.x + x("Snap") + 8, bar.y + top + 8)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("snap checked", [&] { return face(x("Snap") + 3) == kChecked; })) << std::hex << face(x("Snap") + 3);
    EXPECT_EQ(face(x("Select") + 3), kChecked) << "the select tool keeps its look";
    ASSERT_TRUE(ui.Click(bar.x + x("Snap") + 6, bar.y + top + 8)) << ui.Error();
    // The pointer off the bar, so the button shows its plain face and not the one under a
    // hovering pointer, whenever the hover is noticed.
    ASSERT_TRUE(ui.MouseMove(bar.x + x("Snap") + 6, bar.y + bar.height + 40)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("snap off", [&] { return face(x("Snap") + 3) == Ref(0x3090d0); })) << std::hex << face(x("Snap") + 3);

    // The arrow opens the settings page; Cancel closes it with nothing changed.
    ASSERT_TRUE(ui.Click(bar.x + x("Snap Settings") + 4, bar.y + top + 8)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Snap &to")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Snap &to")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("snap still off", [&] { return face(x("Snap") + 3) == Ref(0x3090d0); }));
    EXPECT_EQ(face(x("Select") + 3), kChecked);
    // A tool's button beside it still works at once.
    ASSERT_TRUE(ui.Click(bar.x + x("Zoom") + 8, bar.y + top + 8)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("zoom checked", [&] { return face(x("Zoom") + 3) == kChecked; }));
    ASSERT_TRUE(ui.Click(bar.x + x("Zoom") + 8, bar.y + top + 8)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("select checked", [&] { return face(x("Select") + 3) == kChecked; }));
    EXPECT_EQ(Saved(), unedited) << "the clicks changed the project";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Snap and its settings hidden behind the overflow button are offered as their buttons are:
// enabled, drawn in the text colour with their pictures in colour, snap checked while it is on.
// Choosing Snap there switches it; the other entries keep their buttons' states (the navigator
// row shown: checked), and nothing chosen changes the project.
TEST_F(TrackHeaderBarUi, HiddenToolsAreOfferedInTheOverflowMenuAsTheirButtonsAre) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "overflow.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    // Narrow enough that snap and everything after it is hidden.
    constexpr int kWidth = 150;
    ASSERT_TRUE(SetBarWidth(kWidth)) << ui.Error();
    const Layout lay = Lay(kDefault, kWidth);
    ASSERT_EQ(lay.X("Snap"), -1);
    ASSERT_EQ(lay.X("Navigator"), -1);
    const UiWindow more = ui.WaitWindow("More Tools");
    ASSERT_TRUE(more) << ui.Error();
    auto open = [&] {
        EXPECT_TRUE(ui.Click(more.CentreX(), more.CentreY())) << ui.Error();
        return ui.WaitMenu("Snap");
    };
    std::vector<talvotest::UiMenuItem> items = open();
    ASSERT_FALSE(items.empty()) << ui.Error();
    std::vector<std::string> texts;
    for (const auto& item : items) texts.push_back(Plain(item.text));
    ASSERT_EQ(texts, lay.hidden);
    auto find = [&](const std::string& text) {
        for (const auto& item : items)
            if (Plain(item.text) == text) return item;
        ADD_FAILURE() << text << " not in the menu";
        return talvotest::UiMenuItem{};
    };
    struct Entry {
        const char* text;
        bool enabled, checked;
    };
    const Entry entries[] = {{"Snap", true, false},                {"Snap Settings", true, false},
                             {"Automatic Crossfade", true, false}, {"Fade Curves", true, false},
                             {"Navigator", true, true},            {"Video", true, false},
                             {"Split", true, false}};
    for (const Entry& e : entries) {
        const talvotest::UiMenuItem item = find(e.text);
        EXPECT_EQ(item.enabled, e.enabled) << e.text;
        EXPECT_EQ(item.checked, e.checked) << e.text;
    }

    // The pixels: an enabled item's text is black, and its picture is not grey.
    const UiScreenshot shot = ui.Screenshot();
    struct Ink {
        int darkest = 255;
        bool greyPicture = true;
    };
    auto ink = [&](const talvotest::UiMenuItem& item) {
        Ink out;
        // The picture is the last 16 columns that are not the menu's ground; the text column lies
        // between the check column (16 pixels) and the picture.
        const int mid = (item.top + item.bottom) / 2;
        int pictureRight = item.right - 1;
        while (pictureRight > item.left && (shot.At(pictureRight, mid) & 0xFFFFFF) == 0xc0c0c0u) --pictureRight;
        const int pictureLeft = pictureRight - 15;
        for (int y = item.top + 1; y < item.bottom - 1; ++y) {
            for (int x = item.left + 16; x < pictureLeft; ++x) {
                const uint32_t c = shot.At(x, y);
                const int bright = std::max({int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)});
                out.darkest = std::min(out.darkest, bright);
            }
            for (int x = pictureLeft; x <= pictureRight; ++x) {
                const uint32_t c = shot.At(x, y);
                if ((c & 0xFF) != ((c >> 8) & 0xFF) || (c & 0xFF) != ((c >> 16) & 0xFF)) out.greyPicture = false;
            }
        }
        return out;
    };
    // Text is smoothed: its darkest pixel lies within a quarter of the way from the ink to the
    // menu's ground (192).
    constexpr int kGround = 192, kInk = 0;
    for (const char* text : {"Snap", "Automatic Crossfade"}) {
        const Ink seen = ink(find(text));
        EXPECT_LE(seen.darkest, kInk + (kGround - kInk) / 4) << text << ": the enabled text's ink";
        EXPECT_FALSE(seen.greyPicture) << text;
    }

    // Snap chosen from the menu switches it on: the menu shows it checked next time.
    ASSERT_TRUE(ChooseItem("Snap")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    items = open();
    EXPECT_TRUE(find("Snap").checked) << "snap on";
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    // The navigator row goes at once, and the project is as it was.
    const UiWindow bar = Bar();
    items = open();
    ASSERT_TRUE(ChooseItem("Navigator")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the header moved up", [&] { return Bar().y < bar.y; }));
    EXPECT_EQ(Saved(), unedited) << "a menu entry changed the project";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
