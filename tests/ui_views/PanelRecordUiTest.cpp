// A panel writing into its track as a user records with it: with record mode on (the view's
// toolbar button) a slider dragged while the transport plays replaces, over the drag's span, the
// track's volume events by the ones it sent, as one undo step; dragged while stopped it sends and
// records nothing; a snapshot writes one event per widget at the now time. Undo and redo give the
// project's MIDI back as it was before and after.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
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

using talvotest::UiSession;
using talvotest::UiWindow;

// 96 ticks a quarter. Track "Lead" on channel 1 at volume 64, one long note, and every 48 ticks
// from 48 to 3840 a volume event of value 20 + k and a pan event of value k (k = 1 ... 80): the
// values tell each event apart.
constexpr int kOldEvents = 80;
void WriteLongSong(const std::string& path) {
    std::vector<std::pair<int, std::vector<unsigned char>>> events{
        {0, {0xFF, 0x03, 4, 'L', 'e', 'a', 'd'}}, {0, {0xB0, 7, 64}}, {0, {0x90, 60, 100}}};
    for (int k = 1; k <= kOldEvents; ++k) {
        events.push_back({48 * k, {0xB0, 7, static_cast<unsigned char>(20 + k)}});
        events.push_back({48 * k, {0xB0, 10, static_cast<unsigned char>(k)}});
    }
    events.push_back({3900, {0x80, 60, 0}});
    std::vector<unsigned char> body;
    int t = 0;
    for (const auto& [at, bytes] : events) {
        int delta = at - t;
        t = at;
        std::vector<unsigned char> vlq{static_cast<unsigned char>(delta & 0x7F)};
        while (delta >>= 7) vlq.insert(vlq.begin(), static_cast<unsigned char>(0x80 | (delta & 0x7F)));
        body.insert(body.end(), vlq.begin(), vlq.end());
        body.insert(body.end(), bytes.begin(), bytes.end());
    }
    body.insert(body.end(), {0, 0xFF, 0x2F, 0});
    std::vector<unsigned char> smf{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
    const size_t n = body.size();
    smf.insert(smf.end(), {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                           static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
    smf.insert(smf.end(), body.begin(), body.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(smf.data()), static_cast<std::streamsize>(smf.size()));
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

// The first strip's volume slider groove, in panel coordinates (the default panel's layout
// formulas, as PanelViewUiTest works them).
struct Groove {
    int x, top, bottom;
    int left, thumb;
};
Groove FirstVolumeGroove(const FontMetrics& f, int screenHeight) {
    const int cw = f.cw, lh = f.lh;
    const int rowH = 2 * cw + lh + (10 * lh) / 4, topH = lh / 3 + (10 * lh) / 4;
    const int sliderH = screenHeight < 500 ? (5 * rowH) / 3 : screenHeight < 700 ? 2 * rowH : 3 * rowH;
    const int left = 6, top = 3 + lh + topH + 3 * rowH + 2, width = 6 * cw;
    const int faceLeft = left + 1, faceRight = left + width - 1;
    const int faceTop = top + 1 + lh, faceBottom = top + sliderH - 1 - std::max(8, lh - 2);
    const int thumb = std::min(faceBottom - faceTop - 1, 13);
    return Groove{faceLeft + (faceRight - faceLeft - 3) / 2 + 2, faceTop + (thumb + 2) / 2, faceBottom - (thumb + 2) / 2, left,
                  thumb};
}

// The value whose thumb outline the slider shows: the thumb's top edge, black at the face's left
// inside, value / 127 of the groove's rows above the bottom, rounded; -1 when no value fits.
int ThumbValue(const talvotest::UiScreenshot& shot, const UiWindow& panel, const Groove& g) {
    const int rows = g.bottom - g.top;
    for (int v = 127; v >= 0; --v) {
        const int up = (v * rows * 2 + 127) / (2 * 127);
        const int y = panel.y + g.bottom - up - g.thumb / 2;
        if ((shot.At(panel.x + g.left + 2, y) & 0xFFFFFF) == 0 && (shot.At(panel.x + g.left + 2, y - 1) & 0xFFFFFF) != 0) return v;
    }
    return -1;
}

// Controller 7 values the capture shows, in order, repeats kept.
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

// A controller event of the saved MIDI file: its time in the file's ticks and its value.
struct Cc {
    long time;
    int value;
};
std::map<int, std::vector<Cc>> Controllers(const std::string& csv, long* division) {
    std::map<int, std::vector<Cc>> out;
    std::istringstream in(csv);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, ',');) f.push_back(x.substr(x.find_first_not_of(' ')));
        if (f.size() >= 6 && f[2] == "Header") *division = std::stol(f[5]);
        if (f.size() >= 6 && f[2] == "Control_c") out[std::stoi(f[4])].push_back(Cc{std::stol(f[1]), std::stoi(f[5])});
    }
    return out;
}

UiWindow FindNamed(UiSession& ui, const std::string& name) {
    UiWindow found;
    ui.WaitFor("the window " + name, [&] {
        for (const UiWindow& w : ui.FindWindows(name))
            if (w.name == name) found = w;
        return bool(found);
    });
    return found;
}

UiWindow OpenPanel(UiSession& ui) {
    if (!ui.OpenMenu("v")) return UiWindow{};
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Panel");
    const auto item = std::find_if(items.begin(), items.end(), [](const talvotest::UiMenuItem& i) { return i.text == "Panel"; });
    if (item == items.end() || !ui.Click((item->left + item->right) / 2, (item->top + item->bottom) / 2)) return UiWindow{};
    UiWindow panel = FindNamed(ui, "Panel");
    ui.WaitIdle();
    return panel;
}

bool ClickButton(UiSession& ui, const std::string& name) {
    const UiWindow b = FindNamed(ui, name);
    return b && ui.MouseMove(b.x + b.width / 2, b.y + b.height / 2) && ui.Click(b.x + b.width / 2, b.y + b.height / 2) &&
           ui.WaitIdle();
}

bool SaveAs(UiSession& ui, const std::string& path) {
    return ui.OpenMenu("fa") && ui.WaitWindow("Save As") && ui.Key("Home shift+End") && ui.Type(path) && ui.Key("Return") &&
           ui.WaitNoWindow("Save As") && access(path.c_str(), R_OK) == 0;
}

class PanelRecordUi : public ::testing::Test {
protected:
    void SetUp() override {
        song = home.file("long.mid");
        capture = home.file("midi-capture.txt");
        WriteLongSong(song);
        std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n";
        font = MeasurePanelFont();
    }
    talvotest::TempDir home;
    std::string song, capture;
    FontMetrics font;
};

// Record mode on, stopped: a drag sends and enters nothing. Then, playing: a drag held over two
// of the track's own volume events replaces the volume events of its span by its 0, 1, 2, 127 and
// leaves every pan event; one undo step, undone and redone byte for byte in the MIDI written.
TEST_F(PanelRecordUi, ADragWhilePlayingReplacesTheVolumeEventsOfItsSpanAsOneUndoStep) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("midicsv");
    const std::string before = home.file("before.tvp"), after = home.file("after.tvp");
    const std::string undone = home.file("undone.tvp"), redone = home.file("redone.tvp");
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ui.SetEnvironment("TALVO_MIDI_CAPTURE", capture);
        ASSERT_TRUE(ui.Start()) << ui.Error();
        const UiWindow panel = OpenPanel(ui);
        ASSERT_TRUE(panel) << ui.WindowList();
        ASSERT_TRUE(ClickButton(ui, "Record Mode")) << ui.Error();
        const Groove g = FirstVolumeGroove(font, ui.Screenshot().height);
        const int gx = panel.x + g.x, bottom = panel.y + g.bottom, top = panel.y + g.top;
        const std::string undoAtStart = talvotest::EditMenuUndoEntry(ui);

        // Stopped: the drag sends, and records nothing.
        ASSERT_TRUE(ui.MouseMove(gx, bottom) && ui.MouseDown(gx, bottom) && ui.MouseMove(gx, top - 10) && ui.MouseUp());
        EXPECT_TRUE(ui.WaitFor("127 sent while stopped", [&] {
            const std::vector<int> v = VolumesSent(capture);
            return !v.empty() && v.back() == 127;
        }));
        EXPECT_EQ(talvotest::EditMenuUndoEntry(ui), undoAtStart) << "a drag while stopped entered the history";
        ASSERT_TRUE(SaveAs(ui, before)) << ui.Error();

        ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();  // Transport > Play
        ASSERT_TRUE(ui.WaitFor("playback past its first second", [&] {
            const std::vector<int> v = VolumesSent(capture);
            return !v.empty() && v.back() >= 25 && v.back() <= 20 + kOldEvents;
        }));
        ASSERT_TRUE(ui.MouseMove(gx, bottom) && ui.MouseDown(gx, bottom)) << ui.Error();
        ASSERT_TRUE(ui.MouseMove(gx, bottom - 1) && ui.MouseMove(gx, bottom - 2)) << ui.Error();
        // Held until the track has played two of its own volume events after the drag's 2.
        ASSERT_TRUE(ui.WaitFor("two of the track's volume events played during the drag", [&] {
            const std::vector<int> v = VolumesSent(capture);
            const auto two = std::find(v.rbegin(), v.rend(), 2);
            return two != v.rend() &&
                   std::count_if(v.rbegin(), two, [](int x) { return x > 20 && x <= 20 + kOldEvents; }) >= 2;
        }));
        ASSERT_TRUE(ui.MouseMove(gx, top - 10)) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("127 sent while playing", [&] {
            const std::vector<int> v = VolumesSent(capture);
            return !v.empty() && v.back() == 127;
        }));
        ASSERT_TRUE(ui.MouseUp()) << ui.Error();
        ASSERT_TRUE(ui.StopTransport()) << ui.Error();
        EXPECT_EQ(talvotest::EditMenuUndoEntry(ui).rfind("&Undo Record", 0), 0u) << talvotest::EditMenuUndoEntry(ui);
        ASSERT_TRUE(SaveAs(ui, after)) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(SaveAs(ui, undone)) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("er") && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(SaveAs(ui, redone)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    const std::string midiBefore = talvotest::MidiOfProject(home, before, "before.mid");
    const std::string midiAfter = talvotest::MidiOfProject(home, after, "after.mid");
    EXPECT_EQ(talvotest::MidiOfProject(home, undone, "undone.mid"), midiBefore);
    EXPECT_EQ(talvotest::MidiOfProject(home, redone, "redone.mid"), midiAfter);

    long division = 0;
    std::map<int, std::vector<Cc>> cc = Controllers(midiAfter, &division);
    ASSERT_GT(division, 0) << midiAfter;
    // The drag's events: 0, 1, 2, 127, once each, in order.
    std::vector<Cc> dragged, old;
    for (const Cc& c : cc[7]) (c.value > 20 && c.value <= 20 + kOldEvents ? old : dragged).push_back(c);
    ASSERT_FALSE(dragged.empty()) << midiAfter;
    // The track's start (its volume, 127 since the drag while stopped) is no part of the take.
    if (dragged.front().time == 0) dragged.erase(dragged.begin());
    std::vector<int> values;
    for (const Cc& c : dragged) values.push_back(c.value);
    EXPECT_EQ(values, (std::vector<int>{0, 1, 2, 127})) << midiAfter;
    ASSERT_FALSE(dragged.empty());
    const long first = dragged.front().time, last = dragged.back().time;
    // Every old volume event inside the span is gone; the ones well outside stay. The span ends at
    // the release, a moment after the last event: half a quarter after it may go too.
    int gone = 0, goneInside = 0;
    for (int k = 1; k <= kOldEvents; ++k) {
        const long t = 48L * k * division / 96;
        const bool kept = std::any_of(old.begin(), old.end(), [&](const Cc& c) { return c.value == 20 + k && c.time == t; });
        if (t >= first && t <= last) {
            EXPECT_FALSE(kept) << "volume event " << 20 + k << " at " << t << " kept inside " << first << "..." << last;
            goneInside += !kept;
        } else if (t < first || t > last + division / 2) {
            EXPECT_TRUE(kept) << "volume event " << 20 + k << " at " << t << " lost outside " << first << "..." << last;
        }
        gone += !kept;
    }
    EXPECT_GE(goneInside, 2) << "the drag's span held fewer than two of the track's volume events";
    EXPECT_LE(gone, goneInside + 1);
    // Other controllers stay, every one.
    EXPECT_EQ(cc[10].size(), static_cast<size_t>(kOldEvents)) << midiAfter;
}

// The centre of the first strip's pan knob (its third row), in panel coordinates.
POINT FirstPanKnobCentre(const FontMetrics& f) {
    const int cw = f.cw, lh = f.lh;
    const int rowH = 2 * cw + lh + (10 * lh) / 4, topH = lh / 3 + (10 * lh) / 4;
    const int left = 3 + 3, top = 3 + lh + topH + 2 * rowH + 2;
    const int faceLeft = left + 1, faceRight = left + 6 * cw - 1;
    const int faceTop = top + 1 + lh, faceBottom = top + rowH - 1 - std::max(8, lh - 2);
    return POINT{faceLeft + (faceRight - faceLeft) / 2, faceTop + (faceBottom - faceTop) / 2};
}

// The track's own volume events as the capture shows them played (20 + k), the last one.
int LastOldVolume(const std::string& capture) {
    const std::vector<int> v = VolumesSent(capture);
    for (auto it = v.rbegin(); it != v.rend(); ++it)
        if (*it > 20 && *it <= 20 + kOldEvents) return *it;
    return -1;
}

// Update mode on (as it starts): played, the volume slider follows the track's volume events and
// stays at the last one played before the stop; back at the start it shows the track's volume
// again (the chase restarts from 0); update mode off, a playback moves it no more.
TEST_F(PanelRecordUi, UpdateModeFollowsThePlayedVolumeEventsUntilItIsSwitchedOff) {
    TALVO_REQUIRE_UI_SESSION();
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_MIDI_CAPTURE", capture);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    const UiWindow panel = OpenPanel(ui);
    ASSERT_TRUE(panel) << ui.WindowList();
    const Groove g = FirstVolumeGroove(font, ui.Screenshot().height);
    ASSERT_EQ(ThumbValue(ui.Screenshot(), panel, g), 64);

    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();  // Transport > Play
    ASSERT_TRUE(ui.WaitFor("ten of the track's volume events played", [&] { return LastOldVolume(capture) >= 30; }));
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle());
    const int last = LastOldVolume(capture);
    int shown = -1;
    ui.WaitFor("the slider at the last volume event played", [&] {
        shown = ThumbValue(ui.Screenshot(), panel, g);
        return shown == last;
    });
    EXPECT_EQ(shown, last) << "the slider does not show the last volume event played before the stop";

    ASSERT_TRUE(ui.OpenMenu("to") && ui.WaitIdle()) << ui.Error();  // Transport > Go to Start
    ui.WaitFor("the slider back at the track's volume", [&] {
        shown = ThumbValue(ui.Screenshot(), panel, g);
        return shown == 64;
    });
    EXPECT_EQ(shown, 64) << "back at the start, the slider does not show the track's volume";

    ASSERT_TRUE(ClickButton(ui, "Update Mode")) << ui.Error();
    const size_t sentBefore = VolumesSent(capture).size();
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("ten volume events played again", [&] {
        const std::vector<int> v = VolumesSent(capture);
        return v.size() > sentBefore + 10 && LastOldVolume(capture) >= 30;
    }));
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle());
    EXPECT_EQ(ThumbValue(ui.Screenshot(), panel, g), 64) << "update mode off, the slider still followed the track";
    // Following changed nothing of the project: the close asks nothing.
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// While the user holds the volume slider, played volume events do not move it, nor the pan knob
// ganged with it while pan events play.
TEST_F(PanelRecordUi, AHeldSliderAndItsGangAreNotMovedByPlayback) {
    TALVO_REQUIRE_UI_SESSION();
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_MIDI_CAPTURE", capture);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    const UiWindow panel = OpenPanel(ui);
    ASSERT_TRUE(panel) << ui.WindowList();
    const Groove g = FirstVolumeGroove(font, ui.Screenshot().height);
    const int gx = panel.x + g.x, bottom = panel.y + g.bottom;
    const POINT knob = FirstPanKnobCentre(font);
    const int kx = panel.x + knob.x, ky = panel.y + knob.y - 6;
    ASSERT_TRUE(ui.MouseMove(gx, bottom) && ui.ClickWith(gx, bottom, "ctrl")) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(kx, ky) && ui.ClickWith(kx, ky, "ctrl") && ui.WaitIdle()) << ui.Error();

    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();  // Transport > Play
    ASSERT_TRUE(ui.WaitFor("the track's volume events playing", [&] { return LastOldVolume(capture) >= 22; }));
    ASSERT_TRUE(ui.MouseMove(gx, bottom) && ui.MouseDown(gx, bottom) && ui.WaitIdle()) << ui.Error();
    const int pressedAt = LastOldVolume(capture);
    const talvotest::UiScreenshot held = ui.Screenshot();
    ASSERT_TRUE(ui.WaitFor("six more volume events played", [&] { return LastOldVolume(capture) >= pressedAt + 6; }));
    ASSERT_TRUE(ui.WaitIdle());
    const talvotest::UiScreenshot later = ui.Screenshot();
    EXPECT_EQ(ThumbValue(later, panel, g), 0) << "the held slider followed the track";
    int changed = 0;
    for (int y = panel.y + knob.y - 9; y <= panel.y + knob.y + 9; ++y)
        for (int x = panel.x + knob.x - 9; x <= panel.x + knob.x + 9; ++x) changed += (held.At(x, y) & 0xFFFFFF) != (later.At(x, y) & 0xFFFFFF);
    EXPECT_EQ(changed, 0) << "the knob ganged with the held slider followed the track's pan events";
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// A controller played into the MIDI input reaches every open panel: with two panels open, volume
// 16 on the track's channel puts both volume sliders at 16, and the project is marked modified.
TEST_F(PanelRecordUi, MidiInputReachesEveryOpenPanelAndMarksTheProjectModified) {
    TALVO_REQUIRE_UI_SESSION();
    const std::string arrivals = home.file("midi-arrivals.txt");
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n"
                                           << "[MIDI Input Devices]\n0=Virtual MIDI In 2\nMaxInPort=0\n";
    std::ofstream(arrivals).flush();
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_MIDI_CAPTURE", capture);
    ui.SetEnvironment("TALVO_MIDI_ARRIVALS", arrivals);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(OpenPanel(ui)) << ui.WindowList();
    ASSERT_TRUE(OpenPanel(ui)) << ui.WindowList();
    std::vector<UiWindow> panels, frames;
    ASSERT_TRUE(ui.WaitFor("two panels", [&] {
        panels.clear();
        frames.clear();
        for (const UiWindow& w : ui.FindWindows("Panel")) {
            if (w.name == "Panel") panels.push_back(w);
            if (w.name == "long.mid - Panel") frames.push_back(w);
        }
        return panels.size() == 2 && frames.size() == 2;
    })) << ui.WindowList();
    // The later one cascades below and right of the first, over it.
    std::sort(panels.begin(), panels.end(), [](const UiWindow& a, const UiWindow& b) { return a.y < b.y; });
    std::sort(frames.begin(), frames.end(), [](const UiWindow& a, const UiWindow& b) { return a.y < b.y; });
    const Groove g = FirstVolumeGroove(font, ui.Screenshot().height);
    ASSERT_EQ(ThumbValue(ui.Screenshot(), panels[1], g), 64);

    // The engine takes input for a project once it has played it.
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("to") && ui.WaitIdle()) << ui.Error();
    std::ofstream(arrivals, std::ios::app) << "play 1 B0 07 10\n";
    int shown = -1;
    ui.WaitFor("the front panel's slider at 16", [&] {
        shown = ThumbValue(ui.Screenshot(), panels[1], g);
        return shown == 16;
    });
    EXPECT_EQ(shown, 16) << "the front panel did not take the input";
    // The first one brought to the front by its title bar.
    ASSERT_TRUE(ui.MouseMove(frames[0].x + frames[0].width / 2, frames[0].y + 6) &&
                ui.Click(frames[0].x + frames[0].width / 2, frames[0].y + 6) && ui.WaitIdle())
        << ui.Error();
    ui.WaitFor("the other panel's slider at 16", [&] {
        shown = ThumbValue(ui.Screenshot(), panels[0], g);
        return shown == 16;
    });
    EXPECT_EQ(shown, 16) << "the panel behind did not take the input";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// Record mode on, but the transport records: a drag while it does sends and records nothing into
// the track; every one of its volume events is still there, and none of the drag's values.
TEST_F(PanelRecordUi, WhileTheTransportRecordsPanelsRecordNothing) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("midicsv");
    const std::string after = home.file("after.tvp");
    // An input in use, so that the transport records without asking for one.
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n"
                                           << "[MIDI Input Devices]\n0=Virtual MIDI In 2\nMaxInPort=0\n";
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ui.SetEnvironment("TALVO_MIDI_CAPTURE", capture);
        ASSERT_TRUE(ui.Start()) << ui.Error();
        const UiWindow panel = OpenPanel(ui);
        ASSERT_TRUE(panel) << ui.WindowList();
        ASSERT_TRUE(ClickButton(ui, "Record Mode")) << ui.Error();
        const Groove g = FirstVolumeGroove(font, ui.Screenshot().height);
        const int gx = panel.x + g.x, bottom = panel.y + g.bottom, top = panel.y + g.top;
        ASSERT_TRUE(ui.Key("ctrl+Home") && ui.OpenMenu("tc")) << ui.Error();  // Transport > Record
        ASSERT_TRUE(ui.WaitFor("recording past its first volume events", [&] { return LastOldVolume(capture) >= 25; }));
        ASSERT_TRUE(ui.MouseMove(gx, bottom) && ui.MouseDown(gx, bottom)) << ui.Error();
        ASSERT_TRUE(ui.MouseMove(gx, bottom - 1) && ui.MouseMove(gx, bottom - 2)) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("2 sent while recording", [&] {
            const std::vector<int> v = VolumesSent(capture);
            return std::find(v.begin(), v.end(), 2) != v.end();
        }));
        ASSERT_TRUE(ui.MouseMove(gx, top - 10)) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("127 sent while recording", [&] {
            const std::vector<int> v = VolumesSent(capture);
            return !v.empty() && v.back() == 127;
        }));
        ASSERT_TRUE(ui.MouseUp()) << ui.Error();
        ASSERT_TRUE(ui.StopTransport()) << ui.Error();
        ASSERT_TRUE(SaveAs(ui, after)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    const std::string midi = talvotest::MidiOfProject(home, after, "after.mid");
    long division = 0;
    std::map<int, std::vector<Cc>> cc = Controllers(midi, &division);
    std::vector<int> values;
    for (const Cc& c : cc[7])
        if (c.time > 0) values.push_back(c.value);
    std::vector<int> old;
    for (int k = 1; k <= kOldEvents; ++k) old.push_back(20 + k);
    EXPECT_EQ(values, old) << midi;
}

// Two drags in one playback, each held over one of the track's own volume events, are one step:
// both are in the track, and one undo takes both back, the MIDI written as before either.
TEST_F(PanelRecordUi, TwoDragsInOnePlaybackAreOneUndoStep) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("midicsv");
    const std::string before = home.file("before.tvp"), after = home.file("after.tvp"), undone = home.file("undone.tvp");
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ui.SetEnvironment("TALVO_MIDI_CAPTURE", capture);
        ASSERT_TRUE(ui.Start()) << ui.Error();
        const UiWindow panel = OpenPanel(ui);
        ASSERT_TRUE(panel) << ui.WindowList();
        ASSERT_TRUE(ClickButton(ui, "Record Mode")) << ui.Error();
        ASSERT_TRUE(SaveAs(ui, before)) << ui.Error();
        const std::string undoBefore = talvotest::EditMenuUndoEntry(ui);
        const Groove g = FirstVolumeGroove(font, ui.Screenshot().height);
        const int gx = panel.x + g.x, bottom = panel.y + g.bottom;
        ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();  // Transport > Play
        const auto oldPlayedAfter = [&](int mark) {
            const std::vector<int> v = VolumesSent(capture);
            const auto at = std::find(v.rbegin(), v.rend(), mark);
            return at != v.rend() && std::count_if(v.rbegin(), at, [](int x) { return x > 20 && x <= 20 + kOldEvents; }) >= 1;
        };
        ASSERT_TRUE(ui.WaitFor("playback under way", [&] {
            const std::vector<int> v = VolumesSent(capture);
            return !v.empty() && v.back() > 21 && v.back() <= 20 + kOldEvents;
        }));
        // A pixel a step from the groove's bottom: the first drag ends on 1, the second on 3.
        for (int last : {1, 3}) {
            ASSERT_TRUE(ui.MouseMove(gx, bottom) && ui.MouseDown(gx, bottom)) << ui.Error();
            for (int up = 1; up <= last; ++up) ASSERT_TRUE(ui.MouseMove(gx, bottom - up)) << ui.Error();
            ASSERT_TRUE(ui.WaitFor("a volume event of the track played during the drag", [&] { return oldPlayedAfter(last); }));
            ASSERT_TRUE(ui.MouseUp()) << ui.Error();
        }
        ASSERT_TRUE(ui.StopTransport()) << ui.Error();
        ASSERT_TRUE(SaveAs(ui, after)) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(talvotest::EditMenuUndoEntry(ui), undoBefore) << "the two drags were more than one step";
        ASSERT_TRUE(SaveAs(ui, undone)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    const std::string midiBefore = talvotest::MidiOfProject(home, before, "before.mid");
    const std::string midiAfter = talvotest::MidiOfProject(home, after, "after.mid");
    EXPECT_EQ(talvotest::MidiOfProject(home, undone, "undone.mid"), midiBefore);
    long division = 0;
    std::map<int, std::vector<Cc>> cc = Controllers(midiAfter, &division);
    // Both drags are in the track: each started at 0 and ended on its own last value.
    int zeros = 0, ones = 0, threes = 0;
    for (const Cc& c : cc[7]) {
        zeros += c.value == 0;
        ones += c.value == 1;
        threes += c.value == 3;
    }
    EXPECT_EQ(zeros, 2) << midiAfter;
    EXPECT_EQ(ones, 2) << midiAfter;
    EXPECT_EQ(threes, 1) << midiAfter;
}

// A snapshot at 3:1:000 (eight quarters in) writes one event per widget there, each the widget's
// value: chorus 0, reverb 0, pan 64, volume 64, replacing the track's volume and pan events of
// that tick; one undo step that gives the MIDI back.
TEST_F(PanelRecordUi, ASnapshotWritesOneEventPerWidgetAtTheNowTime) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("midicsv");
    const std::string before = home.file("before.tvp"), after = home.file("after.tvp"), undone = home.file("undone.tvp");
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(OpenPanel(ui)) << ui.WindowList();
        // Update mode off, the widgets stay at their start values rather than taking the
        // track's events at the new time, so the snapshot's values differ from those it replaces.
        ASSERT_TRUE(ClickButton(ui, "Update Mode")) << ui.Error();
        ASSERT_TRUE(SaveAs(ui, before)) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("tg") && ui.WaitWindow("Go to Time") && ui.Key("Home shift+End") && ui.Type("3:1:000") &&
                    ui.Key("Return") && ui.WaitNoWindow("Go to Time"))
            << ui.Error();
        ASSERT_TRUE(ClickButton(ui, "Snapshot")) << ui.Error();
        EXPECT_EQ(talvotest::EditMenuUndoEntry(ui).rfind("&Undo Snapshot", 0), 0u) << talvotest::EditMenuUndoEntry(ui);
        ASSERT_TRUE(SaveAs(ui, after)) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(SaveAs(ui, undone)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    const std::string midiBefore = talvotest::MidiOfProject(home, before, "before.mid");
    const std::string midiAfter = talvotest::MidiOfProject(home, after, "after.mid");
    EXPECT_EQ(talvotest::MidiOfProject(home, undone, "undone.mid"), midiBefore);
    long division = 0;
    std::map<int, std::vector<Cc>> cc = Controllers(midiAfter, &division);
    ASSERT_GT(division, 0);
    const long at = 8 * division;
    const struct {
        int controller, value;
        size_t count;
    } expected[] = {{93, 0, 1}, {91, 0, 1}, {10, 64, kOldEvents}, {7, 64, kOldEvents + 1}};
    for (const auto& e : expected) {
        std::vector<int> there;
        for (const Cc& c : cc[e.controller])
            if (c.time == at) there.push_back(c.value);
        EXPECT_EQ(there, std::vector<int>{e.value}) << "controller " << e.controller << "\n" << midiAfter;
        EXPECT_EQ(cc[e.controller].size(), e.count) << "controller " << e.controller;
    }
}

}  // namespace
