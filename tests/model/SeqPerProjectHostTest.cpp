/*
 * Drives the per-project host through fakes that log their calls and count their living objects.
 * The tests cover making the host, the drum map routers with their names and ports, the saving and
 * loading of drum maps and remote connections, and the slots of a control surface. The factory is
 * shared by the whole fixture: tests switch its failures on, read its log and compare call order.
 * TearDown releases the host first and then expects the counts of maps, routers and connections to
 * be zero, so a leak in a test shows up there.
 */
#include "model/SeqPerProjectHost.h"

#include <gtest/gtest.h>

#include <tuple>

#include "foundation/persist/FileStream.h"
#include "platform/mfc/MemFile.h"
#include "platform/mfc/OleStreamFile.h"

#include "model/ProjectRouter.h"
#include "model/engine/ProjectServices.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/PersistBytes.h"

using namespace persistbytes;

namespace {

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CSeqPerProjectHost::Create(&host, project, &factory), S_OK);
    }
    // The host must hold its last reference here; a test that adds one has to give it back. The
    // factory keeps the counts and outlives the host, so they can be read after the release.
    void TearDown() override {
        if (host) {
            EXPECT_EQ(host->Release(), 0u);
        }
        EXPECT_EQ(factory.mapsAlive, 0);
        EXPECT_EQ(factory.routersAlive, 0);
        EXPECT_EQ(factory.connectionsAlive, 0);
    }
    std::u16string Name(int i) { return std::u16string(host->GetRouterAt(i)->GetName()); }

    FakeHostFactory factory;
    // Only an identity to pass along and compare. There is no project at this address, so nothing
    // in these tests may follow the pointer.
    CSeq* project = reinterpret_cast<CSeq*>(0x1234);
    CSeqPerProjectHost* host = nullptr;
};

TEST_F(HostTest, CreationFailuresLeaveNothing) {
    // Starts as a non-null value, so the null check after the first failure proves that Create
    // cleared it.
    CSeqPerProjectHost* out = reinterpret_cast<CSeqPerProjectHost*>(1);
    EXPECT_EQ(CSeqPerProjectHost::Create(nullptr, project, &factory), E_POINTER);
    factory.failDestinations = true;
    EXPECT_EQ(CSeqPerProjectHost::Create(&out, project, &factory), E_FAIL);
    EXPECT_EQ(out, nullptr);
    factory.failDestinations = false;
    factory.failContext = true;
    EXPECT_EQ(CSeqPerProjectHost::Create(&out, project, &factory), E_FAIL);
    // Without the control-surface code no host can be made.
    EXPECT_EQ(CSeqPerProjectHost::Create(&out, project, AbsentProjectServices().hostParts), E_FAIL);
    EXPECT_EQ(out, nullptr);
}

TEST_F(HostTest, ReferenceCountAndProjectBinding) {
    EXPECT_EQ(host->AddRef(), 2u);
    EXPECT_EQ(host->Release(), 1u);
    EXPECT_EQ(host->BindProject(project), S_OK);
    EXPECT_EQ(factory.lastContext->project, project);
}

TEST_F(HostTest, DrumMapRoutersAreNamedByPositionAndRenamedAfterRemoval) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(host->CreateDrumMap(), S_OK);
    EXPECT_EQ(host->GetRouterCount(), 3);
    EXPECT_EQ(Name(0), u"DM1-");
    EXPECT_EQ(Name(1), u"DM2-");
    EXPECT_EQ(Name(2), u"DM3-");
    IUnknown* second = host->GetRouterAt(1)->GetObject();
    LONG port = 0;
    // The port reported is the real ports plus the router's index, 3 + 0 = 3. The router that was
    // second keeps its object but moves to index 0, and its name changes from DM2- to DM1-.
    ASSERT_EQ(host->RemoveRouterAt(0, &port), S_OK);
    EXPECT_EQ(port, 3);  // three real ports, then the routers
    EXPECT_EQ(host->GetRouterCount(), 2);
    EXPECT_EQ(host->GetRouterAt(0)->GetObject(), second);
    EXPECT_EQ(Name(0), u"DM1-");
    EXPECT_EQ(Name(1), u"DM2-");
    EXPECT_EQ(factory.mapsAlive, 2);
    // Two routers are left, so index 2 is just past the end: the call fails and the port comes
    // back as -1.
    EXPECT_EQ(host->RemoveRouterAt(2, &port), E_FAIL);
    EXPECT_EQ(port, -1);
    EXPECT_EQ(host->GetRouterAt(5), nullptr);

    ASSERT_EQ(host->RemoveRouterOf(second, &port), S_OK);
    EXPECT_EQ(port, 3);
    // Removing the router of an object that has none still succeeds; only the -1 in port tells
    // that nothing was removed.
    EXPECT_EQ(host->RemoveRouterOf(second, &port), S_OK);  // no router matched
    EXPECT_EQ(port, -1);

    factory.log.clear();
    host->NotifyPortsChanged();
    EXPECT_EQ(factory.log, (HostLog{"notify 6"}));
    factory.failDrumMap = true;
    EXPECT_EQ(host->CreateDrumMap(), E_OUTOFMEMORY);
    factory.failDrumMap = false;
    // The map is made before its router, so a failing router must release the map: one router and
    // one map remain from before.
    factory.failRouter = true;  // the map made for it is let go
    EXPECT_EQ(host->CreateDrumMap(), E_OUTOFMEMORY);
    EXPECT_EQ(host->GetRouterCount(), 1);
    EXPECT_EQ(factory.mapsAlive, 1);
}

TEST_F(HostTest, DrumMapStateThenDestinationsOnTheStream) {
    ASSERT_EQ(host->CreateDrumMap(), S_OK);
    IUnknown* map = host->GetRouterAt(0)->GetObject();
    // Cast in two steps, from IUnknown to the interface and then to the fake, because the pointer
    // was handed out as a plain IUnknown.
    static_cast<FakeDrumMap*>(static_cast<IProjectDrumMap*>(map))->state = 0x5A;
    MemStream s;
    factory.log.clear();
    ASSERT_EQ(host->PersistDrumMap(map, s, TRUE), S_OK);
    // The map's own state goes first and the destinations after it, between one bind and one
    // unbind. The stream holds 0x5A from the map, then the byte of the destinations.
    EXPECT_EQ(factory.log, (HostLog{"bind", "map save", "dest save", "unbind"}));
    EXPECT_EQ(s.All(), (Bytes{0x5A, 0}));

    MemStream in(Bytes{0x33, 0x44});
    factory.log.clear();
    ASSERT_EQ(host->PersistDrumMap(map, in, FALSE), S_OK);
    // Loading binds a second time between map and destinations, and the map is started again only
    // after both were read.
    EXPECT_EQ(factory.log, (HostLog{"bind", "map load", "bind", "dest load", "reinit", "start", "refresh", "unbind"}));
    EXPECT_EQ(static_cast<FakeDrumMap*>(static_cast<IProjectDrumMap*>(map))->state, 0x33);

    MemStream empty;
    factory.log.clear();
    // With nothing to read the map's load fails and the later steps are skipped, but the unbinding
    // still runs and must not replace the error with its own success.
    EXPECT_TRUE(FAILED(host->PersistDrumMap(map, empty, FALSE)));  // not hidden by the unbinding
    EXPECT_EQ(factory.log, (HostLog{"bind", "map load", "unbind"}));
    EXPECT_EQ(host->PersistDrumMap(nullptr, in, FALSE), E_INVALIDARG);
}

TEST_F(HostTest, ConnectionsSaveOnlyTheProjectsAndLoadBack) {
    CRemoteControlMgr* remote = host->GetRemoteControlMgr();
    auto* a = new FakeInConnection(&factory.owner, &factory.connectionsAlive);
    auto* b = new FakeInConnection(&factory.owner, &factory.connectionsAlive);
    b->mine = false;
    ASSERT_TRUE(remote->Add(a));
    ASSERT_TRUE(remote->Add(b));
    // The manager holds its own references, so the test gives up its two here and b can still be
    // removed by pointer below.
    a->Release();
    b->Release();
    FakeMemFile file;
    LONG result = 22;
    remote->SaveConnections(&file, project, &result);
    EXPECT_EQ(result, 22);
    // A count of 1 and a single entry: b is not the project's, so it is neither written nor
    // counted.
    EXPECT_EQ(file.data, Cat({U32(1), Bytes{'C', 'O', 'N', 'N', 1}}));

    CRemoteControlMgr other;
    file.pos = 0;
    other.LoadConnections(&file, project, &result, 7, host->GetSurface());
    EXPECT_EQ(result, 22);
    ASSERT_EQ(other.GetCount(), 1);
    auto* loaded = static_cast<FakeInConnection*>(other.GetAt(0));
    EXPECT_TRUE(loaded->on && loaded->pendingCleared && loaded->started);
    EXPECT_EQ(static_cast<FakeSurface*>(host->GetSurface())->lastKind, 7);

    EXPECT_EQ(remote->RemoveConnection(b), S_OK);
    EXPECT_EQ(remote->RemoveConnection(b), E_FAIL);
    EXPECT_EQ(remote->RemoveConnectionAt(4), E_FAIL);
    EXPECT_EQ(factory.owner.unregistered, 1);
}

// The project file's stream gives its position as its length (Stat): a list read from the
// middle of it, with more of the project after it, is read whole, and a count past the real end
// is still refused.
TEST_F(HostTest, ConnectionsLoadFromTheProjectFilesStream) {
    const Bytes list = Cat({U32(2), Bytes{'C', 'O', 'N', 'N', 1}, Bytes{'C', 'O', 'N', 'N', 1}});
    // In the first row the list ends three bytes before the end of the file; in the second a count
    // of 6 is followed by only 5 bytes, so it is refused with code 4 and adds nothing.
    for (auto [bytes, count, result] : {std::tuple{Cat({Bytes{9, 9}, list, Bytes{7, 7, 7}}), 2, 22},
                                        {Cat({Bytes{9, 9}, U32(6), Bytes{'C', 'O', 'N', 'N', 1}}), 0, 4}}) {
        CMemFile memory;
        memory.Write(bytes.data(), UINT(bytes.size()));
        // Starts behind the two leading bytes, as when a list is read from the middle of a project
        // file.
        memory.Seek(2, CFile::begin);
        CFileStream stream(&memory);
        COleStreamFile file(&stream);
        CRemoteControlMgr mgr;
        LONG got = 22;
        mgr.LoadConnections(&file, project, &got, 0, host->GetSurface());
        // The stream is a local object, so the file lets go of it before either is destroyed.
        file.Detach();
        EXPECT_EQ(got, result);
        EXPECT_EQ(mgr.GetCount(), count);
        if (result == 22) {
            // Reading stops right behind the list: 2 + 4 + 2 * 5 = 16 of the 19 bytes.
            EXPECT_EQ(memory.GetPosition(), bytes.size() - 3) << "the rest is the project's";
        }
    }
}

// Loading is all or nothing. In the third row the first entry is good, yet it must not stay in the
// manager when the second is damaged. Damage in the bytes gives code 4, while a connection that
// cannot be created gives 0.
TEST_F(HostTest, DamagedConnectionListsAddNothing) {
    struct {
        Bytes bytes;
        int failAfter;
        LONG result;
    } rows[] = {
        {Bytes{1, 0}, -1, 4},                                                   // count cut short
        {U32(0x7FFFFFFF), -1, 4},                                               // count the file cannot hold
        {Cat({U32(2), Bytes{'C', 'O', 'N', 'N', 1}, Bytes{'X', 'X'}}), -1, 4},  // second entry damaged
        {Cat({U32(2), Bytes{'C', 'O', 'N', 'N', 1}, Bytes{'C', 'O', 'N', 'N', 1}}), 1, 0},  // creation fails
    };
    for (auto& r : rows) {
        static_cast<FakeSurface*>(host->GetSurface())->failAfter = r.failAfter;
        CRemoteControlMgr mgr;
        FakeMemFile file;
        file.data = r.bytes;
        LONG result = 22;
        mgr.LoadConnections(&file, project, &result, 0, host->GetSurface());
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(mgr.GetCount(), 0);
        // Checked while the manager still exists, so the connections were really released and not
        // just left out of its count.
        EXPECT_EQ(factory.connectionsAlive, 0);
    }
}

TEST_F(HostTest, SurfaceSlots) {
    // Without slots, resetting is an error, while checking and sending merely answer 1.
    EXPECT_EQ(host->ResetSurfaceSlots(), E_UNEXPECTED);
    EXPECT_EQ(host->CheckSurfaceSlots(), 1);
    EXPECT_EQ(host->SendToStrip(1, 0, 0, 0), 1);
    HostLog log;
    auto* slots = new CSurfaceSlots;
    slots->bankStart = 10;
    for (int row = 0; row < 5; ++row)
        slots->slots[row][0] = new FakeSlot(&log, &factory.owner, std::to_string(row));
    slots->slots[0][8] = new FakeSlot(&log, &factory.owner, "master");
    slots->slots[0][7] = new FakeSlot(&log, &factory.owner, "strip7");
    // The host works on this same object, so the test can still change slots through its own
    // pointer until the reset.
    host->SetSurfaceSlots(slots);

    // Strip 2047 goes to the master slot in column 8. Other strips map to strip - bankStart + 1,
    // and only positions 0 to 7 count, here strips 9 to 16; strip 17 would land on the master's
    // column and is refused.
    EXPECT_EQ(host->SendToStrip(2047, 1, 2, 3), 0);
    EXPECT_EQ(host->SendToStrip(9, 1, 1, 1), 0);    // 9 - 10 + 1 = position 0
    EXPECT_EQ(host->SendToStrip(16, 1, 1, 1), 0);   // position 7
    EXPECT_EQ(host->SendToStrip(17, 1, 1, 1), 1);   // position 8 is not a strip
    EXPECT_EQ(host->SendToStrip(8, 1, 1, 1), 1);
    host->RefreshSurfaceValues();
    static_cast<FakeSlot*>(slots->slots[1][0])->valid = FALSE;
    static_cast<FakeSlot*>(slots->slots[1][0])->validateResult = E_FAIL;
    EXPECT_EQ(host->CheckSurfaceSlots(), E_FAIL);
    EXPECT_EQ(log, (HostLog{"values master 6", "values 0 3", "values strip7 3", "send 4 0.250000", "validate 1"}));

    log.clear();
    // The slots write to the local log, so they are let go here, before it goes out of scope. They
    // go column by column, rows 0 to 4 first; rows 1 and 4 are released without a teardown, and
    // all seven are unregistered.
    ASSERT_EQ(host->ResetSurfaceSlots(), S_OK);
    EXPECT_EQ(log, (HostLog{"teardown 0", "release 0", "release 1", "teardown 2", "release 2", "teardown 3",
                            "release 3", "release 4", "teardown strip7", "release strip7", "teardown master",
                            "release master"}));
    EXPECT_EQ(factory.owner.unregistered, 7);
}

}  // namespace
