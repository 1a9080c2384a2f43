// A strip's main output played to a new bus from its output menu: the new bus goes where the
// project's remembered bus is; when the route into it fails (the bus would feed its own source)
// the bus is taken away again, the output plays where it played, and nothing is filed or marked.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "app/documents/BusCommands.h"
#include "app/views/strips/StripSendCommands.h"
#include "app/views/strips/TVBusStrip.h"
#include "platform/mfc/Menu.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/TopologyManager.h"
#include "commands/UndoHistory.h"
#include "tests/app_audio/ModelSession.h"
#include "tests/app_audio/ProgramProjectTest.h"

namespace {

class StripOutputRoute : public doctest::ProgramProjectTest {
protected:
    void SetUp() override {
        ProgramProjectTest::SetUp();
        if (HasFatalFailure()) return;
        doc = NewDoc();
        ASSERT_TRUE(doc->InitEmptyProject());
        ASSERT_NE(doc->GetProjectGraph(), nullptr);
        topology = &doc->GetProjectGraph()->Manager();
    }
    void TearDown() override {
        doc.reset();
        ProgramProjectTest::TearDown();
    }
    size_t Buses() const { return topology->Graph().buses.size(); }
    // A bus's inputs by stream id, in their order.
    std::vector<LONG> InputsOf(LONG id) const {
        std::vector<LONG> ids;
        if (CAudioBus* b = topology->BusObject(id))
            for (const auto& i : b->Inputs()) ids.push_back(i.streamId);
        return ids;
    }
    // The input of its target a node's main output plays into, -1 for none.
    LONG PlayedInput(LONG node) const {
        CAudioBus* b = topology->BusObject(node);
        LONG peer = -1, input = -1;
        if (!b || b->Outputs().empty() || topology->GetConnection(node, b->Outputs()[0].streamId, &peer, &input) != S_OK)
            return -1;
        return input;
    }

    std::unique_ptr<CFenwirthMFCDoc> doc;
    CTopologyManager* topology = nullptr;
};

TEST_F(StripOutputRoute, ANewBusWhoseRouteFailsIsTakenAwayAndTheOutputStaysWhereItPlayed) {
    LONG bus = -1;
    ASSERT_EQ(S_OK, AddProjectBus(topology, kPlainBusKind, 1, TRUE, &bus, nullptr));
    const LONG main = StripOutputTarget(topology, bus);
    ASSERT_GE(main, 0) << "the bus plays to the main output";
    ASSERT_EQ(S_OK, topology->SetRememberedBusId(bus));
    CUndoHistory& history = doc->GetUndoHistory();
    const int steps = history.GetCount();
    const size_t buses = Buses();
    const std::vector<LONG> mainInputs = InputsOf(main);
    const LONG played = PlayedInput(bus);
    ASSERT_GE(played, 0);
    doc->SetModifiedFlag(FALSE);

    // The new bus would play into the bus whose output is routed to it: a loop the graph refuses.
    EXPECT_TRUE(FAILED(RouteOutputStep(doc.get(), bus, -1)));
    EXPECT_EQ(Buses(), buses) << "the bus made for the route is gone";
    EXPECT_EQ(StripOutputTarget(topology, bus), main) << "the output plays where it played";
    EXPECT_EQ(PlayedInput(bus), played) << "through the very input";
    EXPECT_EQ(InputsOf(main), mainInputs) << "at its place";
    EXPECT_EQ(history.GetCount(), steps);
    EXPECT_FALSE(doc->IsModified());

    // A track's output to a new bus: that bus plays into the remembered one, and the undo takes
    // it away again.
    const LONG track = clipstest::NewAudioTrack(*engine, doc->GetSeq());
    ASSERT_GE(track, 0);
    const LONG before = StripOutputTarget(topology, track);
    ASSERT_EQ(S_OK, RouteOutputStep(doc.get(), track, -1));
    ASSERT_EQ(Buses(), buses + 2) << "the track's and the new bus";
    const LONG made = StripOutputTarget(topology, track);
    EXPECT_NE(made, before);
    EXPECT_NE(made, bus);
    EXPECT_EQ(StripOutputTarget(topology, made), bus);
    EXPECT_EQ(history.GetCount(), steps + 1);
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(Buses(), buses + 1);
    EXPECT_EQ(StripOutputTarget(topology, track), before);
}

}  // namespace

namespace {

// With the project's 1024 buses the output menu of a bus strip lists every other destination under
// an id of its own, one id for each, the new-bus items greyed after them; a choice of a greyed or
// an unknown id, or a dismissed menu, routes nothing and files nothing.
TEST_F(StripOutputRoute, WithAThousandAndTwentyFourBusesEveryMenuIdIsOneDestinationAndNewBusesAreGreyed) {
    constexpr LONG kMaxBuses = 1024;
    std::vector<LONG> buses;
    LONG count = 0;
    ASSERT_EQ(S_OK, topology->GetBusCount(&count, kPlainBusKind));
    while (count < kMaxBuses) {
        LONG id = -1;
        ASSERT_EQ(S_OK, AddProjectBus(topology, kPlainBusKind, 1, TRUE, &id, nullptr)) << count;
        buses.push_back(id);
        ASSERT_EQ(S_OK, topology->GetBusCount(&count, kPlainBusKind));
    }
    ASSERT_FALSE(doc->CanInsertBus()) << "the project is full";
    ASSERT_FALSE(buses.empty());
    CTVAudioBusStrip strip(int(buses.front()), nullptr, doc.get(), FALSE);
    CTVAudioBusOutputCtrl& output = strip.GetOutputSelector();
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    output.FillMenu(&menu);
    std::set<UINT> ids;
    std::set<LONG> destinations;
    std::vector<UINT> greyed;
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        const UINT id = menu.GetMenuItemID(i);
        if (id == 0) continue;  // a separator
        EXPECT_TRUE(ids.insert(id).second) << "the id " << id << " twice";
        LONG destination = 0;
        if (output.DestinationOfItem(id, &destination)) {
            EXPECT_TRUE(destinations.insert(destination).second) << "the destination " << destination << " twice";
            EXPECT_NE(destination, buses.front()) << "the bus is no destination of itself";
        } else {
            EXPECT_TRUE(menu.GetMenuState(id, MF_BYCOMMAND) & MF_GRAYED) << "an item without a destination: " << id;
            greyed.push_back(id);
        }
    }
    EXPECT_EQ(greyed.size(), 2u) << "the two new buses";
    EXPECT_GE(destinations.size(), size_t(kMaxBuses - 1)) << "every other bus is offered";
    const LONG played = StripOutputTarget(topology, buses.front());
    const size_t before = Buses();
    std::vector<UINT> refused = greyed;
    for (UINT id : {0u, *ids.rbegin() + 1, 0xFFFFu}) refused.push_back(id);
    for (UINT id : refused) {
        output.OnMenuCommand(id);
        EXPECT_EQ(StripOutputTarget(topology, buses.front()), played) << "the id " << id;
        EXPECT_EQ(Buses(), before) << "the id " << id;
    }
    EXPECT_FALSE(doc->GetUndoHistory().CanUndo()) << "nothing filed";
}

}  // namespace
