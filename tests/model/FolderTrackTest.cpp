/*
 * Checks how a project's tracks and its folder tracks merge into one list of rows, using a fake
 * project with tracks 1 to 4. The track order lives in the fake audio graph's topology, while the
 * collection keeps a combined order of its own and takes up changes when refreshed. Each test
 * first creates the collection on the shared project, then adds folders through a helper that also
 * refreshes, and compares the ids that come out.
 */
#include "model/FolderTrack.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "platform/com/Stream.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeSeqProject.h"

namespace {

using Ids = std::vector<LONG>;

class FolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        projectServices.engineObjects = &eng;
        projectServices.hostParts = &hostFactory;
        seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
        ASSERT_NE(seq, nullptr);
        for (LONG id : {1, 2, 3, 4}) seq->InsertTrack(new FakeProjectTrack(seq, id));
        // The topology must name the same ids as the tracks inserted above, because a refresh
        // takes the track order from it.
        eng.topology.order = {1, 2, 3, 4};
        eng.topology.next = 100;
    }
    void TearDown() override {
        // The collection works on `seq`, so it goes before the project is closed.
        coll.reset();
        EXPECT_EQ(CSeq::Close(seq), S_OK);
    }
    // `id` goes both ways: kNewId comes back as the id allocated, any other value becomes the
    // folder's id. The refresh at the end lets Order() show the folder with its members; `coll`
    // must exist by then.
    CFolderTrack* Folder(LONG* id, Ids members) {
        CFolderTrack* f = nullptr;
        EXPECT_EQ(coll->AddFolder(id, &f), S_OK);
        for (LONG m : members) EXPECT_EQ(f->AddTrack(m), S_OK);
        EXPECT_EQ(coll->Refresh(), S_OK);
        return f;
    }
    // Gives folder and track ids mixed, from the top row down. It does not refresh, so a test can
    // see that the stored order is still the old one.
    Ids Order() {
        Ids ids;
        coll->GetOrder(&ids);
        return ids;
    }
    CTrack* Track(LONG id) {
        CTrack* t = nullptr;
        seq->GetTrackById(id, &t);
        return t;
    }

    FakeEngineObjects eng;
    ProjectServices projectServices;
    FakeHostFactory hostFactory;
    CSeq* seq = nullptr;
    std::unique_ptr<CFolderTrackColl> coll;
};

TEST_F(FolderTest, TheOrderPutsEachFolderBeforeItsFirstMemberAndEmptyOnesNearTheirPlace) {
    coll = std::make_unique<CFolderTrackColl>(seq);
    LONG f = CFolderTrackColl::kNewId;
    Folder(&f, {2, 4});
    EXPECT_EQ(f, 100);  // from the audio graph's allocator
    EXPECT_EQ(Order(), (Ids{1, 100, 2, 3, 4}));

    // An empty folder that stood at position 2 goes before the first top-level entry from 2 on:
    // 2 is a member of F, so it lands before 3.
    LONG e = 200;
    Folder(&e, {});
    ASSERT_EQ(coll->MoveFolder(e, 2), S_OK);
    EXPECT_EQ(Order(), (Ids{1, 100, 2, 200, 3, 4}));
    LONG id = 0;
    BOOL isFolder = FALSE;
    ASSERT_EQ(coll->GetFolderIdAt(3, &id, &isFolder), S_OK);
    EXPECT_EQ(id, 200);
    EXPECT_TRUE(isFolder);
    EXPECT_EQ(coll->GetFolderIdAt(6, &id, &isFolder), E_INVALIDARG);
    EXPECT_EQ(coll->GetItemCount(), 6);

    // Reordering the tracks moves them and their folder along.
    eng.topology.order = {4, 3, 2, 1};
    ASSERT_EQ(coll->Refresh(), S_OK);
    // Folder 100 now stands before 4, its first member in the new order. Folder 200 was at row 3;
    // without it the rows are {100, 4, 3, 2, 1}, where row 3 is the member 2, so it lands before
    // 1.
    EXPECT_EQ(Order(), (Ids{100, 4, 3, 2, 200, 1}));

    LONG track = 0, its = 0;
    // The track below the empty folder is 1, which is in no folder, hence -1. For folder 100 the
    // next track is its own member 4, and a track's id in place of a folder's is refused.
    EXPECT_EQ(coll->GetTrackAfterFolder(200, &track, &its), S_OK);
    EXPECT_EQ(track, 1);
    EXPECT_EQ(its, -1);
    EXPECT_EQ(coll->GetTrackAfterFolder(100, &track, &its), S_OK);
    EXPECT_EQ(its, 100);
    EXPECT_EQ(coll->GetTrackAfterFolder(3, &track, &its), E_INVALIDARG);

    // Another id for a folder that exists, and the ids in use.
    LONG again = 100;
    EXPECT_EQ(coll->AddFolder(&again, nullptr), E_UNEXPECTED);
    Ids folders;
    coll->GetFolderIds(&folders);
    EXPECT_EQ(folders, (Ids{100, 200}));
}

// A held collection keeps its order through refreshes; the last release brings it up to date once.
TEST_F(FolderTest, AHeldRefreshWaitsForTheLastRelease) {
    coll = std::make_unique<CFolderTrackColl>(seq);
    LONG f = CFolderTrackColl::kNewId;
    Folder(&f, {2, 4});
    ASSERT_EQ(Order(), (Ids{1, 100, 2, 3, 4}));
    coll->HoldRefresh();
    coll->HoldRefresh();
    eng.topology.order = {4, 3, 2, 1};
    // Under a hold a refresh still returns S_OK but only leaves a note that one is due, so the
    // result does not tell whether the order changed.
    EXPECT_EQ(coll->Refresh(), S_OK);
    EXPECT_EQ(Order(), (Ids{1, 100, 2, 3, 4})) << "held";
    EXPECT_EQ(coll->ReleaseRefresh(), S_OK);
    EXPECT_EQ(Order(), (Ids{1, 100, 2, 3, 4})) << "still held once";
    EXPECT_EQ(coll->ReleaseRefresh(), S_OK);
    EXPECT_EQ(Order(), (Ids{100, 4, 3, 2, 1}));
    // A release without a refresh asked for meanwhile, or without a hold, changes nothing.
    coll->HoldRefresh();
    eng.topology.order = {1, 2, 3, 4};
    // The topology changed, but no refresh was asked for during this hold, so the release has
    // nothing to catch up on. The release after it has no hold to undo and succeeds all the same.
    EXPECT_EQ(coll->ReleaseRefresh(), S_OK);
    EXPECT_EQ(Order(), (Ids{100, 4, 3, 2, 1}));
    EXPECT_EQ(coll->ReleaseRefresh(), S_OK);
    EXPECT_EQ(Order(), (Ids{100, 4, 3, 2, 1}));
    // A track that comes while held is not counted yet: every row counted is one the order
    // names, so a reader walking the rows by position meets neither a gap nor a missing row.
    coll->HoldRefresh();
    seq->InsertTrack(new FakeProjectTrack(seq, 5));
    eng.topology.order = {4, 3, 2, 1, 5};
    EXPECT_EQ(coll->Refresh(), S_OK);
    // These are the folder and the four tracks of the stored order; track 5 is in the project
    // already but counts only after the release.
    ASSERT_EQ(coll->GetItemCount(), 5);
    for (LONG row = 0; row < coll->GetItemCount(); ++row) EXPECT_EQ(coll->GetFolderIdAt(row, nullptr, nullptr), S_OK);
    EXPECT_EQ(coll->ReleaseRefresh(), S_OK);
    EXPECT_EQ(coll->GetItemCount(), 6);
    EXPECT_EQ(Order(), (Ids{100, 4, 3, 2, 1, 5}));
}

TEST_F(FolderTest, SetOrderMovesTheTracksAndRefusesAListOfAnotherLength) {
    coll = std::make_unique<CFolderTrackColl>(seq);
    LONG f = 100;
    Folder(&f, {3});
    ASSERT_EQ(Order(), (Ids{1, 2, 100, 3, 4}));
    // The list has to cover every row, folders included. There are five here, so three ids fail
    // before either order is touched.
    EXPECT_EQ(coll->SetOrder({1, 2, 3}), E_FAIL);
    EXPECT_EQ(Order(), (Ids{1, 2, 100, 3, 4}));
    EXPECT_EQ(eng.topology.order, (Ids{1, 2, 3, 4}));

    ASSERT_EQ(coll->SetOrder({100, 3, 4, 2, 1}), S_OK);
    // Folder ids are left out of what reaches the topology.
    EXPECT_EQ(eng.topology.order, (Ids{3, 4, 2, 1}));
    EXPECT_EQ(Order(), (Ids{100, 3, 4, 2, 1}));
    // A list the project refuses (a track twice) leaves both orders as they were.
    EXPECT_TRUE(FAILED(coll->SetOrder({100, 3, 3, 2, 1})));
    // The refused list has five entries, so its length does not give it away. The collection must
    // still keep its old order, or it would no longer match the topology.
    EXPECT_EQ(Order(), (Ids{100, 3, 4, 2, 1}));
}

TEST_F(FolderTest, QueriesPassOverMembersWhoseTrackIsGone) {
    coll = std::make_unique<CFolderTrackColl>(seq);
    LONG f = 100;
    CFolderTrack* folder = Folder(&f, {2, 3, 9});
    LONG count = 0, events = -1, id = 0, index = 0;
    ASSERT_EQ(folder->CountTracks(&count, &events), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(folder->CountTracks(nullptr, nullptr), E_INVALIDARG);
    // Membership needs an existing track: AddTrack accepted 9, yet it counts as no member and
    // cannot be removed.
    EXPECT_TRUE(folder->IsNotMember(9));
    EXPECT_FALSE(folder->IsNotMember(3));
    EXPECT_EQ(folder->RemoveTrack(9), E_INVALIDARG);
    EXPECT_EQ(folder->GetFirstTrack(&id, &index), S_OK);
    EXPECT_EQ(id, 2);
    // The index counts tracks alone, from 0: track 2 is at 1 in {1, 2, 3, 4}, although its row in
    // the combined order is 2.
    EXPECT_EQ(index, 1);
    EXPECT_EQ(folder->GetLastTrack(&id, &index), S_OK);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(index, 2);
    LONG of = 0;
    EXPECT_EQ(coll->FindFolderOfTrack(9, &of), S_FALSE);
    EXPECT_EQ(coll->FindFolderOfTrack(3, &of), S_OK);
    EXPECT_EQ(of, 100);

    // The answer is 1 while no existing member is muted or archived, and 0 as soon as one is.
    EXPECT_EQ(folder->IsNoMemberMuted(), 1);
    EXPECT_EQ(folder->IsNoMemberArchived(), 1);
    Track(3)->GetStrip().SetMuteState(1, 0);
    Track(2)->GetStrip().SetArchived(TRUE);
    Track(1)->GetStrip().SetMuteState(1, 0);  // not a member
    EXPECT_EQ(folder->IsNoMemberMuted(), 0);
    EXPECT_EQ(folder->IsNoMemberArchived(), 0);

    // Written without the gone member.
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ASSERT_EQ(folder->Save(stream, TRUE), S_OK);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    BYTE head[24] = {};
    ULONG n = 0;
    stream->Read(head, sizeof head, &n);
    ASSERT_EQ(n, sizeof head);
    // A two-byte id, low byte first. The values at 12, 16 and 20 are four bytes apart, and
    // comparing their low bytes is enough for numbers this small.
    EXPECT_EQ(head[10] | head[11] << 8, 0x101E);
    EXPECT_EQ(head[12], 2);  // the count, then 2 and 3
    EXPECT_EQ(head[16], 2);
    EXPECT_EQ(head[20], 3);
    stream->Release();

    // A folder whose members are all gone.
    ASSERT_EQ(folder->RemoveTrack(2), S_OK);
    ASSERT_EQ(folder->RemoveTrack(3), S_OK);
    EXPECT_FALSE(folder->HasAnyExistingTrack());
    // With no existing member both calls set id and index to -1, but this one returns S_FALSE and
    // GetLastTrack S_OK, so callers of the latter have to look at the id.
    EXPECT_EQ(folder->GetFirstTrack(&id, &index), S_FALSE);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(folder->GetLastTrack(&id, &index), S_OK);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(index, -1);
}

TEST_F(FolderTest, RemovingTheLastFolderLeavesThePreviousOneWithoutANextId) {
    coll = std::make_unique<CFolderTrackColl>(seq);
    ASSERT_EQ(coll->Refresh(), S_OK);  // as the project does once its tracks exist
    LONG a = 100, b = 200;
    CFolderTrack* first = Folder(&a, {});
    Folder(&b, {});
    ASSERT_EQ(Order(), (Ids{1, 2, 3, 4, 100, 200}));
    first->SetNextId(200);
    // The folder before the removed one pointed at 200; its next id becomes -1, so it does not
    // name a folder that is gone.
    ASSERT_EQ(coll->RemoveFolder(200), S_OK);
    EXPECT_EQ(first->GetNextId(), -1);
    EXPECT_EQ(coll->RemoveFolder(200), E_INVALIDARG);
    EXPECT_TRUE(coll->IsFolderMissing(200));
    EXPECT_TRUE(coll->IsFolderMissing(1));
    EXPECT_EQ(Order(), (Ids{1, 2, 3, 4, 100}));
}

// Saved, then loaded into a fresh collection: folders, texts, flags and the stored order.
TEST_F(FolderTest, TheCollectionLoadsBackWithItsOrderAndRefusesDamagedData) {
    coll = std::make_unique<CFolderTrackColl>(seq);
    LONG f = 100, e = 200;
    CFolderTrack* folder = Folder(&f, {2, 4});
    folder->SetName(u"Drums");
    folder->SetText2(u"kit");
    folder->SetOpen(FALSE);
    Folder(&e, {});
    // Row 0 puts 200 first in the saved order, {200, 1, 100, 2, 3, 4}, which the damage done
    // further down relies on.
    ASSERT_EQ(coll->MoveFolder(e, 0), S_OK);
    const Ids saved = Order();

    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ASSERT_EQ(coll->Save(stream, TRUE), S_OK);
    STATSTG st{};
    stream->Stat(&st, STATFLAG_NONAME);
    const ULONG size = static_cast<ULONG>(st.cbSize.QuadPart);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    std::vector<BYTE> bytes(size);
    ULONG n = 0;
    stream->Read(bytes.data(), size, &n);
    stream->Release();

    auto load = [&](const std::vector<BYTE>& b, CFolderTrackColl* into) {
        IStream* s = nullptr;
        EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
        ULONG w = 0;
        s->Write(b.data(), static_cast<ULONG>(b.size()), &w);
        // Writing leaves the position at the end, where Load would find nothing to read.
        s->Seek(zero, STREAM_SEEK_SET, nullptr);
        const HRESULT hr = into->Load(s);
        s->Release();
        return hr;
    };
    CFolderTrackColl back(seq);
    ASSERT_EQ(load(bytes, &back), S_OK);
    Ids order;
    back.GetOrder(&order);
    EXPECT_EQ(order, saved);
    CFolderTrack* drums = nullptr;
    ASSERT_EQ(back.GetFolderById(100, &drums), S_OK);
    CString name, text;
    drums->GetName(&name);
    drums->GetText2(&text);
    EXPECT_EQ(name, CString(u"Drums"));
    EXPECT_EQ(text, CString(u"kit"));
    EXPECT_FALSE(drums->IsOpen());
    EXPECT_EQ(drums->GetSpare(), -1);
    std::set<LONG> members;
    drums->GetTracks(&members);
    EXPECT_EQ(members, (std::set<LONG>{2, 4}));
    EXPECT_EQ(drums->GetFirstIndex(), 1);
    EXPECT_EQ(drums->GetLastIndex(), 3);

    // A stored order that misses a folder is rebuilt, not shown.
    std::vector<BYTE> missing = bytes;
    // The order comes last in the data at four bytes an id, so six ids start 24 bytes before the
    // end.
    const size_t orderAt = missing.size() - 4 * saved.size();
    ASSERT_EQ(missing[orderAt], 200);
    missing[orderAt] = 1;  // 1 twice, 200 never
    CFolderTrackColl rebuilt(seq);
    ASSERT_EQ(load(missing, &rebuilt), S_OK);
    rebuilt.GetOrder(&order);
    // The damaged list still has six entries, so Load has to look at which ids occur, not just at
    // how many.
    EXPECT_EQ(order.size(), saved.size());
    EXPECT_EQ(std::count(order.begin(), order.end(), 200), 1);

    // Counts beyond the data and cuts anywhere fail without a crash.
    std::vector<BYTE> huge = bytes;
    huge[12] = 0xFF;
    huge[13] = 0xFF;
    CFolderTrackColl refused(seq);
    EXPECT_TRUE(FAILED(load(huge, &refused)));
    // The cuts start with an empty stream and stop short of the full length, which would load.
    // Each has its own collection, so nothing carries over from an earlier failure.
    for (size_t cut = 0; cut < bytes.size(); cut += 7) {
        CFolderTrackColl part(seq);
        EXPECT_TRUE(FAILED(load(std::vector<BYTE>(bytes.begin(), bytes.begin() + static_cast<long>(cut)), &part))) << cut;
    }
}

}  // namespace
