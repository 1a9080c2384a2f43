/*
 * Checks that a control's drags and value changes reach an automation connection through
 * CWidgetAutomationImpl, and that calls coming back reach the control. A gesture runs from
 * simulated mouse input through the fader to BoundHost, which hands it to the binding, which calls
 * the fake connection and group; these mostly record what they receive. In the other direction the
 * connection, or a test directly, calls the binding as a CWidgetAdvise, which sets the fader's
 * value without a host event. Host and fakes belong to the fixture, so a binding local to a test
 * ends before them.
 */
#include <gtest/gtest.h>

#include "tests/support/VirtualClock.h"
#include "tests/ui/controls/ControlHost.h"
#include "ui/controls/NWGradient.h"
#include "ui/controls/WidgetAutomation.h"

namespace {

using nwtest::Pump;

// Stand-in for the automation server's widget parameter connection and its group.
struct FakeGroup : IWidgetConnectionGroup {
    // FakeConnection::GetConnectionGroup raises references and Release lowers it, so zero means
    // balanced and a negative count means one Release too many.
    int punchIns = 0, punchOuts = 0, references = 0;
    HRESULT PunchIn(void*, DWORD, int type) override {
        EXPECT_EQ(type, 1);
        ++punchIns;
        return S_OK;
    }
    HRESULT PunchOut(void*, DWORD, int type) override {
        EXPECT_EQ(type, 1);
        ++punchOuts;
        return S_OK;
    }
    void Release() override { --references; }
};

// Release and Unadvise only set flags and free nothing, so a test can still read the records after
// the binding is gone.
struct FakeConnection : IWidgetParamConnection {
    FakeGroup* group = nullptr;  // null: bound to no group
    CWidgetAdvise* advise = nullptr;
    std::vector<double> sent;
    double groupValue = 0.0;
    // Differs from the offset the drag test passes (0.25), so a SetInitialOffset that was never
    // called shows up.
    double offset = -1.0;
    bool bound = false, unadvised = false, released = false;
    HRESULT SetInitialOffset(double o) override {
        offset = o;
        return S_OK;
    }
    BOOL IsInConnectionGroup() override { return group != nullptr; }
    HRESULT BindToConnectionGroup() override {
        bound = true;
        return S_OK;
    }
    BOOL IsBound() override { return bound; }
    HRESULT GetConnectionGroup(IWidgetConnectionGroup** out) override {
        *out = group;
        if (!group) return E_FAIL;
        ++group->references;
        return S_OK;
    }
    HRESULT NotifyValue(double v) override {
        sent.push_back(v);
        return S_OK;
    }
    // Calls back into the binding while its Sync is still running: reads the control's value and
    // pushes groupValue only if the two differ.
    HRESULT SyncWidget() override {
        double v = 0.0;
        advise->GetValue(&v);
        if (v != groupValue) advise->SetValue(groupValue);
        return S_OK;
    }
    HRESULT GetParameterAttributes(DWORD* a, DWORD* b) override {
        *a = 7;
        *b = 8;
        return S_OK;
    }
    HRESULT GetCategoryAttributes(DWORD*, DWORD*) override { return E_NOTIMPL; }
    void Unadvise() override { unadvised = true; }
    void Release() override { released = true; }
};

struct FakeFactory : IWidgetConnectionFactory {
    FakeConnection* connection;
    int created = 0;
    explicit FakeFactory(FakeConnection* c) : connection(c) {}
    HRESULT CreateConnection(const WidgetConnectArgs&, CWidgetAdvise* advise, IWidgetParamConnection** out) override {
        // Every call hands out the same connection, so a second creation would be visible only in
        // this count.
        ++created;
        connection->advise = advise;
        *out = connection;
        return S_OK;
    }
};

// A host that sends its bound control's changes and gestures into the binding.
class BoundHost : public nwtest::Host {
public:
    CWidgetAutomationImpl* binding = nullptr;
    std::vector<bool> thickDuringDrag;
    void OnControlValueChanged(CNWControl* c) override {
        Host::OnControlValueChanged(c);
        if (binding) binding->SendValue(c->GetValue());
        // Sampled once per value change, so the vector's length also counts the changes.
        thickDuringDrag.push_back(c->Field(NWST_THICK) != 0);
    }
    void OnControlBeginEdit(CNWControl* c) override {
        Host::OnControlBeginEdit(c);
        if (binding) binding->BeginTouch();
    }
    void OnControlEndEdit(CNWControl* c) override {
        Host::OnControlEndEdit(c);
        if (binding) binding->EndTouch();
    }
};

class AutomationTest : public ::testing::Test {
protected:
    void SetUp() override {
        DisplayResetInput();
        TalvoClockUseVirtual(true);
        // On failure fader stays null; gtest then skips the test body but still runs TearDown.
        ASSERT_TRUE(host.Make());
        fader = new CNWHorizGradientCtrl(&host, 1030, 7, 0);
        fader->SetValue(0.5, FALSE);
        fader->MoveTo(POINT{10, 10}, FALSE);
        host.AddControl(fader, TRUE, FALSE);
    }
    void TearDown() override {
        // A failed ASSERT in the drag test leaves this pointing at a binding already destroyed, so
        // it is cleared before the controls are removed.
        host.binding = nullptr;
        host.RemoveAllControls();
        host.DestroyWindow();
        Pump();
        TalvoClockUseVirtual(false);
        DisplayResetInput();
        CWnd::DeleteTempMap();
    }
    nwtest::Skins skins;
    BoundHost host;
    CNWHorizGradientCtrl* fader = nullptr;
    FakeGroup group;
    FakeConnection connection;
};

TEST_F(AutomationTest, NothingBeforeConnect) {
    CWidgetAutomationImpl binding(fader);
    EXPECT_EQ(binding.SendValue(0.2), E_UNEXPECTED);
    EXPECT_EQ(binding.BeginTouch(), E_UNEXPECTED);
    EXPECT_EQ(binding.EndTouch(), E_UNEXPECTED);
    EXPECT_EQ(binding.Sync(), E_UNEXPECTED);
    DWORD a = 0, b = 0;
    EXPECT_EQ(binding.GetParameterAttributes(&a, &b), E_UNEXPECTED);
    // The null check has to come before the check for a connection, otherwise this would give
    // E_UNEXPECTED as above.
    EXPECT_EQ(binding.GetParameterAttributes(nullptr, &b), E_POINTER);
    EXPECT_FALSE(fader->Field(NWST_THICK));
    // No automation document: refused.
    EXPECT_EQ(binding.Connect(nullptr, WidgetConnectArgs{}), E_ACCESSDENIED);
}

TEST_F(AutomationTest, DragPunchesInOnceAndOutOnceWithTheThickFrameBetween) {
    connection.group = &group;
    FakeFactory factory(&connection);
    {
        CWidgetAutomationImpl binding(fader);
        WidgetConnectArgs args;
        args.initialOffset = 0.25;
        args.owner = GUID{5, 6, 7, {8}};
        args.tag = 4;
        ASSERT_EQ(binding.Connect(&factory, args), S_OK);
        // Connecting again succeeds but reuses the first connection: created stays 1.
        EXPECT_EQ(binding.Connect(&factory, args), S_OK);
        EXPECT_EQ(factory.created, 1);
        EXPECT_TRUE(connection.bound);
        EXPECT_EQ(connection.offset, 0.25);
        EXPECT_TRUE(fader->Field(NWST_INDICATOR)) << "in a group";
        EXPECT_EQ(fader->GetTag(), 4);
        host.binding = &binding;

        const POINT p = host.Screen(60, 18);
        DisplayMouseDown(MouseButton::Left, p.x, p.y);
        Pump();
        for (int i = 0; i < 3; ++i) {
            DisplayMouseMove(p.x + 10, p.y);
            Pump();
        }
        DisplayMouseUp(MouseButton::Left, p.x, p.y);
        Pump();
        EXPECT_EQ(group.punchIns, 1);
        EXPECT_EQ(group.punchOuts, 1);
        // The binding is still connected here, so it may not hold a group reference between calls,
        // only during them.
        EXPECT_EQ(group.references, 0) << "every group reference taken is given back";
        ASSERT_EQ(connection.sent.size(), 3u);
        // 0.53515625 is 137/256, 9/256 above the starting 0.5; binary fractions like this are
        // exact, so plain equality works.
        EXPECT_EQ(connection.sent[0], 0.53515625);
        EXPECT_EQ(host.thickDuringDrag, (std::vector<bool>{true, true, true}));
        EXPECT_FALSE(fader->Field(NWST_THICK));

        // Resynchronisation sets the value without telling the site.
        host.events.clear();
        // Differs from the dragged value, so SyncWidget really calls SetValue; sent staying at 3
        // shows that the new value is not echoed back to the connection.
        connection.groupValue = 0.125;
        EXPECT_EQ(binding.Sync(), S_OK);
        EXPECT_EQ(fader->GetValue(), 0.125);
        EXPECT_TRUE(host.events.empty());
        EXPECT_EQ(connection.sent.size(), 3u);
        // The binding ends at the closing brace, and the host must not keep a pointer to it.
        host.binding = nullptr;
    }
    // Both flags are set by the end of the binding's scope, as nothing in the test disconnects it
    // explicitly.
    EXPECT_TRUE(connection.unadvised);
    EXPECT_TRUE(connection.released);
}

TEST_F(AutomationTest, UngroupedConnectionFailsTheTouchInsteadOfCrashing) {
    FakeFactory factory(&connection);
    CWidgetAutomationImpl binding(fader);
    WidgetConnectArgs args;
    args.type = kUngroupedWidgetConnection;
    ASSERT_EQ(binding.Connect(&factory, args), S_OK);
    EXPECT_FALSE(connection.bound) << "never bound to a group";
    // The fake's SyncWidget returns S_OK whenever it runs, so S_FALSE is the binding's own answer.
    EXPECT_EQ(binding.Sync(), S_FALSE);
    // With group null the fake denies membership and GetConnectionGroup gives E_FAIL; the touch
    // must report failure and leave the thick frame off.
    EXPECT_TRUE(FAILED(binding.BeginTouch()));
    EXPECT_TRUE(FAILED(binding.EndTouch()));
    EXPECT_FALSE(fader->Field(NWST_THICK));
}

// Connect is never called here: these calls act on the control alone and need no connection.
TEST_F(AutomationTest, AdviseCallsReachTheControl) {
    CWidgetAutomationImpl binding(fader);
    const COLORREF green = RGB(0, 200, 0);
    EXPECT_EQ(binding.SetIndicator(&green), S_OK);
    EXPECT_TRUE(fader->Field(NWST_INDICATOR));
    EXPECT_EQ(binding.SetIndicator(nullptr), S_OK);
    EXPECT_FALSE(fader->Field(NWST_INDICATOR));
    binding.ShowWriteFrame(TRUE);
    EXPECT_TRUE(fader->IsHighlightFrameShown());
    binding.Enable(FALSE);
    EXPECT_FALSE(fader->Field(NWST_ACTIVE));
    EXPECT_EQ(binding.SetConnectionMode(TRUE), 1);
    EXPECT_TRUE(fader->Field(NWST_ALTERNATE));
    double v = -1.0;
    EXPECT_EQ(binding.GetValue(&v), S_OK);
    EXPECT_EQ(v, 0.5);
    EXPECT_EQ(binding.GetValue(nullptr), E_POINTER);
    host.events.clear();
    // Must change the fader silently; an event here would make a bound host send the value
    // straight back through SendValue.
    binding.SetValue(0.75);
    EXPECT_EQ(fader->GetValue(), 0.75);
    EXPECT_TRUE(host.events.empty());
}

}  // namespace
