// A strip's input choice in this process: one step of the undo history under its name, undone and
// redone; the same input again or an unknown track files nothing.
#include <gtest/gtest.h>

#include "app/views/strips/StripSendCommands.h"
#include "commands/UndoHistory.h"
#include "model/Strip.h"
#include "tests/app/ThreeTrackProject.h"
#include "tests/platform/mfc/FrameworkFixture.h"

namespace {

class TrackInputStep : public talvotest::ResourceFrameworkTest {
protected:
    void SetUp() override {
        ResourceFrameworkTest::SetUp();
        project.Make();
    }
    void TearDown() override {
        project.doc.reset();
        ResourceFrameworkTest::TearDown();
    }
    LONG InputOf(LONG track) { return project.Track(track)->GetStrip().GetInput(); }
    ThreeTrackProject project;
};

TEST_F(TrackInputStep, AChosenInputIsOneStepUndoneAndRedone) {
    CFenwirthDoc* doc = project.doc.get();
    CUndoHistory& history = doc->GetUndoHistory();
    const LONG before = InputOf(2);
    const int steps = history.GetCount();
    ASSERT_EQ(S_OK, SetTrackInputStep(doc, 2, before + 4));
    EXPECT_EQ(before + 4, InputOf(2));
    EXPECT_EQ(steps + 1, history.GetCount());
    EXPECT_EQ(CString(u"&Undo Track Input"), history.GetUndoMenuText());
    EXPECT_EQ(before, InputOf(1)) << "another track's input changed";
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(before, InputOf(2));
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(before + 4, InputOf(2));

    // Nothing to change, no such track: no step.
    EXPECT_EQ(S_FALSE, SetTrackInputStep(doc, 2, before + 4));
    EXPECT_EQ(E_INVALIDARG, SetTrackInputStep(doc, 9, before));
    EXPECT_EQ(E_POINTER, SetTrackInputStep(nullptr, 2, before));
    EXPECT_EQ(steps + 1, history.GetCount());
}

}  // namespace
