/*
 * Exercises a registry that maps a GUID to a frame host and passes frame calls and drop hit tests
 * on to the registered hosts. TestHost stands at the receiving end and logs what reaches it, so
 * the tests can tell which host was called and which was left alone. The registry keeps the
 * pointers it is given, so a host has to be unregistered before it dies if the list lives longer.
 * Order of registration matters for hit tests, where the first host to accept wins.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/FrameHost.h"

namespace {

// Host types of the MDI area, the dock sites and floating frames.
const GUID kMdiHost = {0x8BB28003, 0x0C82, 0x11D4, {0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};
const GUID kDockHost = {0x45B2C882, 0x105B, 0x11D4, {0x9C, 0xCE, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};
// Differs from kDockHost only in the last digit of the first field, so a lookup that confuses the
// two would show up.
const GUID kFloatHost = {0x45B2C881, 0x105B, 0x11D4, {0x9C, 0xCE, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};

// Logs added and removed frames as text, with the frame pointer printed as a number, and counts
// the hit tests it receives.
class TestHost : public CBaseAppHost {
public:
    TestHost(const GUID& type, BOOL hits) : CBaseAppHost(type), m_hits(hits) {}
    void AddFrame(CWnd* frame, LPCWSTR title) override {
        calls.push_back("add " + std::to_string(reinterpret_cast<uintptr_t>(frame)) + " " +
                        std::string(title ? "titled" : "untitled"));
    }
    void RemoveFrame(CWnd* frame) override {
        calls.push_back("remove " + std::to_string(reinterpret_cast<uintptr_t>(frame)));
    }
    // Counts the question before answering, so refusals are counted too. A hit needs both the flag
    // from the constructor and a left edge below 300.
    BOOL HitTestDropArea(const RECT* dragged, const GUID*) override {
        ++asked;
        return m_hits && dragged && dragged->left < 300;
    }
    std::vector<std::string> calls;
    int asked = 0;

private:
    BOOL m_hits;
};

CWnd* Frame(uintptr_t n) { return reinterpret_cast<CWnd*>(n); }

}  // namespace

TEST(FrameHost, RegistryByGuidKeepsTheFirstHost) {
    CBaseAppHostList list;
    TestHost mdi(kMdiHost, TRUE), dock(kDockHost, FALSE), secondMdi(kMdiHost, TRUE);
    EXPECT_TRUE(list.Register(kMdiHost, &mdi));
    EXPECT_TRUE(list.Register(kDockHost, &dock));
    EXPECT_FALSE(list.Register(kMdiHost, &secondMdi));  // the first one stays
    // Register compares the GUID with the type the host was constructed with; dock was built as
    // kDockHost.
    EXPECT_FALSE(list.Register(kFloatHost, &dock));     // not its own type
    EXPECT_FALSE(list.Register(kFloatHost, nullptr));
    EXPECT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.Find(kMdiHost), &mdi);
    EXPECT_EQ(list.Find(kDockHost), &dock);
    EXPECT_EQ(list.Find(kFloatHost), nullptr);
    EXPECT_TRUE(list.Contains(kDockHost));

    // GUIDs compare by all 16 bytes: one byte off is another host type.
    GUID nearly = kMdiHost;
    nearly.Data4[7] ^= 1;
    EXPECT_FALSE(list.Contains(nearly));

    EXPECT_TRUE(list.Unregister(kMdiHost));
    EXPECT_FALSE(list.Unregister(kMdiHost));
    EXPECT_FALSE(list.Contains(kMdiHost));
    // Once the first host is unregistered its GUID is free again, and the host refused earlier is
    // accepted.
    EXPECT_TRUE(list.Register(kMdiHost, &secondMdi));
    EXPECT_EQ(list.Find(kMdiHost), &secondMdi);
}

TEST(FrameHost, CallsReachTheHostOfTheGuid) {
    CBaseAppHostList list;
    TestHost mdi(kMdiHost, TRUE), dock(kDockHost, FALSE);
    list.Register(kMdiHost, &mdi);
    list.Register(kDockHost, &dock);
    // With a title the call becomes AddFrame, without one RemoveFrame.
    EXPECT_TRUE(list.CallHost(kDockHost, Frame(7), u"Track"));
    EXPECT_TRUE(list.CallHost(kDockHost, Frame(7)));
    // No host is registered for this GUID, so both forms return FALSE and reach nobody.
    EXPECT_FALSE(list.CallHost(kFloatHost, Frame(8), u"Mixer"));
    EXPECT_FALSE(list.CallHost(kFloatHost, Frame(8)));
    EXPECT_EQ(dock.calls, (std::vector<std::string>{"add 7 titled", "remove 7"}));
    EXPECT_TRUE(mdi.calls.empty());
}

TEST(FrameHost, HitTestAsksHostsInListOrder) {
    CBaseAppHostList list;
    TestHost dock(kDockHost, FALSE), mdi(kMdiHost, TRUE), floating(kFloatHost, TRUE);
    list.Register(kDockHost, &dock);
    list.Register(kMdiHost, &mdi);
    list.Register(kFloatHost, &floating);
    // The left edges, 10 and 900, fall on either side of TestHost's limit of 300.
    RECT over = {10, 10, 200, 80}, away = {900, 900, 1000, 1000};
    GUID hit = {};
    // dock is asked first and refuses, mdi accepts, and the search stops before floating.
    EXPECT_TRUE(list.HitTest(&over, &kMdiHost, &hit));
    EXPECT_EQ(hit, kMdiHost);  // the first that answers, not the last
    EXPECT_EQ(floating.asked, 0);
    EXPECT_EQ(dock.asked, 1);

    // Preset to a known GUID to show that a miss does not write the output.
    hit = kDockHost;
    EXPECT_FALSE(list.HitTest(&away, &kMdiHost, &hit));
    EXPECT_EQ(hit, kDockHost);  // untouched
    EXPECT_EQ(floating.asked, 1);
}

TEST(FrameHost, OneListForTheProcess) {
    CBaseAppHostList& list = CBaseAppHostList::Instance();
    EXPECT_EQ(&list, &CBaseAppHostList::Instance());
    TestHost mdi(kMdiHost, FALSE);
    ASSERT_TRUE(list.Register(kMdiHost, &mdi));
    EXPECT_EQ(CBaseAppHostList::Instance().Find(kMdiHost), &mdi);
    // The list outlives this test but mdi is a local, so leaving it registered would leave a
    // dangling pointer for later users of the list.
    EXPECT_TRUE(list.Unregister(kMdiHost));
}
