// Playing the selection through the program's own objects on the virtual devices: only the
// selected clips sound, over their range, once; the other clips are muted for that playback
// only, and the loop settings and the now time are as they were before once it stops, whether
// it ends by itself or the user stops it.
#include "commands/selection/TrkEvtSelection.h"
#include "model/ClipObject.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "tests/app_audio/ProgramPlayback.h"
#include "tests/support/VirtualMidiTools.h"

namespace playtest {
namespace {

using ProgramPlaySelection = ProgramPlayback;

// At 480 ticks a quarter and 120 BPM: channel 1 every eighth over four bars (32 notes), channel 2
// every eighth over the first bar only (8 notes, keys 40 to 47).
std::vector<unsigned char> LongAndShortTrack() {
    std::vector<SmfEvent> longTrack, shortTrack;
    for (long t = 0; t < 1920L * 4; t += 240) {
        longTrack.push_back({t, {0x90, 60, 100}});
        longTrack.push_back({t + 60, {0x80, 60, 0}});
    }
    for (long t = 0; t < 1920; t += 240) {
        shortTrack.push_back({t, {0x91, static_cast<unsigned char>(40 + t / 240), 100}});
        shortTrack.push_back({t + 60, {0x81, static_cast<unsigned char>(40 + t / 240), 0}});
    }
    return SmfOf(480, {longTrack, shortTrack});
}

// The clip of the track whose first event is on the channel.
CStream* ClipOnChannel(CSeq* seq, int channel) {
    for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
        CTrack* t = nullptr;
        if (SUCCEEDED(seq->GetTrack(i, &t)) && t && t->GetClipCount() == 1 && t->GetClipAt(0)->GetEventCount() > 0) {
            const CEvent* e = t->GetClipAt(0)->GetEventAt(0);
            if (e && e->IsChannelEvent() && e->GetChannel() == channel) return t->GetClipAt(0);
        }
    }
    return nullptr;
}

struct LoopState {
    BOOL enable, rewind, armed;
    LONGLONG start, end;
    bool operator==(const LoopState& o) const {
        return enable == o.enable && rewind == o.rewind && armed == o.armed && start == o.start && end == o.end;
    }
};
LoopState LoopOf(CSeq* seq) {
    const CSeqShuttleProps& p = seq->GetShuttleProps();
    return {p.m_loopEnable, p.m_rewindToLoopStart, p.m_loopArmed, p.m_loopStart, p.m_loopEnd};
}

TEST_F(ProgramPlaySelection, OnlyTheSelectedClipsPlayOnceOverTheirRangeAndTheRestIsPutBack) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(LongAndShortTrack()));
    CSeq* seq = doc->GetSeq();
    CStream* longClip = ClipOnChannel(seq, 0);
    CStream* shortClip = ClipOnChannel(seq, 1);
    ASSERT_TRUE(longClip && shortClip);
    CTrkEvtSelection* selection = doc->GetSelection();
    ASSERT_NE(selection, nullptr);
    // Nothing selected: nothing to play.
    EXPECT_FALSE(commands->IsEnabled(CTransportCommands::kPlaySelection, seq));
    EXPECT_FALSE(commands->Execute(CTransportCommands::kPlaySelection, seq));
    EXPECT_FALSE(commands->IsPlaying());

    ASSERT_TRUE(selection->SelectStream(shortClip));
    const LONGLONG thru = selection->GetThru();
    // The short clip ends within its bar's last eighth (project ticks are 960 a quarter), well
    // before the long one.
    ASSERT_GT(thru, 3360LL << 16);
    ASSERT_LE(thru, 3840LL << 16);
    const LoopState before = LoopOf(seq);
    const LONGLONG nowBefore = 7680LL << 16;
    ASSERT_TRUE(doc->SetNowTime(CXTime(seq->GetTimeServer(), nowBefore)));

    for (const bool userStops : {false, true}) {
        SCOPED_TRACE(userStops ? "stopped by the user" : "ended by itself");
        TalvoMidiOutClearCapture(0);
        EXPECT_TRUE(commands->IsEnabled(CTransportCommands::kPlaySelection, seq));
        ASSERT_TRUE(commands->Execute(CTransportCommands::kPlaySelection, seq));
        EXPECT_TRUE(commands->IsPlayingSelection());
        EXPECT_TRUE(commands->IsChecked(CTransportCommands::kPlaySelection));
        EXPECT_TRUE(longClip->TestClipFlags(kClipFlagTempMute));
        EXPECT_FALSE(shortClip->TestClipFlags(kClipFlagTempMute));
        if (userStops) {
            EXPECT_FALSE(PlayToTheEnd(1000));
            ASSERT_TRUE(commands->Execute(CTransportCommands::kPlaySelection, seq));
        } else {
            // The bar lasts 2 s: the playback ends with it, not with the song's four bars.
            ASSERT_TRUE(PlayToTheEnd(3000));
        }
        EXPECT_FALSE(commands->IsPlaying());
        EXPECT_FALSE(commands->IsPlayingSelection());
        // Only channel 2, every eighth (250 ms) from the bar's start.
        const std::vector<Played> played = NotesCaptured(0);
        const size_t expected = userStops ? 4 : 8;
        ASSERT_GE(played.size(), expected);
        ASSERT_LE(played.size(), userStops ? 5u : 8u);
        for (size_t i = 0; i < played.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(played[i].channel, 1);
            EXPECT_EQ(played[i].key, 40 + int(i));
            EXPECT_NEAR(played[i].ms - played[0].ms, 250.0 * double(i), 2.0);
        }
        // Put back: no clip muted, the loop as it was, the now time at the selection's start.
        EXPECT_FALSE(longClip->TestClipFlags(kClipFlagTempMute));
        EXPECT_FALSE(shortClip->TestClipFlags(kClipFlagTempMute));
        EXPECT_TRUE(LoopOf(seq) == before);
        EXPECT_EQ(seq->GetNowTime(), selection->GetFrom());
    }

    // A plain play afterwards hears the long track again.
    TalvoMidiOutClearCapture(0);
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
    EXPECT_FALSE(PlayToTheEnd(600));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
    int longNotes = 0;
    for (const Played& p : NotesCaptured(0)) longNotes += p.channel == 0;
    EXPECT_GE(longNotes, 2);
}

// New loop settings while the song plays and its now time lies past the new loop's end: the
// transport stops for the change and plays again from the loop's start with the new settings; the
// same settings while stopped only move the now time to the loop's start.
TEST_F(ProgramPlaySelection, ALoopTurnedOnWhilePlayingPastItsEndPlaysAgainFromItsStart) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(LongAndShortTrack()));
    CSeq* seq = doc->GetSeq();
    CSeqShuttleProps loop;
    loop.CopyFrom(seq->GetShuttleProps());
    loop.m_loopEnable = loop.m_loopArmed = TRUE;
    loop.m_rewindToLoopStart = FALSE;
    loop.m_loopStart = 0;
    loop.m_loopEnd = 960LL << 16;  // the first beat
    const LoopState wanted{TRUE, FALSE, TRUE, 0, 960LL << 16};

    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
    EXPECT_FALSE(PlayToTheEnd(1200));
    LONG tick = 0;
    ASSERT_TRUE(commands->GetPlayingTick(&tick));
    ASSERT_GT(tick, 1920);
    TalvoMidiOutClearCapture(0);
    ASSERT_TRUE(commands->ApplyShuttleProps(seq, loop));
    EXPECT_TRUE(commands->IsPlaying());
    EXPECT_TRUE(LoopOf(seq) == wanted);
    // Going on from where it was, the next note of the short track would be key 45.
    EXPECT_FALSE(PlayToTheEnd(400));
    std::vector<int> shortKeys;
    for (const Played& p : NotesCaptured(0))
        if (p.channel == 1) shortKeys.push_back(p.key);
    ASSERT_FALSE(shortKeys.empty());
    EXPECT_EQ(shortKeys.front(), 40);
    EXPECT_EQ(shortKeys.size(), 2u);
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));

    // Stopped: the settings go in, and the now time past the loop's end goes to its start.
    CSeqShuttleProps none;
    none.CopyFrom(loop);
    none.m_loopEnable = none.m_loopArmed = FALSE;
    ASSERT_TRUE(commands->ApplyShuttleProps(seq, none));
    ASSERT_TRUE(doc->SetNowTime(CXTime(seq->GetTimeServer(), 3000LL << 16)));
    ASSERT_TRUE(commands->ApplyShuttleProps(seq, loop));
    EXPECT_FALSE(commands->IsPlaying());
    EXPECT_TRUE(LoopOf(seq) == wanted);
    EXPECT_EQ(seq->GetNowTime(), 0);
}

}  // namespace
}  // namespace playtest
