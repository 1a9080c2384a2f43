// The rename of tracks as an undo step of the document: the track renamed, undo gives the old
// name back and redo the new one; with tracks selected every selected one is renamed, and the
// reserved track never is.
#include <gtest/gtest.h>

#include <string>

#include "app/documents/FenwirthDoc.h"
#include "commands/UndoHistory.h"
#include "commands/edit/TrackPropertyCommand.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Track.h"
#include "tests/app/ThreeTrackProject.h"

namespace {

std::u16string Name(CTrack* t) { return t ? std::u16string(t->GetName(TRUE)) : u"(none)"; }

TEST(TrackNameCommand, RenamesTheTrackAndUndoAndRedoSwapTheNames) {
    ThreeTrackProject p;
    p.Make();
    p.Track(2)->SetName(u"Bass");
    p.Track(3)->SetName(u"Drums");
    ASSERT_TRUE(p.doc->RunCommand(new CCmdTrackName(u"Lead", 2, 2)));
    EXPECT_EQ(Name(p.Track(2)), u"Lead");
    EXPECT_EQ(Name(p.Track(3)), u"Drums");
    EXPECT_TRUE(p.doc->IsModified());
    ASSERT_TRUE(p.doc->GetUndoHistory().Undo());
    EXPECT_EQ(Name(p.Track(2)), u"Bass");
    ASSERT_TRUE(p.doc->GetUndoHistory().Redo());
    EXPECT_EQ(Name(p.Track(2)), u"Lead");
    // The selected tracks, not the named one.
    ASSERT_TRUE(p.doc->GetSelection()->SelectTrack(1, TRUE));
    ASSERT_TRUE(p.doc->GetSelection()->SelectTrack(3, TRUE));
    ASSERT_TRUE(p.doc->RunCommand(new CCmdTrackName(u"Keys", -1, 2)));
    EXPECT_EQ(Name(p.Track(1)), u"Keys");
    EXPECT_EQ(Name(p.Track(2)), u"Lead");
    EXPECT_EQ(Name(p.Track(3)), u"Keys");
    ASSERT_TRUE(p.doc->GetUndoHistory().Undo());
    EXPECT_EQ(Name(p.Track(3)), u"Drums");
    EXPECT_EQ(Name(p.Track(2)), u"Lead");
}

}  // namespace
