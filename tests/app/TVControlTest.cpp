// The track-view control's touch of its parameter: a press punches the group in and the release
// punches it out; a disabled control takes no edit and leaves no punch open; its value goes out
// normalised over its range, and a range of no width divides by nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/views/strips/controls/TVControl.h"
#include "ui/controls/WidgetAutomation.h"

namespace {

// Open is punches in minus punches out, so it is 0 when they balance and negative after a release
// too many. Refs starts at 0 and counts the references handed out by Connection and not yet
// released.
struct Group : IWidgetConnectionGroup {
    int open = 0, ins = 0, outs = 0, refs = 0;
    HRESULT PunchIn(void*, DWORD, int) override {
        ++open;
        ++ins;
        return S_OK;
    }
    HRESULT PunchOut(void*, DWORD, int) override {
        --open;
        ++outs;
        return S_OK;
    }
    void Release() override { --refs; }
};

struct Connection : IWidgetParamConnection {
    // A null group stands for a parameter outside any group, and the test switches to that state
    // midway.
    Group* group = nullptr;
    std::vector<double> sent;
    // The one reference counted here is the one the control takes over in SetConnection and
    // releases when it is destroyed.
    int refs = 1;
    HRESULT SetInitialOffset(double) override { return S_OK; }
    BOOL IsInConnectionGroup() override { return group != nullptr; }
    HRESULT BindToConnectionGroup() override { return S_OK; }
    BOOL IsBound() override { return TRUE; }
    HRESULT GetConnectionGroup(IWidgetConnectionGroup** out) override {
        *out = group;
        // S_FALSE still passes SUCCEEDED, so a caller has to look at the pointer as well as the
        // result.
        if (!group) return S_FALSE;
        ++group->refs;
        return S_OK;
    }
    HRESULT NotifyValue(double v) override {
        sent.push_back(v);
        return S_OK;
    }
    HRESULT SyncWidget() override { return S_OK; }
    HRESULT GetParameterAttributes(DWORD*, DWORD*) override { return S_OK; }
    HRESULT GetCategoryAttributes(DWORD*, DWORD*) override { return S_OK; }
    void Unadvise() override {}
    void Release() override { --refs; }
};

struct Control : CTVControl {
    Control() : CTVControl(nullptr, nullptr) {}
    void Draw(CDC*) override {}
};

TEST(TVControl, APressPunchesInAndTheReleaseOutButADisabledControlLeavesNoPunchOpen) {
    Group group;
    Connection connection;
    connection.group = &group;
    {
        // The inner scope destroys the control before the reference counts are checked, while the
        // group and the connection are still alive.
        Control c;
        c.SetConnection(&connection);
        const POINT at{1, 1};
        c.OnLButtonDown(0, &at);
        EXPECT_EQ(group.open, 1);
        EXPECT_TRUE(c.IsPunched());
        EXPECT_EQ(c.BeginEdit(), S_FALSE) << "an edit in progress punches once";
        c.OnLButtonUp(0, &at);
        EXPECT_EQ(group.open, 0);
        EXPECT_FALSE(c.IsPunched());
        // Disabled: a press and a double click take no edit and punch nothing.
        c.Enable(FALSE);
        c.OnLButtonDown(0, &at);
        c.OnLButtonDblClk(0, &at);
        c.OnLButtonUp(0, &at);
        EXPECT_EQ(group.open, 0);
        // An open count of 0 would also follow from a punch in and out again. The total still
        // being 1, from the first press, shows that the disabled control never punched.
        EXPECT_EQ(group.ins, 1);
        EXPECT_FALSE(c.IsPunched());
        // Without a group nothing punches.
        c.Enable(TRUE);
        connection.group = nullptr;
        EXPECT_EQ(c.BeginEdit(), S_FALSE);
        // S_FALSE is also the answer during a running edit, so the depth of 0 is what shows that
        // no edit began.
        EXPECT_EQ(c.GetEditDepth(), 0);
    }
    EXPECT_EQ(group.refs, 0) << "every group taken was given back";
    EXPECT_EQ(connection.refs, 0) << "the control gives its reference back";
}

TEST(TVControl, ValuesGoOutNormalisedOverTheRangeAndARangeOfNoWidthSendsItsStart) {
    Connection connection;
    Control c;
    // Without a connection the call reports failure instead of dropping the value silently.
    EXPECT_EQ(c.NotifyConnection(1.0), E_NOINTERFACE);
    c.SetConnection(&connection);
    struct Case {
        // The value sent is (value - lo) / (hi - lo): 0 in -127..127 gives 127 / 254 = 0.5. For
        // 5..5 the divisor would be 0, and 0.0 is sent even for 9, which lies outside the range.
        double lo, hi, value, sent;
    } cases[] = {{0, 127, 0, 0.0}, {0, 127, 127, 1.0}, {-127, 127, 0, 0.5}, {0, 127, 101, 101.0 / 127},
                 {5, 5, 5, 0.0}, {5, 5, 9, 0.0}};
    for (const Case& k : cases) {
        c.SetRange(k.lo, k.hi);
        // Emptying the list each time lets the size check below prove that one call sends exactly
        // one value.
        connection.sent.clear();
        ASSERT_EQ(c.NotifyConnection(k.value), S_OK);
        ASSERT_EQ(connection.sent.size(), 1u);
        EXPECT_TRUE(std::isfinite(connection.sent[0]));
        EXPECT_NEAR(connection.sent[0], k.sent, 1e-12) << k.lo << ".." << k.hi << " " << k.value;
    }
}

}  // namespace
