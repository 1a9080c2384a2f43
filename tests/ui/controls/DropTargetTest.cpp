// The site's drop target under a drag made in the process: a file list dragged from a window of
// the test onto a host of windowless controls, with the mouse and keys scripted step by step
// while the drag runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/mfc/Ole.h"
#include "platform/user/Clipboard.h"
#include "platform/user/OleDragDrop.h"
#include "tests/ui/controls/ControlHost.h"
#include "tests/ui/controls/DropControl.h"
#include "ui/controls/NWDropTarget.h"

namespace {

using nwtest::DropControl;
using nwtest::Host;
using nwtest::Pump;

// Steps run one per timer tick while the drag loop runs: each tick comes only when the loop has
// taken the input the step before made.
std::vector<std::function<void()>>* g_steps = nullptr;
size_t g_next = 0;
void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
    if (!g_steps || g_next >= g_steps->size()) {
        KillTimer(nullptr, id);
        return;
    }
    (*g_steps)[g_next++]();
}

class FeedbackSource : public COleDropSource {
public:
    std::vector<DROPEFFECT> feedback;
    HRESULT GiveFeedback(DROPEFFECT effect) override {
        feedback.push_back(effect);
        return COleDropSource::GiveFeedback(effect);
    }
};

// A window whose left button starts a drag of a file list.
class DragWindow : public CWnd {
public:
    std::vector<std::u16string> files;
    DWORD okEffects = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    DROPEFFECT result = 0xFFFF;
    FeedbackSource source;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_LBUTTONDOWN) {
            COleDataSource data;
            data.CacheGlobalData(CF_HDROP, CreateDropFiles(files));
            result = data.DoDragDrop(okEffects, nullptr, &source);
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class DropTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        DisplayResetInput();
        ASSERT_TRUE(host.Make(100, 100, 400, 200));
        ASSERT_TRUE(dragger.CreateEx(0, nullptr, u"Drag", WS_POPUP | WS_VISIBLE, 100, 400, 100, 60, nullptr, nullptr));
        dragger.files = {u"/tmp/take one.wav", u"/tmp/take \u00e9two.wav"};
        a = Add(POINT{20, 20});
        b = Add(POINT{120, 20});
        ASSERT_TRUE(target.Register(&host));
    }
    void TearDown() override {
        target.Revoke();
        host.RemoveAllControls();
        host.DestroyWindow();
        dragger.DestroyWindow();
        Pump();
        DisplayResetInput();
        CWnd::DeleteTempMap();
        g_steps = nullptr;
    }
    DropControl* Add(POINT at) {
        auto* c = new DropControl(&host);
        c->MoveTo(at, FALSE);
        c->SetSize(SIZE{60, 20}, FALSE);
        host.AddControl(c, TRUE, FALSE);
        EXPECT_TRUE(target.RegisterControl(c));
        return c;
    }
    void MoveTo(int x, int y) {
        const POINT p = host.Screen(x, y);
        DisplayMouseMove(p.x, p.y);
    }
    // Presses on the drag window and runs the steps while its drag lasts.
    void Drag(std::vector<std::function<void()>> steps) {
        g_steps = &steps;
        g_next = 0;
        const UINT_PTR timer = SetTimer(nullptr, 0, 5, Tick);
        ASSERT_NE(timer, 0u);
        DisplayMouseDown(MouseButton::Left, 130, 420);
        Pump();
        KillTimer(nullptr, timer);
        EXPECT_EQ(g_next, steps.size()) << "the drag ended before its script";
        g_steps = nullptr;
    }

    Host host;
    DragWindow dragger;
    CNWDropTarget target;
    DropControl* a = nullptr;
    DropControl* b = nullptr;
};

TEST_F(DropTargetTest, AFileListDraggedOntoAControlIsHighlightedThenDropped) {
    std::vector<CNWControl*> highlighted;
    Drag({
        [&] { MoveTo(40, 30); },
        [&] {
            highlighted.push_back(target.GetHighlightControl());
            MoveTo(300, 150);  // over the host but no control
        },
        [&] {
            highlighted.push_back(target.GetHighlightControl());
            MoveTo(140, 30);
        },
        [&] {
            highlighted.push_back(target.GetHighlightControl());
            DisplayKeyDown(VK_CONTROL);
            MoveTo(141, 30);
        },
        [&] {
            const POINT p = host.Screen(141, 30);
            DisplayMouseUp(MouseButton::Left, p.x, p.y);
        },
    });
    ASSERT_EQ(highlighted.size(), 3u);
    EXPECT_EQ(highlighted[0], a);
    EXPECT_EQ(highlighted[1], nullptr);
    EXPECT_EQ(highlighted[2], b);
    EXPECT_EQ(target.GetHighlightControl(), nullptr) << "the drop removes the highlight";
    EXPECT_FALSE(a->highlighted);
    EXPECT_FALSE(b->highlighted);
    // Move while only the button is held, copy with Ctrl; nothing before the pointer reached the host.
    const auto& fb = dragger.source.feedback;
    ASSERT_FALSE(fb.empty());
    EXPECT_EQ(fb.front(), DROPEFFECT_NONE);
    EXPECT_NE(std::find(fb.begin(), fb.end(), DROPEFFECT_MOVE), fb.end());
    EXPECT_EQ(fb.back(), DROPEFFECT_COPY);
    EXPECT_EQ(dragger.result, DROPEFFECT_COPY);
    EXPECT_TRUE(a->dropped.empty());
    ASSERT_EQ(b->dropped.size(), 2u);
    EXPECT_EQ(b->dropped[0], u"/tmp/take one.wav");
    EXPECT_EQ(b->dropped[1], u"/tmp/take \u00e9two.wav");
    EXPECT_EQ(b->dropEffect, DROPEFFECT_COPY);
    EXPECT_EQ(b->dropPoint.x, 141);
    EXPECT_EQ(b->dropPoint.y, 30);
    EXPECT_EQ(GetCapture(), nullptr) << "the drag gives the mouse back";
    DisplayKeyUp(VK_CONTROL);
}

TEST_F(DropTargetTest, NothingIsHighlightedOrDroppedWhenNoControlAcceptsTheData) {
    a->accept = b->accept = false;
    CNWControl* highlighted = a;
    Drag({
        [&] { MoveTo(40, 30); },
        [&] {
            highlighted = target.GetHighlightControl();
            const POINT p = host.Screen(40, 30);
            DisplayMouseUp(MouseButton::Left, p.x, p.y);
        },
    });
    EXPECT_EQ(highlighted, nullptr);
    EXPECT_EQ(dragger.result, DROPEFFECT_NONE);
    EXPECT_TRUE(a->dropped.empty());
    EXPECT_EQ(a->drops, 0);
}

TEST_F(DropTargetTest, EscapeCancelsTheDragAndRemovesTheHighlight) {
    CNWControl* highlighted = nullptr;
    Drag({
        [&] { MoveTo(40, 30); },
        [&] {
            highlighted = target.GetHighlightControl();
            DisplayKeyDown(VK_ESCAPE);
        },
    });
    EXPECT_EQ(highlighted, a);
    EXPECT_EQ(target.GetHighlightControl(), nullptr);
    EXPECT_FALSE(a->highlighted);
    EXPECT_EQ(a->drops, 0);
    EXPECT_EQ(dragger.result, DROPEFFECT_NONE);
    DisplayKeyUp(VK_ESCAPE);
    // The button is still down; letting it go afterwards starts nothing.
    DisplayMouseUp(MouseButton::Left, 130, 420);
    Pump();
}

TEST_F(DropTargetTest, ADropRefusedByOneControlGoesToTheNextThatTakesIt) {
    // Both lie under the point; a refuses the drop itself.
    a->SetSize(SIZE{200, 20}, FALSE);
    a->take = false;
    Drag({
        [&] { MoveTo(140, 30); },
        [&] {
            const POINT p = host.Screen(140, 30);
            DisplayMouseUp(MouseButton::Left, p.x, p.y);
        },
    });
    EXPECT_TRUE(a->dropped.empty());
    EXPECT_EQ(b->dropped.size(), 2u);
    EXPECT_EQ(dragger.result, DROPEFFECT_MOVE);
}

// Held still over a target while a fast timer runs, the drag asks the target at its hover ticks
// (so the target can scroll), not once per message: asking after every tick of a program's
// 10 ms timer kept the loop from ever waiting.
TEST_F(DropTargetTest, APointerHeldStillIsAskedAtHoverTicksNotAfterEveryMessage) {
    int before = 0, after = 0;
    std::chrono::steady_clock::time_point from, to;
    std::vector<std::function<void()>> steps = {[&] { MoveTo(40, 30); },
                                                [&] {
                                                    before = a->asked;
                                                    from = std::chrono::steady_clock::now();
                                                }};
    const int stillTicks = 60;  // of the script's 5 ms timer: at least 300 ms held still
    for (int i = 0; i < stillTicks; ++i) steps.push_back([] {});
    steps.push_back([&] {
        after = a->asked;
        to = std::chrono::steady_clock::now();
        DisplayKeyDown(VK_ESCAPE);
    });
    Drag(steps);
    DisplayKeyUp(VK_ESCAPE);
    DisplayMouseUp(MouseButton::Left, 130, 420);
    Pump();
    const auto heldMs = std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
    ASSERT_GE(heldMs, 5 * stillTicks);
    EXPECT_GE(after - before, 1) << "a pointer held still is still asked, for scrolling";
    EXPECT_LE(after - before, heldMs / 50 + 2) << "asked " << (after - before) << " times in " << heldMs << " ms";
}

TEST_F(DropTargetTest, AControlIsRegisteredOnce) {
    EXPECT_FALSE(target.RegisterControl(a));
    EXPECT_TRUE(target.UnregisterControl(a));
    EXPECT_FALSE(target.UnregisterControl(a));
    EXPECT_FALSE(target.RegisterControl(nullptr));
    // An unregistered control is neither asked nor highlighted.
    CNWControl* highlighted = b;
    Drag({
        [&] { MoveTo(40, 30); },
        [&] {
            highlighted = target.GetHighlightControl();
            DisplayKeyDown(VK_ESCAPE);
        },
    });
    EXPECT_EQ(highlighted, nullptr);
    EXPECT_FALSE(a->highlighted);
    DisplayKeyUp(VK_ESCAPE);
    DisplayMouseUp(MouseButton::Left, 130, 420);
    Pump();
    EXPECT_TRUE(target.RegisterControl(a));
}

}  // namespace
