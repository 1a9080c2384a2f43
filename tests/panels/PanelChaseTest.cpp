// Following playback: widgets bound to a track take the newest event of the track up to the
// chased time that their actions match; a chase back in time starts again from 0, where volume
// and pan widgets with no event take their track's mixer; update mode off follows nothing.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "panels/Panel.h"
#include "panels/PanelValues.h"
#include "panels/Widget.h"

namespace {

PanelEvent Controller(DWORD time, int channel, int number, int value) {
    PanelEvent e;
    e.kind = 0xB0;
    e.channel = channel;
    e.data1 = number;
    e.data2 = value;
    e.time = time;
    return e;
}

struct PanelChase : ::testing::Test {
    CPanel panel;
    CWCluster* root = nullptr;
    std::map<int, std::vector<PanelEvent>> tracks;
    int reads = 0;
    double mixerVolume = 0.5;
    CWidget* held = nullptr;
    void SetUp() override {
        panel.SetTrackSource([this](int index) { return index >= 0 && index < 4 ? TRUE : FALSE; });
        panel.SetTrackChannelSource([](int) { return -1; });
        panel.SetTrackEventsSource([this](int index, std::vector<PanelEvent>* out) {
            ++reads;
            *out = tracks[index];
            return TRUE;
        });
        panel.SetTrackMixerSource([this](int, BOOL pan, double* v) {
            *v = pan ? 0.25 : mixerVolume;
            return TRUE;
        });
        panel.SetHeldWidgetSource([this] { return held; });
        panel.SetModes(0, 1);
        root = static_cast<CWCluster*>(CreateWidget(kWidgetCluster, &panel, nullptr));
        panel.SetRootCluster(root);
    }
    void TearDown() override { delete root; }
    // A slider of controller `number` on channel 1 writing `name`, bound to track 1 (index 0).
    CWidget* Slider(const WCHAR* number, const WCHAR* name, CWCluster* parent = nullptr) {
        CWidget* w = CreateWidget(kWidgetSlider, &panel, parent ? parent : root);
        w->SetPosition(0, 0, 20, 100);
        w->GetControl()->SetRange(0, 127, 0, 0);
        w->MainAction().Setup(CAction::kController, u"1", number, name, 0, 0);
        w->SetSource(name);
        w->SetTrackText(u"1");
        w->GetControl()->SetEnabled(TRUE);
        return w;
    }
};

TEST_F(PanelChase, TheNewestMatchingEventUpToTheTimeWins) {
    tracks[0] = {Controller(100, 0, 7, 10), Controller(200, 0, 7, 20), Controller(250, 1, 7, 99), Controller(260, 0, 74, 5),
                 Controller(300, 0, 7, 30)};
    CWidget* volume = Slider(u"7", u"vol");
    const struct {
        DWORD to;
        int value;
        const char* why;
    } steps[] = {
        {150, 10, "the first event"},
        {280, 20, "another channel's and another controller's events are passed over"},
        {280, 20, "no move, no change"},
        {1000, 30, "the last event"},
        {120, 10, "back in time: from 0 again"},
        {120, 10, "the same time again"},
    };
    for (const auto& s : steps) {
        panel.ChaseTo(s.to, FALSE);
        EXPECT_EQ(volume->GetValue(), s.value) << s.why << " (to " << s.to << ")";
        EXPECT_EQ(panel.GetLastChaseTime(), s.to);
    }
    // The track's events are read once until the cursors are rebuilt.
    EXPECT_EQ(reads, 1);
    tracks[0].push_back(Controller(110, 0, 7, 77));
    panel.RebuildTrackCursors();
    panel.ChaseTo(120, TRUE);
    EXPECT_EQ(volume->GetValue(), 77);
    EXPECT_EQ(reads, 2);
}

TEST_F(PanelChase, FromZeroWithoutAnEventVolumeAndPanTakeTheirMixer) {
    tracks[0] = {Controller(500, 0, 7, 3)};
    CWidget* volume = Slider(u"7", u"vol");
    CWidget* pan = Slider(u"10", u"pan");
    CWidget* other = Slider(u"74", u"cut");
    other->SetValue(40, FALSE, nullptr, TRUE);
    panel.ChaseTo(100, TRUE);
    EXPECT_EQ(volume->GetValue(), 64);  // 0.5 x 127 + 0.5
    EXPECT_EQ(pan->GetValue(), 32);     // 0.25 x 127 + 0.5
    EXPECT_EQ(other->GetValue(), 40);
    // Later, over a stretch without events, nothing moves, whatever the mixer says.
    mixerVolume = 1.0;
    panel.ChaseTo(400, FALSE);
    EXPECT_EQ(volume->GetValue(), 64);
    panel.ChaseTo(600, FALSE);
    EXPECT_EQ(volume->GetValue(), 3);
}

TEST_F(PanelChase, UpdateModeOffTheHeldWidgetItsGangAndADisabledWidgetStay) {
    tracks[0] = {Controller(100, 0, 7, 10), Controller(100, 0, 91, 11), Controller(100, 0, 93, 12), Controller(100, 0, 10, 13)};
    CWidget* volume = Slider(u"7", u"vol");
    CWidget* reverb = Slider(u"91", u"rev");
    CWidget* chorus = Slider(u"93", u"cho");
    CWidget* pan = Slider(u"10", u"pan");
    panel.SetModes(0, 0);
    panel.ChaseTo(200, TRUE);
    EXPECT_EQ(volume->GetValue(), 0) << "followed with update mode off";
    panel.SetModes(0, 1);
    reverb->JoinGang(chorus, FALSE);
    held = chorus;
    pan->GetControl()->SetEnabled(FALSE);
    panel.ChaseTo(200, TRUE);
    EXPECT_EQ(volume->GetValue(), 10);
    EXPECT_EQ(chorus->GetValue(), 0) << "the held widget moved";
    EXPECT_EQ(reverb->GetValue(), 0) << "the held widget's gang moved";
    EXPECT_EQ(pan->GetValue(), 0) << "a disabled widget moved";
    held = nullptr;
    panel.ChaseTo(200, TRUE);
    EXPECT_EQ(chorus->GetValue(), 12);
    EXPECT_EQ(reverb->GetValue(), 11);
}

// Widgets inside clusters follow too.
TEST_F(PanelChase, ClustersPassTheChaseToTheirChildren) {
    tracks[0] = {Controller(10, 0, 7, 90)};
    CWCluster* strip = static_cast<CWCluster*>(CreateWidget(kWidgetCluster, &panel, root));
    strip->SetPosition(0, 0, 60, 120);
    CWidget* volume = Slider(u"7", u"vol", strip);
    panel.ChaseTo(50, TRUE);
    EXPECT_EQ(volume->GetValue(), 90);
}

// The newest event either action matches wins: the minimum action's when it is the newer.
TEST_F(PanelChase, TheMinimumActionFollowsWhereTheMainActionMatchesNothingNewer) {
    tracks[0] = {Controller(50, 0, 74, 9), Controller(100, 0, 8, 5)};
    CWidget* cutoff = Slider(u"74", u"cut");
    cutoff->MinAction().Setup(CAction::kController, u"1", u"8", u"lo", 0, 0);
    panel.ChaseTo(80, TRUE);
    EXPECT_EQ(cutoff->GetValue(), 9);
    ASSERT_NE(panel.FindVariable(u"lo"), nullptr);
    EXPECT_EQ(panel.FindVariable(u"lo")->GetValue(), 0) << "the minimum action took a later event";
    panel.ChaseTo(150, FALSE);
    EXPECT_EQ(panel.FindVariable(u"lo")->GetValue(), 5);
    EXPECT_EQ(cutoff->GetValue(), 9);
}

// What follows came from the project: nothing is sent, no track's mixer is written, and the
// panel's switch and content state are as they were.
TEST_F(PanelChase, FollowingSendsAndWritesNothing) {
    int sends = 0, mixerWrites = 0;
    panel.SetOutput([&](int, int, const PanelEvent&) { ++sends; });
    panel.SetTrackMixerSink([&](int, BOOL, double) { ++mixerWrites; });
    panel.SetTrackMixerSendsSource([](int, BOOL) { return TRUE; });
    tracks[0] = {Controller(100, 0, 7, 10), Controller(100, 0, 74, 20)};
    CWidget* volume = Slider(u"7", u"vol");
    CWidget* cutoff = Slider(u"74", u"cut");
    CWidget* pan = Slider(u"10", u"pan");
    // Building the sliders at time 0 wrote the mixer; only the chase counts.
    sends = mixerWrites = 0;
    panel.ChaseTo(200, TRUE);
    EXPECT_EQ(volume->GetValue(), 10);
    EXPECT_EQ(cutoff->GetValue(), 20);
    EXPECT_EQ(pan->GetValue(), 32);
    EXPECT_EQ(sends, 0);
    EXPECT_EQ(mixerWrites, 0);
    EXPECT_TRUE(panel.IsEnabled());
    EXPECT_EQ(panel.GetLoadDepth(), 0);
    // The same widgets moved by the user do send or write.
    panel.FindVariable(u"cut")->SetValue(30, TRUE, nullptr, FALSE);
    panel.FindVariable(u"vol")->SetValue(40, TRUE, nullptr, FALSE);
    EXPECT_GT(sends + mixerWrites, 1);
    // A switched-off panel stays off after a chase.
    panel.SetEnabled(FALSE);
    tracks[0].push_back(Controller(300, 0, 74, 50));
    panel.RebuildTrackCursors();
    panel.ChaseTo(400, FALSE);
    EXPECT_EQ(cutoff->GetValue(), 50);
    EXPECT_FALSE(panel.IsEnabled());
}

}  // namespace
