// Mute and archive as undo steps: the mute command switches each target over and undo gives each
// its own state back; archiving takes a track's solo, and undo gives the solo back with the
// archive flag. Every do, undo and redo marks the project modified.
#include <gtest/gtest.h>

#include <memory>

#include "app/documents/FenwirthDoc.h"
#include "app/documents/TrackPropertyCommands.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "tests/app/ThreeTrackProject.h"

namespace {

using Kind = CTrackPropUndoAction::Kind;

// Tests the explicit bit alone, so any other bit in the mute mask does not count as muted here.
bool Muted(CTrack* t) { return (t->GetStrip().GetMuteBits() & CStrip::kMuteExplicit) != 0; }

TEST(TrackMuteArchiveUndo, MuteSwitchesEachTargetAndUndoGivesEachItsOwnState) {
    ThreeTrackProject p;
    p.Make();
    // Tracks 1 and 2 start in opposite states, so an undo that wrote one common value to both
    // targets would fail on one of them.
    p.Track(1)->SetMute(TRUE);
    ASSERT_TRUE(p.doc->GetSelection()->SelectTrack(1, TRUE));
    ASSERT_TRUE(p.doc->GetSelection()->SelectTrack(2, TRUE));
    // -1.0 flips each target: muted track 1 opens and track 2 becomes muted. 0.0 mutes both and
    // 1.0 unmutes both, the reverse of a plain on/off flag.
    const struct {
        double value;
        bool one, two;
    } cases[] = {{-1.0, false, true}, {0.0, true, true}, {1.0, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        p.doc->SetModifiedFlag(FALSE);
        auto action = CTrackPropUndoAction::Make(Kind::Mute);
        action->SetNewValue(c.value);
        ASSERT_TRUE(action->Do(p.doc.get()));
        EXPECT_EQ(c.one, Muted(p.Track(1)));
        EXPECT_EQ(c.two, Muted(p.Track(2)));
        EXPECT_FALSE(Muted(p.Track(3)));
        EXPECT_TRUE(p.doc->IsModified());
        ASSERT_TRUE(action->Undo());
        EXPECT_TRUE(Muted(p.Track(1)));
        EXPECT_FALSE(Muted(p.Track(2)));
        // Cleared again so that the mark checked after Redo can come only from Redo.
        p.doc->SetModifiedFlag(FALSE);
        ASSERT_TRUE(action->Redo());
        EXPECT_EQ(c.two, Muted(p.Track(2)));
        EXPECT_TRUE(p.doc->IsModified());
        // Puts track 1 back to muted and track 2 to unmuted, the start that the next case and the
        // menu command below rely on.
        ASSERT_TRUE(action->Undo());
    }
    // The menu's command: one step in the history.
    const int steps = p.doc->GetUndoHistory().GetCount();
    p.doc->OnTrackMuteCommand();
    EXPECT_EQ(steps + 1, p.doc->GetUndoHistory().GetCount());
    EXPECT_FALSE(Muted(p.Track(1)));
    ASSERT_TRUE(p.doc->GetUndoHistory().Undo());
    EXPECT_TRUE(Muted(p.Track(1)));
}

TEST(TrackMuteArchiveUndo, UndoOfAnArchiveGivesBackTheSoloItTook) {
    ThreeTrackProject p;
    p.Make();
    // Track 3 is archived too but has no solo, which tells restoring a saved solo apart from
    // switching solo on for every target.
    p.Track(2)->SetSolo(TRUE);
    ASSERT_TRUE(p.doc->GetSelection()->SelectTrack(2, TRUE));
    ASSERT_TRUE(p.doc->GetSelection()->SelectTrack(3, TRUE));
    auto action = CTrackPropUndoAction::Make(Kind::Archive);
    // As with mute, 0.0 is the value that switches the property on.
    action->SetNewValue(0.0);
    p.doc->SetModifiedFlag(FALSE);
    ASSERT_TRUE(action->Do(p.doc.get()));
    EXPECT_TRUE(p.doc->IsModified());
    for (LONG id : {2, 3}) EXPECT_TRUE(p.Track(id)->GetStrip().IsArchived()) << id;
    EXPECT_FALSE(p.Track(2)->GetStrip().GetSolo());
    // The second round shows that Redo keeps the remembered solo: if it were lost when the track
    // is archived again, the next Undo would bring track 2 back without it.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(action->Undo());
        EXPECT_FALSE(p.Track(2)->GetStrip().IsArchived());
        EXPECT_TRUE(p.Track(2)->GetStrip().GetSolo()) << round;
        EXPECT_FALSE(p.Track(3)->GetStrip().GetSolo());  // it had none
        ASSERT_TRUE(action->Redo());
        EXPECT_TRUE(p.Track(2)->GetStrip().IsArchived());
        EXPECT_FALSE(p.Track(2)->GetStrip().GetSolo());
    }
}

}  // namespace
