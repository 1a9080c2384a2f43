// Rows moved and sorted on a project opened from a MIDI file: a track or a folder dragged to
// another row lands where the drop asks and joins or leaves folders, a sort by name matches
// `LC_ALL=C sort -s` of the names (and -r), folders sort as whole blocks, and each is one undo
// step that gives back the display order and the folders.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/FolderActions.h"
#include "commands/undo/TrackClone.h"
#include "commands/undo/TrackSort.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/support/NothrowNewFault.h"
#include "tests/support/RunTool.h"

namespace {

// Six named tracks after the tempo track; the names repeat and differ only in case.
constexpr const char* kSixTracksCsv =
    "0, 0, Header, 1, 7, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 960, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"bass\"\n2, 0, Note_on_c, 0, 60, 100\n2, 480, Note_off_c, 0, 60, 0\n2, 960, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Keys\"\n3, 0, Note_on_c, 1, 62, 100\n3, 480, Note_off_c, 1, 62, 0\n3, 960, End_track\n"
    "4, 0, Start_track\n4, 0, Title_t, \"Bass\"\n4, 0, Note_on_c, 2, 64, 100\n4, 480, Note_off_c, 2, 64, 0\n4, 960, End_track\n"
    "5, 0, Start_track\n5, 0, Title_t, \"bass\"\n5, 0, Note_on_c, 3, 65, 100\n5, 480, Note_off_c, 3, 65, 0\n5, 960, End_track\n"
    "6, 0, Start_track\n6, 0, Title_t, \"alto\"\n6, 0, Note_on_c, 4, 67, 100\n6, 240, Note_off_c, 4, 67, 0\n6, 960, End_track\n"
    "7, 0, Start_track\n7, 0, Title_t, \"Zed\"\n7, 0, Note_on_c, 5, 69, 100\n7, 240, Note_off_c, 5, 69, 0\n7, 960, End_track\n"
    "0, 0, End_of_file\n";

class TrackRowOrder : public talvotest::MidiDocFixture {
protected:
    TrackRowOrder() : MidiDocFixture(kSixTracksCsv) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MidiDocFixture::SetUp());
        TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
        ASSERT_NO_FATAL_FAILURE(Open());
        folders = doc->GetSeq()->GetFolders();
        ASSERT_NE(folders, nullptr);
        std::vector<LONG> all;
        ASSERT_TRUE(SUCCEEDED(doc->GetSeq()->GetTrackIds(&all, FALSE)));
        // The tempo track of the file comes first when it is kept as a track.
        for (LONG id : all)
            if (!Name(id).empty() || all.size() == 6) t.push_back(id);
        ASSERT_EQ(t.size(), 6u);
    }
    std::string Name(LONG id) {
        CTrack* track = nullptr;
        if (FAILED(doc->GetSeq()->GetTrackById(id, &track)) || !track) return {};
        std::string out;
        for (const WCHAR* p = track->GetName(); p && *p; ++p) out += static_cast<char>(*p);
        return out;
    }
    std::vector<LONG> Order() {
        std::vector<LONG> order;
        EXPECT_TRUE(SUCCEEDED(folders->GetOrder(&order)));
        return order;
    }
    std::set<LONG> Members(LONG folder) {
        CFolderTrack* f = nullptr;
        std::set<LONG> ids;
        if (SUCCEEDED(folders->GetFolderById(folder, &f)) && f) f->GetTracks(&ids);
        return ids;
    }
    // A folder over t[a] and t[b] (and whatever lies between them stays outside it).
    LONG MakeFolder(std::set<LONG> members) {
        const LONG f = doc->AppendTrackFolder();
        EXPECT_GE(f, 0);
        CCmdMoveToFromFolder join(doc->GetSeq(), doc.get(), std::move(members), -1, f);
        EXPECT_TRUE(join.Run());
        doc->GetUndoHistory().Clear();
        return f;
    }
    std::vector<std::string> RowNames() {
        std::vector<std::string> names;
        for (LONG id : Order())
            if (folders->IsFolderMissing(id)) names.push_back(Name(id));
        return names;
    }
    CFolderTrackColl* folders = nullptr;
    std::vector<LONG> t;
};

TEST_F(TrackRowOrder, RowMovesLandJoinAndLeaveFoldersAndUndoAsOneStep) {
    // t0 t1 F(t2 t3) t4 t5
    const LONG f = MakeFolder({t[2], t[3]});
    ASSERT_EQ(Order(), (std::vector<LONG>{t[0], t[1], f, t[2], t[3], t[4], t[5]}));
    struct Case {
        const char* name;
        LONG id;
        LONG destination;
        BOOL rowMode;
        LONG folder;
        bool closed;
        std::vector<LONG> order;
        std::set<LONG> members;
    } cases[] = {
        {"down onto a track lands after it", t[0], 5, TRUE, -1, false, {t[1], f, t[2], t[3], t[4], t[0], t[5]}, {t[2], t[3]}},
        {"up onto a track lands before it", t[5], 1, TRUE, -1, false, {t[0], t[5], t[1], f, t[2], t[3], t[4]}, {t[2], t[3]}},
        {"onto a member joins its folder", t[0], 3, TRUE, -1, false, {t[1], f, t[2], t[0], t[3], t[4], t[5]}, {t[0], t[2], t[3]}},
        {"down onto a folder row joins it", t[0], 2, TRUE, -1, false, {t[1], f, t[0], t[2], t[3], t[4], t[5]}, {t[0], t[2], t[3]}},
        {"up onto a folder row stays out", t[5], 2, TRUE, -1, false, {t[0], t[1], t[5], f, t[2], t[3], t[4]}, {t[2], t[3]}},
        {"a member dragged out leaves", t[2], 6, TRUE, -1, false, {t[0], t[1], f, t[3], t[4], t[5], t[2]}, {t[3]}},
        {"a given folder takes it after its last member", t[5], 2, TRUE, f, false, {t[0], t[1], f, t[2], t[3], t[5], t[4]}, {t[2], t[3], t[5]}},
        {"a given closed folder too", t[0], 2, TRUE, f, true, {t[1], f, t[2], t[3], t[0], t[4], t[5]}, {t[0], t[2], t[3]}},
        {"a folder carries its members down", f, 6, TRUE, -1, false, {t[0], t[1], t[4], f, t[2], t[3], t[5]}, {t[2], t[3]}},
        {"a folder carries its members up", f, 0, TRUE, -1, false, {f, t[2], t[3], t[0], t[1], t[4], t[5]}, {t[2], t[3]}},
        {"past the last row: the end", t[0], 99, TRUE, -1, false, {t[1], f, t[2], t[3], t[4], t[5], t[0]}, {t[2], t[3]}},
        {"last line of a closed folder from above: after it", t[0], 4, TRUE, -1, true, {t[1], f, t[2], t[3], t[0], t[4], t[5]}, {t[2], t[3]}},
        {"last line of a closed folder from below: after it", t[5], 4, TRUE, -1, true, {t[0], t[1], f, t[2], t[3], t[5], t[4]}, {t[2], t[3]}},
        {"index mode, last member of a closed folder", t[0], 3, FALSE, -1, true, {t[1], f, t[2], t[3], t[0], t[4], t[5]}, {t[2], t[3]}},
        {"index mode onto a track lands before it", t[5], 1, FALSE, -1, false, {t[0], t[5], t[1], f, t[2], t[3], t[4]}, {t[2], t[3]}},
        {"index mode past the end", t[1], 6, FALSE, -1, false, {t[0], f, t[2], t[3], t[4], t[5], t[1]}, {t[2], t[3]}},
    };
    const std::vector<LONG> before = Order();
    CFolderTrack* folder = nullptr;
    ASSERT_TRUE(SUCCEEDED(folders->GetFolderById(f, &folder)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder->SetOpen(c.closed ? FALSE : TRUE);
        ASSERT_TRUE(doc->MoveTrackRow(c.id, c.destination, c.rowMode, c.folder));
        EXPECT_EQ(Order(), c.order);
        EXPECT_EQ(Members(f), c.members);
        std::vector<LONG> tracks;
        ASSERT_TRUE(SUCCEEDED(doc->GetSeq()->GetTrackIds(&tracks, FALSE)));
        std::vector<LONG> rowTracks;
        for (LONG id : c.order)
            if (id != f) rowTracks.push_back(id);
        EXPECT_EQ(tracks, rowTracks) << "the track order follows the rows";
        EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(Order(), before);
        EXPECT_EQ(Members(f), (std::set<LONG>{t[2], t[3]}));
        ASSERT_TRUE(doc->GetUndoHistory().Redo());
        EXPECT_EQ(Order(), c.order);
        EXPECT_EQ(Members(f), c.members);
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        doc->GetUndoHistory().Clear();
    }
    // An id that is no row moves nothing and files nothing.
    EXPECT_FALSE(doc->MoveTrackRow(f + t[5] + 1000, 0, TRUE, -1));
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
}

TEST_F(TrackRowOrder, SortByNameMatchesAStableByteSortEitherWay) {
    const std::string original = talvotest::FileBytes(dir.file("original.mid"));
    for (bool ascending : {true, false}) {
        SCOPED_TRACE(ascending ? "ascending" : "descending");
        {
            std::ofstream names(dir.file("names.txt"));
            for (const std::string& n : RowNames()) names << n << "\n";
        }
        const std::vector<std::string> expected = talvotest::ToolLines(
            std::string("LC_ALL=C sort -s ") + (ascending ? "" : "-r ") + "'" + dir.file("names.txt") + "'");
        ASSERT_EQ(expected.size(), 6u);
        const std::vector<LONG> before = Order();
        ASSERT_TRUE(doc->SortTracks(kSortByName, ascending ? kSortAscending : kSortDescending));
        EXPECT_EQ(RowNames(), expected);
        // Equal names keep their old order: the two "bass" tracks, t0 before t3.
        const std::vector<LONG> after = Order();
        EXPECT_LT(std::find(after.begin(), after.end(), t[0]), std::find(after.begin(), after.end(), t[3]));
        EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(Order(), before);
        EXPECT_EQ(Save("undone.mid"), original);
        doc->GetUndoHistory().Clear();
    }
}

TEST_F(TrackRowOrder, FoldersSortAsWholeBlocksEvenWhenAnEqualKeyLiesBetweenMembers) {
    // F(t0, t2) with t1 outside it lying between the members: F t0 t1 t2 t3 t4 t5.
    const LONG f = MakeFolder({t[0], t[2]});
    ASSERT_EQ(Order(), (std::vector<LONG>{f, t[0], t[1], t[2], t[3], t[4], t[5]}));
    // Mute t2 only: the folder sorts as muted (1), its members by their own bits.
    CTrack* muted = nullptr;
    ASSERT_TRUE(SUCCEEDED(doc->GetSeq()->GetTrackById(t[2], &muted)));
    muted->SetMute(TRUE);
    doc->GetSelection()->Clear();
    doc->GetSelection()->SelectTrack(t[4], TRUE);
    struct Case {
        const char* name;
        int key;
        int order;
        std::vector<LONG> rows;
    } cases[] = {
        // Every key equal: the block stays whole and first, t1 after it.
        {"output ties", kSortByOutput, kSortAscending, {f, t[0], t[2], t[1], t[3], t[4], t[5]}},
        {"mute ascending", kSortByMute, kSortAscending, {t[1], t[3], t[4], t[5], f, t[0], t[2]}},
        {"mute descending", kSortByMute, kSortDescending, {f, t[2], t[0], t[1], t[3], t[4], t[5]}},
        {"selection ascending", kSortBySelection, kSortAscending, {f, t[0], t[2], t[1], t[3], t[5], t[4]}},
        // Channels 0..5 in file order; the folder counts 0 with its members.
        {"channel descending", kSortByChannel, kSortDescending, {t[5], t[4], t[3], t[1], f, t[2], t[0]}},
    };
    const std::vector<LONG> before = Order();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(doc->SortTracks(c.key, c.order));
        EXPECT_EQ(Order(), c.rows);
        EXPECT_EQ(Members(f), (std::set<LONG>{t[0], t[2]}));
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(Order(), before);
        doc->GetUndoHistory().Clear();
    }
}

TEST_F(TrackRowOrder, FoldersInsertedAtARowAndDeletedKeepTheirIdNameAndMembersThroughUndo) {
    const LONG f = MakeFolder({t[2], t[3]});
    CFolderTrack* folder = nullptr;
    ASSERT_TRUE(SUCCEEDED(folders->GetFolderById(f, &folder)));
    ASSERT_TRUE(SUCCEEDED(folder->SetName(u"Drums")));
    const std::vector<LONG> before = Order();
    // Deleted: its tracks stay where they were, in no folder.
    ASSERT_EQ(doc->DeleteTrackFolder(f), S_OK);
    EXPECT_EQ(Order(), (std::vector<LONG>{t[0], t[1], t[2], t[3], t[4], t[5]}));
    EXPECT_TRUE(folders->IsFolderMissing(f));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Order(), before);
    EXPECT_EQ(Members(f), (std::set<LONG>{t[2], t[3]}));
    CString name;
    ASSERT_TRUE(SUCCEEDED(folders->GetFolderById(f, &folder)));
    folder->GetName(&name);
    EXPECT_TRUE(name == CString(u"Drums"));
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_TRUE(folders->IsFolderMissing(f));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(doc->DeleteTrackFolder(f + 5000), E_FAIL) << "no such folder";

    // Inserted first, last, and refused past the row count; redo gives the same id.
    const LONG rows = folders->GetItemCount();
    struct Case {
        LONG row;
        bool ok;
    } cases[] = {{0, true}, {rows, true}, {rows + 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        doc->GetUndoHistory().Clear();
        LONG made = -1;
        ASSERT_EQ(doc->InsertTrackFolder(c.row, &made), c.ok ? S_OK : E_FAIL);
        if (!c.ok) {
            EXPECT_EQ(Order(), before);
            EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
            continue;
        }
        std::vector<LONG> after = Order();
        EXPECT_EQ(after[size_t(c.row)], made);
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(Order(), before);
        ASSERT_TRUE(doc->GetUndoHistory().Redo());
        EXPECT_EQ(Order(), after);
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
    }
}

TEST_F(TrackRowOrder, ClonesComeInRepetitionOrderLinkedOrNotAsOneStepAndJoinTheFolderTheyLandIn) {
    // t0 t1 F(t2 t3) t4 t5
    const LONG f = MakeFolder({t[2], t[3]});
    const std::string unedited = Save("unfolded.mid");
    struct Case {
        const char* name;
        LONG position;
        int clips;
        BOOL properties;
        bool inFolder;
    } cases[] = {
        {"copies after the last track", 6, kCloneClipCopies, TRUE, false},
        {"linked in front of a member", 3, kCloneLinkedClips, TRUE, true},
        {"no clips, no properties, in front of the first track", 0, kCloneNoClips, FALSE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloneRequest request;
        request.position = c.position;
        request.sources = {t[1], t[4]};
        request.clips = c.clips;
        request.properties = c.properties;
        request.repetitions = 3;
        std::vector<LONG> made;
        ASSERT_EQ(doc->CloneTracks(request, &made), S_OK);
        ASSERT_EQ(made.size(), 6u);
        // In the track order from the position on: s1, s2, s1, s2, s1, s2.
        std::vector<LONG> tracks;
        ASSERT_TRUE(SUCCEEDED(doc->GetSeq()->GetTrackIds(&tracks, FALSE)));
        std::vector<LONG> expected(t.begin(), t.end());
        expected.insert(expected.begin() + c.position, made.begin(), made.end());
        EXPECT_EQ(tracks, expected);
        for (size_t i = 0; i < made.size(); ++i) {
            const LONG source = request.sources[i % 2];
            EXPECT_EQ(Name(made[i]), c.properties ? Name(source) : std::string()) << i;
            CTrack *copy = nullptr, *from = nullptr;
            ASSERT_TRUE(SUCCEEDED(doc->GetSeq()->GetTrackById(made[i], &copy)) && copy);
            ASSERT_TRUE(SUCCEEDED(doc->GetSeq()->GetTrackById(source, &from)) && from);
            ASSERT_EQ(copy->GetClipCount(), c.clips == kCloneNoClips ? 0 : from->GetClipCount()) << i;
            if (c.clips == kCloneNoClips) continue;
            EXPECT_EQ(copy->GetTotalEventCount(), from->GetTotalEventCount()) << i;
            // Linked clips share the source's events, copies have their own.
            EXPECT_EQ(copy->GetClipAt(0)->GetStore() == from->GetClipAt(0)->GetStore(), c.clips == kCloneLinkedClips)
                << i;
        }
        // In front of a folder's member the copies join its folder, elsewhere none.
        std::set<LONG> members{t[2], t[3]};
        if (c.inFolder) members.insert(made.begin(), made.end());
        EXPECT_EQ(Members(f), members);
        // One step: undo gives the save before it, redo the same copies again.
        const std::string edited = Save("cloned.mid");
        EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(Save("clone-undone.mid"), unedited);
        EXPECT_EQ(Members(f), (std::set<LONG>{t[2], t[3]}));
        ASSERT_TRUE(doc->GetUndoHistory().Redo());
        EXPECT_EQ(Save("clone-redone.mid"), edited);
        EXPECT_EQ(Members(f), members);
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        doc->GetUndoHistory().Clear();
    }
    // A source that is gone, or a place past the end, clones nothing and files nothing.
    CloneRequest bad;
    bad.sources = {t[0], t[5] + 5000};
    EXPECT_TRUE(FAILED(doc->CloneTracks(bad)));
    bad.sources = {t[0]};
    bad.position = 7;
    EXPECT_TRUE(FAILED(doc->CloneTracks(bad)));
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
    EXPECT_EQ(Save("after-refusals.mid"), unedited);
}

// A frozen source gives unfrozen copies, its properties copied or not, and stays frozen itself;
// the copies brought back by a redo are unfrozen too.
TEST_F(TrackRowOrder, ClonesOfAFrozenTrackAreNotFrozen) {
    CTrack* source = nullptr;
    ASSERT_TRUE(SUCCEEDED(doc->GetSeq()->GetTrackById(t[1], &source)) && source);
    ASSERT_EQ(source->GetStrip().SetFreezeMode(1), S_OK);
    for (BOOL properties : {TRUE, FALSE}) {
        SCOPED_TRACE(properties ? "with properties" : "without properties");
        CloneRequest request;
        request.position = 2;
        request.sources = {t[1]};
        request.properties = properties;
        request.repetitions = 2;
        std::vector<LONG> made;
        ASSERT_EQ(doc->CloneTracks(request, &made), S_OK);
        ASSERT_EQ(made.size(), 2u);
        const auto unfrozen = [&] {
            for (LONG id : made) {
                CTrack* copy = nullptr;
                ASSERT_TRUE(SUCCEEDED(doc->GetSeq()->GetTrackById(id, &copy)) && copy);
                EXPECT_EQ(copy->GetStrip().GetFreezeMode(), 0) << id;
            }
        };
        ASSERT_NO_FATAL_FAILURE(unfrozen());
        EXPECT_EQ(source->GetStrip().GetFreezeMode(), 1);
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        ASSERT_TRUE(doc->GetUndoHistory().Redo());
        ASSERT_NO_FATAL_FAILURE(unfrozen());
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        doc->GetUndoHistory().Clear();
    }
}

// A clone that runs out of memory at any step takes back every copy it made: the project saves
// as before and the history holds nothing; one that gets through is one step as always.
TEST_F(TrackRowOrder, ACloneThatFailsPartWayLeavesNothingBehind) {
    const std::string unedited = Save("unedited.mid");
    CloneRequest request;
    request.position = 2;
    request.sources = {t[0], t[3]};
    request.repetitions = 2;
    int failures = 0;
    for (int allowed = 0; allowed < 80; ++allowed) {
        SCOPED_TRACE(allowed);
        talvotest::FailOneNothrowNewAfter(allowed);
        const HRESULT hr = doc->CloneTracks(request);
        talvotest::ClearNothrowNewFault();
        if (FAILED(hr)) {
            ++failures;
            EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
            EXPECT_EQ(doc->GetSeq()->GetTrackCount(FALSE), LONG(t.size()));
            EXPECT_EQ(Save("failed.mid"), unedited);
            continue;
        }
        EXPECT_EQ(doc->GetSeq()->GetTrackCount(FALSE), LONG(t.size() + 4));
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(Save("undone.mid"), unedited);
        doc->GetUndoHistory().Clear();
    }
    EXPECT_GT(failures, 0) << "some allocation of the clone was failed";
}

}  // namespace
