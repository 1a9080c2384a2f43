// The project document's operations over the program's engine on virtual devices: the bus insert
// commands and their undo step, the bus limit, a delete that routes what played into the bus on
// and whose undo gives the project back as it saved;
// the track inserts; copying the project's audio into a folder of its own; the default drum map
// and the default surround configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/AudioEngineOpen.h"
#include "app/EditGuards.h"
#include "app/ProjectEngineObjects.h"
#include "app/ProjectHostParts.h"
#include "app/ProjectStripLink.h"
#include "app/AppRegKey.h"
#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/TVBusStrip.h"
#include "app/icons/IconManager.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/meters/VUMeterServer.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "audio/graph/topology/BusQueries.h"
#include "audio/graph/topology/BusRouting.h"
#include "commands/undo/TrackClone.h"
#include "foundation/persist/FileStream.h"
#include "midiplugins/ProjectDrumMap.h"
#include "model/ProjectRouter.h"
#include "model/Seq.h"
#include "model/SeqPerProjectHost.h"
#include "model/engine/DrumMap.h"
#include "tests/app_audio/DrumMapFile.h"
#include "platform/com/Persist.h"
#include "platform/mfc/File.h"
#include "model/Track.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/View.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"
#include "tests/support/UndoNames.h"
#include "tests/support/RunTool.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"
#include "tests/app_audio/DocumentFolder.h"
#include "tests/app_audio/ModelClips.h"
#include "tests/app_audio/NativeSave.h"
#include "tests/audio/graph/topology/TopologyTestSupport.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/support/CommandEnabled.h"

namespace {

constexpr UINT kInsertBus = 33829, kInsertSurroundBus = 33908;

class DocumentOperations : public doctest::ProgramProjectTest {
protected:
    void SetUp() override {
        ProgramProjectTest::SetUp();
        if (HasFatalFailure()) return;
        doc = std::make_unique<CFenwirthMFCDoc>(services, audio.get(), nullptr);
        doc->m_bAutoDelete = FALSE;
        ASSERT_TRUE(doc->InitEmptyProject());
        ASSERT_NE(doc->GetProjectGraph(), nullptr);
        topology = &doc->GetProjectGraph()->Manager();
        MessageBoxClearLog();
    }
    void TearDown() override {
        doc.reset();
        ProgramProjectTest::TearDown();
    }
    LONG PlainBuses() {
        LONG n = -1;
        EXPECT_EQ(topology->GetBusCount(&n, kPlainBusKind), S_OK);
        return n;
    }
    // The bus the node's main output plays to; -1 when it plays to none.
    LONG MainTarget(LONG node) {
        CAudioBus* bus = topology->BusObject(node);
        if (!bus || bus->Outputs().empty()) return -2;
        LONG peer = -1, peerStream = -1;
        return SUCCEEDED(topology->GetConnection(node, bus->Outputs()[0].streamId, &peer, &peerStream)) ? peer : -1;
    }
    LONG OutputCount(LONG node) { return topology->BusObject(node) ? LONG(topology->BusObject(node)->Outputs().size()) : -1; }
    LONG InputCount(LONG node) { return topology->BusObject(node) ? LONG(topology->BusObject(node)->Inputs().size()) : -1; }
    BOOL Run(UINT command) { return doc->OnCmdMsg(command, CN_COMMAND, nullptr, nullptr); }
    BOOL Enabled(UINT command) { return talvotest::CommandEnabled(*doc, command); }
    // A send from the node into the bus: a second output of the node feeding a new input there.
    void Send(LONG node, LONG bus) {
        LONG out = 0, in = 0;
        ASSERT_EQ(topology->AddNodeOutput(node, &out), S_OK);
        ASSERT_EQ(topology->AddNodeInput(bus, &in), S_OK);
        ASSERT_EQ(topology->Connect(node, out, bus, in), S_OK);
    }

    std::unique_ptr<CFenwirthMFCDoc> doc;
    CTopologyManager* topology = nullptr;
};

TEST_F(DocumentOperations, InsertCommandsAddABusThatPlaysOnAndOneUndoStepTakesItBack) {
    const LONG main = DefaultOutputBus(topology);
    ASSERT_GE(main, 0);
    const LONG before = PlainBuses(), mainInputs = InputCount(main), idsBefore = topology->NextNodeId();
    EXPECT_TRUE(Enabled(kInsertBus));
    ASSERT_TRUE(Run(kInsertBus));
    const LONG idsAfter = topology->NextNodeId();
    EXPECT_GT(idsAfter, idsBefore);
    ASSERT_EQ(PlainBuses(), before + 1);
    IAudioBus* made = nullptr;
    ASSERT_EQ(topology->GetBusAt(before, kPlainBusKind, &made), S_OK);
    const LONG id = made->GetBusId();
    // A plain bus plays to the main output through an input of its own there.
    EXPECT_EQ(MainTarget(id), main);
    EXPECT_EQ(InputCount(main), mainInputs + 1);
    EXPECT_TRUE(doc->IsModified());
    ASSERT_EQ(doc->GetUndoHistory().GetCursor(), 1);
    EXPECT_EQ(UndoNameId(doc->GetUndoHistory()), 18228u);

    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(PlainBuses(), before);
    EXPECT_EQ(topology->BusObject(id), nullptr);
    EXPECT_EQ(InputCount(main), mainInputs);
    // The node-id counter is saved: undo gives it back as it was.
    EXPECT_EQ(topology->NextNodeId(), idsBefore);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_NE(topology->BusObject(id), nullptr);
    EXPECT_EQ(MainTarget(id), main);
    EXPECT_EQ(topology->NextNodeId(), idsAfter);

    // The surround insert plays to the surround bus, made on first need.
    IAudioBus* surround = nullptr;
    EXPECT_NE(topology->GetSurroundBus(&surround), S_OK);
    ASSERT_TRUE(Run(kInsertSurroundBus));
    ASSERT_EQ(topology->GetSurroundBus(&surround), S_OK);
    ASSERT_EQ(PlainBuses(), before + 2);
    ASSERT_EQ(topology->GetBusAt(before + 1, kPlainBusKind, &made), S_OK);
    EXPECT_EQ(topology->IsBusSurround(made->GetBusId()), S_OK);
    EXPECT_EQ(MainTarget(made->GetBusId()), surround->GetBusId());
    EXPECT_EQ(doc->GetUndoHistory().GetCursor(), 2);
}

TEST_F(DocumentOperations, ABusAtAPositionTakesThatPlaceAndThePlainBusesStopAtTheLimit) {
    LONG first = -1, second = -1;
    ASSERT_EQ(doc->InsertBus(&first, kPlainBusKind, -1, 1), S_OK);
    ASSERT_EQ(doc->InsertBus(&second, kPlainBusKind, 0, 1), S_OK);
    LONG at = -1;
    ASSERT_EQ(topology->GetBusIndex(kPlainBusKind, second, &at), S_OK);
    EXPECT_EQ(at, 0);
    ASSERT_EQ(topology->GetBusIndex(kPlainBusKind, first, &at), S_OK);
    EXPECT_EQ(at, 1);
    EXPECT_EQ(doc->InsertBus(nullptr, kPlainBusKind, -1, 1), E_POINTER);

    // Up to 1023 plain buses another is accepted; at 1024 none is, of any kind, and the command
    // says why with the number.
    LONG id = -1;
    while (PlainBuses() < kMaxProjectBuses - 1) ASSERT_EQ(AddProjectBus(topology, kPlainBusKind, 0, TRUE, &id, nullptr), S_OK);
    EXPECT_TRUE(doc->CanInsertBus());
    ASSERT_EQ(doc->InsertBus(&id, kPlainBusKind, -1, 1), S_OK);
    EXPECT_FALSE(doc->CanInsertBus());
    const int undoSteps = doc->GetUndoHistory().GetCursor();
    EXPECT_EQ(doc->InsertBus(&id, kPlainBusKind, -1, 1), E_ACCESSDENIED);
    EXPECT_EQ(doc->InsertBus(&id, kMainBusKind, -1, 0), E_ACCESSDENIED);
    ASSERT_TRUE(Run(kInsertBus));
    ASSERT_TRUE(Run(kInsertSurroundBus));
    EXPECT_EQ(PlainBuses(), kMaxProjectBuses);
    EXPECT_EQ(doc->GetUndoHistory().GetCursor(), undoSteps);
    // Each kind's command is told why, the surround one too.
    const auto boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& box : boxes) EXPECT_EQ(Utf16ToUtf8(box.text), "A project can hold at most 1024 buses.");
}

TEST_F(DocumentOperations, ABusMoveIsOneUndoStepAndARefusedMoveFilesNothing) {
    std::vector<LONG> ids(3, -1);
    for (LONG& id : ids) ASSERT_EQ(doc->InsertBus(&id, kPlainBusKind, -1, 1), S_OK);
    auto order = [this] {
        std::vector<LONG> out;
        LONG count = 0;
        topology->GetBusCount(&count, kPlainBusKind);
        topology->GetBusIdList(kPlainBusKind, &out, count);
        return out;
    };
    const std::vector<LONG> before = order();
    ASSERT_GE(before.size(), 3u);
    const LONG last = static_cast<LONG>(before.size()) - 1;
    std::vector<LONG> moved = before;
    moved.insert(moved.begin(), moved[static_cast<size_t>(last)]);
    moved.pop_back();
    const int steps = doc->GetUndoHistory().GetCount();
    // The last bus to the front; undo and redo take it back and again.
    ASSERT_EQ(doc->MoveBus(kPlainBusKind, last, 0), S_OK);
    EXPECT_EQ(order(), moved);
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps + 1);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(order(), before);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(order(), moved);
    // A position the graph does not have: its error, nothing moved, nothing filed.
    EXPECT_EQ(doc->MoveBus(kPlainBusKind, last + 1, 0), E_INVALIDARG);
    EXPECT_EQ(doc->MoveBus(kPlainBusKind, 0, -1), E_INVALIDARG);
    EXPECT_EQ(order(), moved);
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps + 1);
}

TEST_F(DocumentOperations, ADeletedBusTakesItsSendsAlongAndWhatPlayedIntoItPlaysOn) {
    const LONG main = DefaultOutputBus(topology);
    const LONG track = clipstest::NewAudioTrack(*engine, doc->GetSeq());
    ASSERT_GE(track, 0);
    ASSERT_NE(topology->BusObject(track), nullptr);
    LONG target = -1, feeder = -1, designated = -1;
    ASSERT_EQ(doc->InsertBus(&target, kPlainBusKind, -1, 1), S_OK);
    ASSERT_EQ(doc->InsertBus(&feeder, kPlainBusKind, -1, 1), S_OK);
    ASSERT_EQ(doc->InsertBus(&designated, kPlainBusKind, -1, 1), S_OK);
    // The track plays into the bus; another bus sends into it.
    ASSERT_EQ(RouteStripOutput(topology, track, target), S_OK);
    ASSERT_NO_FATAL_FAILURE(Send(feeder, target));
    ASSERT_EQ(OutputCount(feeder), 2);
    const LONG mainInputs = InputCount(main);

    // Without a designated bus what played into it plays to the main output.
    ASSERT_EQ(doc->DeleteBus(target), S_OK);
    EXPECT_EQ(topology->BusObject(target), nullptr);
    EXPECT_EQ(MainTarget(track), main);
    // The send plays into nothing now.
    CAudioBus* sender = topology->BusObject(feeder);
    for (size_t k = 1; k < sender->Outputs().size(); ++k) {
        LONG peer = -1, peerStream = -1;
        EXPECT_FALSE(SUCCEEDED(topology->GetConnection(feeder, sender->Outputs()[k].streamId, &peer, &peerStream)));
    }
    EXPECT_EQ(MainTarget(feeder), main);
    // The deleted bus's own input at the main output went with it; the track took one.
    EXPECT_EQ(InputCount(main), mainInputs);

    // With one, to that bus; the designated bus itself, when deleted, stops being designated.
    ASSERT_EQ(doc->InsertBus(&target, kPlainBusKind, -1, 1), S_OK);
    ASSERT_EQ(RouteStripOutput(topology, track, target), S_OK);
    ASSERT_EQ(topology->SetRememberedBusId(designated), S_OK);
    ASSERT_EQ(doc->DeleteBus(target), S_OK);
    EXPECT_EQ(MainTarget(track), designated);
    ASSERT_EQ(doc->DeleteBus(designated), S_OK);
    LONG remembered = 0;
    EXPECT_EQ(topology->GetRememberedBusId(&remembered), S_FALSE);
    EXPECT_EQ(MainTarget(track), main);

    // A bus the graph does not hold is a failure, not a success, and files no step.
    const int steps = doc->GetUndoHistory().GetCount();
    EXPECT_EQ(doc->DeleteBus(target), E_INVALIDARG);
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps);
}

// The value of the first automation group of a bus stream (key -1: the input side).
double GroupValue(CAudioBus* bus, LONG key, size_t which = 0) {
    const BusConnectionList* list = bus ? bus->GetStreamConnections(key) : nullptr;
    if (!list || list->connections.size() <= which) return -1.0;
    IBusParamGroup* group = nullptr;
    double value = -1.0;
    if (list->connections[which]->GetConnectionGroup(&group) == S_OK && group) {
        group->GetValue(&value);
        group->Release();
    }
    return value;
}
void SetGroupValue(CAudioBus* bus, LONG key, double value, size_t which = 0) {
    const BusConnectionList* list = bus ? bus->GetStreamConnections(key) : nullptr;
    ASSERT_TRUE(list && list->connections.size() > which);
    IBusParamGroup* group = nullptr;
    ASSERT_EQ(list->connections[which]->GetConnectionGroup(&group), S_OK);
    group->Notify(nullptr, value, TRUE);
    group->Release();
}

// Insert Bus, Undo, Redo, twice over: each save is byte for byte the save at that point before,
// the bus's automation groups included (a redo gives them back under their ids).
TEST_F(DocumentOperations, AnInsertedBusUndoneAndRedoneSavesTheProjectAsAtEachPoint) {
    talvotest::TempDir dir;
    const std::string before = savetest::SaveBytes(*doc, dir.file("before.tvp"));
    ASSERT_TRUE(Run(kInsertBus));
    const std::string inserted = savetest::SaveBytes(*doc, dir.file("inserted.tvp"));
    ASSERT_NE(inserted, before);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << round;
        EXPECT_TRUE(savetest::SaveBytes(*doc, dir.file("undone.tvp")) == before) << "round " << round;
        ASSERT_TRUE(doc->GetUndoHistory().Redo()) << round;
        EXPECT_TRUE(savetest::SaveBytes(*doc, dir.file("redone.tvp")) == inserted) << "round " << round;
    }
}

// A bus in the middle of three, fed by a track and by a send of the first bus, sending into the
// last, soloed, muted and designated, with its own level: deleting it is one step, whose undo gives the
// project back as it saved before (its inputs at the main output and the last bus at their places,
// the send at its place on the first bus, levels as they were, the automation groups under their
// ids), and whose redo deletes it again, saving as the delete did.
TEST_F(DocumentOperations, ABusDeleteIsOneStepWhoseUndoGivesTheProjectBackAsItSaved) {
    talvotest::TempDir dir;
    const LONG main = DefaultOutputBus(topology);
    const LONG track = clipstest::NewAudioTrack(*engine, doc->GetSeq());
    ASSERT_GE(track, 0);
    LONG first = -1, target = -1, last = -1;
    for (LONG* id : {&first, &target, &last}) ASSERT_EQ(doc->InsertBus(id, kPlainBusKind, -1, 1), S_OK);
    ASSERT_EQ(RouteStripOutput(topology, track, target), S_OK);
    LONG sendIn = -1, sendOut = -1, ownSend = -1, ownIn = -1;
    ASSERT_EQ(AddSend(topology, first, &target, kPlainBusKind, 0, &sendOut, &sendIn), S_OK);
    ASSERT_EQ(SetConnectionEnabled(topology, first, sendOut, TRUE), S_OK);
    ASSERT_EQ(AddSend(topology, target, &last, kPlainBusKind, 0, &ownSend, &ownIn), S_OK);
    CAudioBus* bus = topology->BusObject(target);
    ASSERT_NO_FATAL_FAILURE(SetGroupValue(bus, bus->Outputs()[0].streamId, 0.25));
    ASSERT_NO_FATAL_FAILURE(SetGroupValue(topology->BusObject(first), sendOut, 0.4));
    // The mute is a switch: its group has no offset.
    IBusParamConnection* mute = bus->MuteConnection();
    ASSERT_NE(mute, nullptr);
    IBusParamGroup* muteGroup = nullptr;
    ASSERT_EQ(mute->GetConnectionGroup(&muteGroup), S_OK);
    muteGroup->Notify(nullptr, 1.0, TRUE);
    muteGroup->Release();
    ASSERT_EQ(bus->IsMuted(), S_OK);
    ASSERT_EQ(topology->SetSolo(target, TRUE), S_OK);
    ASSERT_EQ(topology->SetRememberedBusId(target), S_OK);
    auto inputsOf = [this](LONG node) {
        std::vector<LONG> ids;
        for (const auto& r : topology->BusObject(node)->Inputs()) ids.push_back(r.streamId);
        return ids;
    };
    auto order = [this] {
        std::vector<LONG> ids;
        topology->GetBusIdList(kPlainBusKind, &ids, PlainBuses());
        return ids;
    };
    const std::vector<LONG> mainInputs = inputsOf(main), lastInputs = inputsOf(last), busesBefore = order();
    ASSERT_GE(mainInputs.size(), 3u);
    ASSERT_NE(mainInputs.back(), bus->Outputs()[0].streamId) << "the target's input is not the last at the main";
    const std::string before = savetest::SaveBytes(*doc, dir.file("before.tvp"));
    const std::vector<BYTE> graphBefore = topotest::Save(*topology);
    const std::string dumpBefore = topology->Dump();
    const int steps = doc->GetUndoHistory().GetCount();

    ASSERT_EQ(doc->DeleteBus(target), S_OK);
    EXPECT_EQ(topology->BusObject(target), nullptr);
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps + 1);
    EXPECT_EQ(UndoNameId(doc->GetUndoHistory()), 19998u);
    EXPECT_EQ(MainTarget(track), main);
    EXPECT_EQ(OutputCount(first), 1) << "the send into the bus went with it";
    const std::string deleted = savetest::SaveBytes(*doc, dir.file("deleted.tvp"));
    const std::vector<BYTE> graphDeleted = topotest::Save(*topology);
    ASSERT_NE(graphDeleted, graphBefore);

    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << round;
        bus = topology->BusObject(target);
        ASSERT_NE(bus, nullptr) << round;
        EXPECT_EQ(order(), busesBefore);
        EXPECT_EQ(MainTarget(track), target);
        EXPECT_EQ(MainTarget(target), main);
        EXPECT_EQ(inputsOf(main), mainInputs);
        EXPECT_EQ(inputsOf(last), lastInputs);
        EXPECT_EQ(OutputCount(first), 2);
        EXPECT_EQ(OutputCount(target), 2);
        EXPECT_DOUBLE_EQ(GroupValue(bus, bus->Outputs()[0].streamId), 0.25);
        EXPECT_DOUBLE_EQ(GroupValue(topology->BusObject(first), sendOut), 0.4);
        EXPECT_EQ(IsBusOutputEnabled(topology, first, sendOut), S_OK);
        EXPECT_EQ(bus->IsMuted(), S_OK);
        EXPECT_EQ(topology->IsSoloed(target), S_OK);
        LONG remembered = -1;
        EXPECT_EQ(topology->GetRememberedBusId(&remembered), S_OK);
        EXPECT_EQ(remembered, target);
        EXPECT_EQ(topology->Dump(), dumpBefore) << "round " << round;
        EXPECT_TRUE(topotest::Save(*topology) == graphBefore) << "round " << round;
        EXPECT_TRUE(savetest::SaveBytes(*doc, dir.file("undone.tvp")) == before) << "round " << round;

        ASSERT_TRUE(doc->GetUndoHistory().Redo()) << round;
        EXPECT_EQ(topology->BusObject(target), nullptr);
        EXPECT_EQ(MainTarget(track), main);
        EXPECT_TRUE(topotest::Save(*topology) == graphDeleted) << "round " << round;
        EXPECT_TRUE(savetest::SaveBytes(*doc, dir.file("redone.tvp")) == deleted) << "round " << round;
    }
}

// The views hear the bus going first, then the edit pause around its removal, then the buses
// changed; a project without a document hears nothing of a pause.
// A view that keeps the hints it hears, in order.
struct HintsHeard : CView {
    void OnDraw(CDC*) override {}
    void OnUpdate(CView*, LPARAM hint, CObject*) override { heard.push_back(hint); }
    std::vector<LPARAM> heard;
};

TEST_F(DocumentOperations, ABusIsDeletedInsideAnEditPauseTheViewsHear) {
    HintsHeard view;
    LONG bus = -1;
    ASSERT_EQ(doc->InsertBus(&bus, kPlainBusKind, -1, 1), S_OK);
    doc->AddView(&view);
    ASSERT_EQ(doc->DeleteBus(bus), S_OK);
    EXPECT_EQ(view.heard, (std::vector<LPARAM>{kHintBusDeleting, kHintEditBegins, kHintEditEnds, kHintBusesChanged}));
    EXPECT_EQ(doc->GetSeq()->GetEngineUpdateDepth(), 0);
}

// A view switching meter options pauses the edits with the graph left running and holds one
// client on each audio track's meter at the point it switches; a transport stop holds only the
// meters that meter now.
TEST_F(DocumentOperations, MeterPausersAndTransportStopsHoldTheTrackMetersTheyAskFor) {
    HintsHeard view;
    CSeq* seq = doc->GetSeq();
    const LONG tracks[] = {clipstest::NewAudioTrack(*engine, seq), clipstest::NewAudioTrack(*engine, seq)};
    ASSERT_GE(tracks[0], 0);
    ASSERT_GE(tracks[1], 0);
    doc->AddView(&view);
    auto clients = [&](LONG track, LONG point) {
        CVUMeterServer* server = nullptr;
        return SUCCEEDED(topology->GetMeterServer(track, point, &server)) && server ? server->GetClientCount() : -1;
    };
    for (LONG point : {0, 1, 2}) {
        SCOPED_TRACE(point);
        view.heard.clear();
        const LONG before[] = {clients(tracks[0], point), clients(tracks[1], point)};
        const bool held = point < 2;
        if (held) {
            ASSERT_GE(before[0], 0);
            ASSERT_GE(before[1], 0);
        }
        {
            CMeterLocPauser pauser(seq, point);
            EXPECT_EQ(pauser.GetHeldMeterCount(), held ? 2 : 0);
            EXPECT_EQ(seq->GetEngineUpdateDepth(), 1);
            EXPECT_EQ(topology->GetHoldCount(), 0);  // the graph keeps rebuilding
            if (held) {
                EXPECT_EQ(clients(tracks[0], point), before[0] + 1);
                EXPECT_EQ(clients(tracks[1], point), before[1] + 1);
            }
            EXPECT_EQ(view.heard, (std::vector<LPARAM>{kHintEditBegins}));
        }
        EXPECT_EQ(seq->GetEngineUpdateDepth(), 0);
        EXPECT_EQ(view.heard, (std::vector<LPARAM>{kHintEditBegins, kHintEditEnds}));
        if (held) {
            EXPECT_EQ(clients(tracks[0], point), before[0]);
            EXPECT_EQ(clients(tracks[1], point), before[1]);
        }
    }

    // A meter a view shows meters (on the engine reference clock) and a transport stop holds
    // it; the meters no view shows do not meter and are not held.
    IVUMeter* shown = nullptr;
    ASSERT_EQ(topology->CreateMeterClient(tracks[0], 0, &shown), S_OK);
    ASSERT_EQ(topology->IsMeterLive(tracks[0], 0), S_OK);
    ASSERT_EQ(topology->IsMeterLive(tracks[1], 0), S_FALSE);
    {
        CTransportStopForEdit stop(seq);
        EXPECT_EQ(clients(tracks[0], 0), 2);
        EXPECT_EQ(clients(tracks[1], 0), 0);
        EXPECT_EQ(clients(tracks[0], 1), 0);
    }
    shown->Release();
    EXPECT_EQ(clients(tracks[0], 0), 0);
}


// A bus strip whose meter the graph refuses while an edit holds the graph asks for it again once
// the edit has ended (hint 30, as its pane passes it on), so the meter does not stay dead; with no
// edit in force its meter comes at once.
TEST_F(DocumentOperations, ABusStripsMeterRefusedDuringAnEditComesBackWhenTheEditEnds) {
    LONG bus = -1;
    ASSERT_EQ(doc->InsertBus(&bus, kPlainBusKind, -1, 1), S_OK);
    auto clients = [&] {
        CVUMeterServer* server = nullptr;
        // Bus strips meter the input of what the bus plays into.
        return SUCCEEDED(topology->GetMeterServer(bus, 2, &server)) && server ? server->GetClientCount() : -1;
    };
    const LONG before = clients();
    ASSERT_GE(before, 0);
    CTVAudioBusStrip strip(int(bus), nullptr, doc.get(), FALSE);
    strip.ShowMeters(FALSE);
    {
        CDocEditPause pause(doc->GetSeq(), CDocEditPause::kNotify);
        ASSERT_GT(topology->GetHoldCount(), 0);
        strip.ShowMeters(TRUE);
    }
    EXPECT_EQ(clients(), before) << "refused while the edit held the graph";
    strip.OnUpdateHint(kHintEditEnds);
    EXPECT_EQ(clients(), before + 1) << "asked again when the edit ended";
    strip.OnUpdateHint(kHintEditEnds);
    EXPECT_EQ(clients(), before + 1) << "a meter it has is kept";
    strip.ShowMeters(FALSE);
    EXPECT_EQ(clients(), before);
    strip.ShowMeters(TRUE);
    EXPECT_EQ(clients(), before + 1) << "no edit: at once";
}
}  // namespace

namespace {

// The tracks in display order: id, audio (no MIDI output), clips, channel.
struct TrackRow {
    LONG id;
    bool audio;
    LONG clips;
    LONG channel;
    bool operator==(const TrackRow& o) const {
        return id == o.id && audio == o.audio && clips == o.clips && channel == o.channel;
    }
};
std::vector<TrackRow> Rows(CFenwirthDoc* doc) {
    std::vector<TrackRow> rows;
    for (LONG i = 0; i < doc->GetTrackCount(FALSE); ++i) {
        CTrack* t = doc->GetTrackAt(i);
        if (!t) continue;
        rows.push_back({t->GetId(), t->GetStrip().GetOutput() < 0, t->GetClipCount(), t->GetStrip().GetChannel()});
    }
    return rows;
}

TEST_F(DocumentOperations, TrackInsertsAreOneUndoStepEachAndAudioTracksGetTheirBus) {
    CUndoHistory& undo = doc->GetUndoHistory();
    ASSERT_EQ(doc->InsertNewTrack(-1, FALSE), S_OK);
    ASSERT_EQ(doc->GetTrackCount(FALSE), 1);
    const LONG midi = doc->GetTrackAt(0)->GetId();
    EXPECT_FALSE(Rows(doc.get())[0].audio);
    EXPECT_EQ(topology->BusObject(midi), nullptr);
    EXPECT_EQ(UndoNameId(undo), 18226u);
    // An audio track at the top, with its bus in the graph playing to the main output.
    ASSERT_EQ(doc->InsertNewTrack(0, TRUE), S_OK);
    ASSERT_EQ(doc->GetTrackCount(FALSE), 2);
    const LONG audioId = doc->GetTrackAt(0)->GetId();
    EXPECT_NE(audioId, midi);
    EXPECT_TRUE(Rows(doc.get())[0].audio);
    ASSERT_NE(topology->BusObject(audioId), nullptr);
    EXPECT_EQ(MainTarget(audioId), DefaultOutputBus(topology));
    ASSERT_TRUE(undo.Undo());
    EXPECT_EQ(doc->GetTrackCount(FALSE), 1);
    EXPECT_EQ(topology->BusObject(audioId), nullptr);
    ASSERT_TRUE(undo.Redo());
    EXPECT_EQ(doc->GetTrackAt(0)->GetId(), audioId);

    // With a clip, and the project then follows the audio clock.
    EXPECT_EQ(doc->GetSeq()->GetPlayState(), 0);
    ASSERT_EQ(doc->InsertTrackWithClips(-1, TRUE), S_OK);
    EXPECT_EQ(Rows(doc.get()).back().clips, 1);
    EXPECT_EQ(doc->GetSeq()->GetPlayState(), 3);
    EXPECT_EQ(UndoNameId(undo), 18225u);
    EXPECT_EQ(undo.GetCursor(), 3);
    // The clock the insert claimed goes and comes back with its track.
    ASSERT_TRUE(undo.Undo());
    EXPECT_EQ(doc->GetSeq()->GetPlayState(), 0);
    ASSERT_TRUE(undo.Redo());
    EXPECT_EQ(doc->GetSeq()->GetPlayState(), 3);
}

TEST_F(DocumentOperations, SynthTracksComeAndGoTogetherAndAFailureLeavesNoneBehind) {
    CUndoHistory& undo = doc->GetUndoHistory();
    ASSERT_EQ(doc->InsertNewTrack(-1, FALSE), S_OK);
    ASSERT_EQ(doc->InsertNewTrack(-1, FALSE), S_OK);
    LONG bus = -1;
    ASSERT_EQ(doc->InsertBus(&bus, kPlainBusKind, -1, 1), S_OK);
    const std::vector<TrackRow> before = Rows(doc.get());
    const int steps = undo.GetCursor();
    talvotest::TempDir dir;
    const std::string saved = savetest::SaveBytes(*doc, dir.file("before.tvp"));

    ASSERT_EQ(doc->InsertSynthTracks(1, 2, 1, bus, -1, 9), S_OK);
    const std::vector<TrackRow> after = Rows(doc.get());
    const std::string inserted = savetest::SaveBytes(*doc, dir.file("inserted.tvp"));
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[4], before[1]);
    for (int i : {1, 2}) {
        EXPECT_TRUE(after[size_t(i)].audio);
        EXPECT_EQ(after[size_t(i)].clips, 1);
        EXPECT_EQ(MainTarget(after[size_t(i)].id), bus);
    }
    EXPECT_FALSE(after[3].audio);
    EXPECT_EQ(after[3].channel, 9);
    EXPECT_EQ(UndoNameId(undo), 18049u);
    ASSERT_TRUE(undo.Undo());
    EXPECT_EQ(Rows(doc.get()), before);
    EXPECT_TRUE(savetest::SaveBytes(*doc, dir.file("undone.tvp")) == saved) << "the insert undone";
    ASSERT_TRUE(undo.Redo());
    EXPECT_EQ(Rows(doc.get()).size(), 5u);
    EXPECT_EQ(Rows(doc.get())[3].channel, 9);
    for (int i : {1, 2}) EXPECT_EQ(MainTarget(Rows(doc.get())[size_t(i)].id), bus) << "redone, track " << i;
    // The audio tracks' buses come back in their automation groups under their ids.
    EXPECT_TRUE(savetest::SaveBytes(*doc, dir.file("redone.tvp")) == inserted) << "the insert redone";
    ASSERT_TRUE(undo.Undo());

    // No synth output of that id (a port number, an output of an empty rack), or a bus the graph
    // does not hold: the tracks made so far go again and no step is left.
    EXPECT_EQ(doc->InsertSynthTracks(1, 2, 1, bus, 4, 0), E_INVALIDARG);
    EXPECT_EQ(Rows(doc.get()), before);
    EXPECT_EQ(doc->InsertSynthTracks(1, 2, 1, bus, -2, 0), E_INVALIDARG);
    EXPECT_EQ(Rows(doc.get()), before);
    EXPECT_TRUE(FAILED(doc->InsertSynthTracks(1, 2, 1, 99999, -1, 0)));
    EXPECT_EQ(Rows(doc.get()), before);
    EXPECT_EQ(undo.GetCursor(), steps);
    // Nothing asked: an empty step.
    EXPECT_EQ(doc->InsertSynthTracks(0, 0, 0, bus, -1, 0), S_OK);
    EXPECT_EQ(undo.GetCursor(), steps + 1);
    EXPECT_EQ(Rows(doc.get()), before);
}

// The current track and the selected audio tracks go to the bus, the others stay; a bus no
// target can play to (a track's own bus) is asked about, naming the tracks, and No changes
// nothing; a new bus is made for them; a route that fails takes every route and the new bus back.
TEST_F(DocumentOperations, TracksAreRoutedToABusWholeOrNotAtAll) {
    for (int i = 0; i < 4; ++i) ASSERT_EQ(doc->InsertNewTrack(-1, TRUE), S_OK);
    ASSERT_EQ(doc->InsertNewTrack(-1, FALSE), S_OK);
    LONG ids[5];
    for (LONG i = 0; i < 5; ++i) ids[i] = doc->GetTrackAt(i)->GetId();
    const LONG a = ids[0], b = ids[1], c = ids[2], damaged = ids[3], midi = ids[4];
    ASSERT_TRUE(a < b && b < damaged);
    doc->GetTrack(a)->SetName(u"Alpha");
    doc->GetTrack(b)->SetName(u"Beta");
    const LONG main = DefaultOutputBus(topology);
    LONG bus = -1;
    ASSERT_EQ(doc->InsertBus(&bus, kPlainBusKind, -1, 1), S_OK);
    const LONG midiTarget = MainTarget(midi);
    HintsHeard view;
    doc->AddView(&view);

    // Nothing current, nothing selected: nothing to route.
    EXPECT_EQ(doc->RouteTracksToBus(bus, -1), S_OK);
    EXPECT_TRUE(view.heard.empty());
    doc->SetCurrentTrack(a, FALSE);
    CTrkEvtSelection* selection = doc->GetSelection();
    ASSERT_TRUE(selection->SelectTrack(b, TRUE));
    ASSERT_TRUE(selection->SelectTrack(midi, TRUE));

    // A track's bus is no destination: the question names both tracks and the bus.
    MessageBoxClearLog();
    MessageBoxScriptAnswer(IDNO);
    CString cName;
    ASSERT_EQ(topology->GetBusName(c, &cName), S_OK);
    EXPECT_EQ(doc->RouteTracksToBus(c, -1), S_FALSE);
    const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"Alpha\nBeta\n"), std::u16string::npos);
    EXPECT_NE(boxes[0].text.find(std::u16string(cName.GetString())), std::u16string::npos);
    EXPECT_EQ(boxes[0].type & MB_YESNO, UINT(MB_YESNO));
    for (LONG id : {a, b, c, damaged}) EXPECT_EQ(MainTarget(id), main) << id;

    ASSERT_EQ(doc->RouteTracksToBus(bus, -1), S_OK);
    EXPECT_EQ(MainTarget(a), bus);
    EXPECT_EQ(MainTarget(b), bus);
    EXPECT_EQ(MainTarget(c), main);
    EXPECT_EQ(MainTarget(midi), midiTarget);  // a MIDI track is no routing target
    EXPECT_EQ(view.heard, (std::vector<LPARAM>{kHintEditBegins, kHintEditEnds, 22}));

    // A new bus for them, heard as a bus change.
    view.heard.clear();
    const LONG buses = PlainBuses();
    ASSERT_EQ(doc->RouteTracksToBus(CFenwirthDoc::kNewBus, -1), S_OK);
    EXPECT_EQ(PlainBuses(), buses + 1);
    const LONG made = MainTarget(a);
    EXPECT_NE(made, bus);
    EXPECT_EQ(MainTarget(b), made);
    EXPECT_EQ(MainTarget(made), main);
    EXPECT_EQ(view.heard, (std::vector<LPARAM>{kHintEditBegins, kHintEditEnds, kHintBusesChanged, 22}));

    // One target whose node the graph lost: the route of the track before it is taken back and
    // the bus made for them goes again.
    ASSERT_EQ(UnrouteStripOutput(topology, damaged), S_OK);
    ASSERT_EQ(topology->DestroyBus(damaged), S_OK);
    ASSERT_TRUE(selection->SelectTrack(damaged, TRUE));
    view.heard.clear();
    EXPECT_TRUE(FAILED(doc->RouteTracksToBus(CFenwirthDoc::kNewBus, -1)));
    EXPECT_EQ(PlainBuses(), buses + 1);
    EXPECT_EQ(MainTarget(a), made);
    EXPECT_EQ(MainTarget(b), made);
    EXPECT_EQ(view.heard, (std::vector<LPARAM>{kHintEditBegins, kHintEditEnds}));
    doc->RemoveView(&view);
}

}  // namespace

namespace {

// The regular files directly in a folder, by name.
std::vector<std::string> FileNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(DocumentOperations, TheProjectsAudioIsCopiedIntoAFolderOfItsOwnKeepingFilesItUsesThere) {
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir& dir = folder.dir;
    const std::string data = dir.file("data"), other = dir.file("other"), own = dir.file("data/song Audio");
    std::filesystem::create_directories(other);
    std::filesystem::create_directories(data);
    for (const std::string& f : {data + "/a.wav", other + "/a.wav", other + "/b.wav"})
        ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + f + " synth 0.1 sine " +
                                           std::to_string(300 + 100 * f.size())));
    doc->SetPathName(TalvoWidePath(dir.file("song.tvp")).c_str(), FALSE);
    EXPECT_EQ(TalvoNativePath(doc->GetProjectAudioCopyFolder().GetString()), own);
    EXPECT_TRUE(Enabled(33799));

    // Without audio there is nothing to copy.
    MessageBoxClearLog();
    ASSERT_TRUE(Run(33799));
    ASSERT_EQ(MessageBoxLog().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(own));

    // The engine opens the wave files of the project it plays.
    engine->SetEngineSeq(doc->GetSeq());
    const LONG track = clipstest::NewAudioTrack(*engine, doc->GetSeq());
    ASSERT_GE(track, 0);
    for (const std::string& f : {data + "/a.wav", other + "/a.wav", other + "/b.wav"})
        ASSERT_NE(clipstest::Import(doc->GetSeq(), track, f, 0), nullptr);

    // A new folder: asked, made, every file copied, the two of one name under two names.
    MessageBoxClearLog();
    MessageBoxScriptAnswer(IDOK);
    ASSERT_TRUE(Run(33799));
    auto boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].type & MB_TYPEMASK, MB_OKCANCEL);
    std::vector<std::string> copied = FileNames(own);
    ASSERT_EQ(copied.size(), 3u);
    EXPECT_TRUE(std::find(copied.begin(), copied.end(), "a.wav") != copied.end());
    EXPECT_TRUE(std::find(copied.begin(), copied.end(), "b.wav") != copied.end());
    std::vector<std::string> sums;
    for (const std::string& n : copied) sums.push_back(talvotest::FileSha256(own + "/" + n));
    std::vector<std::string> want = {talvotest::FileSha256(data + "/a.wav"), talvotest::FileSha256(other + "/a.wav"),
                                     talvotest::FileSha256(other + "/b.wav")};
    std::sort(sums.begin(), sums.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sums, want);

    // Cancelled: nothing changes.
    std::ofstream(own + "/stray.txt") << "not the project's";
    MessageBoxScriptAnswer(IDCANCEL);
    ASSERT_TRUE(Run(33799));
    EXPECT_EQ(FileNames(own).size(), 4u);

    // A folder with files is emptied first, but a file the project plays from there stays.
    const std::string kept = own + "/kept.wav";
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + kept + "' synth 0.1 sine 880"));
    const std::string keptSum = talvotest::FileSha256(kept);
    ASSERT_NE(clipstest::Import(doc->GetSeq(), track, kept, 0), nullptr);
    MessageBoxClearLog();
    MessageBoxScriptAnswer(IDOK);
    ASSERT_TRUE(Run(33799));
    boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONEXCLAMATION);
    copied = FileNames(own);
    EXPECT_EQ(copied.size(), 4u);
    EXPECT_TRUE(std::find(copied.begin(), copied.end(), "stray.txt") == copied.end());
    EXPECT_EQ(talvotest::FileSha256(kept), keptSum);
}

}  // namespace

namespace {

using drummaptest::SaveDrumMap;

TEST_F(DocumentOperations, TheDefaultDrumMapFileFillsANewDrumMapOfTheProject) {
    CSeqPerProjectHost* host = doc->GetSeq()->GetPerProjectHost();
    ASSERT_NE(host, nullptr);
    const std::string maps = folder.dir.file("maps");
    std::filesystem::create_directories(maps);
    // The user's default drum map: two notes on channel 10.
    IUnknown* made = CreateProjectDrumMap();
    ASSERT_NE(made, nullptr);
    IProjectDrumMap* edit = nullptr;
    ASSERT_EQ(made->QueryInterface(IID_IProjectDrumMap, reinterpret_cast<void**>(&edit)), S_OK);
    ASSERT_EQ(edit->AddEntry(36, 0, 9, u"Kick"), S_OK);
    ASSERT_EQ(edit->AddEntry(38, 0, 9, u"Snare"), S_OK);
    edit->Release();
    ASSERT_TRUE(SaveDrumMap(made, maps + "/Default.map"));
    made->Release();

    // A folder without the file: an empty drum map all the same.
    const LONG before = host->GetRouterCount();
    EXPECT_EQ(doc->ApplyDefaultDrumMap(CString(TalvoWidePath(folder.dir.file("none")).c_str())), S_OK);
    ASSERT_EQ(host->GetRouterCount(), before + 1);
    const std::u16string emptyName = host->GetRouterAt(before)->GetName();
    EXPECT_EQ(emptyName.rfind(u"Default", 0), std::u16string::npos);

    // With it: the file's drum map, under its name, saving as the file holds it.
    EXPECT_EQ(doc->ApplyDefaultDrumMap(CString(TalvoWidePath(maps).c_str())), S_OK);
    ASSERT_EQ(host->GetRouterCount(), before + 2);
    IProjectRouter* router = host->GetRouterAt(before + 1);
    EXPECT_EQ(std::u16string(router->GetName()).rfind(u"Default", 0), 0u) << Utf16ToUtf8(router->GetName());
    // Its notes, written again, are the file's byte for byte (what follows them is the map's
    // running state, which the load's completion sets).
    ASSERT_TRUE(SaveDrumMap(router->GetObject(), maps + "/again.map"));
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::vector<char> again = read(maps + "/again.map"), original = read(maps + "/Default.map");
    ASSERT_EQ(again.size(), original.size());
    ASSERT_GT(original.size(), 0x1C0u);
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + 0x1C0, again.begin()));
    // The empty one's notes are not these.
    ASSERT_TRUE(SaveDrumMap(host->GetRouterAt(before)->GetObject(), maps + "/empty.map"));
    EXPECT_NE(read(maps + "/empty.map"), original);
}

}  // namespace

namespace {

LONG GraphPreset(CFenwirthMFCDoc* doc) {
    CSurroundConfig config;
    LONG id = -1;
    if (FAILED(doc->GetProjectGraph()->Manager().GetSurroundConfig(&config)) || FAILED(config.GetPresetId(&id))) return -2;
    return id;
}

TEST_F(DocumentOperations, TheUsersDefaultSurroundConfigurationGoesToNewProjects) {
    const LONG standard = GraphPreset(doc.get());
    const LONG chosen = standard == 17 ? 2 : 17;
    // Nothing stored: nothing changes.
    EXPECT_EQ(doc->ApplyDefaultSurroundConfig(), S_FALSE);
    CSurroundConfig mine;
    ASSERT_EQ(mine.SelectPreset(static_cast<DWORD>(chosen)), S_OK);
    ASSERT_EQ(SaveDefaultSurroundConfig(&mine), S_OK);
    auto fresh = std::make_unique<CFenwirthMFCDoc>(services, audio.get(), nullptr);
    fresh->m_bAutoDelete = FALSE;
    ASSERT_TRUE(fresh->OnNewDocument());
    EXPECT_EQ(GraphPreset(fresh.get()), chosen);
    EXPECT_EQ(GraphPreset(doc.get()), standard);
    EXPECT_EQ(doc->ApplyDefaultSurroundConfig(), S_OK);
    EXPECT_EQ(GraphPreset(doc.get()), chosen);

    // A damaged value leaves the project as it was.
    CSurroundConfig other;
    ASSERT_EQ(other.SelectPreset(static_cast<DWORD>(standard)), S_OK);
    ASSERT_EQ(fresh->GetProjectGraph()->Manager().SetSurroundConfig(&other), S_OK);
    const BYTE junk[] = {1, 2, 3};
    ASSERT_EQ(CAppRegKey(u"SurroundConfig", TRUE).WriteBinary(u"Default", junk, sizeof junk), 0);
    EXPECT_EQ(fresh->ApplyDefaultSurroundConfig(), S_FALSE);
    EXPECT_EQ(GraphPreset(fresh.get()), standard);
}
// A clone of an audio track that plays into a bus and sends to two others (one switched off,
// tapped before the fader, with its pan unlinked; one on with its own level and pan): the copy
// plays into the same bus and, with sends asked for, sends where the source does, each send like
// the source's; without them it has only its main output. The copy takes the source's icon. Each
// clone is one step whose undo gives the project back as it saved and whose redo gives back the
// clone's save.
TEST_F(DocumentOperations, ClonedAudioTracksPlayWhereTheirSourcePlaysAndTakeItsSendsWhenAsked) {
    talvotest::TempDir dir;
    const LONG track = clipstest::NewAudioTrack(*engine, doc->GetSeq());
    ASSERT_GE(track, 0);
    LONG target = -1, fx = -1, quiet = -1;
    for (LONG* id : {&target, &fx, &quiet}) ASSERT_EQ(doc->InsertBus(id, kPlainBusKind, -1, 1), S_OK);
    ASSERT_EQ(RouteStripOutput(topology, track, target), S_OK);
    LONG loud = -1, loudIn = -1, off = -1, offIn = -1;
    ASSERT_EQ(AddSend(topology, track, &fx, kPlainBusKind, 0, &loud, &loudIn), S_OK);
    ASSERT_EQ(SetConnectionEnabled(topology, track, loud, TRUE), S_OK);
    ASSERT_EQ(AddSend(topology, track, &quiet, kPlainBusKind, 0, &off, &offIn), S_OK);
    ASSERT_EQ(topology->SetOutputPreFader(track, 2, TRUE), S_OK);
    ASSERT_EQ(topology->SetOutputSendPanLinked(track, 2, FALSE), S_OK);
    CAudioBus* source = topology->BusObject(track);
    ASSERT_NO_FATAL_FAILURE(SetGroupValue(source, loud, 0.4));
    ASSERT_NO_FATAL_FAILURE(SetGroupValue(source, loud, 0.75, 1));
    ASSERT_NO_FATAL_FAILURE(SetGroupValue(source, off, 0.2));
    // The source's own fader down: the clone and its undo leave it there.
    ASSERT_NO_FATAL_FAILURE(SetGroupValue(source, source->Outputs()[0].streamId, 0.0));
    // A red icon on the source: each copy shows it, and the undo takes it off the copy.
    CIconBitmap red(30, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) red.SetPixel(x, y, RGB(255, 0, 0));
    ASSERT_EQ(doc->GetIconManager()->SetTrackIconFromBitmap(red, u"red.bmp", track), S_OK);
    const auto iconPixel = [&](LONG id) {
        const CIconBitmap* b = doc->GetIconManager()->FindTrackBitmap(id, CIconManager::kMaster, -1);
        return b ? b->GetPixel(b->Width() / 2, b->Height() / 2) : CLR_INVALID;
    };
    ASSERT_EQ(iconPixel(track), RGB(255, 0, 0));
    doc->GetUndoHistory().Clear();
    // The first save puts the file statistics' new bag in front of the icons' bag; from the second
    // on the icons' bag, written anew by each save, leads. The saves compared come after it.
    (void)savetest::SaveBytes(*doc, dir.file("first.tvp"));
    const std::string before = savetest::SaveBytes(*doc, dir.file("before.tvp"));
    auto routedLikeTheSource = [&](LONG copy, BOOL sends) {
        EXPECT_EQ(MainTarget(copy), target);
        CAudioBus* bus = topology->BusObject(copy);
        ASSERT_NE(bus, nullptr);
        ASSERT_EQ(OutputCount(copy), sends ? 3 : 1);
        for (size_t k = 1; sends && k < 3; ++k) {
            const auto& mine = bus->Outputs()[k];
            const auto& theirs = source->Outputs()[k];
            LONG peer = -1, peerInput = -1;
            ASSERT_EQ(topology->GetConnection(copy, mine.streamId, &peer, &peerInput), S_OK) << k;
            EXPECT_EQ(peer, k == 1 ? fx : quiet) << k;
            EXPECT_EQ(IsBusOutputEnabled(topology, copy, mine.streamId), k == 1 ? S_OK : S_FALSE) << k;
            EXPECT_EQ(mine.preFader, theirs.preFader) << k;
            EXPECT_EQ(mine.sendPanLinked, theirs.sendPanLinked) << k;
            for (size_t which = 0; which < 2; ++which)
                EXPECT_DOUBLE_EQ(GroupValue(bus, mine.streamId, which), GroupValue(source, theirs.streamId, which)) << k;
        }
    };
    for (BOOL sends : {TRUE, FALSE}) {
        SCOPED_TRACE(sends ? "with sends" : "without sends");
        CloneRequest request;
        request.sources = {track};
        request.position = 1;
        request.sends = sends;
        std::vector<LONG> made;
        ASSERT_EQ(doc->CloneTracks(request, &made), S_OK);
        ASSERT_EQ(made.size(), 1u);
        ASSERT_NO_FATAL_FAILURE(routedLikeTheSource(made[0], sends));
        EXPECT_EQ(iconPixel(made[0]), RGB(255, 0, 0)) << "the source's icon";
        EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
        const std::string cloned = savetest::SaveBytes(*doc, dir.file("cloned.tvp"));
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(iconPixel(made[0]), CLR_INVALID);
        EXPECT_TRUE(savetest::SaveBytes(*doc, dir.file("undone.tvp")) == before);
        ASSERT_TRUE(doc->GetUndoHistory().Redo());
        ASSERT_NO_FATAL_FAILURE(routedLikeTheSource(made[0], sends));
        EXPECT_EQ(iconPixel(made[0]), RGB(255, 0, 0));
        EXPECT_TRUE(savetest::SaveBytes(*doc, dir.file("redone.tvp")) == cloned) << "the copy in its first groups";
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_TRUE(savetest::SaveBytes(*doc, dir.file("undone-again.tvp")) == before);
        doc->GetUndoHistory().Clear();
    }
}

}  // namespace
