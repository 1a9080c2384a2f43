// The change of a clip's snap offset as an undo action, over the model's clip: doing it moves the
// clip's origin to the offset asked for, undo puts the old one back, redo the new one, and the
// audio window stays; a value the clip refuses gives no action, so nothing is filed for it.
#include <gtest/gtest.h>

#include <memory>

#include "commands/undo/TempoMarkerActions.h"
#include "model/ClipObject.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Stream.h"
#include "tests/model/ClipOfStream.h"
#include "tests/model/FakeNeighbours.h"
#include "tests/model/FakeStreamNeighbours.h"

namespace {

constexpr LONG kRate = 44100;

CXTime Seconds(FakeClipProject& p, double s) {
    CXTime t;
    t.InitSeconds(&p.conv, s);
    return t;
}

LONG SnapOffset(CStream* s) {
    LONG offset = -1;
    EXPECT_EQ(ClipOfStream(s)->GetStartOffsetSamples(&offset), S_OK);
    return offset;
}

TEST(SnapOffsetAction, DoUndoAndRedoMoveTheOriginAndRefusedValuesGiveNoAction) {
    FakeClipProject p;
    // Audio from 1 s for 10 s, its window from 3 s to 8 s: the origin lies 2 s before the window.
    CStream* audio = p.NewClip();
    FakeAudEvent wave(10 * kRate);
    CEvent event;
    ASSERT_TRUE(event.InitAsAudio(&wave));
    event.SetTime(Seconds(p, 1.0));
    ASSERT_TRUE(audio->AppendEvent(event));
    audio->SetStart(Seconds(p, 0.0));
    audio->SetLength(Seconds(p, 10.0), 0);
    audio->SetStart(Seconds(p, 2.0));
    audio->SetLength(Seconds(p, 5.0), 0);
    ASSERT_EQ(SnapOffset(audio), -2 * kRate);
    const LONGLONG windowStart = audio->GetAbsStart().GetSamples(), windowEnd = audio->GetAbsEnd().GetSamples();

    std::unique_ptr<CModifySnapOffset> action(CModifySnapOffset::Create(audio, kRate));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->GetState(), CUndoAction::kDone);
    EXPECT_EQ(SnapOffset(audio), kRate);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(action->Undo());
        EXPECT_EQ(SnapOffset(audio), -2 * kRate);
        EXPECT_FALSE(action->Undo()) << "undone already";
        ASSERT_TRUE(action->Redo());
        EXPECT_EQ(SnapOffset(audio), kRate);
        EXPECT_EQ(audio->GetAbsStart().GetSamples(), windowStart);
        EXPECT_EQ(audio->GetAbsEnd().GetSamples(), windowEnd);
    }

    // Refused: the value the clip holds, an origin before time 0, a clip counted in ticks, no clip.
    CStream* midi = p.NewClip();
    CEvent note(EventKind::NOTE, 60, 100);
    note.SetTicks(0);
    ASSERT_TRUE(midi->AppendEvent(note));
    struct Refusal {
        const char* what;
        CStream* stream;
        LONG offset;
    };
    const Refusal refusals[] = {{"the value held", audio, kRate},
                                {"an origin before 0", audio, -4 * kRate},
                                {"a clip in ticks", midi, 100},
                                {"no clip", nullptr, 0}};
    for (const Refusal& r : refusals) {
        EXPECT_EQ(CModifySnapOffset::Create(r.stream, r.offset), nullptr) << r.what;
        EXPECT_EQ(SnapOffset(audio), kRate) << r.what;
    }
}

}  // namespace
