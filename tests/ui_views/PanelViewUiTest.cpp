// The panel view as a user meets it: View > Panel opens a panel with a strip for the project's
// current track, laid out from the panel font's metrics; dragging the strip's volume slider sends
// its controller to the track's output, one value a pixel (and one a step while the pointer moves
// a pixel at a time); saved with the project, the panel comes back with it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "tests/support/ProjectSaves.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

// One track on channel 1 named "Lead" at volume 64, a note at the start and one a bar later.
void WriteSong(const std::string& path) {
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 33,
                                 0, 0xFF, 0x03, 4, 'L', 'e', 'a', 'd', 0, 0xB0, 7, 64, 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0x82, 0x20,
                                 0x90, 62, 100, 96, 0x80, 62, 0, 0, 0xFF, 0x2F, 0};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
}

// The panel font's bold form, measured as the program measures it.
struct FontMetrics {
    int cw = 0, lh = 0;
};
FontMetrics MeasurePanelFont() {
    FontMetrics m;
    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTW lf{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    lf.lfWeight = 700;
    HFONT bold = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, bold);
    TEXTMETRICW tm{};
    if (GetTextMetricsW(dc, &tm)) {
        m.cw = std::max<int>(1, tm.tmAveCharWidth);
        m.lh = std::max<int>(8, tm.tmHeight + tm.tmExternalLeading);
    }
    SelectObject(dc, old);
    DeleteObject(bold);
    DeleteDC(dc);
    return m;
}

// The first strip's volume slider, in panel coordinates, from the layout of the default panel:
// rows of 2cw + lh + 10lh/4, a top row of lh/3 + 10lh/4, controls 6cw wide at the strip's left + 3,
// the slider (5 x rowH) / 3 high on a screen under 500 pixels; the value line (lh) above its face,
// its label's line (lh - 2) below, a thumb of at most 13 and the groove inside by half of it.
struct SliderPlace {
    int left, top, width, height;
    int grooveLeft, grooveTop, grooveBottom, thumb;
    int stripWidth, stripHeight;
};
SliderPlace FirstVolumeSlider(const FontMetrics& f, int screenHeight) {
    const int cw = f.cw, lh = f.lh;
    const int rowH = 2 * cw + lh + (10 * lh) / 4, topH = lh / 3 + (10 * lh) / 4;
    const int sliderH = screenHeight < 500 ? (5 * rowH) / 3 : screenHeight < 700 ? 2 * rowH : 3 * rowH;
    SliderPlace s{};
    s.left = 3 + 3;
    s.top = 3 + lh + topH + 3 * rowH + 2;
    s.width = 6 * cw;
    s.height = sliderH;
    s.stripWidth = 6 * cw + 7;
    s.stripHeight = 2 * lh + topH + 3 * rowH + sliderH + 4;
    const int faceLeft = s.left + 1, faceRight = s.left + s.width - 1;
    const int faceTop = s.top + 1 + lh, faceBottom = s.top + s.height - 1 - std::max(8, lh - 2);
    const int fw = faceRight - faceLeft, fh = faceBottom - faceTop;
    s.thumb = std::min(fh - 1, 13);
    s.grooveLeft = faceLeft + (fw - 3) / 2 + 1;
    s.grooveTop = faceTop + (s.thumb + 2) / 2;
    s.grooveBottom = faceBottom - (s.thumb + 2) / 2;
    return s;
}

// A knob of the first strip (rows 1 to 3: chorus, reverb, pan), in panel coordinates: the centre
// of its square face.
POINT FirstStripKnobCentre(const FontMetrics& f, int row) {
    const int cw = f.cw, lh = f.lh;
    const int rowH = 2 * cw + lh + (10 * lh) / 4, topH = lh / 3 + (10 * lh) / 4;
    const int left = 3 + 3, top = 3 + lh + topH + (row - 1) * rowH + 2;
    const int faceLeft = left + 1, faceRight = left + 6 * cw - 1;
    const int faceTop = top + 1 + lh, faceBottom = top + rowH - 1 - std::max(8, lh - 2);
    return POINT{faceLeft + (faceRight - faceLeft) / 2, faceTop + (faceBottom - faceTop) / 2};
}

// Values of a controller the capture shows sent on channel 1, in order.
std::vector<int> ControllerSent(const std::string& capture, const std::string& controller) {
    std::vector<int> values;
    std::ifstream in(capture);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string output, ms, status, number, value;
        if (!(fields >> output >> ms >> status >> number >> value)) continue;
        if ((status == "b0" || status == "B0") && std::stoi(number, nullptr, 16) == std::stoi(controller, nullptr, 16))
            values.push_back(std::stoi(value, nullptr, 16));
    }
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

// Controller 7 values the capture shows sent on channel 1, in order.
std::vector<int> VolumesSent(const std::string& capture) {
    std::vector<int> values;
    std::ifstream in(capture);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string output, ms, status, number, value;
        if (!(fields >> output >> ms >> status >> number >> value)) continue;
        if ((status == "b0" || status == "B0") && number == "07") values.push_back(std::stoi(value, nullptr, 16));
    }
    return values;
}

bool Black(uint32_t c) { return (c & 0xFFFFFF) == 0; }

// The panel window: the child window named as the panel is.
UiWindow PanelWindow(UiSession& ui) {
    UiWindow found;
    ui.WaitFor("the panel window", [&] {
        for (const UiWindow& w : ui.FindWindows("Panel"))
            if (w.name == "Panel") found = w;
        return bool(found);
    });
    return found;
}

TEST(PanelViewUi, ViewPanelOpensAStripWhoseVolumeSliderSendsAndTheProjectKeepsIt) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("midicsv");
    talvotest::TempDir home;
    const std::string song = home.file("lead.mid"), project = home.file("lead-panel.tvp");
    const std::string capture = home.file("midi-capture.txt");
    WriteSong(song);
    // The track plays on the first virtual output.
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n";
    const FontMetrics font = MeasurePanelFont();
    ASSERT_GT(font.lh, 0);
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ui.SetEnvironment("TALVO_MIDI_CAPTURE", capture);
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("v")) << ui.Error();
        const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Panel");
        const auto item = std::find_if(items.begin(), items.end(), [](const talvotest::UiMenuItem& i) { return i.text == "Panel"; });
        ASSERT_NE(item, items.end()) << "no Panel item in the View menu";
        ASSERT_TRUE(item->enabled);
        ASSERT_TRUE(ui.Click((item->left + item->right) / 2, (item->top + item->bottom) / 2)) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("lead.mid - Panel")) << ui.WindowList();
        const UiWindow panel = PanelWindow(ui);
        ASSERT_TRUE(panel) << ui.WindowList();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();

        const UiScreenshot shot = ui.Screenshot();
        const SliderPlace s = FirstVolumeSlider(font, shot.height);
        // The slider's groove black, its thumb's outline where the track's volume, 64, puts it:
        // 64 / 127 of the groove's rows up, rounded; not at the top.
        const int gx = panel.x + s.grooveLeft + 1;
        const int rows = s.grooveBottom - s.grooveTop, up = (64 * rows * 2 + 127) / (2 * 127);
        EXPECT_TRUE(Black(shot.At(gx, panel.y + s.grooveBottom - 2))) << "no groove at its place";
        EXPECT_TRUE(Black(shot.At(panel.x + s.left + 2, panel.y + s.grooveBottom - up - s.thumb / 2))) << "thumb not at 64";
        EXPECT_FALSE(Black(shot.At(panel.x + s.left + 2, panel.y + s.grooveTop - s.thumb / 2))) << "thumb at 127";

        // Pressed at the groove's bottom: 0; one pixel up at a time: 1, 2 with the pointer held on
        // the pixel; then dragged past the top: 127.
        ASSERT_TRUE(ui.MouseMove(gx, panel.y + s.grooveBottom)) << ui.Error();
        ASSERT_TRUE(ui.MouseDown(gx, panel.y + s.grooveBottom)) << ui.Error();
        ASSERT_TRUE(ui.MouseMove(gx, panel.y + s.grooveBottom - 1)) << ui.Error();
        ASSERT_TRUE(ui.MouseMove(gx, panel.y + s.grooveBottom - 2)) << ui.Error();
        ASSERT_TRUE(ui.MouseMove(gx, panel.y + s.grooveTop - 20)) << ui.Error();
        ASSERT_TRUE(ui.MouseUp()) << ui.Error();
        std::vector<int> sent;
        ui.WaitFor("controller 7 at 127 sent", [&] {
            sent = VolumesSent(capture);
            return !sent.empty() && sent.back() == 127;
        });
        // What the gesture sent, each value once however many times it went out; the track's own
        // starting volume may go out first, as its output opens.
        sent.erase(std::unique(sent.begin(), sent.end()), sent.end());
        const std::vector<int> steps{0, 1, 2, 127};
        const auto from = std::find(sent.begin(), sent.end(), 0);
        EXPECT_EQ(std::vector<int>(from, sent.end()), steps);
        EXPECT_EQ(sent.back(), 127);
        const UiScreenshot after = ui.Screenshot();
        EXPECT_TRUE(Black(after.At(panel.x + s.left + 2, panel.y + s.grooveTop - s.thumb / 2))) << "thumb not back at 127";

        ASSERT_TRUE(ui.OpenMenu("fa")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Save As")) << ui.Error();
        ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
        ASSERT_TRUE(ui.Type(project)) << ui.Error();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Save As")) << ui.Error();
        ASSERT_EQ(access(project.c_str(), R_OK), 0) << "the project was not written";
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    // At the project's start the slider set the track's own volume: the project written as a MIDI
    // file starts the track at 127, not at the 64 it had.
    const std::string midi = talvotest::MidiOfProject(home, project, "lead-panel.mid");
    EXPECT_NE(midi.find(", 0, Control_c, 0, 7, 127\n"), std::string::npos) << midi;
    EXPECT_EQ(midi.find(", 0, Control_c, 0, 7, 64\n"), std::string::npos) << midi;
    // Opened again, the panel is there with its strip.
    UiSession again(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(again.Start()) << again.Error();
    ASSERT_TRUE(again.WaitWindow("lead-panel.tvp - Panel")) << again.WindowList();
    const UiWindow panel = PanelWindow(again);
    ASSERT_TRUE(panel) << again.WindowList();
    ASSERT_TRUE(again.WaitIdle());
    const UiScreenshot shot = again.Screenshot();
    const SliderPlace s = FirstVolumeSlider(font, shot.height);
    EXPECT_TRUE(Black(shot.At(panel.x + s.grooveLeft + 1, panel.y + (s.grooveTop + s.grooveBottom) / 2)));
    EXPECT_TRUE(Black(shot.At(panel.x + s.left + 2, panel.y + s.grooveTop - s.thumb / 2)));
    // Saved again untouched, the project is the same bytes.
    const std::string second = home.file("lead-panel-again.tvp");
    ASSERT_TRUE(again.OpenMenu("fa")) << again.Error();
    ASSERT_TRUE(again.WaitWindow("Save As")) << again.Error();
    ASSERT_TRUE(again.Key("Home shift+End") && again.Type(second) && again.Key("Return")) << again.Error();
    ASSERT_TRUE(again.WaitNoWindow("Save As")) << again.Error();
    EXPECT_EQ(again.Quit(), 0) << again.Error();
    const std::string first = talvotest::ProjectBytesWithoutEditTime(project);
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(first == talvotest::ProjectBytesWithoutEditTime(second)) << "the project saved again differs";
}

// The pan knob clicked straight below its centre turns to its range's end; the volume slider,
// clicked, becomes the anchor that typed keys step: '+' at the end changes nothing, '-' one down,
// '[' ten down, ']' ten up, '+' one up. None of it is an edit the undo history offers.
TEST(PanelViewUi, AKnobBelowItsCentreGoesToItsEndAndKeysStepTheAnchor) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("lead.mid"), capture = home.file("midi-capture.txt");
    WriteSong(song);
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n";
    const FontMetrics font = MeasurePanelFont();
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_MIDI_CAPTURE", capture);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    const std::string undoBefore = talvotest::EditMenuUndoEntry(ui);
    ASSERT_TRUE(ui.OpenMenu("v")) << ui.Error();
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Panel");
    const auto item = std::find_if(items.begin(), items.end(), [](const talvotest::UiMenuItem& i) { return i.text == "Panel"; });
    ASSERT_NE(item, items.end());
    ASSERT_TRUE(ui.Click((item->left + item->right) / 2, (item->top + item->bottom) / 2)) << ui.Error();
    const UiWindow panel = PanelWindow(ui);
    ASSERT_TRUE(panel) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle());

    const POINT knob = FirstStripKnobCentre(font, 3);
    ASSERT_TRUE(ui.MouseMove(panel.x + knob.x, panel.y + knob.y + 4)) << ui.Error();
    ASSERT_TRUE(ui.Click(panel.x + knob.x, panel.y + knob.y + 4)) << ui.Error();
    std::vector<int> pans;
    ui.WaitFor("controller 10 at 127", [&] {
        pans = ControllerSent(capture, "0a");
        return !pans.empty() && pans.back() == 127;
    });
    ASSERT_FALSE(pans.empty());
    EXPECT_EQ(pans.back(), 127);

    const SliderPlace s = FirstVolumeSlider(font, ui.Screenshot().height);
    const int gx = panel.x + s.grooveLeft + 1;
    // Clicked at the top: 127, and the slider is the anchor.
    ASSERT_TRUE(ui.MouseMove(gx, panel.y + s.grooveTop)) << ui.Error();
    ASSERT_TRUE(ui.Click(gx, panel.y + s.grooveTop)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(panel.x + panel.width - 40, panel.y + panel.height - 40)) << ui.Error();
    ASSERT_TRUE(ui.Type("+-[]+")) << ui.Error();
    std::vector<int> volumes;
    ui.WaitFor("the stepped volumes", [&] {
        volumes = ControllerSent(capture, "07");
        return volumes.size() >= 4 && volumes.back() == 127 && volumes[volumes.size() - 2] == 126;
    });
    // The first '+' at the end sends nothing.
    const std::vector<int> steps{126, 116, 126, 127};
    ASSERT_GE(volumes.size(), steps.size());
    EXPECT_EQ(std::vector<int>(volumes.end() - 4, volumes.end()), steps);
    EXPECT_EQ(talvotest::EditMenuUndoEntry(ui), undoBefore) << "a widget move entered the undo history";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// Ctrl-clicks gang the chorus and reverb knobs (changing neither): a click on the first moves
// both; a second Ctrl-click on the reverb knob takes it out of the gang again.
TEST(PanelViewUi, CtrlClicksGangTwoKnobsAndASecondOneUngangs) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("lead.mid"), capture = home.file("midi-capture.txt");
    WriteSong(song);
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n";
    const FontMetrics font = MeasurePanelFont();
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_MIDI_CAPTURE", capture);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("v")) << ui.Error();
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Panel");
    const auto item = std::find_if(items.begin(), items.end(), [](const talvotest::UiMenuItem& i) { return i.text == "Panel"; });
    ASSERT_NE(item, items.end());
    ASSERT_TRUE(ui.Click((item->left + item->right) / 2, (item->top + item->bottom) / 2)) << ui.Error();
    const UiWindow panel = PanelWindow(ui);
    ASSERT_TRUE(panel) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle());
    const POINT chorus = FirstStripKnobCentre(font, 1), reverb = FirstStripKnobCentre(font, 2);
    auto at = [&](POINT p, int dx, int dy) { return std::make_pair(panel.x + p.x + dx, panel.y + p.y + dy); };
    // Below the centre is the range's end; left of it, a sixth of the range.
    const auto chorusUp = at(chorus, 0, -6), chorusDown = at(chorus, 0, 6), chorusLeft = at(chorus, -6, 0);
    const auto reverbUp = at(reverb, 0, -6);
    ASSERT_TRUE(ui.MouseMove(chorusUp.first, chorusUp.second) && ui.ClickWith(chorusUp.first, chorusUp.second, "ctrl"));
    ASSERT_TRUE(ui.MouseMove(reverbUp.first, reverbUp.second) && ui.ClickWith(reverbUp.first, reverbUp.second, "ctrl"));
    ASSERT_TRUE(ui.MouseMove(chorusDown.first, chorusDown.second) && ui.Click(chorusDown.first, chorusDown.second));
    std::vector<int> chorusSent, reverbSent;
    ui.WaitFor("both knobs at 127", [&] {
        chorusSent = ControllerSent(capture, "5d");
        reverbSent = ControllerSent(capture, "5b");
        return !chorusSent.empty() && !reverbSent.empty() && chorusSent.back() == 127 && reverbSent.back() == 127;
    });
    ASSERT_FALSE(reverbSent.empty());
    EXPECT_EQ(reverbSent.back(), 127) << "the ganged knob did not follow";
    // Out of the gang again, the reverb knob stays where it is.
    ASSERT_TRUE(ui.MouseMove(reverbUp.first, reverbUp.second) && ui.ClickWith(reverbUp.first, reverbUp.second, "ctrl"));
    ASSERT_TRUE(ui.MouseMove(chorusLeft.first, chorusLeft.second) && ui.Click(chorusLeft.first, chorusLeft.second));
    ui.WaitFor("the chorus knob at 21", [&] {
        chorusSent = ControllerSent(capture, "5d");
        return !chorusSent.empty() && chorusSent.back() == 21;
    });
    ASSERT_FALSE(chorusSent.empty());
    EXPECT_EQ(chorusSent.back(), 21);
    reverbSent = ControllerSent(capture, "5b");
    ASSERT_FALSE(reverbSent.empty());
    EXPECT_EQ(reverbSent.back(), 127) << "the reverb knob moved after leaving the gang";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// Each move of the volume slider goes out once, at the project's start (where it also sets the
// track's volume, whose own change is what goes out) as later in the song: clicked at the top,
// then stepped down by keys, the capture shows 127, 126, 125 once each, and after Go to Time
// 2:1:000 the steps 124, 123 once each.
TEST(PanelViewUi, EachMoveOfTheVolumeSliderSendsItsControllerOnce) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("lead.mid"), capture = home.file("midi-capture.txt");
    WriteSong(song);
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n";
    const FontMetrics font = MeasurePanelFont();
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_MIDI_CAPTURE", capture);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("v")) << ui.Error();
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Panel");
    const auto item = std::find_if(items.begin(), items.end(), [](const talvotest::UiMenuItem& i) { return i.text == "Panel"; });
    ASSERT_NE(item, items.end());
    ASSERT_TRUE(ui.Click((item->left + item->right) / 2, (item->top + item->bottom) / 2)) << ui.Error();
    const UiWindow panel = PanelWindow(ui);
    ASSERT_TRUE(panel) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle());
    const SliderPlace s = FirstVolumeSlider(font, ui.Screenshot().height);
    const int gx = panel.x + s.grooveLeft + 1;
    const auto sentFromTop = [&] {
        const std::vector<int> all = VolumesSent(capture);
        const auto top = std::find(all.begin(), all.end(), 127);
        return std::vector<int>(top, all.end());
    };
    ASSERT_TRUE(ui.MouseMove(gx, panel.y + s.grooveTop) && ui.Click(gx, panel.y + s.grooveTop)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(panel.x + panel.width - 40, panel.y + panel.height - 40)) << ui.Error();
    ASSERT_TRUE(ui.Type("--")) << ui.Error();
    ui.WaitFor("125 sent", [&] {
        const std::vector<int> v = sentFromTop();
        return !v.empty() && v.back() == 125;
    });
    ASSERT_TRUE(ui.WaitIdle());
    EXPECT_EQ(sentFromTop(), (std::vector<int>{127, 126, 125}));
    ASSERT_TRUE(ui.OpenMenu("tg") && ui.WaitWindow("Go to Time") && ui.Key("Home shift+End") && ui.Type("2:1:000") &&
                ui.Key("Return") && ui.WaitNoWindow("Go to Time"))
        << ui.Error();
    ASSERT_TRUE(ui.Type("--")) << ui.Error();
    ui.WaitFor("123 sent", [&] {
        const std::vector<int> v = sentFromTop();
        return !v.empty() && v.back() == 123;
    });
    ASSERT_TRUE(ui.WaitIdle());
    EXPECT_EQ(sentFromTop(), (std::vector<int>{127, 126, 125, 124, 123}));
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// A new panel's frame fits what it shows: the panel window as tall as the strip (with the margin
// round it), and wide enough for the whole toolbar.
TEST(PanelViewUi, ANewPanelsFrameFitsItsStripAndItsToolbar) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("lead.mid");
    WriteSong(song);
    const FontMetrics font = MeasurePanelFont();
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("v")) << ui.Error();
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Panel");
    const auto item = std::find_if(items.begin(), items.end(), [](const talvotest::UiMenuItem& i) { return i.text == "Panel"; });
    ASSERT_NE(item, items.end());
    ASSERT_TRUE(ui.Click((item->left + item->right) / 2, (item->top + item->bottom) / 2)) << ui.Error();
    const UiWindow panel = PanelWindow(ui);
    ASSERT_TRUE(panel) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle());
    const SliderPlace s = FirstVolumeSlider(font, ui.Screenshot().height);
    // The strip starts 3 pixels in; 3 more below it.
    EXPECT_GE(panel.height, 3 + s.stripHeight);
    EXPECT_LE(panel.height, 3 + s.stripHeight + 6);
    UiWindow last;
    for (const UiWindow& w : ui.FindWindows("Save Panel..."))
        if (w.name == "Save Panel...") last = w;
    ASSERT_TRUE(last) << ui.WindowList();
    EXPECT_LE(last.x + last.width, panel.x + panel.width + 4) << "the toolbar runs past the frame";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// Two tracks: "Lead" on channel 1 and "Bass" on channel 2, each with a volume and a note.
void WriteTwoTrackSong(const std::string& path) {
    std::vector<unsigned char> smf{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96};
    auto track = [&](const char* name, unsigned char channel) {
        std::vector<unsigned char> t{0, 0xFF, 0x03, 4};
        t.insert(t.end(), name, name + 4);
        const std::vector<unsigned char> rest{0, static_cast<unsigned char>(0xB0 | channel), 7, 64, 0,
                                              static_cast<unsigned char>(0x90 | channel), 60, 100, 96,
                                              static_cast<unsigned char>(0x80 | channel), 60, 0, 0, 0xFF, 0x2F, 0};
        t.insert(t.end(), rest.begin(), rest.end());
        const unsigned char head[] = {'M', 'T', 'r', 'k', 0, 0, 0, static_cast<unsigned char>(t.size())};
        smf.insert(smf.end(), head, head + 8);
        smf.insert(smf.end(), t.begin(), t.end());
    };
    track("Lead", 0);
    track("Bass", 1);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(smf.data()), std::streamsize(smf.size()));
}

// Controller 7 values the capture shows sent on a channel's status ("b0", "b1"), in order.
std::vector<int> VolumesSentOn(const std::string& capture, const std::string& status) {
    std::vector<int> values;
    std::ifstream in(capture);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string output, ms, st, number, value;
        if (!(fields >> output >> ms >> st >> number >> value)) continue;
        std::transform(st.begin(), st.end(), st.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (st == status && number == "07") values.push_back(std::stoi(value, nullptr, 16));
    }
    return values;
}

// A right-button release on the volume slider opens the chooser on the strip's track; a bad
// track number is refused with the track error, and the second track's row double-clicked sends
// the slider's volume to that track's channel, in the saved project too. Rebinding is no step of
// the undo history.
TEST(PanelViewUi, ARightClickOnAWidgetChoosesItsTrack) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("duo.mid"), capture = home.file("midi-capture.txt");
    WriteTwoTrackSong(song);
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n";
    const FontMetrics font = MeasurePanelFont();
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_MIDI_CAPTURE", capture);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    const std::string undoBefore = talvotest::EditMenuUndoEntry(ui);
    ASSERT_TRUE(ui.OpenMenu("v")) << ui.Error();
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Panel");
    const auto item = std::find_if(items.begin(), items.end(), [](const talvotest::UiMenuItem& i) { return i.text == "Panel"; });
    ASSERT_NE(item, items.end());
    ASSERT_TRUE(ui.Click((item->left + item->right) / 2, (item->top + item->bottom) / 2)) << ui.Error();
    const UiWindow panel = PanelWindow(ui);
    ASSERT_TRUE(panel) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle());
    const SliderPlace s = FirstVolumeSlider(font, ui.Screenshot().height);
    const int gx = panel.x + s.grooveLeft + 1, gy = panel.y + (s.grooveTop + s.grooveBottom) / 2;

    ASSERT_TRUE(ui.MouseMove(gx, gy) && ui.Click(gx, gy, 3)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Widget Output")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type("0") && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Panel Expression")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Panel Expression")) << ui.WindowList();
    // Still open after the refusal. The list holds the project's tracks with the strip's first
    // and selected (a band in the selection colour); the row below it, double-clicked, is the
    // second track.
    const UiWindow dialog = ui.WaitWindow("Widget Output");
    ASSERT_TRUE(dialog) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle());
    const UiScreenshot look = ui.Screenshot();
    const uint32_t selection = GetSysColor(COLOR_HIGHLIGHT) & 0xFFFFFF;
    int bandTop = -1, bandBottom = -1, bandX = dialog.x + dialog.width / 2;
    for (int y = dialog.y + dialog.height / 5; y < dialog.y + dialog.height && bandBottom < 0; ++y) {
        const bool in = (look.At(bandX, y) & 0xFFFFFF) == selection;
        if (in && bandTop < 0) bandTop = y;
        // The edit's selected text is narrower; the list's band is the one reaching the middle.
        if (!in && bandTop >= 0) {
            if (y - bandTop > 4) bandBottom = y;
            else bandTop = -1;
        }
    }
    ASSERT_GT(bandBottom, bandTop) << "no selected row in the list";
    const int rowY = bandBottom + (bandBottom - bandTop) / 2;
    ASSERT_TRUE(ui.MouseMove(bandX, rowY) && ui.DoubleClick(bandX, rowY)) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Widget Output")) << ui.WindowList();

    ASSERT_TRUE(ui.MouseMove(gx, panel.y + s.grooveTop) && ui.Click(gx, panel.y + s.grooveTop)) << ui.Error();
    std::vector<int> second;
    ui.WaitFor("controller 7 at 127 on channel 2", [&] {
        second = VolumesSentOn(capture, "b1");
        return !second.empty() && second.back() == 127;
    });
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.back(), 127) << talvotest::ReadFileBytes(capture);
    const std::vector<int> first = VolumesSentOn(capture, "b0");
    EXPECT_TRUE(std::find(first.begin(), first.end(), 127) == first.end()) << "the slider still sends to track 1";
    EXPECT_EQ(talvotest::EditMenuUndoEntry(ui), undoBefore) << "rebinding a widget entered the undo history";

    // Saved and opened again, the slider still sends to the second track.
    const std::string project = home.file("duo-panel.tvp");
    ASSERT_TRUE(ui.OpenMenu("fa")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Save As")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type(project) && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Save As")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    const std::string again = home.file("midi-capture-again.txt");
    UiSession reopened(TALVO_APP_PROGRAM, home.path(), {project});
    reopened.SetEnvironment("TALVO_MIDI_CAPTURE", again);
    ASSERT_TRUE(reopened.Start()) << reopened.Error();
    ASSERT_TRUE(reopened.WaitWindow("duo-panel.tvp - Panel")) << reopened.WindowList();
    const UiWindow panelAgain = PanelWindow(reopened);
    ASSERT_TRUE(panelAgain) << reopened.WindowList();
    ASSERT_TRUE(reopened.WaitIdle());
    const int bx = panelAgain.x + s.grooveLeft + 1, by = panelAgain.y + s.grooveBottom;
    ASSERT_TRUE(reopened.MouseMove(bx, by) && reopened.Click(bx, by)) << reopened.Error();
    ui.WaitFor("controller 7 at 0 on channel 2", [&] {
        second = VolumesSentOn(again, "b1");
        return !second.empty() && second.back() == 0;
    });
    ASSERT_FALSE(second.empty()) << talvotest::ReadFileBytes(again);
    EXPECT_EQ(second.back(), 0) << talvotest::ReadFileBytes(again);
    // Moved at the project's start, the slider changed the track's volume: the close asks to save.
    EXPECT_EQ(reopened.QuitDiscardingChanges(), 0) << reopened.Error();
}

}  // namespace

namespace {

// The toolbar's buttons read as buttons: a raised edge (the highlight along the top) on those up,
// a sunken one (the shadow there, no highlight) on a mode that is on: update mode starts on.
TEST(PanelViewUi, TheToolbarsButtonsAreRaisedAndAModeOnIsSunk) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("lead.mid");
    WriteSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("v")) << ui.Error();
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Panel");
    const auto item = std::find_if(items.begin(), items.end(), [](const talvotest::UiMenuItem& i) { return i.text == "Panel"; });
    ASSERT_NE(item, items.end());
    ASSERT_TRUE(ui.Click((item->left + item->right) / 2, (item->top + item->bottom) / 2)) << ui.Error();
    ASSERT_TRUE(PanelWindow(ui)) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle());
    const UiScreenshot shot = ui.Screenshot();
    const uint32_t light = GetSysColor(COLOR_3DHILIGHT) & 0xFFFFFF, shadow = GetSysColor(COLOR_3DSHADOW) & 0xFFFFFF,
                   dark = GetSysColor(COLOR_3DDKSHADOW) & 0xFFFFFF;
    const auto topEdge = [&](const std::string& name, bool* lit, bool* shaded) {
        UiWindow b;
        for (const UiWindow& w : ui.FindWindows(name))
            if (w.name == name) b = w;
        *lit = *shaded = false;
        if (!b) return false;
        for (int y = b.y; y < b.y + 3; ++y) {
            const uint32_t c = shot.At(b.x + b.width / 2, y) & 0xFFFFFF;
            *lit = *lit || c == light;
            *shaded = *shaded || c == shadow || c == dark;
        }
        return true;
    };
    const struct {
        const char* name;
        bool sunk;
    } buttons[] = {{"Snapshot", false}, {"Record Mode", false}, {"Update Mode", true}, {"Save Panel...", false}};
    for (const auto& b : buttons) {
        bool lit = false, shaded = false;
        ASSERT_TRUE(topEdge(b.name, &lit, &shaded)) << b.name << "\n" << ui.WindowList();
        EXPECT_EQ(lit, !b.sunk) << b.name;
        EXPECT_EQ(shaded, b.sunk) << b.name;
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// Whether a toolbar button of the panel at the front is sunk (a mode on): the shadow along its top.
bool ButtonSunk(UiSession& ui, const UiScreenshot& shot, const std::string& name) {
    const uint32_t shadow = GetSysColor(COLOR_3DSHADOW) & 0xFFFFFF, dark = GetSysColor(COLOR_3DDKSHADOW) & 0xFFFFFF;
    UiWindow b;
    for (const UiWindow& w : ui.FindWindows(name))
        if (w.name == name) b = w;
    for (int y = b.y; b && y < b.y + 3; ++y) {
        const uint32_t c = shot.At(b.x + b.width / 2, y) & 0xFFFFFF;
        if (c == shadow || c == dark) return true;
    }
    return false;
}

// Floated by its window menu's Float and docked again by Dock in Main Window, the panel comes each
// way with its widgets' values (the volume slider at the top), its modes (record on, update off,
// as switched) and its track (the slider still sends on the track's channel).
TEST(PanelViewUi, FloatAndDockKeepTheWidgetsModesAndTracks) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("lead.mid"), capture = home.file("midi-capture.txt");
    WriteSong(song);
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n";
    const FontMetrics font = MeasurePanelFont();
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_MIDI_CAPTURE", capture);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("v")) << ui.Error();
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Panel");
    const auto item = std::find_if(items.begin(), items.end(), [](const talvotest::UiMenuItem& i) { return i.text == "Panel"; });
    ASSERT_NE(item, items.end());
    ASSERT_TRUE(ui.Click((item->left + item->right) / 2, (item->top + item->bottom) / 2)) << ui.Error();
    UiWindow panel = PanelWindow(ui);
    ASSERT_TRUE(panel) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle());
    const SliderPlace s = FirstVolumeSlider(font, ui.Screenshot().height);
    const auto click = [&](int x, int y) { return ui.MouseMove(x, y) && ui.Click(x, y) && ui.WaitIdle(); };
    const auto clickButton = [&](const std::string& name) {
        UiWindow b;
        for (const UiWindow& w : ui.FindWindows(name))
            if (w.name == name) b = w;
        return b && click(b.x + b.width / 2, b.y + b.height / 2);
    };
    ASSERT_TRUE(click(panel.x + s.grooveLeft + 1, panel.y + s.grooveTop)) << ui.Error();
    ASSERT_TRUE(clickButton("Record Mode") && clickButton("Update Mode")) << ui.Error();
    const auto frameOf = [&] {
        UiWindow f;
        for (const UiWindow& w : ui.FindWindows(" - Panel"))
            if (w.name.size() > 8 && w.name.compare(w.name.size() - 8, 8, " - Panel") == 0) f = w;
        return f;
    };
    for (const char* move : {"Float", "Dock in Main Window"}) {
        SCOPED_TRACE(move);
        const UiWindow frame = frameOf();
        ASSERT_TRUE(frame) << ui.WindowList();
        ASSERT_TRUE(ui.Click(frame.x + 8, frame.y + 10)) << ui.Error();
        bool chosen = false;
        for (const auto& i : ui.WaitMenu(move))
            if (i.text == move) chosen = ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui.WaitMenuClosed();
        ASSERT_TRUE(chosen) << ui.Error();
        const unsigned long old = panel.id;
        ASSERT_TRUE(ui.WaitFor("the panel in its new frame", [&] {
            for (const UiWindow& w : ui.FindWindows("Panel"))
                if (w.name == "Panel" && w.id != old) panel = w;
            return panel.id != old;
        })) << ui.WindowList();
        ASSERT_TRUE(ui.WaitIdle());
        const UiScreenshot shot = ui.Screenshot();
        EXPECT_TRUE(Black(shot.At(panel.x + s.left + 2, panel.y + s.grooveTop - s.thumb / 2))) << "the slider left the top";
        EXPECT_TRUE(ButtonSunk(ui, shot, "Record Mode")) << "record mode lost";
        EXPECT_FALSE(ButtonSunk(ui, shot, "Update Mode")) << "update mode back on";
        // Pressed at the bottom, the slider sends 0 on the track's channel, then back to the top.
        ASSERT_TRUE(click(panel.x + s.grooveLeft + 1, panel.y + s.grooveBottom)) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("0 sent on channel 1", [&] {
            const std::vector<int> v = VolumesSent(capture);
            return !v.empty() && v.back() == 0;
        }));
        ASSERT_TRUE(click(panel.x + s.grooveLeft + 1, panel.y + s.grooveTop)) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("127 sent on channel 1", [&] {
            const std::vector<int> v = VolumesSent(capture);
            return !v.empty() && v.back() == 127;
        }));
    }
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace

namespace {

// A panel file keeps the tracks its widgets were bound to: the volume slider rebound to the second
// track, the panel saved as a file and opened again into the project, the new panel's slider
// sends on the second track's channel.
TEST(PanelViewUi, APanelFileOpenedIntoTheProjectKeepsItsBindings) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("duo.mid"), capture = home.file("midi-capture.txt");
    const std::string file = home.file("Bound.FenwirthPanelCraft");
    WriteTwoTrackSong(song);
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n";
    const FontMetrics font = MeasurePanelFont();
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_MIDI_CAPTURE", capture);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("v")) << ui.Error();
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Panel");
    const auto item = std::find_if(items.begin(), items.end(), [](const talvotest::UiMenuItem& i) { return i.text == "Panel"; });
    ASSERT_NE(item, items.end());
    ASSERT_TRUE(ui.Click((item->left + item->right) / 2, (item->top + item->bottom) / 2)) << ui.Error();
    const UiWindow panel = PanelWindow(ui);
    ASSERT_TRUE(panel) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle());
    const SliderPlace s = FirstVolumeSlider(font, ui.Screenshot().height);
    const int gx = panel.x + s.grooveLeft + 1, gy = panel.y + (s.grooveTop + s.grooveBottom) / 2;
    // Rebound in the chooser: the row below the strip's own (selected, in the selection colour),
    // double-clicked, is the second track.
    ASSERT_TRUE(ui.MouseMove(gx, gy) && ui.Click(gx, gy, 3)) << ui.Error();
    const UiWindow dialog = ui.WaitWindow("Widget Output");
    ASSERT_TRUE(dialog && ui.WaitIdle()) << ui.WindowList();
    const UiScreenshot look = ui.Screenshot();
    const uint32_t selection = GetSysColor(COLOR_HIGHLIGHT) & 0xFFFFFF;
    int bandTop = -1, bandBottom = -1;
    const int bandX = dialog.x + dialog.width / 2;
    for (int y = dialog.y + dialog.height / 5; y < dialog.y + dialog.height && bandBottom < 0; ++y) {
        const bool in = (look.At(bandX, y) & 0xFFFFFF) == selection;
        if (in && bandTop < 0) bandTop = y;
        if (!in && bandTop >= 0) {
            if (y - bandTop > 4) bandBottom = y;
            else bandTop = -1;
        }
    }
    ASSERT_GT(bandBottom, bandTop) << "no selected row in the list";
    const int rowY = bandBottom + (bandBottom - bandTop) / 2;
    ASSERT_TRUE(ui.MouseMove(bandX, rowY) && ui.DoubleClick(bandX, rowY)) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Widget Output") && ui.WaitIdle()) << ui.WindowList();
    // Saved as a file of its own.
    UiWindow button;
    for (const UiWindow& w : ui.FindWindows("Save Panel..."))
        if (w.name == "Save Panel...") button = w;
    ASSERT_TRUE(button) << ui.WindowList();
    ASSERT_TRUE(ui.MouseMove(button.CentreX(), button.CentreY()) && ui.Click(button.CentreX(), button.CentreY()) &&
                ui.WaitWindow("Save Panel As") && ui.Key("Home shift+End") && ui.Type(home.path() + "/Bound") &&
                ui.Key("Return") && ui.WaitNoWindow("Save Panel As") && ui.WaitIdle())
        << ui.Error();
    ASSERT_EQ(access(file.c_str(), R_OK), 0);
    // Opened into the project: a second panel, over the first; its slider at the top sends 127 on
    // channel 2 and nothing on channel 1.
    ASSERT_TRUE(ui.AnswerFileDialog("fo", "Open", file)) << ui.Error();
    UiWindow second;
    ASSERT_TRUE(ui.WaitFor("the second panel", [&] {
        for (const UiWindow& w : ui.FindWindows("Panel"))
            if (w.name == "Panel" && w.id != panel.id) second = w;
        return bool(second);
    })) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle());
    const int tx = second.x + s.grooveLeft + 1, ty = second.y + s.grooveTop;
    ASSERT_TRUE(ui.MouseMove(tx, ty) && ui.Click(tx, ty)) << ui.Error();
    std::vector<int> onTwo;
    ui.WaitFor("127 on channel 2", [&] {
        onTwo = VolumesSentOn(capture, "b1");
        return !onTwo.empty() && onTwo.back() == 127;
    });
    ASSERT_FALSE(onTwo.empty()) << talvotest::ReadFileBytes(capture);
    EXPECT_EQ(onTwo.back(), 127);
    const std::vector<int> onOne = VolumesSentOn(capture, "b0");
    EXPECT_TRUE(std::find(onOne.begin(), onOne.end(), 127) == onOne.end()) << "the opened panel sends to the first track";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
