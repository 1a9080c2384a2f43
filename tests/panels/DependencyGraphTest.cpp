// The dependency graph under panel values: links in both directions, the two-phase update
// waves, the origin of a change, aborted runs and cycles that never settle.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "panels/Dependent.h"
#include "panels/Panel.h"

namespace {

// A node that copies the sum of its inputs in its update, or fails when told to.
struct Node : CDependent {
    explicit Node(CPanel* p, int kind = KindAction) : CDependent(p), kind(kind) {}
    int GetKind() override { return kind; }
    int OnLinked() override { return ++linked; }
    int OnUnlinked() override { return ++unlinked; }
    BOOL Update(DWORD now) override {
        CDependent::Update(now);
        ++updates;
        lastNow = now;
        if (fail) return FALSE;
        if (onUpdate) onUpdate();
        int sum = 0, inputs = 0;
        for (int i = 1; i <= GetLinkCount(); ++i)
            if (CDependent* in = GetInput(i)) sum += in->GetValue() + add, ++inputs;
        if (copies && inputs) SetValue(sum, FALSE, nullptr, FALSE);
        return TRUE;
    }
    int kind;
    int linked = 0, unlinked = 0, updates = 0, add = 0;
    DWORD lastNow = 0;
    bool fail = false, copies = true;
    std::function<void()> onUpdate;
};

TEST(DependencyGraph, LinksKeepTheirPositionsAndCountBothSides) {
    CPanel panel;
    Node a(&panel), b(&panel), c(&panel);
    a.Link(&b, CDependent::Input);
    a.Link(&c, CDependent::Mutual);
    c.Link(&b, CDependent::Output);  // only c holds it
    CDependent::EDependencyType t{};
    EXPECT_EQ(a.GetLink(1, &t), &b);
    EXPECT_EQ(t, CDependent::Input);
    EXPECT_EQ(b.GetLink(1, &t), &a);
    EXPECT_EQ(t, CDependent::Output);
    EXPECT_EQ(c.GetLink(1, &t), &a);
    EXPECT_EQ(t, CDependent::Mutual);
    EXPECT_EQ(b.GetLinkCount(), 1);
    EXPECT_EQ(b.linked, 2);  // from a's link and from c's one-sided one
    EXPECT_EQ(a.GetInput(1), &b);
    EXPECT_EQ(a.GetOutput(1), nullptr);
    EXPECT_EQ(b.GetOutput(1), &a);

    a.Unlink(&b);
    EXPECT_EQ(a.GetLink(1, &t), nullptr);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(b.GetLink(1, &t), nullptr);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(a.GetLinkCount(), 2);  // positions never move
    EXPECT_EQ(a.linked, 2);
    EXPECT_EQ(a.unlinked, 1);
    EXPECT_EQ(b.unlinked, 1);
    EXPECT_EQ(a.RemoveLink(&b), 0);
    EXPECT_EQ(a.GetLink(0), nullptr);
    EXPECT_EQ(a.GetLink(3), nullptr);
}

TEST(DependencyGraph, UnchangedValueMarksNothing) {
    CPanel panel;
    Node a(&panel), b(&panel);
    b.Link(&a, CDependent::Input);
    EXPECT_TRUE(a.SetValue(4, TRUE, nullptr, FALSE));
    EXPECT_EQ(b.GetValue(), 4);
    const int updates = b.updates;
    EXPECT_FALSE(a.SetValue(4, TRUE, nullptr, FALSE));
    EXPECT_EQ(b.updates, updates);
    EXPECT_TRUE(CDependent::DirtyList().empty());
}

TEST(DependencyGraph, ChainsRunWaveByWaveWithOneTimeStamp) {
    CPanel panel;
    DWORD now = 960;
    int asked = 0;
    panel.SetNowTicksSource([&] { ++asked; return now; });
    Node a(&panel), b(&panel), c(&panel), d(&panel);
    b.Link(&a, CDependent::Input);
    c.Link(&b, CDependent::Input);
    d.Link(&c, CDependent::Input);
    c.add = 10;
    a.SetValue(1, TRUE, nullptr, FALSE);
    EXPECT_EQ(d.GetValue(), 11);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(d.lastNow, 960u);
    EXPECT_FALSE(d.IsDirty() || d.IsUpdating());
}

TEST(DependencyGraph, TheOriginIsNotOverwrittenButFollowsLater) {
    CPanel panel;
    Node widget(&panel), var(&panel);
    // They read each other: the widget moved by the user must keep its value during the move.
    widget.Link(&var, CDependent::Mutual);
    widget.SetValue(50, TRUE, &widget, FALSE);
    EXPECT_EQ(var.GetValue(), 50);
    EXPECT_EQ(widget.GetValue(), 50);
    // The other side changes: the widget, idle again, follows.
    var.SetValue(7, TRUE, &var, FALSE);
    EXPECT_EQ(widget.GetValue(), 7);
}

TEST(DependencyGraph, MutualCopiesSettle) {
    CPanel panel;
    Node a(&panel), b(&panel);
    a.Link(&b, CDependent::Mutual);
    a.SetValue(3, TRUE, &a, FALSE);
    EXPECT_EQ(b.GetValue(), 3);
    EXPECT_EQ(a.GetValue(), 3);
    EXPECT_LE(a.updates + b.updates, 4);
}

TEST(DependencyGraph, PropagateInsideAnUpdateLeavesTheWorkToTheRunningLoop) {
    CPanel panel;
    Node a(&panel), b(&panel), c(&panel);
    b.Link(&a, CDependent::Input);
    c.Link(&b, CDependent::Input);
    BOOL inner = FALSE;
    b.onUpdate = [&] { inner = CDependent::Propagate(&panel, nullptr); };
    a.SetValue(2, TRUE, nullptr, FALSE);
    EXPECT_TRUE(inner);
    EXPECT_EQ(c.GetValue(), 2);
}

TEST(DependencyGraph, AFailedUpdateEndsTheRunAndLeavesEveryNodeFollowing) {
    CPanel panel;
    Node a(&panel), good(&panel), bad(&panel), behind(&panel);
    // bad is updated before good, which is then still waiting, prepared, when the run ends.
    bad.Link(&a, CDependent::Input);
    good.Link(&a, CDependent::Input);
    behind.Link(&bad, CDependent::Input);
    bad.fail = true;
    EXPECT_FALSE((a.SetValue(1, FALSE, nullptr, FALSE), CDependent::Propagate(&panel, nullptr)));
    EXPECT_TRUE(CDependent::DirtyList().empty());
    EXPECT_EQ(behind.updates, 0);
    EXPECT_FALSE(CDependent::IsPropagating());
    // Nothing was left half-way: the nodes follow the next change.
    bad.fail = false;
    a.SetValue(5, TRUE, nullptr, FALSE);
    EXPECT_EQ(good.GetValue(), 5);
    EXPECT_EQ(bad.GetValue(), 5);
    EXPECT_EQ(behind.GetValue(), 5);
}

TEST(DependencyGraph, ACycleThatNeverSettlesStopsWithAMessage) {
    CPanel panel;
    std::vector<UINT> messages;
    panel.SetMessageSink([&](UINT id) { messages.push_back(id); });
    Node a(&panel), b(&panel);
    a.Link(&b, CDependent::Mutual);
    a.add = 1;
    b.add = 1;
    a.SetValue(1, FALSE, nullptr, FALSE);
    EXPECT_FALSE(CDependent::Propagate(&panel, nullptr));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], kPanelValuesNeverSettle);
    EXPECT_LE(a.updates + b.updates, 2 * CDependent::kMaxWaves);
    EXPECT_TRUE(CDependent::DirtyList().empty());
    // Broken, the loop settles, and both follow.
    a.add = 0;
    b.add = 0;
    a.SetValue(-3, TRUE, &a, FALSE);
    EXPECT_EQ(b.GetValue(), -3);
}

TEST(DependencyGraph, ANodeDestroyedWhileDirtyIsDroppedFromTheList) {
    CPanel panel;
    Node a(&panel);
    auto* b = new Node(&panel);
    Node c(&panel);
    b->Link(&a, CDependent::Input);
    c.Link(&a, CDependent::Input);
    a.SetValue(9, FALSE, nullptr, FALSE);
    ASSERT_EQ(CDependent::DirtyList().size(), 3u);
    delete b;
    EXPECT_EQ(CDependent::DirtyList().size(), 2u);
    EXPECT_EQ(a.GetLink(1), nullptr);
    EXPECT_TRUE(CDependent::Propagate(&panel, nullptr));
    EXPECT_EQ(c.GetValue(), 9);

    // Destroyed by an update of the same run.
    Node d(&panel);
    auto* e = new Node(&panel);
    Node f(&panel);
    d.Link(&a, CDependent::Input);
    e->Link(&a, CDependent::Input);
    f.Link(&a, CDependent::Input);
    d.onUpdate = [&] { delete e; e = nullptr; };
    a.SetValue(10, TRUE, nullptr, FALSE);
    EXPECT_EQ(f.GetValue(), 10);
}

}  // namespace
