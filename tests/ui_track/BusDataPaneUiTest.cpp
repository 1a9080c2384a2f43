// The bus data pane beside the bus strips as a user meets it: a right click on a bus's row opens
// the pane's menu whose Envelopes item lists the bus's parameters; creating the volume envelope
// is one undo step named "Create Envelope", drawn as one level line in that bus's row only. A
// press and release on its node without moving is no edit (the node's value stays, the project
// saves the same); a drag of the node 6 pixels down is one step whose saved value is the one the
// row's band gives that pixel row (the band is the row less 5 pixels at either end).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/UiSession.h"
#include "tests/ui_track/ClipsUiSaves.h"
#include "tests/support/TempDir.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

void WriteSong(const std::string& path) {
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
}

bool PickItem(UiSession& ui, const std::string& text) {
    for (const UiMenuItem& i : ui.WaitMenu(text))
        if (i.text == text) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2);
    return false;
}

// The pixel rows of the column inside [top, bottom) whose pixels differ between two shots.
std::vector<int> Changed(const UiScreenshot& a, const UiScreenshot& b, int x, int top, int bottom) {
    std::vector<int> ys;
    for (int y = top; y < bottom; ++y)
        if (a.At(x, y) != b.At(x, y)) ys.push_back(y);
    return ys;
}

// Every 8-byte value of the bytes that is a finite number in 0 .. 1 and not in the other bytes.
std::vector<double> NewValues(const std::string& before, const std::string& after) {
    std::vector<double> out;
    for (size_t i = 0; i + 8 <= after.size(); ++i) {
        double v = 0;
        std::memcpy(&v, after.data() + i, 8);
        if (!std::isfinite(v) || v <= 0.0 || v >= 1.0) continue;
        const std::string needle = after.substr(i, 8);
        if (before.find(needle) == std::string::npos) out.push_back(v);
    }
    return out;
}

TEST(BusDataPaneUi, BusVolumeEnvelopeCreatedAndItsNodeEditedInTheBusRow) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), project = home.file("bus-envelope.tvp");
    WriteSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
    const UiWindow buses = ui.WaitWindow("Buses"), data = ui.WaitWindow("Bus Data");
    ASSERT_TRUE(buses && data && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    for (const char* name : {"Bus 1", "Bus 2"}) {
        ASSERT_TRUE(ui.Click(buses.x + buses.width / 2, buses.y + buses.height - 6, 3) &&
                    !ui.WaitMenu("Add &Bus").empty() && ui.Key("b") && ui.WaitMenuClosed())
            << ui.Error();
        ASSERT_TRUE(ui.WaitWindow(name)) << ui.Error() << ui.WindowList();
    }
    UiWindow first, second;
    ASSERT_TRUE(ui.WaitFor("both strips", [&] {
        for (const UiWindow& w : ui.FindWindows("Bus 1"))
            if (w.name == "Bus 1") first = w;
        for (const UiWindow& w : ui.FindWindows("Bus 2"))
            if (w.name == "Bus 2") second = w;
        return first && second && second.y > first.y;
    })) << ui.WindowList();
    // The rows lie level with the strips.
    const int rowTop = data.y + (first.y - buses.y), rowBottom = rowTop + first.height;
    const int secondTop = data.y + (second.y - buses.y), secondBottom = secondTop + second.height;
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiScreenshot bare = ui.Screenshot();
    const std::string plain = talvotest::ClipsProjectBytes(project);

    // Envelopes > Create > Volume over the first bus's row.
    ASSERT_TRUE(ui.Click(data.x + 200, rowTop + first.height / 2, 3) && PickItem(ui, "&Envelopes") &&
                PickItem(ui, "&Create") && PickItem(ui, "Volume") && ui.WaitMenuClosed())
        << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Create Envelope");
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiScreenshot withLine = ui.Screenshot();
    const int x = data.x + 300;
    const std::vector<int> line = Changed(bare, withLine, x, rowTop, rowBottom);
    ASSERT_EQ(line.size(), 1u) << "one level line across the bus's row";
    const int lineY = line[0];
    EXPECT_GE(lineY, rowTop + 5);
    EXPECT_LE(lineY, rowBottom - 5);
    EXPECT_TRUE(Changed(bare, withLine, x, secondTop, secondBottom).empty()) << "the second bus has no envelope";
    ASSERT_TRUE(ui.Save()) << ui.Error();
    const std::string created = talvotest::ClipsProjectBytes(project);
    EXPECT_NE(created, plain);

    // A press and release on the node at time 0 changes nothing.
    const int nodeX = data.x + 1;
    ASSERT_TRUE(ui.MouseDown(nodeX, lineY) && ui.MouseUp()) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Create Envelope");
    EXPECT_TRUE(Changed(withLine, ui.Screenshot(), x, rowTop, rowBottom).empty());

    // The node dragged 6 pixels down: one step, the value of that pixel row in the row's band.
    ASSERT_TRUE(ui.MouseDown(nodeX, lineY) && ui.MouseMove(nodeX, lineY + 3) && ui.MouseMove(nodeX, lineY + 6) &&
                ui.MouseUp())
        << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Move Envelope Nodes");
    ASSERT_TRUE(ui.Save()) << ui.Error();
    const std::string moved = talvotest::ClipsProjectBytes(project);
    const double expected = double((rowBottom - 5) - (lineY + 6)) / double(first.height - 10);
    bool found = false;
    for (double v : NewValues(created, moved)) found = found || std::fabs(v - expected) < 1e-9;
    EXPECT_TRUE(found) << "the saved node value is " << expected;
    const std::vector<int> after = Changed(bare, ui.Screenshot(), x, rowTop, rowBottom);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0], lineY + 6);
}

}  // namespace
