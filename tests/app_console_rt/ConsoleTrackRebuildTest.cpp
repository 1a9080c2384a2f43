// The track pane's rebuild over a project that gives no track at one place: no strip is lost or
// left behind, the tracks that are there have their strips (those kept are the same strips), and
// no strip stays for a track the project no longer has.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "app/views/console/MixerBaseStrip.h"
#include "app/views/console/MixerPanes.h"
#include "tests/app_console_rt/PaneStripWindows.h"
#include "tests/ui/controls/ControlHost.h"

namespace {

// The keys of the test strips alive now.
std::multiset<int>& LiveStrips() {
    static std::multiset<int> live;
    return live;
}

// A strip window that stands for a track's strip; it says when it is gone.
class RebuildTestStrip : public CMixerBaseStrip {
public:
    RebuildTestStrip(CMixerBaseView* pane, int key) : CMixerBaseStrip(pane, nullptr, key) { LiveStrips().insert(key); }
    ~RebuildTestStrip() override { LiveStrips().erase(LiveStrips().find(GetId())); }
    int GetStripWidth(int) override { return 60; }
    void GetContainerClass(GUID* out) override { *out = GUID{}; }
    void OnStylesChanged() override {}
};

// A project of tracks in order, one place of which may give no track.
class FakeTracks final : public IMixerTrackList {
public:
    std::vector<int> keys;
    LONG hole = -1;
    std::set<int> gone;
    LONG CountTracks() override { return LONG(keys.size()); }
    BOOL KeyAt(LONG index, int* key) override {
        if (index < 0 || index >= LONG(keys.size()) || index == hole) return FALSE;
        *key = keys[size_t(index)];
        return TRUE;
    }
    BOOL HasKey(int key) override {
        return !gone.count(key) && std::find(keys.begin(), keys.end(), key) != keys.end();
    }
    int CurrentKey() override { return -1; }
};

class RebuildTestPane : public CMixerTrackView {
public:
    BOOL Open(CWnd* parent) { return Create(nullptr, u"trackpane", WS_CHILD | WS_VISIBLE, RECT{0, 0, 600, 300}, parent, 0); }
    HRESULT Rebuild(IMixerTrackList& tracks) { return BuildStripsFrom(tracks); }
    std::vector<int> Keys() const {
        std::vector<int> keys;
        for (CMixerBaseStrip* s : GetStrips()) keys.push_back(s->GetId());
        return keys;
    }
    std::multiset<HWND> ChildWindows() const { return panetest::ChildWindows(*this); }
    std::multiset<HWND> ListedWindows() const { return panetest::ListedWindows(*this); }
    // Which keys get their windows at once; the others wait as strips out of sight do.
    std::function<bool(int)> windowNow = [](int) { return true; };

protected:
    CMixerBaseStrip* CreateTrackStrip(int key) override {
        auto* strip = new RebuildTestStrip(this, key);
        if (!windowNow(key)) return strip;
        if (!CreateStripWindow(strip, u"teststrip")) {
            delete strip;
            return nullptr;
        }
        return strip;
    }
};

class ConsoleTrackRebuild : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.Make(0, 0, 600, 300));
        // A view frees itself when its window goes.
        pane = new RebuildTestPane;
        ASSERT_TRUE(pane->Open(&host));
    }
    void TearDown() override {
        if (pane && pane->GetSafeHwnd()) pane->DestroyWindow();
        host.DestroyWindow();
        nwtest::Pump();
        CWnd::DeleteTempMap();
        EXPECT_TRUE(LiveStrips().empty()) << "every strip freed with its pane";
    }
    // The pane's strips are those it lists, each a window of the pane, and no other is alive.
    void ExpectWhole(const std::vector<int>& keys) {
        EXPECT_EQ(pane->Keys(), keys);
        EXPECT_EQ(LiveStrips(), std::multiset<int>(keys.begin(), keys.end())) << "no strip left alive outside the list";
        EXPECT_EQ(pane->ChildWindows(), pane->ListedWindows()) << "no strip window left in the pane";
    }

    nwtest::Host host;
    RebuildTestPane* pane = nullptr;
};

// The first build: the tracks that are there get their strips.
TEST_F(ConsoleTrackRebuild, APlaceWithoutATrackIsPassedOverAndTheOtherTracksGetStrips) {
    FakeTracks tracks;
    tracks.keys = {10, 11, 12, 13};
    tracks.hole = 1;
    tracks.gone = {11};
    EXPECT_EQ(pane->Rebuild(tracks), S_FALSE) << "a missing track is told";
    ExpectWhole({10, 12, 13});
}

// A rebuild over strips already made: kept strips are the same objects, the gone track's strip is
// freed with its window, and a track the project still has keeps its strip even when its place
// could not be read.
TEST_F(ConsoleTrackRebuild, KeptStripsStayWholeAndAGoneTracksStripGoes) {
    FakeTracks tracks;
    tracks.keys = {10, 11, 12};
    ASSERT_EQ(pane->Rebuild(tracks), S_OK);
    ExpectWhole({10, 11, 12});
    const std::vector<CMixerBaseStrip*> before = pane->GetStrips();

    struct Case {
        const char* what;
        std::vector<int> keys;
        LONG hole;
        std::set<int> gone;
        std::vector<int> strips;
    };
    const Case cases[] = {
        // The track at place 1 went and a new one came after it.
        {"gone track", {10, 11, 12, 14}, 1, {11}, {10, 12, 14}},
        // The project still has track 12; only its place could not be read.
        {"unreadable place", {10, 12, 14}, 1, {}, {10, 14, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tracks.keys = c.keys;
        tracks.hole = c.hole;
        tracks.gone = c.gone;
        EXPECT_EQ(pane->Rebuild(tracks), S_FALSE);
        ExpectWhole(c.strips);
    }
    EXPECT_EQ(pane->FindStrip(10), before[0]) << "a kept strip is not made again";
    EXPECT_EQ(pane->FindStrip(12), before[2]);

    // With every place readable again, the order is the project's.
    tracks.hole = -1;
    EXPECT_EQ(pane->Rebuild(tracks), S_OK);
    ExpectWhole({10, 12, 14});
}

// Strips still waiting for their windows (out of the pane's sight) are kept, placed and freed by
// a rebuild as the made ones are, and keep waiting.
TEST_F(ConsoleTrackRebuild, StripsWaitingForTheirWindowsAreKeptAndFreedAsTheOthers) {
    pane->windowNow = [](int key) { return key % 2 == 0; };
    FakeTracks tracks;
    tracks.keys = {10, 11, 12, 13};
    ASSERT_EQ(pane->Rebuild(tracks), S_OK);
    ExpectWhole({10, 11, 12, 13});
    const std::vector<CMixerBaseStrip*> before = pane->GetStrips();
    // Track 11 gone, track 13's place unreadable, a new track 15.
    tracks.keys = {10, 11, 12, 13, 15};
    tracks.hole = 1;
    tracks.gone = {11};
    EXPECT_EQ(pane->Rebuild(tracks), S_FALSE);
    ExpectWhole({10, 12, 13, 15});
    tracks.keys = {10, 12, 13, 15};
    tracks.hole = 2;
    tracks.gone = {};
    EXPECT_EQ(pane->Rebuild(tracks), S_FALSE);
    ExpectWhole({10, 12, 15, 13});
    EXPECT_EQ(pane->FindStrip(13), before[3]) << "a waiting strip is kept, not made again";
    for (CMixerBaseStrip* s : pane->GetStrips())
        EXPECT_EQ(s->GetSafeHwnd() != nullptr, s->GetId() % 2 == 0) << "strip " << s->GetId();
}

}  // namespace
