// Clips that are pitch-editing regions, over a stand-in of the outside plug-in that logs every
// call. The edit commands leave a region whole (Copy takes it only selected as a clip, Split
// Clips and Insert Time never cut it, Cut and Delete never trim it), tell its plug-in where it
// went after Insert Time, Slide, Delete Hole and Paste, and take the plug-in out with a deleted
// region and back with the undo. A command whose plug-in call fails is taken back whole. The
// crop tool's edges stop at a region's contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/ProjectEngineObjects.h"
#include "app/views/clips/ClipsCropTool.h"
#include "app/views/clips/ClipsView.h"
#include "app/documents/BounceCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/UndoHistory.h"
#include "commands/edit/ClipCommands.h"
#include "commands/edit/ClipboardHolder.h"
#include "commands/edit/CutCopyDelete.h"
#include "commands/edit/InsertTime.h"
#include "commands/edit/Paste.h"
#include "commands/midi/SlideNudge.h"
#include "commands/selection/EvtSel.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/TonfixActions.h"
#include "model/ClipObject.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/TempoMap.h"
#include "model/TonfixRegion.h"
#include "model/Track.h"
#include "tests/app_audio/ModelClips.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/app_audio/TonfixStandIn.h"
#include "tests/support/MessageBoxScript.h"
#include "tests/support/ProjectSaves.h"
#include "tests/support/RunTool.h"

namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

// At 100 beats a minute and 960 ticks a quarter a tick is 27.5625 samples: a clip of 26,460
// samples lasts 960 ticks.
constexpr LONG kLength = 26460, kSecondRegion = 88200;

CClip* ClipOf(CStream* stream) {
    IClip* object = clipstest::ClipObjectOf(stream);
    if (object) object->Release();
    return dynamic_cast<CClip*>(object);
}

class TonfixRegions : public doctest::ProgramProjectTest {
protected:
    void SetUp() override {
        TALVO_REQUIRE_COMMAND("sox");
        ASSERT_NO_FATAL_FAILURE(ProgramProjectTest::SetUp());
        registration = std::make_unique<tonfixtest::Registration>();
        fs::create_directories(dir.file("data"));
        const std::string wave = dir.file("data/a.wav");
        ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 -b 16 " + wave + " synth 0.6 sine 440"));
        doc = NewDoc();
        ASSERT_TRUE(doc->InitEmptyProject());
        seq = doc->GetSeq();
        engine->SetEngineSeq(seq);
        ASSERT_EQ(seq->GetTempoMap()->GetEntry(0).tempo, 10000);
        for (LONG& id : ids) {
            id = clipstest::NewAudioTrack(*engine, seq);
            ASSERT_GE(id, 0);
        }
        // Track 0: two regions, at 0 and at 2 s; track 1: an ordinary clip at 0.
        for (LONG at : {LONG(0), kSecondRegion}) {
            CStream* clip = clipstest::Import(seq, ids[0], wave, at);
            ASSERT_NE(clip, nullptr);
            ASSERT_NO_FATAL_FAILURE(MakeRegion(clip));
        }
        ASSERT_NE(clipstest::Import(seq, ids[1], wave, 0), nullptr);
        tonfixtest::TheLog().Take();
    }
    void TearDown() override {
        doc.reset();
        GetClipboardHolder().Reset();
        registration.reset();
        EXPECT_EQ(tonfixtest::TheLog().alive, 0);
        ProgramProjectTest::TearDown();
    }
    // The clip's plug-in analyses the whole clip.
    void MakeRegion(CStream* clip) {
        CClip* object = ClipOf(clip);
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(S_OK, object->SetTonfixRegion(TRUE));
        ASSERT_EQ(S_OK, object->GetFxHost()->CreatePlugIn());
        IUnknown* plugIn = nullptr;
        ASSERT_EQ(S_OK, object->GetTonfixPlugin(&plugIn));
        ITonfixRegion* region = nullptr;
        ASSERT_EQ(S_OK, plugIn->QueryInterface(IID_ITonfixRegion, reinterpret_cast<void**>(&region)));
        const LONGLONG start = clip->GetAbsStart().GetSamples(nullptr, 44100);
        EXPECT_EQ(S_OK, region->SetRange(start, start + kLength));
        region->Release();
        plugIn->Release();
    }
    CTrack* Track(int i) {
        CTrack* track = nullptr;
        EXPECT_EQ(S_OK, seq->GetTrackById(ids[i], &track));
        return track;
    }
    CStream* ClipAt(int track, LONG i) { return Track(track)->GetClipAt(i); }
    // "track: start length" of each clip, in samples; "region" after a region.
    std::vector<std::string> Clips() {
        std::vector<std::string> out;
        for (int i = 0; i < 2; ++i)
            for (LONG c = 0; c < Track(i)->GetClipCount(); ++c) {
                CStream* clip = Track(i)->GetClipAt(c);
                const CXTime& start = clip->GetAbsStart();
                out.push_back(std::to_string(i) + ": " + std::to_string(start.GetSamples(nullptr, 44100)) + " " +
                              std::to_string(clip->GetLength().GetSamples(&start, 44100)) +
                              (TonfixRegionOf(clip) ? " region" : ""));
            }
        return out;
    }
    // Both tracks over the ticks from .. thru.
    CTrkEvtSelection* SelectRange(LONG from, LONG thru) {
        CTrkEvtSelection* selection = doc->GetSelection();
        selection->Clear();
        for (LONG id : ids) selection->SelectTrack(id, TRUE);
        selection->SelectTracksInRange(LONGLONG(from) << 16, LONGLONG(thru) << 16);
        return selection;
    }
    // The clip alone, selected as a clip.
    CTrkEvtSelection* SelectClip(CStream* clip) {
        CTrkEvtSelection* selection = doc->GetSelection();
        selection->Clear();
        EXPECT_TRUE(selection->SelectStream(clip));
        return selection;
    }
    static Calls Take() { return tonfixtest::TheLog().Take(); }

    std::unique_ptr<tonfixtest::Registration> registration;
    std::unique_ptr<CFenwirthMFCDoc> doc;
    CSeq* seq = nullptr;
    LONG ids[2] = {-1, -1};
    const std::vector<std::string> unedited = {"0: 0 26460 region", "0: 88200 26460 region", "1: 0 26460"};
};

TEST_F(TonfixRegions, TheActionsKeepThePlugInsRegionAndStateAndUndoTheirOwnChange) {
    // The region flag: undo gives back the value the clip had, whichever value was set.
    CClip* plain = ClipOf(ClipAt(1, 0));
    for (BOOL was : {FALSE, TRUE})
        for (BOOL value : {FALSE, TRUE}) {
            ASSERT_EQ(S_OK, plain->SetTonfixRegion(was));
            std::unique_ptr<CCmdSetClipTonfixProperty> set(CCmdSetClipTonfixProperty::Create(plain, value));
            ASSERT_NE(set, nullptr);
            EXPECT_EQ(plain->IsTonfixRegion(), value) << was << value;
            ASSERT_TRUE(set->Undo());
            EXPECT_EQ(plain->IsTonfixRegion(), was) << was << value;
            ASSERT_TRUE(set->Redo());
            EXPECT_EQ(plain->IsTonfixRegion(), value) << was << value;
        }
    ASSERT_EQ(S_OK, plain->SetTonfixRegion(FALSE));
    // A move of a clip that is no region is no call and counts as done.
    std::unique_ptr<CCmdSetTonfixRegion> none(CCmdSetTonfixRegion::Create(plain, 5, -1, 0, -1, 0));
    EXPECT_NE(none, nullptr);

    // Removal saves the state and region; undo makes a new plug-in that gets both back, told the
    // state's size first; a second undo has nothing to restore.
    CClip* first = ClipOf(ClipAt(0, 0));
    GUID id = GUID_NULL;
    first->GetId(&id);
    std::unique_ptr<CCmdDeleteTonfixPlugin> removal(CCmdDeleteTonfixPlugin::Create(seq, first->GetFxHost(), id));
    ASSERT_NE(removal, nullptr);
    EXPECT_EQ(Take(), (Calls{"1 Save edits of 1", "1 Detach", "1 gone"}));
    EXPECT_FALSE(first->GetFxHost()->HasPlugIn());
    EXPECT_EQ(removal->GetRegionLength(), kLength);
    ASSERT_TRUE(removal->Undo());
    EXPECT_EQ(Take(), (Calls{"3 create", "3 SetRange 0 26460", "3 Load edits of 1 told 10"}));
    EXPECT_FALSE(removal->HoldsState());
    EXPECT_TRUE(first->IsTonfixRegion());
    EXPECT_FALSE(removal->Undo());
    ASSERT_TRUE(removal->Redo());
    EXPECT_EQ(Take(), (Calls{"3 Save edits of 1", "3 Detach", "3 gone"}));
    ASSERT_TRUE(removal->Undo());
    Take();

    // A plug-in whose calls fail, or throw, before it is removed stays as it was; one that cannot
    // take its state back is not left half made, and its saved block is freed once.
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "the calls throw" : "the calls fail");
        tonfixtest::TheLog().throwing = throws;
        Take();  // what the pass before left
        for (const char* call : {"GetRange", "Save", "Detach"}) {
            tonfixtest::TheLog().failing = {call};
            EXPECT_EQ(CCmdDeleteTonfixPlugin::Create(seq, first->GetFxHost(), id), nullptr) << call;
            EXPECT_TRUE(first->GetFxHost()->HasPlugIn()) << call;
            for (const std::string& c : Take()) EXPECT_EQ(c.find("gone"), std::string::npos) << call << ": " << c;
        }
        for (const char* call : {"create", "SetRange", "Load"}) {
            tonfixtest::TheLog().failing.clear();
            std::unique_ptr<CCmdDeleteTonfixPlugin> again(CCmdDeleteTonfixPlugin::Create(seq, first->GetFxHost(), id));
            ASSERT_NE(again, nullptr) << call;
            tonfixtest::TheLog().failing = {call};
            EXPECT_FALSE(again->Undo()) << call;
            EXPECT_FALSE(first->GetFxHost()->HasPlugIn()) << call;
            tonfixtest::TheLog().failing.clear();
            // The plug-in the test goes on with.
            ASSERT_EQ(S_OK, first->GetFxHost()->CreatePlugIn());
        }
    }
    tonfixtest::TheLog().throwing = false;
}

TEST_F(TonfixRegions, CopyCutAndDeleteTakeARegionOnlyWholeAndUndoBringsItsPlugInBack) {
    // Over part of the range the region is neither copied nor trimmed; the ordinary clip is.
    CopyOptions copy;
    ASSERT_TRUE(CCmdCopy(copy).Do(SelectRange(0, 480)));
    CSeq* clipboard = GetClipboardHolder().GetProject();
    ASSERT_NE(clipboard, nullptr);
    LONG copied = 0;
    for (LONG i = 0; i < clipboard->GetTrackCount(FALSE); ++i) {
        CTrack* t = nullptr;
        ASSERT_EQ(S_OK, clipboard->GetTrack(i, &t));
        for (LONG c = 0; c < t->GetClipCount(); ++c, ++copied) EXPECT_FALSE(TonfixRegionOf(t->GetClipAt(c)));
    }
    EXPECT_EQ(copied, 1);
    CutOrDeleteOptions options;
    SelectRange(0, 480);
    ASSERT_TRUE(doc->RunCommand(new CCmdDelete(options)));
    EXPECT_EQ(Clips(), (std::vector<std::string>{"0: 0 26460 region", "0: 88200 26460 region", "1: 13230 13230"}));
    EXPECT_TRUE(Take().empty());
    ASSERT_TRUE(doc->GetUndoHistory().Undo());

    // Selected as a clip it goes whole, and its plug-in with it; undo brings both back.
    for (BOOL cut : {FALSE, TRUE}) {
        SelectClip(ClipAt(0, 1));
        ASSERT_TRUE(doc->RunCommand(cut ? static_cast<CFenwCommand*>(new CCmdCut(options)) : new CCmdDelete(options)));
        EXPECT_EQ(Clips(), (std::vector<std::string>{"0: 0 26460 region", "1: 0 26460"})) << cut;
        const Calls removed = Take();
        ASSERT_EQ(removed.size(), 3u) << cut;
        EXPECT_EQ(removed[1].substr(1), " Detach");
        EXPECT_EQ(removed[2].substr(1), " gone");
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(Clips(), unedited) << cut;
        const Calls back = Take();
        ASSERT_EQ(back.size(), 3u) << cut;
        EXPECT_EQ(back[1].substr(back[1].find(' ')), " SetRange 88200 114660");
        EXPECT_EQ(back[2].substr(back[2].find(' ')), " Load edits of 2 told 10");
        EXPECT_TRUE(ClipOf(ClipAt(0, 1))->GetFxHost()->HasPlugIn());
        ASSERT_TRUE(doc->GetUndoHistory().Redo());
        EXPECT_EQ(Clips(), (std::vector<std::string>{"0: 0 26460 region", "1: 0 26460"})) << cut;
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        Take();
    }

    // Both regions deleted, the second plug-in refusing to go: the delete fails whole. Both clips
    // stay, and the first region's plug-in, already taken out, is put back with its state.
    SelectClip(ClipAt(0, 0));
    ASSERT_TRUE(doc->GetSelection()->SelectStream(ClipAt(0, 1)));
    const int steps = doc->GetUndoHistory().GetCount();
    // The second region's plug-in is the one the last undo made.
    const int last = tonfixtest::TheLog().made;
    tonfixtest::TheLog().failing = {std::to_string(last) + " Detach"};
    EXPECT_FALSE(doc->RunCommand(new CCmdDelete(options)));
    EXPECT_EQ(Clips(), unedited);
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps);
    const Calls calls = Take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().substr(calls.back().find(' ')), " Load edits of 1 told 10");
    for (int i : {0, 1}) EXPECT_TRUE(ClipOf(ClipAt(0, i))->GetFxHost()->HasPlugIn()) << i;
}

TEST_F(TonfixRegions, MovesOfTheEditCommandsTellThePlugInAndNoneCutsARegion) {
    // Insert Time of 160 ticks (4,410 samples) at tick 480: the region over the time stays whole
    // where it is, the later one moves and its plug-in is told; undo and redo tell it again.
    InsertTimeOptions insert;
    insert.at = LONGLONG(480) << 16;
    insert.amount = 160;
    insert.units = 1;
    SelectRange(0, 0);
    ASSERT_TRUE(doc->RunCommand(new CCmdInsertTime(insert, FALSE)));
    EXPECT_EQ(Clips(), (std::vector<std::string>{"0: 0 26460 region", "0: 92610 26460 region", "1: 0 13230",
                                                 "1: 17640 13230"}));
    EXPECT_EQ(Take(), Calls{"2 SetStart 92610"});
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Take(), Calls{"2 SetStart 88200"});
    EXPECT_EQ(Clips(), unedited);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(Take(), Calls{"2 SetStart 92610"});
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    Take();

    // Split Clips at tick 480 splits the ordinary clip only.
    SplitClipsOptions split;
    split.time = LONGLONG(480) << 16;
    SelectRange(0, 4000);
    ASSERT_TRUE(doc->RunCommand(new CCmdSplitClips(split)));
    EXPECT_EQ(Clips(), (std::vector<std::string>{"0: 0 26460 region", "0: 88200 26460 region", "1: 0 13230",
                                                 "1: 13230 13230"}));
    EXPECT_TRUE(Take().empty());
    ASSERT_TRUE(doc->GetUndoHistory().Undo());

    // Slide of the second region by 160 ticks.
    SlideOptions slide;
    slide.amount = 160;
    slide.units = 1;
    SelectClip(ClipAt(0, 1));
    ASSERT_TRUE(doc->RunCommand(new CCmdSlide(slide)));
    EXPECT_EQ(Clips(), (std::vector<std::string>{"0: 0 26460 region", "0: 92610 26460 region", "1: 0 26460"}));
    EXPECT_EQ(Take(), Calls{"2 SetStart 92610"});
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Take(), Calls{"2 SetStart 88200"});

    // Delete Hole over ticks 1200 .. 1360 moves the second region 4,410 samples earlier.
    CutOrDeleteOptions hole;
    hole.deleteHole = TRUE;
    SelectRange(1200, 1360);
    ASSERT_TRUE(doc->RunCommand(new CCmdDelete(hole)));
    EXPECT_EQ(Clips(), (std::vector<std::string>{"0: 0 26460 region", "0: 83790 26460 region", "1: 0 26460"}));
    EXPECT_EQ(Take(), Calls{"2 SetStart 83790"});
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Take(), Calls{"2 SetStart 88200"});

    // A plug-in that refuses the move fails the slide: the clip stays where it was.
    tonfixtest::TheLog().failing = {"SetStart"};
    SelectClip(ClipAt(0, 1));
    EXPECT_FALSE(doc->RunCommand(new CCmdSlide(slide)));
    EXPECT_EQ(Clips(), unedited);
}

// Paste onto the regions' track of the ordinary clip's audio copied from its own track. Sliding at
// the second region's start (tick 3200), the region moves 160 ticks later whole and its plug-in is
// told; replacing over the middle of the first one, the region is not cut; replacing over the
// whole of the second, it goes with its plug-in, and undo brings the plug-in back.
TEST_F(TonfixRegions, APasteThatSlidesOrWipesMovesARegionWholeAndTakesItOutWithItsPlugIn) {
    const auto paste = [this](LONG copyThru, LONG at, LONG existing) {
        CTrkEvtSelection* selection = doc->GetSelection();
        selection->Clear();
        selection->SelectTrack(ids[1], TRUE);
        selection->SelectTracksInRange(0, LONGLONG(copyThru) << 16);
        CCmdCopy copy;
        if (!copy.Do(selection)) return FALSE;
        selection->Clear();
        PasteOptions options;
        options.pasteTime = LONGLONG(at) << 16;
        options.startTrackId = ids[0];
        options.otherProject = FALSE;
        options.repeatLength = GetClipboardHolder().GetThru() - GetClipboardHolder().GetFrom();
        options.doWithExisting = existing;
        return doc->RunPaste(options);
    };
    ASSERT_TRUE(paste(160, 3200, kPasteSlide));
    EXPECT_EQ(Clips(), (std::vector<std::string>{"0: 0 26460 region", "0: 88200 4410", "0: 92610 26460 region",
                                                 "1: 0 26460"}));
    EXPECT_EQ(Take(), Calls{"2 SetStart 92610"});
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Take(), Calls{"2 SetStart 88200"});
    EXPECT_EQ(Clips(), unedited);

    ASSERT_TRUE(paste(160, 480, kPasteReplace));
    EXPECT_EQ(Clips(), (std::vector<std::string>{"0: 0 26460 region", "0: 13230 4410", "0: 88200 26460 region",
                                                 "1: 0 26460"}));
    EXPECT_TRUE(Take().empty());
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Clips(), unedited);

    ASSERT_TRUE(paste(960, 3200, kPasteReplace));
    EXPECT_EQ(Clips(), (std::vector<std::string>{"0: 0 26460 region", "0: 88200 26460", "1: 0 26460"}));
    EXPECT_EQ(Take(), (Calls{"2 Save edits of 2", "2 Detach", "2 gone"}));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Clips(), unedited);
    EXPECT_EQ(Take(), (Calls{"3 create", "3 SetRange 88200 114660", "3 Load edits of 2 told 10"}));
}

// Removing the regions of the selection: both plug-ins go and both clips become ordinary ones;
// undo brings both back with their states. When the second plug-in refuses, the first one's
// removal is taken back before its state is dropped.
TEST_F(TonfixRegions, RemovingRegionsIsOneStepAndAFailedOneTakesBackTheRemovalsMade) {
    const auto select = [this]() {
        SelectClip(ClipAt(0, 0));
        EXPECT_TRUE(doc->GetSelection()->SelectStream(ClipAt(0, 1)));
        return doc->GetSelection();
    };
    const std::vector<std::string> ordinary = {"0: 0 26460", "0: 88200 26460", "1: 0 26460"};
    EXPECT_FALSE(CCmdRemoveTonfixRegion::CanRemove(SelectClip(ClipAt(1, 0))));
    ASSERT_TRUE(CCmdRemoveTonfixRegion::CanRemove(select()));
    std::unique_ptr<CCmdRemoveTonfixRegion> removal(CCmdRemoveTonfixRegion::Create(select()));
    ASSERT_NE(removal, nullptr);
    EXPECT_EQ(Clips(), ordinary);
    EXPECT_EQ(Take(), (Calls{"1 Save edits of 1", "1 Detach", "1 gone", "2 Save edits of 2", "2 Detach", "2 gone"}));
    ASSERT_TRUE(removal->Undo());
    EXPECT_EQ(Clips(), unedited);
    EXPECT_EQ(Take(), (Calls{"3 create", "3 SetRange 88200 114660", "3 Load edits of 2 told 10", "4 create",
                             "4 SetRange 0 26460", "4 Load edits of 1 told 10"}));
    ASSERT_TRUE(removal->Redo());
    EXPECT_EQ(Clips(), ordinary);
    ASSERT_TRUE(removal->Undo());
    removal.reset();
    Take();

    // The last undo made the second region's plug-in first, then the first region's.
    const int made = tonfixtest::TheLog().made;
    tonfixtest::TheLog().failing = {std::to_string(made - 1) + " Detach"};
    EXPECT_EQ(CCmdRemoveTonfixRegion::Create(select()), nullptr);
    EXPECT_EQ(Clips(), unedited);
    const Calls calls = Take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), std::to_string(made + 1) + " Load edits of 1 told 10");
    for (int i : {0, 1}) EXPECT_TRUE(ClipOf(ClipAt(0, i))->GetFxHost()->HasPlugIn()) << i;

    // The same from the menu: the user is told, and no undo step is filed.
    tonfixtest::TheLog().failing = {"Detach"};
    select();
    const bool couldUndo = doc->GetUndoHistory().CanUndo() != FALSE;
    MessageBoxClearLog();
    doc->OnProcessRemovePitchRegion();
    EXPECT_EQ(Clips(), unedited);
    CString said;
    ASSERT_TRUE(said.LoadString(34610));
    const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::u16string(said.GetString()));
    EXPECT_EQ(doc->GetUndoHistory().CanUndo() != FALSE, couldUndo);
    tonfixtest::TheLog().failing.clear();
}

// A state of bytes of every value, longer than any one read: the removal's undo hands the new
// plug-in the very bytes the old one saved, told their number first, and so does the undo after a
// redo.
TEST_F(TonfixRegions, TheUndoOfARemovalLoadsTheSavedStateByteForByte) {
    TALVO_REQUIRE_COMMAND("sha256sum");
    const std::string state = dir.file("state.bin"), loaded = dir.file("loaded.bin");
    constexpr size_t kStateBytes = 70001;
    ASSERT_TRUE(talvotest::CheckPasses("dd if=/dev/urandom of='" + state + "' bs=" + std::to_string(kStateBytes) +
                                       " count=1 iflag=fullblock"));
    std::ifstream in(state, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), kStateBytes);
    const std::string sum = talvotest::FileSha256(state);
    ASSERT_EQ(sum.size(), 64u);
    IUnknown* plugIn = nullptr;
    ASSERT_EQ(S_OK, ClipOf(ClipAt(0, 0))->GetTonfixPlugin(&plugIn));
    ITonfixRegion* region = nullptr;
    ASSERT_EQ(S_OK, plugIn->QueryInterface(IID_ITonfixRegion, reinterpret_cast<void**>(&region)));
    static_cast<tonfixtest::StandIn*>(region)->SetState(bytes);
    region->Release();
    plugIn->Release();

    SelectClip(ClipAt(0, 0));
    doc->OnProcessRemovePitchRegion();
    ASSERT_EQ(Clips(), (std::vector<std::string>{"0: 0 26460", "0: 88200 26460 region", "1: 0 26460"}));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        tonfixtest::TheLog().loads.clear();
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(Clips(), unedited);
        ASSERT_EQ(tonfixtest::TheLog().loads.size(), 1u);
        const auto& [read, told] = tonfixtest::TheLog().loads[0];
        EXPECT_EQ(told, DWORD(kStateBytes));
        std::ofstream(loaded, std::ios::binary | std::ios::trunc) << read;
        EXPECT_EQ(talvotest::FileSha256(loaded), sum);
        ASSERT_TRUE(doc->GetUndoHistory().Redo());
    }
    Take();
}

// A region carries the clips pane's mode flag (its badge, its win over overlapping clips) while it
// is one: the removal takes the flag away and its undo gives it back. The badge menu's commands
// are offered for a selection that holds a region, the switch of every region while the project
// has one; none of them for an ordinary clip.
TEST_F(TonfixRegions, ARegionCarriesTheModeFlagAndTheBadgeMenusCommandsFollowIt) {
    const auto enabled = [this](UINT command) {
        struct Probe : CCmdUI {
            BOOL enabled = -1;
            void Enable(BOOL on) override { enabled = on; }
        } probe;
        probe.m_nID = command;
        EXPECT_TRUE(doc->OnCmdMsg(command, CN_UPDATE_COMMAND_UI, &probe, nullptr)) << command;
        return probe.enabled;
    };
    constexpr UINT kSwitch = 34358, kRemove = 34359, kEditor = 34360, kSwitchAll = 34356;
    EXPECT_TRUE(CClipsView::HasClipModeFlag(ClipAt(0, 0)));
    EXPECT_TRUE(CClipsView::HasClipModeFlag(ClipAt(0, 1)));
    EXPECT_FALSE(CClipsView::HasClipModeFlag(ClipAt(1, 0)));
    EXPECT_FALSE(CClipsView::HasClipModeFlag(nullptr));

    SelectClip(ClipAt(1, 0));
    for (UINT command : {kSwitch, kRemove, kEditor}) EXPECT_EQ(enabled(command), FALSE) << command;
    EXPECT_EQ(enabled(kSwitchAll), TRUE);
    SelectClip(ClipAt(0, 0));
    for (UINT command : {kSwitch, kRemove, kEditor, kSwitchAll}) EXPECT_EQ(enabled(command), TRUE) << command;

    ASSERT_TRUE(doc->OnCmdMsg(kRemove, CN_COMMAND, nullptr, nullptr));
    EXPECT_FALSE(CClipsView::HasClipModeFlag(ClipAt(0, 0)));
    EXPECT_TRUE(CClipsView::HasClipModeFlag(ClipAt(0, 1)));
    // The other region keeps the project's switch on offer; with it gone too, nothing is.
    EXPECT_EQ(enabled(kSwitchAll), TRUE);
    SelectClip(ClipAt(0, 1));
    ASSERT_TRUE(doc->OnCmdMsg(kRemove, CN_COMMAND, nullptr, nullptr));
    EXPECT_FALSE(CClipsView::HasClipModeFlag(ClipAt(0, 1)));
    EXPECT_EQ(enabled(kSwitchAll), FALSE);

    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_TRUE(CClipsView::HasClipModeFlag(ClipAt(0, 0)));
    EXPECT_TRUE(CClipsView::HasClipModeFlag(ClipAt(0, 1)));
    EXPECT_EQ(Clips(), unedited);
}

// The crop tool keeps some of a region's contents in its window: a start edge dragged past the
// end of the contents stops there, an end edge dragged before their start stops there; an
// ordinary clip's edges go where they are dragged. The second region's audio lies from tick 3200
// (88,200 samples) to tick 4160 (114,660 samples).
TEST_F(TonfixRegions, TheCropToolKeepsARegionsEdgesOnItsContents) {
    struct EdgeCase {
        const char* what;
        int track, clip;
        BOOL startEdge;
        LONG edge, kept;
    };
    const EdgeCase cases[] = {
        {"a region's start past its contents' end", 0, 1, TRUE, 5000, 4160},
        {"a region's start inside its contents", 0, 1, TRUE, 3500, 3500},
        {"a region's end before its contents' start", 0, 1, FALSE, 100, 3200},
        {"a region's end inside its contents", 0, 1, FALSE, 4000, 4000},
        {"the first region's end before the song's start", 0, 0, FALSE, -960, 0},
        {"an ordinary clip's start past its contents", 1, 0, TRUE, 5000, 5000},
        {"an ordinary clip's end before its start", 1, 0, FALSE, -960, -960},
    };
    const auto ticks = [](LONGLONG fixed) { return LONG((fixed + 0x8000) >> 16); };
    for (const EdgeCase& c : cases)
        EXPECT_EQ(ticks(CropEdgeWithinContents(ClipAt(c.track, c.clip), c.startEdge, LONGLONG(c.edge) << 16)), c.kept)
            << c.what;
    // No longer a region, its edges go where they are dragged.
    std::unique_ptr<CCmdRemoveTonfixRegion> removal(CCmdRemoveTonfixRegion::Create(SelectClip(ClipAt(0, 1))));
    ASSERT_NE(removal, nullptr);
    EXPECT_EQ(ticks(CropEdgeWithinContents(ClipAt(0, 1), TRUE, LONGLONG(5000) << 16)), 5000);
    ASSERT_TRUE(removal->Undo());
    EXPECT_EQ(ticks(CropEdgeWithinContents(ClipAt(0, 1), TRUE, LONGLONG(5000) << 16)), 4160);
}

// Commands that rewrite audio start without the regions the selection holds.
TEST_F(TonfixRegions, RetrogradeTakesTheRegionsOutOfTheSelectionFirst) {
    SelectClip(ClipAt(0, 1));
    ASSERT_TRUE(doc->GetSelection()->SelectStream(ClipAt(1, 0)));
    doc->OnEditRetrograde();
    const CEvtSel* region = doc->GetSelection()->GetEventSel(ClipAt(0, 1));
    EXPECT_TRUE(!region || !region->IsClipSelected());
    const CEvtSel* plain = doc->GetSelection()->GetEventSel(ClipAt(1, 0));
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->IsClipSelected());
    EXPECT_TRUE(Take().empty());
}

TEST_F(TonfixRegions, APastedRegionGetsAPlugInOfItsOwnThatMovesWithIt) {
    CopyOptions copy;
    ASSERT_TRUE(CCmdCopy(copy).Do(SelectClip(ClipAt(0, 1))));
    EXPECT_EQ(Take(), Calls{});
    PasteOptions paste;
    paste.pasteTime = LONGLONG(4800) << 16;
    paste.startTrackId = ids[0];
    ASSERT_TRUE(doc->RunPaste(paste));
    // Tick 4,800 is sample 132,300. The copy's plug-in takes the source's region and state, and
    // then the new place; the source's plug-in is not moved.
    EXPECT_EQ(Clips(), (std::vector<std::string>{"0: 0 26460 region", "0: 88200 26460 region",
                                                 "0: 132300 26460 region", "1: 0 26460"}));
    EXPECT_EQ(Take(), (Calls{"2 Save edits of 2", "3 create", "3 SetRange 88200 114660", "3 Load edits of 2 told 10",
                             "3 SetStart 132300"}));
    CClip* pasted = ClipOf(ClipAt(0, 2));
    EXPECT_NE(pasted->GetFxHost(), ClipOf(ClipAt(0, 1))->GetFxHost());
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Clips(), unedited);
    EXPECT_EQ(Take(), Calls{"3 SetStart 88200"});
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(Take(), Calls{"3 SetStart 132300"});
}

// Create Pitch-Editing Region over the ordinary clip: the bounce gives a new clip on its track
// whose plug-in is told the clip's audio range and asked to analyse it (Update 15); the source
// clip under it is muted; one undo step whose undo takes the plug-in out with its state and whose
// redo hands that state to a new one.
TEST_F(TonfixRegions, CreatingARegionBouncesTheAudioIntoAClipWithItsOwnPlugIn) {
    CStream* source = ClipAt(1, 0);
    source->SetName(u"Vocal");
    SelectClip(source);
    const int steps = doc->GetUndoHistory().GetCount();
    ASSERT_EQ(doc->CreatePitchRegions(), S_OK);
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps + 1);
    ASSERT_EQ(Track(1)->GetClipCount(), 2);
    CStream* made = ClipAt(1, 0) == source ? ClipAt(1, 1) : ClipAt(1, 0);
    EXPECT_NE(TonfixRegionOf(made), nullptr);
    EXPECT_EQ(std::u16string(made->GetName()), u"<Pitch Editor> Vocal");
    EXPECT_EQ(ClipOf(source)->GetFlags() & 1, 1u);
    EXPECT_EQ(ClipOf(made)->GetFlags() & 1, 0u);
    // The render made a copy of the project first, whose regions' plug-ins came and went.
    const int id = tonfixtest::TheLog().made;
    const std::string n = std::to_string(id);
    Calls calls = Take();
    ASSERT_GE(calls.size(), 3u);
    calls.erase(calls.begin(), calls.end() - 3);
    EXPECT_EQ(calls, (Calls{n + " create", n + " SetRange 0 26460", n + " Update 15"}));

    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Clips(), unedited);
    EXPECT_EQ(ClipOf(source)->GetFlags() & 1, 0u);
    EXPECT_EQ(Take(), (Calls{n + " Save edits of " + n, n + " Detach", n + " gone"}));
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    const std::string m = std::to_string(id + 1);
    EXPECT_EQ(Take(), (Calls{m + " create", m + " SetRange 0 26460", m + " Load edits of " + n + " told " +
                                                                       std::to_string(("edits of " + n).size())}));
    EXPECT_EQ(ClipOf(source)->GetFlags() & 1, 1u);

    // A plug-in that will not save its state fails the undo: nothing of it is undone.
    tonfixtest::TheLog().failing = {"Save"};
    EXPECT_FALSE(doc->GetUndoHistory().Undo());
    tonfixtest::TheLog().failing.clear();
    EXPECT_EQ(Track(1)->GetClipCount(), 2);
    EXPECT_EQ(ClipOf(source)->GetFlags() & 1, 1u);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Clips(), unedited);
    Take();
}

// The wave file a region's render made stays while its step can be redone and goes with the step
// once the history lets the undone step go; a creation that fails after its render leaves no file;
// a file that a save named while it was in use stays, since the project on the disk plays it.
TEST_F(TonfixRegions, ARenderedFileGoesWithItsUndoneStepAndAFailedCreationLeavesNone) {
    const auto rendered = [&] {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            if (e.path().filename().string().rfind("Freeze", 0) == 0) out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    ASSERT_TRUE(rendered().empty());
    SelectClip(ClipAt(1, 0));
    ASSERT_EQ(doc->CreatePitchRegions(), S_OK);
    const std::vector<std::string> made = rendered();
    ASSERT_EQ(made.size(), 1u);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(rendered(), made);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(Track(1)->GetClipCount(), 2);
    EXPECT_EQ(rendered(), made);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    // The next step drops the undone one; the fixture's regions go too, so that the render's copy
    // of the project makes no plug-in that the failing case below would fail first.
    for (int i : {0, 1}) {
        SelectClip(ClipAt(0, i));
        ASSERT_TRUE(doc->RemovePitchRegions());
    }
    EXPECT_TRUE(rendered().empty());
    EXPECT_FALSE(doc->GetUndoHistory().CanRedo());

    tonfixtest::TheLog().failing = {"SetRange"};
    SelectClip(ClipAt(1, 0));
    EXPECT_TRUE(FAILED(doc->CreatePitchRegions()));
    tonfixtest::TheLog().failing.clear();
    EXPECT_EQ(Track(1)->GetClipCount(), 1);
    EXPECT_TRUE(rendered().empty());

    SelectClip(ClipAt(1, 0));
    ASSERT_EQ(doc->CreatePitchRegions(), S_OK);
    const std::vector<std::string> saved = rendered();
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(dir.file("regions.tvp")).c_str())) << doc->GetLastFileResult();
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    doc->GetUndoHistory().Clear();
    EXPECT_EQ(rendered(), saved);
    Take();
}

// A plug-in that fails or throws while the region is made, and again while what was made is
// taken back, leaves the project as it was, files no step and tells the user; a region under
// 9600 samples, refused by the plug-in, shows the short-region message, a longer refused one the
// other. The fixture's regions go first: the render's copy of the project would make their
// plug-ins, which would fail the same way before the new one is made.
TEST_F(TonfixRegions, ACreationThePlugInRefusesLeavesTheProjectAsItWas) {
    TALVO_REQUIRE_COMMAND("sox");
    for (int i : {0, 1}) {
        SelectClip(ClipAt(0, i));
        doc->OnProcessRemovePitchRegion();
    }
    ASSERT_EQ(tonfixtest::TheLog().alive, 0);
    const std::string shortWave = dir.file("data/short.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 -b 16 " + shortWave + " synth 9599s sine 440"));
    CStream* shortClip = clipstest::Import(seq, ids[1], shortWave, kSecondRegion);
    ASSERT_NE(shortClip, nullptr);
    const std::vector<std::string> before = Clips();
    CString notMade, tooShort, refused;
    ASSERT_TRUE(notMade.LoadString(34607));
    ASSERT_TRUE(tooShort.LoadString(18147));
    ASSERT_TRUE(refused.LoadString(18630));
    struct Case {
        const char* what;
        std::set<std::string> failing;
        bool throwing, refusing;
        bool shortOne;
        const CString* said;
    };
    const Case cases[] = {
        {"no instance", {"create"}, false, false, false, &notMade},
        {"SetRange fails", {"SetRange"}, false, false, false, &notMade},
        {"SetRange throws", {"SetRange"}, true, false, false, &notMade},
        {"SetRange and the take-back's GetRange fail", {"SetRange", "GetRange"}, false, false, false, &notMade},
        {"SetRange and the take-back's Save throw", {"SetRange", "Save"}, true, false, false, &notMade},
        {"SetRange and the take-back's Detach fail", {"SetRange", "Detach"}, false, false, false, &notMade},
        {"a short region", {}, false, false, true, &tooShort},
        {"a refused region", {}, false, true, false, &refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tonfixtest::TheLog().failing = c.failing;
        tonfixtest::TheLog().throwing = c.throwing;
        tonfixtest::TheLog().refusing = c.refusing;
        SelectClip(c.shortOne ? shortClip : ClipAt(1, 0));
        const int steps = doc->GetUndoHistory().GetCount();
        MessageBoxClearLog();
        ASSERT_TRUE(doc->OnCmdMsg(34357, CN_COMMAND, nullptr, nullptr));
        EXPECT_EQ(Clips(), before);
        for (LONG i = 0; i < Track(1)->GetClipCount(); ++i) EXPECT_EQ(ClipOf(ClipAt(1, i))->GetFlags() & 1, 0u) << i;
        EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps);
        const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, std::u16string(c.said->GetString()));
        EXPECT_EQ(tonfixtest::TheLog().alive, 0);
    }
    tonfixtest::TheLog().failing.clear();
    tonfixtest::TheLog().throwing = tonfixtest::TheLog().refusing = false;
    Take();
}

// A region's pitch edits survive a save: the reopened project makes the region's plug-in again,
// tells it the region and hands it the very bytes the plug-in saved. A plug-in that refuses them
// on the next open leaves the region without a plug-in and the project tells why, and the state
// is kept, so that the save after it still holds the edits. A plug-in that cannot save its state
// fails the save and leaves the file as it was.
// A render plays a saved copy of the project: a region's plug-in that cannot save its state
// stops it, the user is told which plug-in on which clip and its answer, and no file is left. A
// save of the project names it alike and keeps the file saved before; both go through once the
// plug-in saves again.
TEST_F(TonfixRegions, ARenderOrSaveThatARegionsPlugInStopsNamesThePlugIn) {
    ClipAt(0, 0)->SetName(u"Vocal 1");
    const std::string told = "The plug-in \"Pitch Editor\" of the clip \"Vocal 1\" could not save its settings (Unspecified error).";
    const auto shown = [] {
        const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
        MessageBoxClearLog();
        std::vector<std::string> texts;
        for (const MessageBoxRecord& box : boxes) texts.emplace_back(box.text.begin(), box.text.end());  // ASCII
        return texts;
    };
    BounceSettings file = BounceToFileDefaults();
    file.m_eFileType = 1;
    const std::string mix = dir.file("mix.wav"), project = dir.file("project.tvp");
    file.m_strFileName = TalvoWidePath(mix).c_str();
    ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(project).c_str())) << doc->GetLastFileResult();
    const std::string saved = talvotest::ReadFileBytes(project);
    const auto entries = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
        return names;
    };
    const std::set<std::string> before = entries();
    Take();
    MessageBoxClearLog();
    tonfixtest::TheLog().failing = {"Save"};
    EXPECT_FALSE(doc->ExportAudio(file));
    EXPECT_EQ(shown(), (std::vector<std::string>{"The mix could not be rendered or written.\n" + told}));
    EXPECT_FALSE(doc->OnSaveDocument(TalvoWidePath(project).c_str()));
    EXPECT_EQ(shown(), (std::vector<std::string>{"Could not save " + project + ".\n" + told}));
    tonfixtest::TheLog().failing.clear();
    EXPECT_EQ(entries(), before) << "nothing half written";
    EXPECT_TRUE(talvotest::ReadFileBytes(project) == saved);
    EXPECT_TRUE(doc->ExportAudio(file));
    EXPECT_TRUE(doc->OnSaveDocument(TalvoWidePath(project).c_str()));
    EXPECT_TRUE(shown().empty());
    EXPECT_TRUE(fs::exists(mix));
    Take();
}

TEST_F(TonfixRegions, ARegionsPitchEditsSurviveASaveAndAReopen) {
    SelectClip(ClipAt(1, 0));
    ASSERT_EQ(doc->CreatePitchRegions(), S_OK);
    CStream* made = nullptr;
    for (LONG i = 0; i < Track(1)->GetClipCount(); ++i)
        if (TonfixRegionOf(ClipAt(1, i))) made = ClipAt(1, i);
    ASSERT_NE(made, nullptr);
    IUnknown* plugIn = nullptr;
    ASSERT_EQ(S_OK, ClipOf(made)->GetTonfixPlugin(&plugIn));
    ITonfixRegion* face = nullptr;
    ASSERT_EQ(S_OK, plugIn->QueryInterface(IID_ITonfixRegion, reinterpret_cast<void**>(&face)));
    std::string state;
    for (int i = 0; i < 5000; ++i) state += char(i * 7919 % 256);
    static_cast<tonfixtest::StandIn*>(face)->SetState(state);
    face->Release();
    plugIn->Release();
    const std::string first = dir.file("first.tvp"), second = dir.file("second.tvp");
    ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(first).c_str())) << doc->GetLastFileResult();
    Take();
    // A plug-in that cannot save its state fails the save, and the file saved before stays.
    const std::string saved = talvotest::ReadFileBytes(first);
    tonfixtest::TheLog().failing = {"Save"};
    EXPECT_FALSE(doc->OnSaveDocument(TalvoWidePath(first).c_str()));
    tonfixtest::TheLog().failing.clear();
    EXPECT_TRUE(talvotest::ReadFileBytes(first) == saved);

    const auto reopen = [&](const std::string& path) {
        auto opened = NewDoc();
        EXPECT_TRUE(opened->OnOpenDocument(TalvoWidePath(path).c_str())) << opened->GetLastFileResult();
        return opened;
    };
    // The region the command made: the one named after the plug-in.
    const auto regionOf = [](CFenwirthMFCDoc* d) -> CClip* {
        CSeq* s = d->GetSeq();
        for (LONG t = 0; t < s->GetTrackCount(TRUE); ++t) {
            CTrack* track = nullptr;
            if (FAILED(s->GetTrack(t, &track)) || !track) continue;
            for (LONG c = 0; c < track->GetClipCount(); ++c) {
                CStream* clip = track->GetClipAt(c);
                if (TonfixRegionOf(clip) && clip->GetName() && std::u16string(clip->GetName()).find(u"Pitch") != std::u16string::npos)
                    return TonfixRegionOf(clip);
            }
        }
        return nullptr;
    };
    const auto warned = [](CFenwirthMFCDoc* d) {
        for (int i = 0; i < d->GetSeq()->GetFileResultCount(); ++i)
            if (d->GetSeq()->GetFileResultAt(i) == kLoadWarningTonfixState) return true;
        return false;
    };
    {
        tonfixtest::TheLog().loads.clear();
        auto opened = reopen(first);
        ASSERT_NE(opened, nullptr);
        CClip* region = regionOf(opened.get());
        ASSERT_NE(region, nullptr);
        EXPECT_TRUE(region->GetFxHost()->HasPlugIn());
        ASSERT_EQ(tonfixtest::TheLog().loads.size(), 3u);  // the fixture's two regions as well
        bool found = false;
        for (const auto& [read, told] : tonfixtest::TheLog().loads)
            if (read == state) found = told == DWORD(state.size());
        EXPECT_TRUE(found);
        EXPECT_FALSE(warned(opened.get()));
        bool ranged = false;
        for (const std::string& call : Take()) ranged = ranged || call.find("SetRange 0 26460") != std::string::npos;
        EXPECT_TRUE(ranged);
    }
    {
        tonfixtest::TheLog().failing = {"Load"};
        auto opened = reopen(first);
        tonfixtest::TheLog().failing.clear();
        ASSERT_NE(opened, nullptr);
        CClip* region = regionOf(opened.get());
        ASSERT_NE(region, nullptr);
        EXPECT_FALSE(region->GetFxHost()->HasPlugIn());
        EXPECT_TRUE(warned(opened.get()));
        ASSERT_TRUE(opened->OnSaveDocument(TalvoWidePath(second).c_str())) << opened->GetLastFileResult();
    }
    tonfixtest::TheLog().loads.clear();
    auto again = reopen(second);
    ASSERT_NE(again, nullptr);
    bool found = false;
    for (const auto& [read, told] : tonfixtest::TheLog().loads) found = found || read == state;
    EXPECT_TRUE(found);
    again.reset();
    Take();
}

}  // namespace
