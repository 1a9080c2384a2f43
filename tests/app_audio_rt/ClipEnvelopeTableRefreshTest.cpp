// The player's copy of the MIDI clips' velocity offset envelopes follows every edit a user makes:
// the idle pass's refresh, which skips the rebuild while the project's clip-envelope generation
// stands, swaps a new table in after each edit, its undo and its redo exactly when the table the
// project now gives differs from the one in force, and does nothing (the generation unmoved by
// its reading) when nothing changed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/views/clips/ClipsEnvelopes.h"
#include "commands/UndoHistory.h"
#include "commands/edit/ClipEditActions.h"
#include "commands/undo/ShapeActions.h"
#include "model/AutomationIds.h"
#include "model/ParamConnectionTemplate.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "seqengine/ClipEnvelopeTable.h"
#include "seqengine/PumpQueues.h"
#include "tests/app_audio/ProgramPlayback.h"
#include "tests/model/ShapeSegments.h"

namespace clip_envelope_refresh_test {

constexpr LONGLONG Fixed(LONGLONG ticks) { return ticks << 16; }

// The program's document on its engines (the automation server registered): clip envelopes are
// made as the program makes them.
class ClipEnvelopeRefresh : public playtest::ProgramPlayback {
protected:
    ClipEnvelopeRefresh() : ProgramPlayback(true) {}
    CTrack* NoteTrack() {
        CSeq* seq = doc->GetSeq();
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* t = nullptr;
            if (SUCCEEDED(seq->GetTrack(i, &t)) && t && t->GetClipCount() > 0 && t->GetClipAt(0)->GetEventCount() > 0)
                return t;
        }
        return nullptr;
    }
    // A segment of the envelope at the tick, absolute, holding the value (a jump).
    static CEvent Jump(CStream* envelope, LONGLONG tick, double value) {
        return MakeJump(envelope->GetAbsoluteStart().PeekConverter(), tick, value);
    }
    // The idle pass's refresh after a step: TRUE exactly when the table the project gives now
    // differs from the one before it, and a second pass finds nothing to do.
    void ExpectRefreshFollows(const std::string& step, bool mustChange) {
        CSeq* seq = doc->GetSeq();
        std::unique_ptr<PumpClipEnvelopeTable> now = BuildPumpClipEnvelopeTable(seq);
        ASSERT_TRUE(now && inForce) << step;
        const bool changed = !(*now == *inForce);
        if (mustChange) {
            EXPECT_TRUE(changed) << step << ": the step changes what the clips play";
        }
        EXPECT_EQ(Queues().RefreshClipEnvelopes(seq), changed ? TRUE : FALSE) << step;
        EXPECT_FALSE(Queues().RefreshClipEnvelopes(seq)) << step << ": nothing changed since";
        inForce = std::move(now);
    }
    // The edit (filed as one undo step), then its undo and its redo, each followed by the idle pass.
    void EditUndoRedo(const std::string& name, bool changesPlay, const std::function<bool()>& edit) {
        ASSERT_TRUE(edit()) << name;
        ASSERT_NO_FATAL_FAILURE(ExpectRefreshFollows(name, changesPlay));
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << name;
        ASSERT_NO_FATAL_FAILURE(ExpectRefreshFollows(name + " undone", changesPlay));
        ASSERT_TRUE(doc->GetUndoHistory().Redo()) << name;
        ASSERT_NO_FATAL_FAILURE(ExpectRefreshFollows(name + " redone", changesPlay));
    }
    // The clip's window moved by the crop action: origin, start and length in ticks added.
    bool Crop(CStream* clip, LONGLONG originBy, LONGLONG lengthBy) {
        CropParams params(clip);
        ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
        params.newOrigin = CXTime(conv, clip->GetAbsoluteStart().GetFixedTicks() + Fixed(originBy));
        CXTime length(conv, clip->GetLength().GetFixedTicks() + Fixed(lengthBy));
        length.ConvertLike(clip->GetLength());
        params.newLength = length;
        CCmdCropStream* crop = CCmdCropStream::Create(doc.get(), params);
        return crop && doc->GetUndoHistory().Add(crop);
    }

    // The queues the program's play thread reads.
    CPumpQueues& Queues() { return engine->Pump()->GetQueues(); }
    std::unique_ptr<PumpClipEnvelopeTable> inForce;
};

// Every kind of edit of a MIDI clip's velocity offset envelope, each undone and redone: the
// envelope made from the clip's menu and deleted, a node added, moved and deleted, the clip moved
// (its envelope with it) and trimmed.
TEST_F(ClipEnvelopeRefresh, EveryEditUndoAndRedoReachesTheTableThePlayerReads) {
    // 120 BPM, 480 a quarter; notes over four bars on channel 1.
    const std::vector<playtest::SmfEvent> tempo = {{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}};
    const std::vector<playtest::SmfEvent> notes = {{0, {0x90, 60, 100}},    {240, {0x80, 60, 64}},
                                                   {1920, {0x90, 62, 100}}, {2160, {0x80, 62, 64}},
                                                   {5760, {0x90, 64, 100}}, {6000, {0x80, 64, 64}}};
    ASSERT_NO_FATAL_FAILURE(OpenSong(playtest::SmfOf(480, {tempo, notes}), true));
    CSeq* seq = doc->GetSeq();
    CTrack* track = NoteTrack();
    ASSERT_NE(track, nullptr);
    CStream* clip = track->GetClipAt(0);
    ASSERT_NE(clip, nullptr);
    Queues().RefreshClipEnvelopes(seq);
    inForce = BuildPumpClipEnvelopeTable(seq);
    // Reading the project, the refresh included, moves nothing; an idle pass without an edit does
    // nothing.
    const ULONG generation = seq->ClipEnvelopeGeneration();
    EXPECT_FALSE(Queues().RefreshClipEnvelopes(seq));
    (void)BuildPumpClipEnvelopeTable(seq);
    EXPECT_EQ(seq->ClipEnvelopeGeneration(), generation);

    CStream* envelope = nullptr;
    ASSERT_NO_FATAL_FAILURE(EditUndoRedo("envelope created", true, [&] {
        EnvelopeParam p;
        p.connectionType = CONN_TYPE_LEGACY_CLIP;
        p.containerId = CONTAINER_CLIP;
        p.containerNumber = LONG(0x80000000u);
        clip->GetClipId(&p.containerGuid);
        p.category = CATEGORY_TRACK;
        p.parameterType = PARAM_TYPE_VEL_OFFSET;
        p.parameterNumber = CEnvelopeManager::kAnyNumber;
        p.clip = clip;
        envelope = CEnvelopeManager::CreateClipEnvelope(doc.get(), track, p);
        return envelope != nullptr;
    }));
    ASSERT_EQ(clip->FindClipEnvelope(PARAM_TYPE_VEL_OFFSET), envelope);
    const LONG first = envelope->GetEventCount();
    ASSERT_NO_FATAL_FAILURE(EditUndoRedo("node added", true, [&] {
        CInsertShapeEvent* add = CInsertShapeEvent::Create(envelope, first, Jump(envelope, 3000, 0.9), FALSE);
        return add && doc->GetUndoHistory().Add(add);
    }));
    ASSERT_EQ(envelope->GetEventCount(), first + 1);
    ASSERT_NO_FATAL_FAILURE(EditUndoRedo("node moved", true, [&] {
        CModifyShapeEvent* move = CModifyShapeEvent::Create(envelope, first, Jump(envelope, 3300, 0.2));
        return move && doc->GetUndoHistory().Add(move);
    }));
    ASSERT_NO_FATAL_FAILURE(EditUndoRedo("node deleted", true, [&] {
        CUndoShapeEdit* kept = CUndoShapeEdit::Create(envelope);
        if (!kept) return false;
        envelope->RemoveEvents(first, 1);
        return doc->GetUndoHistory().Add(kept) != FALSE;
    }));
    ASSERT_NO_FATAL_FAILURE(EditUndoRedo("clip moved", true, [&] { return Crop(clip, 1920, 0); }));
    ASSERT_NO_FATAL_FAILURE(EditUndoRedo("clip trimmed", false, [&] { return Crop(clip, 0, -1920); }));
    ASSERT_NO_FATAL_FAILURE(EditUndoRedo("envelope deleted", true,
                                         [&] { return CEnvelopeManager::DeleteEnvelope(doc.get(), envelope) != FALSE; }));
}

}  // namespace clip_envelope_refresh_test
