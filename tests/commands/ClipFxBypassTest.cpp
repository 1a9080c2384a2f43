// The bypass of a clip's effects as an undo action, over the model's clip with the effects
// layer's stand-in: doing it switches the chain's bypass to the value asked for whatever it was,
// undo to the opposite, redo back; a clip without effects or a stream without a clip object
// gives no action.
#include <gtest/gtest.h>

#include <memory>

#include "commands/edit/ClipEditActions.h"
#include "model/ClipObject.h"
#include "model/SeqEffectsBin.h"
#include "tests/model/AudioSlices.h"
#include "tests/model/ClipOfStream.h"
#include "tests/model/FakeClipEffects.h"
#include "tests/model/FakeStreamNeighbours.h"

namespace {

using clipfx::FakeClipEngine;

ProjectServices WithEngine(FakeClipEngine* engine) {
    ProjectServices s;
    s.clipEffects = engine;
    return s;
}

TEST(ClipFxBypass, DoUndoAndRedoSwitchTheChainsBypass) {
    FakeClipEngine engine;
    FakeClipProject p{WithEngine(&engine)};
    CStream* audio = p.NewClip();
    AppendAudioSlices(audio, {100});
    EXPECT_EQ(CActionSetClipFxBypass::Create(audio, TRUE), nullptr) << "a clip without effects";
    CClip* clip = ClipOfStream(audio);
    ASSERT_EQ(clip->CreateEffects(), S_OK);
    IEditableFxChain* chain = clip->GetEffects()->GetChain();
    ASSERT_NE(chain, nullptr);
    for (const BOOL already : {FALSE, TRUE}) {
        chain->SetBypassed(already);
        std::unique_ptr<CActionSetClipFxBypass> action(CActionSetClipFxBypass::Create(audio, TRUE));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->GetState(), CUndoAction::kDone);
        EXPECT_TRUE(chain->IsBypassed());
        ASSERT_TRUE(action->Undo());
        EXPECT_FALSE(chain->IsBypassed()) << already;
        ASSERT_TRUE(action->Redo());
        EXPECT_TRUE(chain->IsBypassed());
        EXPECT_EQ(action->GetState(), CUndoAction::kDone);
    }
    EXPECT_EQ(CActionSetClipFxBypass::Create(nullptr, TRUE), nullptr);
}

}  // namespace
