// The project's surround page as a user drives it: a 5.1 format with the LFE at -INF and typed
// levels, a preset of it saved, another configuration over it and the preset picked again, OK;
// the user's default in the settings store then holds the levels' exact gains, and the project
// saved and opened again shows it all and commits the same bytes; nothing enters the undo history. The speaker diagram is read
// from the screen at pixels worked from the page's layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "tests/support/ProjectSaves.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/ui_frame/OneNoteSong.h"
#include "tests/ui_frame/OptionSheets.h"

namespace {

using talvotest::OpenSurroundPage;
using talvotest::ReadFileBytes;
using talvotest::SaveProjectAs;
using talvotest::StoreBinary;
using talvotest::UiSession;
using talvotest::UiWindow;
using talvotest::ValueAfter;

// A double's bytes as the saved configuration holds them: little-endian, in hex.
std::string DoubleHex(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::string hex;
    char byte[3];
    for (int i = 0; i < 8; ++i, bits >>= 8) {
        std::snprintf(byte, sizeof byte, "%02x", unsigned(bits & 0xFF));
        hex += byte;
    }
    return hex;
}

const char* const kFiveOne = "5.1 Surround (30\u00B0/120\u00B0)";
const char* const kSevenOneSides = "7.1 Surround with Sides (30\u00B0/150\u00B0)";

// The format list's entry at that index (the list holds every preset format in order).
bool ChooseFormat(UiSession& ui, int index, const std::string& name) {
    std::string keys = "alt+f Home";
    for (int i = 0; i < index; ++i) keys += " Down";
    return ui.Key(keys) && ui.WaitFor("the format " + name, [&] { return ValueAfter(ui, "&Format:") == name; });
}

// Dialog units as the page maps them to pixels (rounded, as MulDiv does).
int Units(int value, int base, int per) { return (value * base + per / 2) / per; }

// The diagram's centre on the screen, worked from the page's layout: the diagram frame lies at
// 178, 7 (115 x 128 dialog units), the preset label at 7, 9 and the centre level's at 180, 141.
bool DiagramCentre(UiSession& ui, int* cx, int* cy) {
    const std::vector<UiWindow> preset = ui.FindWindows("Pr&eset:"), centre = ui.FindWindows("&Centre:");
    if (preset.size() != 1 || centre.size() != 1) return false;
    int bx = 0, by = 0;
    for (int b = 1; b < 64 && !bx; ++b)
        if (Units(180, b, 4) - Units(7, b, 4) == centre[0].x - preset[0].x) bx = b;
    for (int b = 1; b < 64 && !by; ++b)
        if (Units(141, b, 8) - Units(9, b, 8) == centre[0].y - preset[0].y) by = b;
    if (!bx || !by) return false;
    const int left = preset[0].x - Units(7, bx, 4) + Units(178, bx, 4), top = preset[0].y - Units(9, by, 8) + Units(7, by, 8);
    *cx = (left + left + Units(115, bx, 4)) / 2;
    *cy = (top + top + Units(128, by, 8)) / 2;
    return true;
}

// The box of highlight-coloured pixels around the centre (the selected label's background).
struct Box {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    bool found() const { return right >= left; }
    double x() const { return (left + right) / 2.0; }
    double y() const { return (top + bottom) / 2.0; }
};

Box Highlighted(UiSession& ui, int cx, int cy) {
    const uint32_t highlight = GetSysColor(COLOR_HIGHLIGHT) & 0xFFFFFF;
    const int reach = 100;
    const talvotest::UiScreenshot shot = ui.Screenshot(cx - reach, cy - reach, 2 * reach, 2 * reach);
    Box box;
    for (int y = cy - reach; y < cy + reach; ++y)
        for (int x = cx - reach; x < cx + reach; ++x)
            if ((shot.At(x, y) & 0xFFFFFF) == highlight) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

// Selects a row of the channel list (keys from its first row) and waits for the diagram to show
// a highlighted label.
Box SelectRow(UiSession& ui, const std::string& keys, int cx, int cy, Box previous) {
    Box box;
    if (!ui.Key("alt+f Tab Home " + keys)) return box;
    ui.WaitFor("the selected label highlighted", [&] {
        box = Highlighted(ui, cx, cy);
        return box.found() && (box.x() != previous.x() || box.y() != previous.y());
    });
    return box;
}

TEST(SurroundPageUi, AFiveOneConfigurationComesBackFromAPresetAndTheSavedProject) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("surround-song.mid"), store = home.file("HKEY_CURRENT_USER.registry");
    talvotest::WriteOneNoteSong(song);
    const std::string presetKey = "\"{E8FC91BB-6506-4514-8A86-4490EBF85B4C}\"";
    const auto stored = [&](const std::string& name) { return StoreBinary(ReadFileBytes(store), name, presetKey); };
    const auto saveAs = [&](UiSession& ui, const std::string& name) {
        return ui.Key("alt+e ctrl+a") && ui.Type(name) && ui.Key("alt+v") &&
               ui.WaitFor("the preset in the store", [&] { return !stored(name).empty(); });
    };
    const auto typeLevel = [](UiSession& ui, const std::string& box, const std::string& text) {
        return ui.Key(box + " ctrl+a") && ui.Type(text);
    };
    // What the page shows of the 5.1 configuration.
    const auto showsFiveOne = [&](UiSession& ui) {
        EXPECT_EQ(ValueAfter(ui, "&Format:"), kFiveOne) << ui.WindowList();
        EXPECT_EQ(ValueAfter(ui, "&LFE:"), "-INF") << ui.WindowList();
        EXPECT_EQ(ValueAfter(ui, "&Centre:"), "-3.0") << ui.WindowList();
        EXPECT_EQ(ValueAfter(ui, "S&urround:"), "-6.0") << ui.WindowList();
    };
    // The levels as the configuration's bytes hold them, in a row: centre, surround, LFE.
    const std::string levels = DoubleHex(std::pow(10.0, -3.0 / 20.0)) + DoubleHex(std::pow(10.0, -0.3)) + DoubleHex(0.0);
    std::string committed;
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("surround-song")) << ui.Error();
        const std::string noUndo = talvotest::EditMenuText(ui, "&Undo");
        ASSERT_FALSE(noUndo.empty());
        ASSERT_TRUE(OpenSurroundPage(ui)) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ChooseFormat(ui, 17, kFiveOne)) << ui.WindowList();
        // The LFE's last choice, the centre typed, the surround's second choice.
        ASSERT_TRUE(ui.Key("alt+l Down Down Down")) << ui.Error();
        ASSERT_TRUE(typeLevel(ui, "alt+c", "-3")) << ui.Error();
        ASSERT_TRUE(ui.Key("alt+u Down Down")) << ui.Error();
        // A typo keeps the level it had: the box shows it again once left.
        ASSERT_TRUE(typeLevel(ui, "alt+u", "loud")) << ui.Error();
        ASSERT_TRUE(ui.Key("alt+l")) << ui.Error();
        showsFiveOne(ui);
        ASSERT_TRUE(saveAs(ui, "Five")) << ui.Error() << ReadFileBytes(store);
        EXPECT_NE(stored("Five").find(levels), std::string::npos) << stored("Five");

        // Something else over it, kept as a second preset (sorted after the first).
        ASSERT_TRUE(ChooseFormat(ui, 29, kSevenOneSides)) << ui.WindowList();
        ASSERT_TRUE(typeLevel(ui, "alt+c", "-4.5")) << ui.Error();
        ASSERT_TRUE(ui.Key("alt+l Up alt+b")) << ui.Error();
        ASSERT_TRUE(saveAs(ui, "Seven")) << ui.Error() << ReadFileBytes(store);
        ASSERT_NE(stored("Seven"), stored("Five"));
        ASSERT_TRUE(ui.Key("alt+e Up")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the first preset", [&] { return ValueAfter(ui, "&Format:") == kFiveOne; })) << ui.WindowList();
        showsFiveOne(ui);
        EXPECT_EQ(ValueAfter(ui, "Pr&eset:"), "Five") << ui.WindowList();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Project Options")) << ui.Error() << ui.WindowList();
        committed = StoreBinary(ReadFileBytes(store), "Default", "\"SurroundConfig\"");
        EXPECT_EQ(committed, stored("Five"));
        // A change of the project's settings, not an edit to take back.
        EXPECT_EQ(talvotest::EditMenuText(ui, "&Undo"), noUndo);

        ASSERT_TRUE(SaveProjectAs(ui, "surround.tvp")) << ui.Error() << ui.WindowList();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    ASSERT_FALSE(committed.empty());

    // The saved project brings the same configuration: shown, and committed to the same bytes
    // (the default taken out of the store first, so that what OK writes is the project's).
    {
        std::string text = ReadFileBytes(store);
        const size_t key = text.find("\"SurroundConfig\"");
        const size_t value = key == std::string::npos ? key : text.find("\"Default\" binary ", key);
        ASSERT_NE(value, std::string::npos) << text;
        const size_t line = text.rfind('\n', value) + 1;
        text.erase(line, text.find('\n', value) + 1 - line);
        std::ofstream(store, std::ios::binary | std::ios::trunc) << text;
    }
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {home.file("surround.tvp")});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("surround.tvp")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(OpenSurroundPage(ui)) << ui.Error() << ui.WindowList();
    showsFiveOne(ui);
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Project Options")) << ui.Error() << ui.WindowList();
    EXPECT_EQ(StoreBinary(ReadFileBytes(store), "Default", "\"SurroundConfig\""), committed);
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// A preset whose bytes are damaged (as a broken store leaves them) changes nothing: picked, it is
// refused with a message, the preset that was loaded stays shown and OK commits that one's bytes.
TEST(SurroundPageUi, ADamagedPresetIsRefusedAndTheSettingsStay) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("damaged-song.mid"), store = home.file("HKEY_CURRENT_USER.registry");
    talvotest::WriteOneNoteSong(song);
    const std::string presetKey = "\"{E8FC91BB-6506-4514-8A86-4490EBF85B4C}\"";
    const auto stored = [&](const std::string& name) { return StoreBinary(ReadFileBytes(store), name, presetKey); };
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start() && ui.WaitWindow("damaged-song")) << ui.Error();
        ASSERT_TRUE(OpenSurroundPage(ui)) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ChooseFormat(ui, 29, kSevenOneSides)) << ui.WindowList();
        ASSERT_TRUE(ui.Key("alt+e ctrl+a") && ui.Type("Good") && ui.Key("alt+v")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the preset in the store", [&] { return !stored("Good").empty(); })) << ReadFileBytes(store);
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Project Options")) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    // A second preset beside it, of four bytes that are no configuration.
    {
        std::string text = ReadFileBytes(store);
        const size_t good = text.find("\"Good\" binary ");
        ASSERT_NE(good, std::string::npos) << text;
        const size_t line = text.rfind('\n', good) + 1;
        text.insert(line, text.substr(line, good - line) + "\"Broken\" binary 0badf00d\n");
        std::ofstream(store, std::ios::binary | std::ios::trunc) << text;
    }

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("damaged-song")) << ui.Error();
    ASSERT_TRUE(OpenSurroundPage(ui)) << ui.Error() << ui.WindowList();
    const std::string before = ValueAfter(ui, "&Format:");
    ASSERT_NE(before, kSevenOneSides);
    const auto refused = [&] {
        return ui.WaitWindow("The preset \"Broken\" could not be read. The surround settings stay as they were.") &&
               ui.Key("Return") && ui.WaitNoWindow("could not be read");
    };
    // Sorted: Broken, then Good. The damaged one first, over the project's own settings.
    ASSERT_TRUE(ui.Key("alt+e Down")) << ui.Error();
    ASSERT_TRUE(refused()) << ui.Error() << ui.WindowList();
    EXPECT_EQ(ValueAfter(ui, "&Format:"), before) << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+e Down")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the good preset", [&] { return ValueAfter(ui, "&Format:") == kSevenOneSides; })) << ui.WindowList();
    // Then over the good one's.
    ASSERT_TRUE(ui.Key("alt+e Up")) << ui.Error();
    ASSERT_TRUE(refused()) << ui.Error() << ui.WindowList();
    EXPECT_EQ(ValueAfter(ui, "&Format:"), kSevenOneSides) << ui.WindowList();
    EXPECT_EQ(ValueAfter(ui, "Pr&eset:"), "Good") << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Project Options")) << ui.Error() << ui.WindowList();
    EXPECT_EQ(StoreBinary(ReadFileBytes(store), "Default", "\"SurroundConfig\""), stored("Good"));
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// Each label sits 59 pixels from the diagram's centre in its speaker's direction: the selected
// speaker's label (and the LFE's) is drawn on the highlight colour, whose box is measured on the
// screen. The LFE's label keeps off the speakers' lines: in 5.1 (30/120) straight below the centre,
// in the gap between the back speakers. 5.1 rows: FL, FR, FC, LFE, BL, BR; the 7.1 with sides
// ends with SR.
TEST(SurroundPageUi, TheSpeakerLabelsSitAroundTheDiagramsCentre) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("diagram-song.mid");
    talvotest::WriteOneNoteSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("diagram-song")) << ui.Error();
    ASSERT_TRUE(OpenSurroundPage(ui)) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ChooseFormat(ui, 17, kFiveOne)) << ui.WindowList();
    int cx = 0, cy = 0;
    ASSERT_TRUE(DiagramCentre(ui, &cx, &cy)) << ui.WindowList();

    const Box lfe = SelectRow(ui, "Down Down Down", cx, cy, Box{});
    ASSERT_TRUE(lfe.found()) << ui.Error();
    const Box front = SelectRow(ui, "Down Down", cx, cy, lfe);
    ASSERT_TRUE(front.found()) << ui.Error();
    ASSERT_TRUE(ChooseFormat(ui, 29, kSevenOneSides)) << ui.WindowList();
    const Box side = SelectRow(ui, "End", cx, cy, front);
    ASSERT_TRUE(side.found()) << ui.Error();

    const struct {
        const char* what;
        const Box& box;
        int dx, dy;  // from the centre, the side label's box standing for the centre's height
    } labels[] = {{"FC at 0", front, 0, -59}, {"SR at 90", side, 59, 0}};
    for (const auto& l : labels) {
        SCOPED_TRACE(l.what);
        EXPECT_NEAR(l.box.x(), cx + l.dx, 1.0) << l.box.left << ".." << l.box.right;
        EXPECT_NEAR(l.box.y(), side.y() + l.dy, 1.0) << l.box.top << ".." << l.box.bottom;
    }
    for (const Box* b : {&lfe, &front, &side}) EXPECT_LT(b->bottom - b->top, 30);  // a label's own height
    // The LFE's label: below the centre where the lines meet, centred under it, above the back labels.
    EXPECT_NEAR(lfe.x(), cx, 1.0) << lfe.left << ".." << lfe.right;
    EXPECT_GT(lfe.top, cy);
    EXPECT_LT(lfe.bottom, cy + 59);
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Project Options")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
