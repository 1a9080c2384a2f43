/*
 * Checks what the site does for its controls: mapping keys to actions, ordering the focus,
 * painting, hit testing, looking controls up and reporting their edits. The tests use a minimal
 * control that fills its rectangle with one colour, so a single pixel shows which control was
 * painted last. Input is sent to the window or straight to the site, and the host's log tells what
 * was reported. Ids start at 10 for each new host, which is why the expected log entries can name
 * them.
 */
#include <gtest/gtest.h>

#include "tests/ui/controls/ControlHost.h"

namespace {

using nwtest::Host;

// A plain control that fills its rectangle with one colour.
class Patch : public CNWControl {
public:
    Patch(CNWControlSite* site, RECT r, COLORREF c = 0) : CNWControl(site), colour(c) { m_rect = r; }
    void Draw(CDC* dc) override { dc->FillSolidRect(&m_rect, colour); }
    COLORREF colour;
};

class SiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        DisplayResetInput();
        ASSERT_TRUE(host.Make());
    }
    void TearDown() override {
        host.RemoveAllControls();
        host.DestroyWindow();
        nwtest::Pump();
        DisplayResetInput();
        CWnd::DeleteTempMap();
    }
    // The two flags decide whether the control joins the tab list and whether it belongs to the
    // top layer. A test that removes a control afterwards deletes it itself.
    Patch* Add(RECT r, BOOL tab = TRUE, BOOL top = FALSE, COLORREF c = 0) {
        auto* p = new Patch(&host, r, c);
        host.AddControl(p, tab, top);
        return p;
    }
    Host host;
};

TEST_F(SiteTest, KeyMapTranslatesEveryMappedKeyAndNothingElse) {
    struct Case {
        UINT vk;
        // The codes are written as plain numbers, so renumbering an action constant fails here.
        // Code 0 means that the key is not mapped.
        int code;
    } cases[] = {{VK_LEFT, 11},     {VK_UP, 11},       {VK_RIGHT, 12},     {VK_DOWN, 12},    {VK_RETURN, 7},
                 {VK_F2, 7},        {VK_ESCAPE, 13},   {VK_INSERT, 9},     {VK_DELETE, 10},  {VK_APPS, 8},
                 {VK_SUBTRACT, 3},  {VK_OEM_MINUS, 3}, {VK_ADD, 4},        {VK_OEM_PLUS, 4}, {VK_OEM_4, 5},
                 {VK_OEM_6, 6},     {'A', 0},          {VK_TAB, 0},        {VK_F5, 0},       {VK_SPACE, 0}};
    for (const Case& c : cases) EXPECT_EQ(host.TranslateVirtualKey(c.vk), c.code) << c.vk;
    // A key outside the map reaches no control.
    Patch* p = Add(RECT{0, 0, 10, 10});
    p->SetValue(0.5, FALSE);
    host.SetFocusControl(p, TRUE);
    host.SendMessage(WM_KEYDOWN, 'A');
    EXPECT_EQ(p->GetValue(), 0.5);
    EXPECT_TRUE(host.events.empty());
    // One step is 1/127 of the range, here 0 to 1.
    host.SendMessage(WM_KEYDOWN, VK_OEM_PLUS);
    EXPECT_DOUBLE_EQ(p->GetValue(), 0.5 + 1.0 / 127.0);
}

TEST_F(SiteTest, TabOrderFollowsPositionWrapsAndSkipsWhatCannotTakeFocus) {
    // Inserted out of reading order; positions (top, left) give c, a, d, b.
    Patch* a = Add(RECT{50, 10, 60, 20});
    Patch* b = Add(RECT{0, 40, 10, 50});
    Patch* c = Add(RECT{0, 0, 10, 10});
    Patch* d = Add(RECT{100, 10, 110, 20});
    Add(RECT{0, 100, 10, 110}, FALSE);  // not in the tab list
    std::vector<Patch*> forward;
    for (int i = 0; i < 5; ++i) {
        // Sorted by top and then left, the order is c, a, d, b. With no focus yet the first call
        // passes over c and lands on a; the fourth wraps round from b to c.
        host.FocusNext();
        forward.push_back(static_cast<Patch*>(host.GetFocusControl()));
    }
    // Without a focus the first entry is taken quietly and the search starts after it.
    EXPECT_EQ(forward, (std::vector<Patch*>{a, d, b, c, a}));
    d->Enable(FALSE);
    host.SetFocusControl(a, TRUE);
    host.FocusNext();
    EXPECT_EQ(host.GetFocusControl(), b);
    // Going back from b, the disabled d is passed over and a is next.
    host.FocusPrevious();
    EXPECT_EQ(host.GetFocusControl(), a);
    host.FocusPrevious();
    EXPECT_EQ(host.GetFocusControl(), c);
    host.FocusPrevious();  // wraps to the end, skipping the disabled one
    EXPECT_EQ(host.GetFocusControl(), b);
    EXPECT_TRUE(host.IsLastFocused());
    // Tab keys through the window.
    host.SendMessage(WM_KEYDOWN, VK_TAB);
    EXPECT_EQ(host.GetFocusControl(), c);
    EXPECT_TRUE(host.IsFirstFocused());
    // Only the focused control shows the focus.
    EXPECT_TRUE(c->Field(NWST_FOCUSED));
    EXPECT_FALSE(b->Field(NWST_FOCUSED));
    // FocusIndex clamps; moving a control re-sorts after InvalidateTabOrder.
    host.FocusIndex(99);
    // An index beyond the end selects the last entry instead of failing.
    EXPECT_EQ(host.GetFocusControl(), b);
    // A top of -5 lies above c at 0, so b moves from the last place to the first.
    b->MoveTo(POINT{0, -5}, FALSE);
    host.InvalidateTabOrder();
    host.FocusIndex(0);
    EXPECT_EQ(host.GetFocusControl(), b);
}

TEST_F(SiteTest, LaterControlsPaintOnTopButEarlierOnesTakeTheClickUnlessTop) {
    Patch* first = Add(RECT{0, 0, 20, 20}, TRUE, FALSE, RGB(255, 0, 0));
    Patch* second = Add(RECT{10, 10, 30, 30}, TRUE, FALSE, RGB(0, 0, 255));
    nwtest::Canvas canvas(40, 40);
    host.Paint(&canvas.dc);
    EXPECT_EQ(canvas.At(15, 15), RGB(0, 0, 255));
    POINT pt{15, 15};
    // Controls are both painted and tested in the order they were added, and the first hit wins.
    // Where the two overlap, blue is visible but red gets the click.
    EXPECT_EQ(host.HitTest(&pt), first);
    Patch* top = Add(RECT{12, 12, 18, 18}, FALSE, TRUE, RGB(0, 255, 0));
    // Added after the top control but without the flag: its black is covered by the green, and it
    // does not get the hit either.
    Patch* later = Add(RECT{12, 12, 18, 18}, FALSE, FALSE, RGB(0, 0, 0));
    host.Paint(&canvas.dc);
    EXPECT_EQ(canvas.At(15, 15), RGB(0, 255, 0));  // the top control is painted last
    EXPECT_EQ(host.HitTest(&pt), top);
    second->Show(FALSE);
    // Only the second control covers this point, and hidden controls are not hit.
    POINT p2{25, 25};
    EXPECT_EQ(host.HitTest(&p2), nullptr);
    host.RemoveControl(later);
    delete later;
}

TEST_F(SiteTest, IdsFindControlAndRemoval) {
    Patch* a = Add(RECT{0, 0, 10, 10});
    Patch* b = Add(RECT{20, 0, 30, 10});
    EXPECT_EQ(a->GetId(), 10);
    EXPECT_EQ(b->GetId(), 11);
    EXPECT_EQ(host.FindControlById(11), b);
    const GUID owner{1, 2, 3, {4}}, param{9, 9, 9, {9}};
    a->SetParameter(owner, param);
    b->SetParameter(owner, GUID{});
    b->SetTag(3);
    // a matches by owner and parameter although its tag was not set to 3, so a parameter match
    // comes before the tag of b.
    EXPECT_EQ(host.FindControl(&owner, &param, 3), a);
    a->Enable(FALSE);  // the parameter's control is disabled: owner and tag decide
    EXPECT_EQ(host.FindControl(&owner, &param, 3), b);
    EXPECT_EQ(host.FindControl(&owner, &param, 4), nullptr);
    host.SetFocusControl(b, TRUE);
    // Removing the focused control also clears the focus, so the site holds no pointer to it when
    // it is deleted.
    host.RemoveControl(b);
    EXPECT_EQ(host.GetFocusControl(), nullptr);
    delete b;
}

TEST_F(SiteTest, ValueEditAndTextRules) {
    Patch* p = Add(RECT{0, 0, 10, 10});
    // Outside an edit, a notifying change brings its own begin and end around the value
    // notification.
    p->SetValue(0.25, TRUE);
    EXPECT_EQ(host.events, (std::vector<std::string>{"begin:10", "value:10", "end:10"}));
    host.events.clear();
    p->SetValue(0.25, TRUE);  // same value: no value notification
    EXPECT_EQ(host.Count("value"), 0);
    host.events.clear();
    // Edits nest: only the outermost begin and its matching end are reported, and the change in
    // between adds no pair of its own.
    p->BeginEdit();
    p->BeginEdit();
    p->SetValue(0.5, TRUE);
    p->EndEdit();
    p->EndEdit();
    p->EndEdit();  // one too many does nothing
    EXPECT_EQ(host.Count("begin"), 1);
    EXPECT_EQ(host.Count("end"), 1);
    p->Enable(FALSE);
    // A disabled control refuses a change that notifies but accepts a silent one, so code can
    // still update what it shows.
    p->SetValue(0.75, TRUE);
    EXPECT_EQ(p->GetValue(), 0.5);
    p->SetValue(0.75, FALSE);
    EXPECT_EQ(p->GetValue(), 0.75);
    p->Enable(TRUE);
    // Key steps clamp at the range and still report TRUE.
    p->SetValue(1.0, FALSE);
    EXPECT_TRUE(p->OnAction(NWA_STEPUP));
    EXPECT_EQ(p->GetValue(), 1.0);
    // A page step is 1/30 of the range, about four times a key step of 1/127.
    EXPECT_DOUBLE_EQ(p->GetPageStep(), 1.0 / 30.0);
    // Double click restores the primary default even in the alternate state.
    p->SetAlternate(TRUE);
    // Set in the alternate state, the 0.1 does not touch the primary default, so the double click
    // below gives 0.5.
    p->SetDefaultValue(0.1);
    POINT at{1, 1};
    p->OnLButtonDblClk(0, &at);
    EXPECT_EQ(p->GetValue(), 0.5);
    // A double click counts as a press and needs its own release.
    p->OnLButtonUp(0, &at);

    // Name and value are joined only when both are present. The status text adds the index counted
    // from 1, so 4 becomes "@5", and -1 adds nothing; the tip leaves the index out.
    struct Case {
        const char16_t* name;
        const char16_t* value;
        int index;
        const char16_t* tip;
        const char16_t* status;
    } cases[] = {{u"", u"-3", -1, u"-3", u"-3"},
                 {u"Vol", u"-3", -1, u"Vol = -3", u"Vol = -3"},
                 {u"Vol", u"-3", 4, u"Vol = -3", u"Vol = -3@5"},
                 {u"Vol", u"", -1, u"Vol", u"Vol"}};
    for (const Case& c : cases) {
        p->SetName(c.name);
        p->SetValueText(c.value);
        host.index = c.index;
        CString tip, status;
        p->GetTooltipText(&tip);
        p->GetStatusText(&status);
        EXPECT_EQ(tip, CString(c.tip));
        EXPECT_EQ(status, CString(c.status));
    }
}

TEST_F(SiteTest, IndicatorSitsInTheCornerItsSignsName) {
    Patch* p = Add(RECT{10, 10, 40, 30});
    p->SetIndicatorColor(RGB(0, 200, 0));
    // A negative width measures from the right edge and a negative height from the bottom. With -5
    // and -4 the mark covers x 35 to 39 and y 26 to 29 of the rectangle that ends at 40, 30.
    struct Case {
        int cx, cy;
        POINT inside, outside;
    } cases[] = {{5, 4, {12, 12}, {17, 12}}, {-5, 4, {37, 12}, {33, 12}}, {5, -4, {12, 27}, {12, 24}},
                 {-5, -4, {37, 27}, {37, 24}}};
    for (const Case& c : cases) {
        // A new canvas for each row, so the mark of the row before cannot satisfy the check.
        nwtest::Canvas canvas(50, 40);
        p->SetIndicatorSize(c.cx, c.cy);
        p->DrawIndicator(&canvas.dc);
        EXPECT_EQ(canvas.At(c.inside.x, c.inside.y), RGB(0, 200, 0)) << c.cx << "," << c.cy;
        EXPECT_EQ(canvas.At(c.outside.x, c.outside.y), RGB(255, 255, 255)) << c.cx << "," << c.cy;
    }
}

}  // namespace
