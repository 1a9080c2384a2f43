// Folders and Wipe Track on a project opened from a MIDI file: the chosen tracks moved into a new
// folder or an existing one, and taken out, each one step of the undo history that gives back the
// display order and the folder list (a move of nothing changes nothing and files nothing); a wipe
// empties the chosen tracks, checked with midicsv, and undo gives the unedited save byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <new>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "app/documents/TrackInsertion.h"
#include "app/documents/TrackTemplateOptions.h"
#include "app/documents/TrackUndoActions.h"
#include "commands/UndoHistory.h"
#include "commands/edit/TrackKill.h"
#include "commands/edit/TrackWipe.h"
#include "commands/undo/FolderActions.h"
#include "commands/undo/TrackClone.h"
#include "commands/undo/TrackSort.h"
#include "commands/undo/UndoComposite.h"
#include "model/Track.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/support/NothrowNewFault.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"

namespace {

constexpr const char* kFourTracksCsv =
    "0, 0, Header, 1, 5, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Tempo, 500000\n"
    "1, 960, End_track\n"
    "2, 0, Start_track\n2, 0, Note_on_c, 0, 60, 100\n2, 480, Note_off_c, 0, 60, 0\n2, 960, End_track\n"
    "3, 0, Start_track\n3, 0, Note_on_c, 1, 62, 100\n3, 480, Note_off_c, 1, 62, 0\n3, 960, End_track\n"
    "4, 0, Start_track\n4, 0, Note_on_c, 2, 64, 100\n4, 480, Note_off_c, 2, 64, 0\n4, 960, End_track\n"
    "5, 0, Start_track\n5, 0, Note_on_c, 3, 65, 100\n5, 480, Note_off_c, 3, 65, 0\n5, 960, End_track\n"
    "0, 0, End_of_file\n";

class TrackListCommands : public talvotest::MidiDocFixture {
protected:
    TrackListCommands() : MidiDocFixture(kFourTracksCsv) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MidiDocFixture::SetUp());
        TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
        ASSERT_NO_FATAL_FAILURE(Open());
        folders = doc->GetSeq()->GetFolders();
        ASSERT_NE(folders, nullptr);
        ASSERT_TRUE(SUCCEEDED(doc->GetSeq()->GetTrackIds(&t, FALSE)));
        ASSERT_GE(t.size(), 4u);
    }
    std::vector<LONG> Order() {
        std::vector<LONG> order;
        EXPECT_TRUE(SUCCEEDED(folders->GetOrder(&order)));
        return order;
    }
    std::set<LONG> Folders() {
        std::set<LONG> ids;
        folders->GetAllFolderIds(&ids);
        return ids;
    }
    std::set<LONG> Members(LONG folder) {
        CFolderTrack* f = nullptr;
        std::set<LONG> ids;
        if (SUCCEEDED(folders->GetFolderById(folder, &f)) && f) f->GetTracks(&ids);
        return ids;
    }
    // The chosen tracks: the first is the current track, all are selected.
    void Choose(const std::vector<LONG>& ids) {
        doc->GetSelection()->Clear();
        for (LONG i = 0; i < static_cast<LONG>(t.size()); ++i) doc->GetSelection()->SelectTrack(t[i], FALSE);
        bool first = true;
        for (LONG id : ids) {
            if (first) doc->SetCurrentTrack(id, FALSE);
            first = false;
            doc->GetSelection()->SelectTrack(id, TRUE);
        }
    }
    CFolderTrackColl* folders = nullptr;
    std::vector<LONG> t;
};

TEST_F(TrackListCommands, MoveIntoANewFolderAndBackWithUndoAndRedo) {
    const std::vector<LONG> before = Order();
    const std::vector<LONG> tracks(t.begin(), t.end());
    ASSERT_TRUE(Folders().empty());
    // Tracks 2 and 3 (of four) into a new folder: it stands where the first of them stood.
    Choose({t[1], t[2]});
    LONG f = -1;
    ASSERT_EQ(doc->MoveToFolder(-1, nullptr, &f), S_OK);
    EXPECT_EQ(Folders(), std::set<LONG>{f});
    EXPECT_EQ(Members(f), (std::set<LONG>{t[1], t[2]}));
    const std::vector<LONG> after = Order();
    EXPECT_EQ(after, (std::vector<LONG>{t[0], f, t[1], t[2], t[3]}));
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Order(), before);
    EXPECT_TRUE(Folders().empty());
    std::vector<LONG> now;
    ASSERT_TRUE(SUCCEEDED(doc->GetSeq()->GetTrackIds(&now, FALSE)));
    EXPECT_EQ(now, tracks);
    // Redo gives the folder its id again.
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(Order(), after);
    EXPECT_EQ(Members(f), (std::set<LONG>{t[1], t[2]}));

    // Chosen tracks that are all in folders move nowhere: no folder is made and nothing is filed.
    Choose({t[1]});
    EXPECT_EQ(doc->MoveToFolder(-1), E_FAIL);
    EXPECT_EQ(Folders(), std::set<LONG>{f});
    EXPECT_EQ(Order(), after);
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
    // An unknown folder is refused with the lookup's error.
    Choose({t[3]});
    EXPECT_TRUE(FAILED(doc->MoveToFolder(f + 1000)));
    EXPECT_EQ(Order(), after);
}

TEST_F(TrackListCommands, MoveInTakeOutAndReorderAsATable) {
    Choose({t[1], t[2]});
    LONG f = -1;
    ASSERT_EQ(doc->MoveToFolder(-1, nullptr, &f), S_OK);
    struct Step {
        const char* name;
        std::vector<LONG> chosen;
        bool out;  // take out of the folder, else move into it
        std::vector<LONG> order;
        std::set<LONG> members;
    } steps[] = {
        // Into the folder: just below its first shown track.
        {"in", {t[3]}, false, {t[0], f, t[1], t[3], t[2]}, {t[1], t[2], t[3]}},
        // Out: just above the folder, in their order inside it.
        {"out second", {t[2]}, true, {t[0], t[2], f, t[1], t[3]}, {t[1]}},
        {"out first", {t[1]}, true, {t[0], t[1], f, t[2], t[3]}, {t[2]}},
        {"out both", {t[2], t[1]}, true, {t[0], t[1], t[2], f, t[3]}, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Each step from the folder as the first move left it.
        const std::vector<LONG> before = Order();
        Choose(s.chosen);
        ASSERT_EQ(s.out ? doc->TakeOutOfFolder(f) : doc->MoveToFolder(f), S_OK);
        EXPECT_EQ(Order(), s.order);
        EXPECT_EQ(Members(f), s.members);
        // The first move and this one (the undone step before it is dropped).
        EXPECT_EQ(doc->GetUndoHistory().GetCount(), 2);
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(Order(), before);
        EXPECT_EQ(Members(f), (std::set<LONG>{t[1], t[2]}));
        ASSERT_TRUE(doc->GetUndoHistory().Redo());
        EXPECT_EQ(Order(), s.order);
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
    }
    // Nothing chosen of the folder's members: nothing to take out.
    Choose({t[0]});
    EXPECT_EQ(doc->TakeOutOfFolder(f), E_FAIL);
}

// The notes of a save by midicsv, as (track, key).
std::vector<std::pair<long, long>> SavedNotes(const std::string& path) {
    std::vector<std::pair<long, long>> out;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + path + "'")) {
        long track = 0, time = 0, channel = 0, key = 0, velocity = 0;
        char kind[32] = {};
        if (std::sscanf(line.c_str(), "%ld, %ld, %31[^,], %ld, %ld, %ld", &track, &time, kind, &channel, &key,
                        &velocity) == 6 &&
            std::string(kind) == "Note_on_c" && velocity > 0)
            out.emplace_back(track, key);
    }
    return out;
}

TEST_F(TrackListCommands, WipeEmptiesTheSelectedTracksOrTheCurrentOne) {
    EXPECT_EQ(SavedNotes(dir.file("original.mid")),
              (std::vector<std::pair<long, long>>{{2, 60}, {3, 62}, {4, 64}, {5, 65}}));
    struct Case {
        const char* name;
        std::vector<LONG> selected;  // none: the current track
        std::vector<std::pair<long, long>> notes;
    } cases[] = {
        {"current", {}, {{2, 60}, {3, 62}, {5, 65}}},
        {"selected", {t[0], t[3]}, {{3, 62}, {4, 64}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc->GetSelection()->Clear();
        for (LONG id : c.selected) doc->GetSelection()->SelectTrack(id, TRUE);
        doc->SetCurrentTrack(t[2], FALSE);
        RunUndoRedo(new CCmdTrackWipe(t[2]), c.name);
        EXPECT_EQ(SavedNotes(last), c.notes);
        // Every track is still there.
        std::vector<LONG> now;
        ASSERT_TRUE(SUCCEEDED(doc->GetSeq()->GetTrackIds(&now, FALSE)));
        EXPECT_EQ(now, t);
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
    }
}

// A track inserted into the row order of tracks and folders, as the steps of a group: where it
// lands, which folder it joins, and that reverting the group gives back the rows, the folders and
// the current track. Tracks 2 and 3 stand in a folder; the new track is t[4] in the table.
TEST_F(TrackListCommands, AnInsertedTrackTakesItsRowAndFolderAndTheGroupRevertsIt) {
    Choose({t[1], t[2]});
    LONG f = -1;
    ASSERT_EQ(doc->MoveToFolder(-1, nullptr, &f), S_OK);
    const std::vector<LONG> rows = Order();
    ASSERT_EQ(rows, (std::vector<LONG>{t[0], f, t[1], t[2], t[3]}));
    const LONG current = doc->GetCurrentTrack();
    enum : LONG { kNew = -100, kFolder = -101 };
    struct Case {
        const char* what;
        LONG index;
        BOOL placeOnly;
        bool intoFolder;
        std::vector<LONG> order;  // t indexes, kNew, kFolder
        bool member;
    };
    const Case cases[] = {
        {"in front of a folder's member: it joins that folder", 2, FALSE, false, {0, kFolder, 1, kNew, 2, 3}, true},
        {"in front of a track in no folder", 3, FALSE, false, {0, kFolder, 1, 2, kNew, 3}, false},
        {"appended: last, in no folder", 4, FALSE, false, {0, kFolder, 1, 2, 3, kNew}, false},
        // The folder's row then stands above its first member, the new track.
        {"a folder given: it joins it wherever it goes", 0, FALSE, true, {kFolder, kNew, 0, 1, 2, 3}, true},
        {"only placed at a folder's row: above it, outside", 1, TRUE, true, {0, kNew, kFolder, 1, 2, 3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LONG id = AllocateTrackId(doc.get());
        ASSERT_GE(id, 0);
        CUndoComposite group(18226);
        CTrack* track = nullptr;
        ASSERT_TRUE(InsertTrack(doc.get(), &group, id, c.index, 0, c.placeOnly, c.intoFolder ? f : -1, &track));
        ASSERT_NE(track, nullptr);
        std::vector<LONG> expected;
        for (LONG k : c.order) expected.push_back(k == kNew ? id : k == kFolder ? f : t[size_t(k)]);
        EXPECT_EQ(Order(), expected);
        EXPECT_EQ(Members(f).count(id) == 1, c.member);
        EXPECT_EQ(doc->GetCurrentTrack(), id);
        const LONG index = doc->TrackIdToIndex(id);
        EXPECT_EQ(track->m_colorPreset, index % 10);
        group.Revert();
        EXPECT_FALSE(doc->HasTrack(id));
        EXPECT_EQ(Order(), rows);
        EXPECT_EQ(Members(f), (std::set<LONG>{t[1], t[2]}));
        EXPECT_EQ(doc->GetCurrentTrack(), current);
    }
}

// A track made into a folder, as a folder strip's insert makes it: in its first member's place
// above it; into an empty folder at the folder's own row, wherever the folder stands (never at the
// top, which would take the folder there); one group that reverts to the rows before it.
TEST_F(TrackListCommands, ATrackMadeIntoAFolderStandsAboveItsFirstMemberOrAtAnEmptyFolder) {
    enum : LONG { kNew = -100, kFull = -101, kEmpty = -102, kOther = -103 };
    struct Case {
        const char* what;
        LONG emptyRow, otherRow;  // rows of two empty folders made first (-1: none)
        bool full;                // tracks 2 and 3 in a folder
        LONG into;                // kFull or kEmpty
        LONG index;               // the index the folder gives
        std::vector<LONG> order;  // t indexes and the marks
    };
    const Case cases[] = {
        {"above the first member", -1, -1, true, kFull, 1, {0, kFull, kNew, 1, 2, 3}},
        {"an empty folder between tracks", 2, -1, false, kEmpty, 2, {0, 1, kEmpty, kNew, 2, 3}},
        {"an empty folder before another folder's row", 1, -1, true, kEmpty, 1, {0, kEmpty, kNew, kFull, 1, 2, 3}},
        {"an empty folder last", 4, -1, false, kEmpty, 0, {0, 1, 2, 3, kEmpty, kNew}},
        {"an empty folder before another empty one, last", 4, 5, false, kEmpty, 0, {0, 1, 2, 3, kEmpty, kNew, kOther}},
    };
    CUndoHistory& history = doc->GetUndoHistory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int steps = history.GetCursor();
        LONG full = -1, empty = -1, other = -1;
        if (c.full) {
            Choose({t[1], t[2]});
            ASSERT_EQ(doc->MoveToFolder(-1, nullptr, &full), S_OK);
        }
        if (c.emptyRow >= 0) {
            ASSERT_TRUE(InsertTrackFolder(doc->GetSeq(), doc.get(), &history, c.emptyRow, &empty));
        }
        if (c.otherRow >= 0) {
            ASSERT_TRUE(InsertTrackFolder(doc->GetSeq(), doc.get(), &history, c.otherRow, &other));
        }
        const LONG into = c.into == kFull ? full : empty;
        const std::vector<LONG> rows = Order();
        const LONG index = FolderInsertIndex(doc.get(), into);
        EXPECT_EQ(index, c.index);
        const LONG id = AllocateTrackId(doc.get());
        ASSERT_GE(id, 0);
        CUndoComposite group(18226);
        ASSERT_TRUE(InsertTrack(doc.get(), &group, id, index, 0, FALSE, into, nullptr));
        std::vector<LONG> expected;
        for (LONG k : c.order)
            expected.push_back(k == kNew ? id : k == kFull ? full : k == kEmpty ? empty : k == kOther ? other : t[size_t(k)]);
        EXPECT_EQ(Order(), expected);
        EXPECT_EQ(Members(into).count(id), 1u);
        group.Revert();
        EXPECT_EQ(Order(), rows);
        while (history.GetCursor() > steps) {
            ASSERT_TRUE(history.Undo());
        }
    }
    EXPECT_EQ(FolderInsertIndex(doc.get(), 12345), -1) << "no such folder";
}

// Delete Track over a selected member of a folder and a track outside it: both go with their
// notes as one step; undo gives them back at their rows, the member in its folder, and the save
// before byte for byte; redo takes them out again.
TEST_F(TrackListCommands, DeletedTracksComeBackAtTheirRowsAndInTheirFolder) {
    Choose({t[1], t[2]});
    LONG f = -1;
    ASSERT_EQ(doc->MoveToFolder(-1, nullptr, &f), S_OK);
    const std::vector<LONG> rows = Order();
    const std::string kept = Save("kept.mid");
    Choose({t[2], t[3]});
    ASSERT_TRUE(doc->RunCommand(new CCmdTrackKill(doc->GetCurrentTrack())));
    EXPECT_FALSE(doc->HasTrack(t[2]));
    EXPECT_FALSE(doc->HasTrack(t[3]));
    EXPECT_EQ(Order(), (std::vector<LONG>{t[0], f, t[1]}));
    const std::string deleted = Save("deleted.mid");
    EXPECT_NE(deleted, kept);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Order(), rows);
    EXPECT_EQ(Members(f), (std::set<LONG>{t[1], t[2]}));
    EXPECT_EQ(Save("undone.mid"), kept);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(Save("redone.mid"), deleted);
}

// Every arranging command done, its tracks then deleted as a step of their own, and the two
// undone, redone and undone again: each point gives the save, the rows and the folders it gave
// before, so the command's undo and redo find the tracks the delete's undo brings back.
TEST_F(TrackListCommands, EachCommandUndoesAndRedoesAcrossADeleteOfItsTracks) {
    struct Case {
        const char* name;
        std::function<bool(std::vector<LONG>* targets)> run;
        std::function<bool()> prepare = [] { return true; };  // outside the history
    };
    LONG made = -1;
    const std::vector<Case> cases = {
        {"a row move", [&](std::vector<LONG>* targets) {
             *targets = {t[1]};
             return doc->MoveTrackRow(t[1], 3, TRUE, -1) != FALSE;
         }},
        {"into a new folder", [&](std::vector<LONG>* targets) {
             Choose({t[1], t[2]});
             *targets = {t[1], t[2]};
             return doc->MoveToFolder(-1) == S_OK;
         }},
        {"a sort by channel, descending", [&](std::vector<LONG>* targets) {
             *targets = {t[2], t[3]};
             return doc->SortTracks(kSortByChannel, kSortDescending) != FALSE;
         }},
        {"a clone of two, twice", [&](std::vector<LONG>* targets) {
             CloneRequest request;
             request.sources = {t[0], t[2]};
             request.position = 1;
             request.repetitions = 2;
             std::vector<LONG> made;
             if (doc->CloneTracks(request, &made) != S_OK || made.size() != 4u) return false;
             // A source and two of the copies.
             *targets = {t[2], made[0], made[3]};
             return true;
         }},
        {"a wipe", [&](std::vector<LONG>* targets) {
             Choose({t[3]});
             *targets = {t[3]};
             return doc->RunCommand(new CCmdTrackWipe(t[3])) != FALSE;
         }},
        {"a folder at a row", [&](std::vector<LONG>* targets) {
             *targets = {t[1]};
             return doc->InsertTrackFolder(1) == S_OK;
         }},
        {"a folder deleted",
         [&](std::vector<LONG>* targets) {
             *targets = {t[3]};
             return doc->DeleteTrackFolder(made) == S_OK;
         },
         [&] {
             Choose({t[0], t[3]});
             return doc->MoveToFolder(-1, nullptr, &made) == S_OK;
         }},
        {"a merge of the song's own tracks at a row", [&](std::vector<LONG>* targets) {
             std::vector<LONG> ids;
             const CString noDrumMapFolder;
             if (doc->MergeFileWith(1, talvotest::WideText(song).c_str(), TrackTemplateOptions(), &noDrumMapFolder) != 0 ||
                 FAILED(doc->GetSeq()->GetTrackIds(&ids, FALSE)) || ids.size() != 2 * t.size())
                 return false;
             // Two of the copies and a track of the project's own.
             *targets = {ids[1], ids[3], t[2]};
             return true;
         }},
        {"a track inserted", [&](std::vector<LONG>* targets) {
             std::vector<LONG> ids;
             if (doc->InsertNewTrack(2, FALSE) != S_OK || FAILED(doc->GetSeq()->GetTrackIds(&ids, FALSE)) ||
                 ids.size() != t.size() + 1)
                 return false;
             *targets = {ids[2], t[1]};
             return true;
         }},
    };
    struct Point {
        std::string saved;
        std::vector<LONG> rows;
        std::set<LONG> folders;
    };
    const auto here = [&](const std::string& name) {
        Point p{Save(name), Order(), Folders()};
        return p;
    };
    const auto expectAt = [&](const Point& p, const char* what) {
        EXPECT_EQ(Save(std::string(what) + ".mid"), p.saved) << what;
        EXPECT_EQ(Order(), p.rows) << what;
        EXPECT_EQ(Folders(), p.folders) << what;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.prepare());
        doc->GetUndoHistory().Clear();
        const Point before = here("before.mid");
        std::vector<LONG> targets;
        ASSERT_TRUE(c.run(&targets));
        const Point done = here("done.mid");
        Choose(targets);
        ASSERT_TRUE(doc->RunCommand(new CCmdTrackKill(targets.front())));
        for (LONG id : targets) ASSERT_FALSE(doc->HasTrack(id)) << id;
        const Point gone = here("gone.mid");
        ASSERT_EQ(doc->GetUndoHistory().GetCount(), 2);
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        expectAt(done, "delete undone");
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        expectAt(before, "both undone");
        ASSERT_TRUE(doc->GetUndoHistory().Redo());
        expectAt(done, "command redone");
        ASSERT_TRUE(doc->GetUndoHistory().Redo());
        expectAt(gone, "delete redone");
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        expectAt(before, "both undone again");
        if (HasFatalFailure()) return;
    }
}

// The current-track step: undone to a track that no longer exists it leaves the current track as
// it is and still ends undone; redone it makes its track current again.
TEST_F(TrackListCommands, TheCurrentTrackStepPassesOverATrackThatIsGone) {
    doc->SetCurrentTrack(t[0], FALSE);
    CCmdSetCurTrk step(doc.get(), t[3]);
    ASSERT_TRUE(step.Apply(t[3]));
    EXPECT_EQ(doc->GetCurrentTrack(), t[3]);
    CCmdSetCurTrk fromNone(doc.get(), t[1]);
    ASSERT_TRUE(fromNone.Apply(t[1]));
    // Its old track is t[3]; with that one gone, undo changes nothing.
    Choose({t[3]});
    doc->SetCurrentTrack(t[1], FALSE);
    ASSERT_TRUE(doc->RunCommand(new CCmdTrackKill(t[1])));
    ASSERT_FALSE(doc->HasTrack(t[3]));
    const LONG now = doc->GetCurrentTrack();
    EXPECT_TRUE(fromNone.Undo());
    EXPECT_EQ(fromNone.GetState(), CUndoAction::kUndone);
    EXPECT_EQ(doc->GetCurrentTrack(), now);
    EXPECT_TRUE(fromNone.Redo());
    EXPECT_EQ(doc->GetCurrentTrack(), t[1]);
}

// A track moved between folders at its own index changes folder only; moved to another index it
// changes place too; each undo gives back place and folder. An index past the tracks changes
// nothing and fails.
TEST_F(TrackListCommands, AMoveActionTakesATrackAcrossFoldersAndBack) {
    Choose({t[0]});
    LONG f = -1;
    ASSERT_EQ(doc->MoveToFolder(-1, nullptr, &f), S_OK);
    ASSERT_EQ(Members(f), std::set<LONG>{t[0]});
    std::vector<LONG> ids;
    CCmdMoveTrack into(doc.get(), 2, 2, -1, f);
    ASSERT_TRUE(into.Do());
    EXPECT_EQ(Members(f), (std::set<LONG>{t[0], t[2]}));
    ASSERT_TRUE(SUCCEEDED(doc->GetSeq()->GetTrackIds(&ids, FALSE)));
    EXPECT_EQ(ids, t);
    ASSERT_TRUE(into.Undo());
    EXPECT_EQ(Members(f), std::set<LONG>{t[0]});
    CCmdMoveTrack away(doc.get(), 0, 3, f, -1);
    ASSERT_TRUE(away.Do());
    ASSERT_TRUE(SUCCEEDED(doc->GetSeq()->GetTrackIds(&ids, FALSE)));
    EXPECT_EQ(ids, (std::vector<LONG>{t[1], t[2], t[3], t[0]}));
    EXPECT_TRUE(Members(f).empty());
    ASSERT_TRUE(away.Undo());
    ASSERT_TRUE(SUCCEEDED(doc->GetSeq()->GetTrackIds(&ids, FALSE)));
    EXPECT_EQ(ids, t);
    EXPECT_EQ(Members(f), std::set<LONG>{t[0]});
    CCmdMoveTrack past(doc.get(), 0, 4, -1, -1);
    EXPECT_FALSE(past.Do());
    EXPECT_EQ(past.GetState(), CUndoAction::kNew);
}

// A move from one folder to another at a new place, with each allocation in turn failing once.
// The project's containers throw when short, and such a throw is outside this test (the order and
// folders are set back by hand then); a move that fails as its track joins the new folder puts
// back its place and its old folder itself, and one that ends done is undone to them.
TEST_F(TrackListCommands, AMoveThatFailsPutsBackThePlaceAndTheFolder) {
    Choose({t[0]});
    LONG from = -1, to = -1;
    ASSERT_EQ(doc->MoveToFolder(-1, nullptr, &from), S_OK);
    Choose({t[3]});
    ASSERT_EQ(doc->MoveToFolder(-1, nullptr, &to), S_OK);
    ASSERT_NE(from, to);
    const std::set<LONG> fromMembers = Members(from), toMembers = Members(to);
    ASSERT_EQ(fromMembers, std::set<LONG>{t[0]});
    CFolderTrack *leave = nullptr, *join = nullptr;
    ASSERT_TRUE(SUCCEEDED(folders->GetFolderById(from, &leave)) && leave);
    ASSERT_TRUE(SUCCEEDED(folders->GetFolderById(to, &join)) && join);
    std::vector<LONG> ids;
    int failed = 0;
    for (int allowed = 0; allowed < 300; ++allowed) {
        CCmdMoveTrack move(doc.get(), 0, 2, from, to);
        talvotest::FailOneNewAfter(allowed);
        BOOL done = FALSE;
        bool thrown = false;
        try {
            done = move.Do();
        } catch (const std::bad_alloc&) {
            thrown = true;
        }
        talvotest::ClearNothrowNewFault();
        if (thrown) {
            ASSERT_TRUE(SUCCEEDED(doc->GetSeq()->SetTrackOrder(t))) << allowed;
            join->RemoveTrack(t[0]);
            leave->AddTrack(t[0]);
            folders->Refresh();
        } else if (done) {
            ASSERT_TRUE(SUCCEEDED(doc->GetSeq()->GetTrackIds(&ids, FALSE)));
            EXPECT_EQ(ids, (std::vector<LONG>{t[1], t[2], t[0], t[3]})) << allowed;
            EXPECT_EQ(Members(to), (std::set<LONG>{t[0], t[3]})) << allowed;
            ASSERT_TRUE(move.Undo()) << allowed;
        } else {
            ++failed;
            EXPECT_EQ(move.GetState(), CUndoAction::kNew) << allowed;
        }
        ASSERT_TRUE(SUCCEEDED(doc->GetSeq()->GetTrackIds(&ids, FALSE)));
        ASSERT_EQ(ids, t) << allowed;
        ASSERT_EQ(Members(from), fromMembers) << allowed;
        ASSERT_EQ(Members(to), toMembers) << allowed;
    }
    EXPECT_GT(failed, 0) << "no shortage met the track joining its folder";
}

// A track's input set to what it already is still ends done; undo and redo set the inputs they
// hold; with the track gone both fail and leave the state.
TEST_F(TrackListCommands, TheInputActionHoldsBothInputsAndFailsForATrackThatIsGone) {
    CTrack* track = doc->GetTrack(t[1]);
    ASSERT_NE(track, nullptr);
    const LONG was = track->GetStrip().GetInput();
    auto same = CreateSetTrackSourceAction(doc.get(), t[1], was, TRUE);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->GetState(), CUndoAction::kDone);
    EXPECT_EQ(track->GetStrip().GetInput(), was);
    CCmdSetTrackSource other(doc.get(), t[1], was + 1, FALSE);
    ASSERT_TRUE(other.Do());
    EXPECT_EQ(track->GetStrip().GetInput(), was + 1);
    ASSERT_TRUE(other.Undo());
    EXPECT_EQ(track->GetStrip().GetInput(), was);
    ASSERT_TRUE(other.Redo());
    EXPECT_EQ(track->GetStrip().GetInput(), was + 1);
    Choose({t[1]});
    ASSERT_TRUE(doc->RunCommand(new CCmdTrackKill(t[1])));
    EXPECT_FALSE(other.Undo());
    EXPECT_EQ(other.GetState(), CUndoAction::kDone);
    EXPECT_EQ(CreateSetTrackSourceAction(doc.get(), t[1], 0, FALSE), nullptr);
}

}  // namespace
