// Widgets tied together: gangs that move their members over each one's part of its range, the
// re-basing when members join and leave, exclusive groups, and rings read back from records.
#include <gtest/gtest.h>

#include <vector>

#include "panels/Panel.h"
#include "panels/Widget.h"
#include "platform/mfc/MemFile.h"

namespace {

struct GangsAndGroups : ::testing::Test {
    CPanel panel;
    CWCluster* root = nullptr;
    void SetUp() override {
        panel.SetTrackSource([](int) { return TRUE; });
        root = static_cast<CWCluster*>(CreateWidget(kWidgetCluster, &panel, nullptr));
        panel.SetRootCluster(root);
    }
    void TearDown() override { delete root; }
    CWidget* Knob(int start = 0, int end = 127) {
        CWidget* w = CreateWidget(kWidgetKnob, &panel, root);
        w->SetPosition(static_cast<int>(root->Children().size()) * 40, 0, 32, 48);
        w->GetControl()->SetRange(start, end, -1000, 0);
        return w;
    }
};

TEST_F(GangsAndGroups, MembersFollowOverTheirOwnRanges) {
    struct Case {
        int lowA, highA, lowB, highB;
        std::vector<std::pair<int, int>> moves;  // leader value, member value
    } const cases[] = {
        {0, 127, 127, 0, {{100, 27}, {0, 127}, {127, 0}}},
        {0, 127, 64, 127, {{0, 64}, {127, 127}, {64, 95}}},
        // An empty member range maps everything to its low end.
        {0, 127, 30, 30, {{0, 30}, {90, 30}}},
    };
    for (const Case& c : cases) {
        CWidget* a = Knob();
        CWidget* b = Knob();
        a->JoinGang(b, FALSE);
        a->SetGangRange(c.lowA, c.highA);
        b->SetGangRange(c.lowB, c.highB);
        for (auto [lead, follow] : c.moves) {
            a->SetGangValue(lead, FALSE, FALSE);
            EXPECT_EQ(a->GetValue(), lead);
            EXPECT_EQ(b->GetValue(), follow) << c.lowB << ".." << c.highB << " at " << lead;
        }
        delete a;
        delete b;
    }
}

TEST_F(GangsAndGroups, DisabledMembersStayAndSkipSelfLeavesTheLeader) {
    CWidget* a = Knob();
    CWidget* b = Knob();
    CWidget* c = Knob();
    a->JoinGang(b, FALSE);
    a->JoinGang(c, FALSE);
    EXPECT_EQ(a->GangCount(), 3);
    EXPECT_TRUE(c->IsInGang(b));
    c->GetControl()->SetEnabled(FALSE);
    a->SetGangValue(50, FALSE, TRUE);
    EXPECT_EQ(a->GetValue(), 0);
    EXPECT_EQ(b->GetValue(), 50);
    EXPECT_EQ(c->GetValue(), 0);
    // Moving one member alone, as with Shift held, leaves the others.
    b->SetValue(70, TRUE, b, FALSE);
    EXPECT_EQ(a->GetValue(), 0);
}

TEST_F(GangsAndGroups, JoiningKeepsTheNewMembersPlaceAndLeavingRebases) {
    CWidget* a = Knob();
    CWidget* b = Knob();
    a->SetValue(64, FALSE, nullptr, FALSE);
    b->SetValue(32, FALSE, nullptr, FALSE);
    a->JoinGang(b, TRUE);
    // b keeps its value at a's proportion: 32 is to its high end as 64 is to 127.
    EXPECT_EQ(b->GetGangLow(), 0);
    EXPECT_EQ(b->GetGangHigh(), 63);  // 127 * 32 / 64, then the highs re-based
    EXPECT_EQ(a->GetGangHigh(), 127);
    a->SetGangValue(127, FALSE, FALSE);
    EXPECT_EQ(b->GetValue(), 63);

    // b's ends sat at its control's start: leaving re-bases the others' lows, and b gets its
    // whole range back.
    CWidget* c = Knob();
    a->SetGangRange(20, 127);
    a->JoinGang(c, FALSE);
    c->SetGangRange(0, 127);
    EXPECT_TRUE(a->LeaveGang(c, TRUE));
    EXPECT_EQ(c->GangCount(), 1);
    EXPECT_EQ(c->GetGangLow(), 0);
    EXPECT_EQ(c->GetGangHigh(), 127);
    EXPECT_FALSE(a->LeaveGang(c, TRUE));
    EXPECT_EQ(a->GangCount(), 2);
}

TEST_F(GangsAndGroups, AGroupResetsTheOthersToRest) {
    CWidget* a = Knob();
    CWidget* b = Knob();
    CWidget* c = Knob();
    CWidget* alone = Knob();
    b->SetValue(10, FALSE, nullptr, FALSE);
    c->SetValue(127, FALSE, nullptr, FALSE);
    a->JoinGroup(b);  // rest 10
    a->JoinGroup(c);  // rest 127
    b->SetValue(60, FALSE, nullptr, FALSE);
    EXPECT_EQ(a->GroupCount(), 3);
    a->SetValue(90, TRUE, a, FALSE);
    EXPECT_EQ(b->GetValue(), 10);
    EXPECT_EQ(c->GetValue(), 127);
    c->SetValue(0, TRUE, c, FALSE);
    EXPECT_EQ(a->GetValue(), a->GetRestValue());
    alone->SetValue(33, TRUE, alone, FALSE);
    EXPECT_EQ(b->GetValue(), 10);
    delete b;
    EXPECT_EQ(a->GroupCount(), 2);
}

TEST_F(GangsAndGroups, RingsComeBackFromRecordsAndDamagedOnesFallApart) {
    CWCluster* group = static_cast<CWCluster*>(CreateWidget(kWidgetCluster, &panel, root));
    std::vector<CWidget*> w;
    for (int i = 0; i < 4; ++i) {
        w.push_back(CreateWidget(kWidgetSlider, &panel, group));
        w.back()->SetPosition(i * 30, 0, 20, 100);
    }
    w[0]->JoinGang(w[1], FALSE);
    w[0]->JoinGang(w[2], FALSE);
    w[2]->JoinGroup(w[3]);
    CMemFile block;
    ASSERT_TRUE(group->Save(&block));
    std::vector<BYTE> bytes(static_cast<size_t>(block.GetLength()));
    block.SeekToBegin();
    block.Read(bytes.data(), static_cast<UINT>(bytes.size()));

    auto load = [&](std::vector<BYTE> data) {
        CPanel other;
        CWCluster* top = static_cast<CWCluster*>(CreateWidget(kWidgetCluster, &other, nullptr));
        CWidget::ClearIdMap();
        CMemFile file(data.data(), static_cast<UINT>(data.size()));
        CWidget* loaded = nullptr;
        EXPECT_TRUE(CWidget::LoadWidget(&file, &other, top, &loaded, file.GetLength()));
        CWidget::ResolveTreeLinks(top);
        CWidget::ClearIdMap();
        std::vector<int> counts;
        for (CWidget* child : static_cast<CWCluster*>(loaded)->Children()) counts.push_back(child->GangCount() * 10 + child->GroupCount());
        delete top;
        return counts;
    };
    EXPECT_EQ(load(bytes), (std::vector<int>{31, 31, 32, 12}));

    // The fourth names the first as its next gang member: a chain into a ring, not a ring.
    const size_t clusterBody = 20 + 196 + 9 * 4 + 4;
    const size_t recordBytes = (bytes.size() - clusterBody) / 4;
    const size_t fourth = clusterBody + 3 * recordBytes + 20;
    std::vector<BYTE> damaged = bytes;
    for (int i = 0; i < 4; ++i) damaged[fourth + 8 + i] = bytes[clusterBody + 20 + i];
    EXPECT_EQ(load(damaged), (std::vector<int>{31, 31, 32, 12}));
}

}  // namespace
