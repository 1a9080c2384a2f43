// The panel a view opens with, built from offered tracks: strips by ascending track id at the
// places the layout's formulas give, each track's controls bound to it and named apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panels/DefaultPanel.h"
#include "panels/Panel.h"
#include "panels/PanelValues.h"
#include "panels/Widget.h"
#include "platform/mfc/MemFile.h"

namespace {

std::u16string Text(UINT id) {
    switch (id) {
    case 29176: return u"Track %d";
    case 29177: return u"Mute";
    case 29178: return u"Mute%d";
    case 29179: return u"Arm";
    case 29181: return u"Arm%d";
    case 29180: return u"Chorus";
    case 29182: return u"Chorus%d";
    case 29184: return u"Reverb";
    case 29186: return u"Reverb%d";
    case 29187: return u"Pan";
    case 29188: return u"Pan%d";
    case 29189: return u"Volume";
    case 29190: return u"Volume%d";
    default: return u"?";
    }
}

struct DefaultPanel : ::testing::Test {
    CPanel panel;
    std::vector<int> mixerCalls;
    void SetUp() override {
        panel.SetTrackSource([](int index) { return index >= 0 && index < 16 ? TRUE : FALSE; });
        panel.SetTrackMixerSink([this](int index, BOOL, double) { mixerCalls.push_back(index); });
    }
};

TEST_F(DefaultPanel, StripsComeByTrackIdAtTheLayoutsPlaces) {
    // Metrics worked by hand: cw 7, lh 13 give rowH 14 + 13 + 32 = 59, topH 4 + 32 = 36, a
    // strip 49 wide, controls 42 wide; on a 480-pixel screen the slider is (5 x 59) / 3 = 98 high.
    const PanelMetrics metrics{7, 13, 480};
    std::vector<PanelTrackOffer> tracks = {{5, u"Bass", FALSE}, {2, u"", FALSE}, {9, u"Drums", FALSE}, {11, u"Vox", TRUE}};
    ASSERT_TRUE(BuildDefaultPanel(&panel, tracks, metrics, Text));
    const std::vector<CWidget*>& strips = panel.Root()->Children();
    ASSERT_EQ(strips.size(), 4u);
    EXPECT_EQ(panel.BoundTracks(), (std::vector<DWORD>{2, 5, 9, 11}));
    const struct {
        const char16_t* caption;
        int number;
        LONG left;
        size_t controls;
    } expected[] = {{u"Track 3", 3, 3, 5}, {u"Bass", 6, 52, 5}, {u"Drums", 10, 101, 5}, {u"Vox", 12, 150, 4}};
    const int stripHeight = 2 * 13 + 36 + 3 * 59 + 98 + 4;
    for (size_t i = 0; i < strips.size(); ++i) {
        SCOPED_TRACE(i);
        auto* strip = static_cast<CWCluster*>(strips[i]);
        CWidgetCtl* c = strip->GetControl();
        EXPECT_EQ(c->GetName(), expected[i].caption);
        EXPECT_EQ(c->GetBounds().left, expected[i].left);
        EXPECT_EQ(c->GetBounds().top, 3);
        EXPECT_EQ(c->GetBounds().right - c->GetBounds().left, 49);
        EXPECT_EQ(c->GetBounds().bottom - c->GetBounds().top, stripHeight);
        EXPECT_TRUE(c->IsEnabled()) << "a strip of a track that exists is enabled";
        ASSERT_EQ(strip->Children().size(), expected[i].controls);
        for (CWidget* w : strip->Children()) {
            EXPECT_EQ(w->GetTrackIndex(), expected[i].number - 1);
            EXPECT_TRUE(w->GetControl()->IsEnabled());
            EXPECT_EQ(w->GetControl()->GetBounds().left, expected[i].left + 3);
            EXPECT_EQ(w->GetControl()->GetBounds().right - w->GetControl()->GetBounds().left, 42);
        }
    }
    // The last row: the volume slider, at the top of its range, (5 x rowH) / 3 high.
    CWidget* volume = strips[0]->IsCluster() ? static_cast<CWCluster*>(strips[0])->Children().back() : nullptr;
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->GetControl()->GetKind(), kWidgetSlider);
    EXPECT_EQ(volume->GetValue(), 127);
    EXPECT_EQ(volume->GetControl()->GetBounds().top, 3 + 13 + 36 + 3 * 59 + 2);
    EXPECT_EQ(volume->GetControl()->GetBounds().bottom - volume->GetControl()->GetBounds().top, 98);
    // An audio strip: mute, the arm button in row 1 (range -1 to the track id), pan and volume.
    const auto& audio = static_cast<CWCluster*>(strips[3])->Children();
    const int kinds[] = {kWidgetButton, kWidgetButton, kWidgetKnob, kWidgetSlider};
    for (size_t i = 0; i < audio.size(); ++i) EXPECT_EQ(audio[i]->GetControl()->GetKind(), kinds[i]) << i;
    int s = 0, e = 0, d = 0, spare = 0;
    audio[1]->GetControl()->GetRange(&s, &e, &d, &spare);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(e, 11);
    EXPECT_EQ(audio[1]->GetValue(), -1);
    // Each control follows a variable of its own, named from its row and its track's number.
    ASSERT_NE(panel.FindVariable(u"Volume3"), nullptr);
    ASSERT_NE(panel.FindVariable(u"Pan12"), nullptr);
    EXPECT_EQ(panel.FindVariable(u"Reverb12"), nullptr);
    EXPECT_EQ(panel.FindVariable(u"Pan6")->GetValue(), 64);
    // Building writes nothing into the tracks' volume or pan.
    EXPECT_TRUE(mixerCalls.empty());
    // Built again, the panel holds only the new strips.
    ASSERT_TRUE(BuildDefaultPanel(&panel, {{0, u"One", FALSE}}, metrics, Text));
    EXPECT_EQ(panel.Root()->Children().size(), 1u);
    EXPECT_EQ(panel.BoundTracks(), (std::vector<DWORD>{0}));
}

TEST_F(DefaultPanel, TheSliderGrowsWithTheScreen) {
    const struct {
        int screen, rows3;  // slider height in thirds of a row
    } cases[] = {{480, 5}, {499, 5}, {500, 6}, {699, 6}, {700, 9}, {1024, 9}};
    for (const auto& c : cases) {
        const PanelStripMetrics m = StripMetrics(PanelMetrics{7, 13, c.screen});
        EXPECT_EQ(m.sliderH, (c.rows3 * 59) / 3) << c.screen;
    }
}

// Opened on tracks whose mixers stand elsewhere, the volume and pan controls show them, rounded,
// and nothing is sent or written back.
TEST_F(DefaultPanel, VolumeAndPanControlsShowTheirTracksMixers) {
    int sent = 0;
    panel.SetOutput([&](int, int, const PanelEvent&) { ++sent; });
    panel.SetTrackMixerSource([](int index, BOOL pan, double* value) {
        if (index == 3) return FALSE;  // a track whose mixer cannot be read keeps the control's own value
        *value = pan ? 0.25 : index == 1 ? 64 / 127.0 : 1.5;
        return TRUE;
    });
    ASSERT_TRUE(BuildDefaultPanel(&panel, {{1, u"A", FALSE}, {2, u"B", FALSE}, {3, u"C", FALSE}}, PanelMetrics{7, 13, 1024}, Text));
    panel.PullTrackMixerValues();
    const struct {
        const char16_t* name;
        int value;
    } cases[] = {{u"Volume2", 64}, {u"Pan2", 32}, {u"Volume3", 127}, {u"Pan3", 32}, {u"Volume4", 127}, {u"Pan4", 64},
                 {u"Reverb2", 0}};
    for (const auto& c : cases) {
        ASSERT_NE(panel.FindVariable(c.name), nullptr);
        EXPECT_EQ(panel.FindVariable(c.name)->GetValue(), c.value) << std::string(c.name, c.name + 7);
    }
    EXPECT_EQ(sent, 0);
    EXPECT_TRUE(mixerCalls.empty());
}

std::vector<BYTE> Saved(CPanel& panel) {
    CMemFile file;
    EXPECT_TRUE(panel.SaveState(&file));
    std::vector<BYTE> out(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    file.Read(out.data(), static_cast<UINT>(out.size()));
    return out;
}

// Saved with a project and read back, the strips are whole and working, and save as they were.
TEST_F(DefaultPanel, ReadBackFromItsBlockTheStripsWorkAndSaveTheSameBytes) {
    ASSERT_TRUE(BuildDefaultPanel(&panel, {{1, u"Lead", FALSE}, {4, u"Keys", FALSE}}, PanelMetrics{7, 13, 1024}, Text));
    std::vector<BYTE> block = Saved(panel);
    CPanel again;
    again.SetTrackSource([](int index) { return index >= 0 && index < 16 ? TRUE : FALSE; });
    CMemFile in(block.data(), static_cast<UINT>(block.size()));
    ASSERT_TRUE(again.LoadState(&in, static_cast<DWORD>(block.size()), FALSE));
    ASSERT_EQ(again.Root()->Children().size(), 2u);
    for (CWidget* strip : again.Root()->Children()) {
        // A cluster read before its children is enabled from them, not hatched over.
        EXPECT_TRUE(strip->GetControl()->IsEnabled());
        for (CWidget* w : static_cast<CWCluster*>(strip)->Children()) EXPECT_TRUE(w->GetControl()->IsEnabled());
    }
    EXPECT_EQ(again.BoundTracks(), (std::vector<DWORD>{1, 4}));
    EXPECT_EQ(Saved(again), block);
}

}  // namespace
