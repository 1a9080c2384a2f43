// The widget lists of the strips, read from an INI file that crudini writes: a section whose every
// key names a widget the section accepts gives that order, names compare without regard to case,
// and a short section, an empty key or a name another kind of strip has gives the kind's default
// order. The flow of the title band: units that fit a width, the header a body row takes over,
// and controls that fall below the body hidden.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/views/strips/TVControlFactory.h"
#include "app/views/strips/TVLayoutMgr.h"
#include "app/views/strips/TVStripBase.h"
#include "platform/win/Profile.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "ui/controls/NWControl.h"

namespace {

const std::vector<int> kAudioDefault = {0, 1, 2, 14, 3, 4, 12, 15};
const std::vector<int> kMidiDefault = {20, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 10, 11, 21};
const std::vector<int> kBusDefault = {0, 1, 18, 19, 4, 14, 12, 15};
const std::vector<int> kSurroundDefault = {0, 18, 4, 12, 15};

std::u16string WidgetIniPath(const std::string& s) { return std::u16string(s.begin(), s.end()); }

IniReader FileReader(const std::string& path) {
    return [file = WidgetIniPath(path)](LPCWSTR section, LPCWSTR key) {
        WCHAR buffer[256] = {};
        const DWORD n = GetPrivateProfileStringW(section, key, u"", buffer, 256, file.c_str());
        return CString(buffer, int(n));
    };
}

TEST(TVWidgetList, SectionsWrittenByCrudiniGiveTheirOrderOrTheKindsDefault) {
    TALVO_REQUIRE_COMMAND("crudini");
    struct Case {
        const char* what;
        int kind;
        const char* section;
        std::vector<std::string> values;  // W0, W1, ...
        std::vector<int> expected;
    };
    const std::vector<std::string> midiFull = {"Channel", "Bank", "Patch", "volume", "pan", "Trim", "Input", "Output",
                                               "Key", "Time", "FX", "Chorus", "Reverb", "PRV", "SnapToScale"};
    std::vector<std::string> midiShort = midiFull;
    midiShort.pop_back();
    const Case cases[] = {
        {"a full audio section", kStripAudioTrack, "Audio Widgets",
         {"FX", "volume", "pan", "Trim", "Interleave", "Input", "Output", "Aux"}, {12, 0, 1, 2, 14, 3, 4, 15}},
        {"names in any case, one twice", kStripAudioTrack, "Audio Widgets",
         {"VOLUME", "Pan", "volume", "trim", "input", "output", "fx", "aux"}, {0, 1, 0, 2, 3, 4, 12, 15}},
        {"a full MIDI section", kStripMidiTrack, "Midi Widgets", midiFull,
         {5, 6, 7, 0, 1, 2, 3, 4, 8, 9, 12, 10, 11, 20, 21}},
        {"W14 empty", kStripMidiTrack, "Midi Widgets", midiShort, kMidiDefault},
        {"a MIDI widget in the audio section", kStripAudioTrack, "Audio Widgets",
         {"volume", "pan", "Channel", "Trim", "Input", "Output", "FX", "Aux"}, kAudioDefault},
        {"Trim in the bus section", kStripAudioBus, "Bus Widgets",
         {"volume", "pan", "inputgain", "inputpan", "Output", "Interleave", "FX", "Trim"}, kBusDefault},
        {"a full bus section", kStripAudioBus, "Bus Widgets",
         {"Output", "volume", "pan", "inputgain", "inputpan", "Interleave", "FX", "Aux"}, {4, 0, 1, 18, 19, 14, 12, 15}},
        {"surround reads five keys, a sixth is ignored", kStripSurroundBus, "Surround Widgets",
         {"FX", "volume", "inputgain", "Output", "Aux", "bogus"}, {12, 0, 18, 4, 15}},
        {"a misspelt name", kStripSurroundBus, "Surround Widgets", {"volume", "inputgain", "Outptu", "FX", "Aux"},
         kSurroundDefault},
        {"no section", kStripAudioTrack, "Other", {"volume"}, kAudioDefault},
        {"a folder has none", kStripFolder, "Audio Widgets", {"volume"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        talvotest::TempDir dir;
        const std::string ini = dir.file("app.ini");
        for (size_t i = 0; i < c.values.size(); ++i)
            ASSERT_TRUE(talvotest::RunTool("crudini --set '" + ini + "' '" + c.section + "' W" + std::to_string(i) +
                                           " '" + c.values[i] + "'")
                            .Ok());
        EXPECT_EQ(ReadWidgetList(c.kind, FileReader(ini)), c.expected);
    }
}

struct Box : CNWControl {
    Box(int w, int h) : CNWControl(nullptr) {
        SetSize(SIZE{w, h}, FALSE);
        Show(TRUE);
    }
    void Draw(CDC*) override {}
};

TEST(TVLayoutMgr, UnitsThatFitAWidthByParity) {
    constexpr int U = 48, G = CTVLayoutMgr::kGap;
    struct Case {
        int width, parity, expected;
    };
    const Case cases[] = {
        {U, 2, 0}, {U + 1, 2, 1}, {2 * U + G, 2, 1}, {2 * U + G + 1, 2, 2}, {-G, 2, -1},
        {U, 1, -1}, {U + 1, 1, 1}, {3 * U + 2 * G, 1, 1}, {3 * U + 2 * G + 1, 1, 3},
        {-G, 0, -2}, {2 * U + G, 0, 0}, {2 * U + G + 1, 0, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CTVLayoutMgr::UnitsThatFit(c.width, c.parity, U), c.expected) << c.width << " parity " << c.parity;
}

TEST(TVLayoutMgr, ControlsFlowIntoTheBodyWhenItTakesARowAndBelowItAreHidden) {
    CTVLayoutMgr layout;
    ASSERT_FALSE(CTVLayoutMgr::PacksHeader());
    Box a(40, 14), b(40, 14), c(40, 14);
    std::vector<CNWControl*> list{&a, &b, &c};
    // A body a row and a half high: nothing stays in the header; the third control starts a
    // second line, which ends below the body.
    RECT header{0, 0, 300, 18}, body{0, 19, 100, 45};
    POINT pen{60, 2};
    layout.FlowControls(&pen, &header, &body, list, 3, 2, FALSE, FALSE);
    EXPECT_EQ(a.GetRect().top, 19 + 2) << "a new line in the body";
    EXPECT_EQ(a.GetRect().left, CTVLayoutMgr::kMargin);
    EXPECT_EQ(b.GetRect().top, a.GetRect().top);
    EXPECT_EQ(c.GetRect().top, a.GetRect().bottom + 2) << "c does not fit beside b";
    EXPECT_TRUE(a.IsVisible() && b.IsVisible());
    EXPECT_FALSE(c.IsVisible()) << "c's bottom is more than 3 below the body's";
    // Without a body row the controls stay in the header while they fit.
    RECT header2{0, 0, 300, 18}, body2{0, 19, 300, 25};
    POINT pen2{60, 2};
    layout.FlowControls(&pen2, &header2, &body2, list, 3, 2, FALSE, FALSE);
    for (Box* box : {&a, &b, &c}) {
        EXPECT_EQ(box->GetRect().top, 2);
        EXPECT_TRUE(box->IsVisible());
    }
    EXPECT_EQ(c.GetRect().left, 60 + 2 * 43);
    EXPECT_EQ(pen2.x, c.GetRect().right + 3);
    // Fitting vertically: 3 below the body's bottom is shown, 4 is not.
    Box d(10, 10);
    d.MoveTo(POINT{0, 20}, FALSE);
    EXPECT_TRUE(CTVLayoutMgr::FitsVertically(&d, RECT{0, 0, 10, 27}));
    EXPECT_FALSE(CTVLayoutMgr::FitsVertically(&d, RECT{0, 0, 10, 26}));
}

}  // namespace
