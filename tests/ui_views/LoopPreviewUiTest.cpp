// The loop construction view's preview as a user hears it, on a project holding sox's eight 5 ms
// clicks, one every half second (4 s, mono), as an audio clip in beat mode, played into the virtual
// wave output's capture. The second click's slice at -6 dB through its field, clicked with Preview on Click on,
// sounds once: the capture's RMS over the slice's length (sox) is 6 dB under the same slice cut
// from the file with sox trim, nothing sounds after it, and the preview ends by itself. With Loop
// Preview on the slice repeats every slice length until Stop Preview ends it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/ToneProject.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// Beat mode slices the 8 beats in eighth notes: the second click starts the third slice.
constexpr int kSliceStart = 22050, kSlice = 11025;

UiWindow Label(UiSession& ui, const UiWindow& bar, const std::string& text) {
    for (const UiWindow& w : ui.FindWindows(text))
        if (w.x >= bar.x && w.x < bar.x + bar.width && w.y >= bar.y && w.y < bar.y + bar.height) return w;
    return UiWindow{};
}

bool FieldShows(UiSession& ui, const UiWindow& label, const std::string& text) {
    for (const UiWindow& w : ui.FindWindows(text))
        if (w.x >= label.x + label.width && w.x <= label.x + label.width + 8 && w.y < label.y + label.height &&
            w.y + w.height > label.y)
            return true;
    return false;
}

// The capture as mono floats (sox reads whatever format the device opened with).
std::vector<float> CaptureFrames(const std::string& wav, const std::string& raw) {
    std::vector<float> frames;
    if (!talvotest::CheckPasses("sox '" + wav + "' -t raw -e floating-point -b 32 -c 1 '" + raw + "' 2>/dev/null"))
        return frames;
    std::ifstream in(raw, std::ios::binary);
    float v = 0;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) frames.push_back(v);
    return frames;
}

// Where each click begins: a sample over the threshold after at least a slice's quarter of quiet.
std::vector<long> Onsets(const std::vector<float>& frames) {
    std::vector<long> found;
    long last = -kSlice;
    for (size_t i = 0; i < frames.size(); ++i)
        if (std::fabs(frames[i]) > 0.01f) {
            if (long(i) - last > kSlice / 4) found.push_back(long(i));
            last = long(i);
        }
    return found;
}

double SoxRms(const std::string& command) {
    for (const std::string& line : talvotest::ToolLines(command + " -n stat 2>&1"))
        if (line.rfind("RMS     amplitude:", 0) == 0) return std::atof(line.substr(line.find(':') + 1).c_str());
    return -1;
}

class LoopPreview : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_COMMAND("sox");
        TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
        click = home.file("click.wav");
        project = home.file("loop.tvp");
        out = home.file("captured.wav");
        out2 = home.file("captured2.wav");
        ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 '" + click + "' synth 0.005 square 1000 pad 0 0.495 repeat 7"));
        const std::string song = talvotest::WriteEmptySong(home);
        ASSERT_FALSE(song.empty());
        ui = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
        ui->SetEnvironment("TALVO_WAVE_OUT", out);
        ui->SetEnvironment("TALVO_WAVE_OUT2", out2);
        ASSERT_TRUE(ui->Start()) << ui->Error();
        ASSERT_TRUE(talvotest::SaveAsAndImport(*ui, project, click)) << ui->Error();
        ASSERT_TRUE(talvotest::SelectByTime(*ui, "1:01:000", "3:01:000")) << ui->Error();
        ASSERT_TRUE(ui->OpenMenu("vu")) << ui->Error();
        pane = ui->WaitWindow("Loop Pane");
        loopBar = ui->WaitWindow("Loop Tools");
        sliceBar = ui->WaitWindow("Slice Tools");
        ASSERT_TRUE(pane && loopBar && sliceBar) << ui->Error() << ui->WindowList();
        ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    }
    void TearDown() override {
        if (ui && ui->IsRunning()) {
            EXPECT_EQ(ui->QuitDiscardingChanges(), 0) << ui->Error();
        }
    }
    // The pane's preview menu: the item's state, then the menu closed (chosen by its key, or not).
    bool PreviewMenu(const std::string& item, talvotest::UiMenuItem* state, const std::string& key = "Escape") {
        if (!ui->ClickIn(pane, 20, pane.height / 2, 3)) return false;
        const std::vector<talvotest::UiMenuItem> items = ui->WaitMenu(item);
        bool found = false;
        for (const auto& i : items)
            if (i.text == item) {
                found = true;
                if (state) *state = i;
            }
        return ui->Key(key) && ui->WaitMenuClosed() && ui->WaitIdle() && found;
    }
    // The third slice's middle (0.625 s at 400 samples a pixel), clear of its markers.
    bool ClickSlice2() { return ui->ClickIn(pane, 1 + int(0.625 * 44100 / 400), pane.height / 2) && ui->WaitIdle(); }

    talvotest::TempDir home;
    std::string click, project, out, out2;
    std::unique_ptr<UiSession> ui;
    UiWindow pane, loopBar, sliceBar;
};

TEST_F(LoopPreview, ASliceClickedPlaysOnceAtItsGainAndALoopedOneRepeatsUntilStopped) {
    const UiWindow sensitivity = Label(*ui, sliceBar, "Sensitivity"), gain = Label(*ui, sliceBar, "Gain");
    ASSERT_TRUE(sensitivity && gain) << ui->WindowList();
    // Beat mode, then the slice of the second click at -6 dB through its field.
    ASSERT_TRUE(ui->Click(loopBar.x + 4 + 15, loopBar.CentreY())) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("beat mode", [&] { return FieldShows(*ui, sensitivity, "90"); })) << ui->WindowList();
    ASSERT_TRUE(ClickSlice2()) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the slice's gain field", [&] { return FieldShows(*ui, gain, "0.0 dB"); })) << ui->WindowList();
    ASSERT_TRUE(ui->Click(gain.x + gain.width + 12, gain.CentreY()) && ui->Key("Home shift+End") && ui->Type("-6") &&
                ui->Key("Return") && ui->WaitIdle())
        << ui->Error();
    ASSERT_TRUE(FieldShows(*ui, gain, "-6.0 dB")) << ui->WindowList();

    talvotest::UiMenuItem state;
    ASSERT_TRUE(PreviewMenu("Preview on &Click", &state, "c")) << ui->Error();
    EXPECT_FALSE(state.checked) << "preview on click starts on";
    ASSERT_TRUE(PreviewMenu("Preview on &Click", &state)) << ui->Error();
    EXPECT_TRUE(state.checked) << "the switch did not turn on";

    // Played once: the view ends the preview by itself.
    ASSERT_TRUE(ClickSlice2()) << ui->Error();
    const std::string raw = home.file("captured.f32");
    std::vector<float> frames;
    ASSERT_TRUE(ui->WaitFor("the slice in the capture", [&] {
        frames = CaptureFrames(out, raw);
        return !Onsets(frames).empty();
    }));
    ASSERT_TRUE(ui->WaitFor("the one-shot's end", [&] {
        talvotest::UiMenuItem stop;
        return PreviewMenu("&Stop Preview", &stop) && !stop.enabled;
    })) << ui->Error();
    // The pane as it stands without a play line, for the line's pixels later.
    const talvotest::UiScreenshot still = ui->Screenshot();
    ASSERT_TRUE(still.ok());
    frames = CaptureFrames(out, raw);
    const std::vector<long> once = Onsets(frames);
    ASSERT_EQ(once.size(), 1u) << "the slice played more than once (or not at all)";
    ASSERT_GE(long(frames.size()), once[0] + 2000) << "the capture ends inside the click";
    // Nothing after the click: the next slice's click would come a slice length on.
    float after = 0;
    for (size_t i = size_t(once[0]) + 2000; i < frames.size(); ++i) after = std::max(after, std::fabs(frames[i]));
    EXPECT_LT(after, 0.001f) << "something sounded after the slice";
    // 6 dB under the slice as sox cuts it from the file, over the same length.
    const long length = std::min<long>(kSlice, long(frames.size()) - once[0]);
    const double played = SoxRms("sox '" + out + "' -t wav - trim " + std::to_string(once[0]) + "s " +
                                 std::to_string(length) + "s | sox -t wav -");
    const double source = SoxRms("sox '" + click + "' -t wav - trim " + std::to_string(kSliceStart) + "s " +
                                 std::to_string(length) + "s | sox -t wav -");
    ASSERT_GT(played, 0) << "no RMS of the capture";
    ASSERT_GT(source, 0) << "no RMS of the slice";
    EXPECT_NEAR(20 * std::log10(source / played), 6.0, 0.1) << "played " << played << ", the slice " << source;

    // Looped: the slice repeats, a slice length apart (the slice's own, which may begin a little
    // before its click), until stopped. The capture runs on from the one-shot.
    ASSERT_TRUE(PreviewMenu("&Loop Preview", nullptr, "l")) << ui->Error();
    ASSERT_TRUE(ClickSlice2()) << ui->Error();
    std::vector<long> looped;
    ASSERT_TRUE(ui->WaitFor("four passes of the slice", [&] {
        looped = Onsets(CaptureFrames(out, raw));
        looped.erase(std::remove_if(looped.begin(), looped.end(), [&](long at) { return at <= once[0]; }), looped.end());
        return looped.size() >= 4;
    }));
    ASSERT_TRUE(ui->SaveScreenshot(home.file("preview-loop.png"))) << ui->Error();
    // The play line inverts the pane's pixels down a column inside the slice (at 400 samples a
    // pixel), and moves as the slice plays.
    const int left = pane.x + 1 + (kSliceStart - 256) / 400, right = pane.x + 1 + (kSliceStart + kSlice) / 400 + 1;
    std::vector<int> columns;
    const auto lineAt = [&](const talvotest::UiScreenshot& shot) {
        for (int x = pane.x + 1; x < pane.x + pane.width - 1; ++x) {
            int inverted = 0, rows = 0;
            for (int y = pane.y + 4; y < pane.y + pane.height - 4; y += 7, ++rows)
                inverted += shot.At(x, y) == (still.At(x, y) ^ 0xFFFFFFu) ? 1 : 0;
            if (inverted * 4 >= rows * 3) return x;
        }
        return -1;
    };
    ASSERT_TRUE(ui->WaitFor("the play line at two places", [&] {
        const int x = lineAt(ui->Screenshot());
        if (x >= 0 && std::find(columns.begin(), columns.end(), x) == columns.end()) columns.push_back(x);
        return columns.size() >= 2;
    })) << "columns seen: " << columns.size();
    for (int x : columns) EXPECT_TRUE(x >= left && x <= right) << "the play line at " << x << ", outside the slice";
    const long period = looped[1] - looped[0];
    EXPECT_NEAR(period, kSlice, kSlice / 50) << "the passes are not a slice length apart";
    for (size_t i = 2; i < looped.size(); ++i)
        EXPECT_NEAR(looped[i] - looped[i - 1], period, 1) << "pass " << i + 1 << " is not a slice length on";
    ASSERT_TRUE(PreviewMenu("&Stop Preview", &state, "s")) << ui->Error();
    EXPECT_TRUE(state.enabled) << "no preview was playing";
    ASSERT_TRUE(PreviewMenu("&Stop Preview", &state)) << ui->Error();
    EXPECT_FALSE(state.enabled) << "Stop Preview left it playing";
}

// The bus box lists the outputs; the second output chosen there, the whole clip's preview plays
// into its capture and none of it into the first output's.
TEST_F(LoopPreview, TheBusBoxRoutesThePreview) {
    const UiWindow output = Label(*ui, loopBar, "Output");
    ASSERT_TRUE(output) << ui->WindowList();
    ASSERT_TRUE(ui->WaitFor("the outputs in the bus box", [&] {
        return !ui->FindWindows("Virtual Wave Out").empty();
    })) << ui->WindowList();
    // The list holds the project's main bus, then the two outputs, the first chosen: one down is the second.
    ASSERT_TRUE(ui->Click(output.x + output.width + 20, output.CentreY()) && ui->Key("Down") && ui->Key("Return") &&
                ui->WaitIdle())
        << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the second output chosen", [&] { return !ui->FindWindows("Virtual Wave Out 2").empty(); }))
        << ui->WindowList();
    ASSERT_TRUE(PreviewMenu("&Preview", nullptr, "p")) << ui->Error();
    const std::string raw = home.file("captured.f32");
    std::vector<long> second;
    ASSERT_TRUE(ui->WaitFor("the clip's clicks in the second output", [&] {
        second = Onsets(CaptureFrames(out2, raw));
        return second.size() >= 4;
    }));
    // The clicks of a pass are half a second apart, as in the file (the pass repeats at the clip's
    // length, which the tempo map rounds; the first click may begin inside the first buffer).
    for (size_t i = 2; i < std::min<size_t>(second.size(), 8); ++i)
        EXPECT_NEAR(second[i] - second[i - 1], 22050, 2) << "click " << i + 1;
    ASSERT_TRUE(PreviewMenu("&Stop Preview", nullptr, "s")) << ui->Error();
    EXPECT_TRUE(Onsets(CaptureFrames(out, raw)).empty()) << "the preview played into the first output too";
}

// While the project plays, the preview does not start (it would start the engine afresh and stop
// the playback): Stop Preview stays greyed and the project plays on.
TEST_F(LoopPreview, NoPreviewStartsWhileTheProjectPlays) {
    ASSERT_TRUE(ui->OpenMenu("tp")) << ui->Error();  // Transport > Play
    talvotest::UiMenuItem state;
    ASSERT_TRUE(PreviewMenu("&Preview", nullptr, "p")) << ui->Error();
    ASSERT_TRUE(PreviewMenu("&Stop Preview", &state)) << ui->Error();
    EXPECT_FALSE(state.enabled) << "a preview started while the project played";
    ASSERT_TRUE(ui->StopTransport()) << ui->Error();
}

}  // namespace

// The bus chosen in the bar is kept with the view in the save: the project opened again shows the
// view with the same output in its bus box.
TEST_F(LoopPreview, TheChosenBusComesBackWithTheProject) {
    const UiWindow output = Label(*ui, loopBar, "Output");
    ASSERT_TRUE(output) << ui->WindowList();
    ASSERT_TRUE(ui->WaitFor("the outputs in the bus box", [&] { return !ui->FindWindows("Virtual Wave Out").empty(); }))
        << ui->WindowList();
    ASSERT_TRUE(ui->Click(output.x + output.width + 20, output.CentreY()) && ui->Key("Down") && ui->Key("Return") &&
                ui->WaitIdle())
        << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the second output chosen", [&] { return !ui->FindWindows("Virtual Wave Out 2").empty(); }))
        << ui->WindowList();
    ASSERT_TRUE(ui->OpenMenu("fs") && ui->WaitIdle()) << ui->Error();
    ASSERT_EQ(ui->Quit(), 0) << ui->Error();

    ui = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{project});
    ui->SetEnvironment("TALVO_WAVE_OUT", out);
    ui->SetEnvironment("TALVO_WAVE_OUT2", out2);
    ASSERT_TRUE(ui->Start()) << ui->Error();
    const UiWindow bar = ui->WaitWindow("Loop Tools");
    ASSERT_TRUE(bar) << "the view did not come back\n" << ui->WindowList();
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    const UiWindow label = Label(*ui, bar, "Output");
    ASSERT_TRUE(label) << ui->WindowList();
    bool shown = false;
    for (const UiWindow& w : ui->FindWindows("Virtual Wave Out 2"))
        shown = shown || (w.x >= label.x + label.width && w.y < label.y + label.height && w.y + w.height > label.y);
    EXPECT_TRUE(shown) << ui->WindowList();
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}
