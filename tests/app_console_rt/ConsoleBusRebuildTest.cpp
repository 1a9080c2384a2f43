// The bus pane's rebuild when a bus changes between stereo and surround: the strip of the new kind
// takes the old one's place, and when it cannot be made the old strip stays, whole and listed,
// and the user is told.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "app/views/console/MixerPanes.h"
#include "app/views/console/MixerSurroundBusStrip.h"
#include "tests/support/MessageBoxScript.h"
#include "tests/app_console_rt/PaneStripWindows.h"
#include "tests/ui/controls/ControlHost.h"

namespace {

// A bus strip of either kind without a project: no controls, only its window.
class PlainTestStrip : public CMixerBusStrip {
public:
    PlainTestStrip(CMixerBaseView* pane, int key) : CMixerBusStrip(pane, nullptr, key) {}
    void CreateControls() override {}
};
class SurroundTestStrip : public CMixerSurroundBusStrip {
public:
    SurroundTestStrip(CMixerBaseView* pane, int key) : CMixerSurroundBusStrip(pane, nullptr, key) {}
    void CreateControls() override {}
};

class BusRebuildPane;

// Buses in order with their kinds; the strips of the buses in 'refused' cannot be made, as when
// their windows fail to be created.
class FakeBuses final : public IMixerBusStripSource {
public:
    explicit FakeBuses(BusRebuildPane* pane) : m_pane(pane) {}
    std::vector<LONG> ids;
    std::map<LONG, bool> surround;
    std::set<LONG> refused;
    HRESULT listing = S_OK;
    HRESULT ListBuses(std::vector<LONG>* out) override {
        if (FAILED(listing)) return listing;
        *out = ids;
        return S_OK;
    }
    HRESULT IsSurroundBus(LONG id) override {
        auto it = surround.find(id);
        if (it == surround.end()) return E_INVALIDARG;
        return it->second ? S_OK : S_FALSE;
    }
    CMixerBusStrip* MakeStrip(LONG id) override;

private:
    BusRebuildPane* m_pane;
};

class BusRebuildPane : public CMixerBusView {
public:
    BOOL Open(CWnd* parent) { return Create(nullptr, u"buspane", WS_CHILD | WS_VISIBLE, RECT{0, 0, 600, 300}, parent, 0); }
    HRESULT Rebuild(IMixerBusStripSource& buses) { return BuildStripsFrom(buses); }
    CMixerBusStrip* Make(LONG id, bool surround, bool refuse) {
        CMixerBusStrip* strip = surround ? static_cast<CMixerBusStrip*>(new SurroundTestStrip(this, int(id)))
                                         : new PlainTestStrip(this, int(id));
        // A refused strip is one whose window is never made: it is freed as the pane frees it.
        if (refuse || !CreateStripWindow(strip, u"busstrip")) {
            delete strip;
            return nullptr;
        }
        return strip;
    }
    std::multiset<HWND> ChildWindows() const { return panetest::ChildWindows(*this); }
    std::multiset<HWND> ListedWindows() const { return panetest::ListedWindows(*this); }
};

CMixerBusStrip* FakeBuses::MakeStrip(LONG id) {
    return m_pane->Make(id, IsSurroundBus(id) == S_OK, refused.count(id) != 0);
}

bool IsSurroundStrip(CMixerBaseStrip* strip) { return dynamic_cast<CMixerSurroundBusStrip*>(strip) != nullptr; }

class ConsoleBusRebuild : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.Make(0, 0, 600, 300));
        pane = new BusRebuildPane;
        ASSERT_TRUE(pane->Open(&host));
        MessageBoxClearLog();
    }
    void TearDown() override {
        if (pane && pane->GetSafeHwnd()) pane->DestroyWindow();
        host.DestroyWindow();
        nwtest::Pump();
        CWnd::DeleteTempMap();
        MessageBoxClearLog();
    }

    nwtest::Host host;
    BusRebuildPane* pane = nullptr;
};

TEST_F(ConsoleBusRebuild, ABusWhoseNewKindOfStripCannotBeMadeKeepsItsOldStrip) {
    FakeBuses buses(pane);
    buses.ids = {1, 2, 3};
    buses.surround = {{1, false}, {2, false}, {3, true}};
    ASSERT_EQ(pane->Rebuild(buses), S_OK);
    const std::vector<CMixerBaseStrip*> before = pane->GetStrips();
    ASSERT_EQ(before.size(), 3u);
    EXPECT_TRUE(MessageBoxLog().empty()) << "nothing to tell on a good build";

    struct Case {
        const char* what;
        LONG bus;
        bool toSurround;
    };
    const Case cases[] = {{"stereo made surround", 2, true}, {"surround made stereo", 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageBoxClearLog();
        const std::vector<CMixerBaseStrip*> old = pane->GetStrips();
        const size_t at = size_t(c.bus - 1);
        const HWND oldWindow = old[at]->GetSafeHwnd();
        buses.surround[c.bus] = c.toSurround;
        buses.refused = {c.bus};
        ASSERT_EQ(pane->Rebuild(buses), S_OK);
        // The bus still has its strip: the same one, in its place, with its window.
        EXPECT_EQ(pane->GetStrips(), old);
        EXPECT_TRUE(::IsWindow(oldWindow));
        EXPECT_EQ(pane->ChildWindows(), pane->ListedWindows()) << "no strip window left outside the list";
        const std::vector<MessageBoxRecord> told = MessageBoxLog();
        ASSERT_EQ(told.size(), 1u) << "the user is told once";
        EXPECT_FALSE(told[0].text.empty());

        // Once the strip can be made it takes the old one's place and the old one goes.
        MessageBoxClearLog();
        buses.refused.clear();
        ASSERT_EQ(pane->Rebuild(buses), S_OK);
        const std::vector<CMixerBaseStrip*> now = pane->GetStrips();
        ASSERT_EQ(now.size(), 3u);
        EXPECT_EQ(IsSurroundStrip(now[at]), c.toSurround);
        EXPECT_FALSE(::IsWindow(oldWindow)) << "the old strip's window went with it";
        for (size_t i = 0; i < now.size(); ++i) {
            if (i == at) continue;
            EXPECT_EQ(now[i], old[i]) << "the other buses keep their strips";
        }
        EXPECT_EQ(pane->ChildWindows(), pane->ListedWindows());
        EXPECT_TRUE(MessageBoxLog().empty());
    }
}

// Buses that cannot be listed (the graph refuses the count or the list): the pane keeps every
// strip it had, and the next good rebuild follows the buses again.
TEST_F(ConsoleBusRebuild, BusesThatCannotBeListedLeaveTheOldStrips) {
    FakeBuses buses(pane);
    buses.ids = {1, 2};
    buses.surround = {{1, false}, {2, true}};
    ASSERT_EQ(pane->Rebuild(buses), S_OK);
    const std::vector<CMixerBaseStrip*> before = pane->GetStrips();
    buses.ids = {1};
    buses.listing = E_OUTOFMEMORY;
    EXPECT_EQ(pane->Rebuild(buses), E_OUTOFMEMORY);
    EXPECT_EQ(pane->GetStrips(), before);
    EXPECT_EQ(pane->ChildWindows(), pane->ListedWindows());
    buses.listing = S_OK;
    ASSERT_EQ(pane->Rebuild(buses), S_OK);
    EXPECT_EQ(pane->GetStrips(), std::vector<CMixerBaseStrip*>{before[0]});
}

}  // namespace
