// The automation bar as a user meets it: shown from View > Toolbars, its one button (the selected
// tracks' automation writing) is offered while a track is current and the transport stands. While
// the transport records it is grey, the current track selected as well, and so is the Tracks
// menu's Solo, which playback alone leaves offered; with the only track deleted (no track current,
// none selected) it is grey, and the deletion undone offers it again.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_frame/OneNoteSong.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiSession;
using talvotest::UiWindow;

// The button's picture: its record lamp red while offered, the same lamp greyed (the disabled
// picture) while not; COLORREFs as the screen holds them.
constexpr uint32_t kLampRed = 0x003B4BE1, kLampGreyed = 0x00969696;
// The cross a selected track's number box shows, 9 below its strip's top.
constexpr uint32_t kSelectedCross = 0xE8E8E8;

// Which of the two faces the button shows (its lamp's pixels, at least 10 of one colour and none
// of the other), or none.
enum class Face { Offered, Grey, Neither };
Face ButtonFace(UiSession& ui, const UiWindow& bar) {
    const talvotest::UiScreenshot shot = ui.Screenshot();
    int red = 0, greyed = 0;
    for (int y = bar.y; y < bar.y + bar.height; ++y)
        for (int x = bar.x; x < bar.x + bar.width; ++x) {
            const uint32_t c = shot.At(x, y) & 0xFFFFFF;
            red += c == kLampRed;
            greyed += c == kLampGreyed;
        }
    if (red >= 10 && greyed == 0) return Face::Offered;
    if (greyed >= 10 && red == 0) return Face::Grey;
    return Face::Neither;
}

const char* Name(Face f) { return f == Face::Offered ? "offered" : f == Face::Grey ? "grey" : "neither"; }

// Whether the Tracks menu offers Solo, the menu closed again; false when it did not open.
bool SoloOffered(UiSession& ui, bool* offered) {
    if (!ui.OpenMenu("k")) return false;
    int found = 0;
    for (const UiMenuItem& i : ui.WaitMenu("S&olo"))
        if (i.text == "S&olo") *offered = i.enabled, ++found;
    return ui.Key("Escape Escape") && ui.WaitMenuClosed() && found == 1;
}

TEST(AutomationBarUi, TheWriteButtonIsGreyWhileRecordingAndWithNoTrackCurrent) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("one.mid");
    talvotest::WriteOneNoteSong(song);
    // An input to record from.
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n"
                                           << "[MIDI Input Devices]\n0=Virtual MIDI In 2\nMaxInPort=0\n";
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();

    // View > Toolbars: the Automation box checked, OK.
    ASSERT_TRUE(ui.OpenMenu("vt") && ui.WaitWindow("Toolbars")) << ui.Error();
    const UiWindow box = ui.WaitWindow("Automation");
    ASSERT_TRUE(box) << ui.WindowList();
    ASSERT_TRUE(ui.Click(box.x + 5, box.CentreY()) && ui.WaitIdle()) << ui.Error();
    const UiWindow ok = ui.WaitWindow("OK");
    ASSERT_TRUE(ok && ui.Click(ok.CentreX(), ok.CentreY()) && ui.WaitNoWindow("Toolbars")) << ui.Error();
    const UiWindow bar = ui.WaitWindow("Automation");
    ASSERT_TRUE(bar) << ui.WindowList();
    const auto faceIs = [&](Face wanted) {
        return ui.WaitFor(std::string("the button ") + Name(wanted), [&] { return ButtonFace(ui, bar) == wanted; });
    };
    EXPECT_TRUE(faceIs(Face::Offered)) << Name(ButtonFace(ui, bar));

    // The track selected as well as current, by a click on its strip's number box: the
    // selection's cross runs over the box.
    const UiWindow strip = ui.WaitWindow("Track 1");
    ASSERT_TRUE(strip && ui.Click(strip.x + 17, strip.y + 5)) << ui.Error();
    const auto crossed = [&] {
        const talvotest::UiScreenshot shot = ui.Screenshot();
        for (int x = strip.x + 2; x < strip.x + 34; ++x)
            if ((shot.At(x, strip.y + 9) & 0xFFFFFF) == kSelectedCross) return true;
        return false;
    };
    ASSERT_TRUE(ui.WaitFor("the track selected", crossed)) << ui.Error();
    EXPECT_TRUE(faceIs(Face::Offered)) << "selected: " << Name(ButtonFace(ui, bar));

    // Recording (the current track armed from the Tracks menu): grey, and Solo too, the selected
    // track notwithstanding.
    ASSERT_TRUE(ui.OpenMenu("kr") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+Home") && ui.OpenMenu("tc") && ui.WaitIdle()) << ui.Error();
    bool solo = true;
    ASSERT_TRUE(ui.WaitFor("Solo greyed while recording", [&] { return SoloOffered(ui, &solo) && !solo; })) << ui.Error();
    EXPECT_TRUE(faceIs(Face::Grey)) << "recording: " << Name(ButtonFace(ui, bar));
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_TRUE(faceIs(Face::Offered)) << "stopped: " << Name(ButtonFace(ui, bar));
    ASSERT_TRUE(SoloOffered(ui, &solo)) << ui.Error();
    EXPECT_TRUE(solo) << "stopped";

    // The only track deleted from the menu of its strip's number box: no track is current, and
    // the selection no longer holds it.
    ASSERT_TRUE(crossed()) << "still selected";
    ASSERT_TRUE(ui.Click(strip.x + 17, strip.y + 5, 3)) << ui.Error();
    bool deleted = false;
    for (const UiMenuItem& i : ui.WaitMenu("&Delete Track"))
        if (i.text == "&Delete Track")
            deleted = i.enabled && ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui.WaitMenuClosed();
    ASSERT_TRUE(deleted) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Track 1")) << ui.WindowList();
    EXPECT_TRUE(faceIs(Face::Grey)) << "no track: " << Name(ButtonFace(ui, bar));
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitWindow("Track 1")) << ui.Error();
    EXPECT_TRUE(faceIs(Face::Offered)) << "the track back: " << Name(ButtonFace(ui, bar));
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
