// The playback pump and the audio thread read a project's rack side by side: a pump call that
// holds the rack does not cost the audio thread its buffer, and while the interface thread
// inserts and removes entries the three threads stay clean (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/graph/synth/SynthNodes.h"
#include "audio/graph/synth/SynthOutputs.h"
#include "midiplugins/events/MidiEventQueue.h"
#include "midiplugins/synth/RackPumpPlugIns.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/MfxEvent.h"
#include "platform/dshow/MemAllocator.h"
#include "platform/mm/FluidSynth.h"
#include "seqengine/PumpEventQueue.h"
#include "tests/audio/synth_graph/PlayingSynth.h"
#include "tests/plugins/SineSynthIds.h"
#include "tests/support/RegistrySeed.h"
#include "tests/support/RequireTool.h"

namespace {

// Ten frames a tick.
struct TenFramesATick final : ISynthTimeline {
    LONG FrameToTicks(LONGLONG frame) override { return LONG(frame / 10); }
};

MfxEvent PumpNote(LONG tick, int key) {
    MfxEvent e;
    e.time = tick;
    e.kind = kMfxNote;
    e.SetByte(0, key);
    e.SetByte(1, 100);
    e.SetDword(3, 20);
    return e;
}

bool HaveGmSoundFontForPump() {
    std::string reason;
    return !talvo::mm::FindGeneralMidiSoundFont(&reason).empty();
}

TEST(SynthPumpSharing, APumpReadLeavesTheAudioThreadItsBufferAndAnEditLeavesThePumpTheListBeforeIt) {
    TALVO_REQUIRE_TOOL(HaveGmSoundFontForPump(), "no General MIDI SoundFont");
    PlayingSynth played;
    ASSERT_EQ(S_OK, played.added);
    ComPtr<IUnknown> synth = played.rack.GetSynthObject(0);
    const GUID id = *played.rack.GetSynthId(0);
    const LONG before = played.outputs.RenderCount();
    // A read of the pump's list, held here as a pump call holds it.
    played.rack.ReadForPump([&](const CSynthRack::PumpEntry* entries, int count) {
        EXPECT_EQ(count, 1);
        EXPECT_TRUE(count == 1 && entries[0].queue && entries[0].softSynth && entries[0].port);
        std::thread audio([&] { played.outputs.StreamSynths(0, 256, FALSE); });
        audio.join();
        // A synth's notice or a bin's request that would edit the rack, sent from inside a read
        // (a render or a transport notice), is refused rather than waiting for its own thread.
        EXPECT_EQ(VFW_E_WRONG_STATE, played.rack.OnSynthOutputsChanged(synth.Get()));
        EXPECT_EQ(VFW_E_WRONG_STATE, played.rack.DisconnectSynthByObject(synth.Get()));
        EXPECT_EQ(VFW_E_WRONG_STATE, played.rack.RemoveSynth(id));
        EXPECT_EQ(VFW_E_WRONG_STATE, played.rack.EnableSynth(0, FALSE));
        return 0;
    });
    EXPECT_EQ(S_OK, played.rack.IsSynthConnected(0));
    EXPECT_EQ(played.outputs.RenderCount(), before + 1);
    // In the middle of an edit the pump reads the list the edit before published (it never
    // waits), while the port count is already the new one.
    std::atomic<int> seen{-1};
    racktest::DuringInsert sink([&] {
        std::thread reader([&] {
            const int listed = played.rack.ReadForPump([](const CSynthRack::PumpEntry* entries, int count) {
                return count == 1 && entries[0].queue ? 1 : 0;
            });
            seen = listed * 10 + played.rack.GetPortCount();
        });
        reader.join();
    });
    ASSERT_EQ(S_OK, played.rack.Advise(&sink, TRUE));
    ASSERT_EQ(S_OK, racktest::AddBuiltInSynth(played.rack, u"GM"));
    EXPECT_EQ(seen.load(), 12);
    ASSERT_EQ(S_OK, played.rack.Advise(&sink, FALSE));
    EXPECT_EQ(played.rack.GetPortCount(), 2);
    EXPECT_EQ(played.rack.ReadForPump([](const CSynthRack::PumpEntry* entries, int count) {
        return count == 2 && entries[1].queue && entries[1].softSynth ? 2 : 0;
    }), 2);
    ASSERT_EQ(S_OK, played.rack.RemoveAt(1));
    EXPECT_EQ(played.rack.GetPortCount(), 1);
    EXPECT_EQ(played.rack.ReadForPump([](const CSynthRack::PumpEntry*, int count) { return count; }), 1);
}

// The pump delivers notes, asks for the earliest queued time, shifts and flushes the queues and
// sends transport notices, the audio thread streams the synths with a tick range, and the
// interface thread inserts and removes a second synth. Once the edits are over, every pass of
// the audio thread renders, however busy the pump is.
TEST(SynthPumpSharing, PumpAudioAndEditsShareTheRackAndQuietPassesAllRender) {
    TALVO_REQUIRE_TOOL(HaveGmSoundFontForPump(), "no General MIDI SoundFont");
    ASSERT_TRUE(talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/sine_synth.txt",
                                        {{"SINE_SYNTH", TALVO_SINE_SYNTH}}));
    PlayingSynth played;
    ASSERT_EQ(S_OK, played.added);
    CSynthRack& rack = played.rack;
    TenFramesATick timeline;
    played.outputs.SetTimeline(&timeline);
    CRackPumpPlugIns pumpSide(&rack);
    std::atomic<bool> stop{false}, editing{true};
    std::atomic<long> delivered{0}, passes{0}, quietPasses{0}, quietRenders{0};
    std::atomic<LONG> audioTick{0};
    std::thread pump([&] {
        CPumpEventQueue events(8);
        int round = 0;
        while (!stop.load()) {
            events.Clear();
            const LONG at = audioTick.load() + 50;
            for (int k = 0; k < 4; ++k) events.Add(PumpNote(at + k, 60 + k));
            // Notes now and then (the synth's voices are few); the reads on every round.
            if (round % 64 == 0 && pumpSide.DeliverToSynth(nullptr, (round / 64) % 2, events, 0)) ++delivered;
            pumpSide.GetEarliestSynthTime(nullptr);
            pumpSide.HasSynth(nullptr, 1);
            if (round % 50 == 0) pumpSide.ShiftSynthQueues(nullptr, 0);
            if (round % 200 == 0) pumpSide.FlushSynthQueues(nullptr);
            if (round % 300 == 0) pumpSide.NotifyTransport(nullptr, 0, at, at, 2);
            ++round;
        }
    });
    std::thread audio([&] {
        LONGLONG position = 0;
        while (!stop.load()) {
            const bool quiet = !editing.load();
            const LONG before = played.outputs.RenderCount();
            played.outputs.StreamSynths(position, 256, TRUE);
            if (quiet) {
                ++quietPasses;
                if (played.outputs.RenderCount() > before) ++quietRenders;
            }
            position += 256;
            audioTick = LONG(position / 10);
            ++passes;
        }
    });
    for (int round = 0; round < 40; ++round) {
        ASSERT_EQ(S_OK, rack.CreateSynth(&kSineSynthClass, u"Sine", nullptr, &AUDIO_SYNTH_KIND, 0x80000000, TRUE));
        rack.SetOutputFlag(1, 0, TRUE);
        std::this_thread::yield();
        rack.SetOutputFlag(0, 0, round % 2 == 0);
        ASSERT_EQ(S_OK, rack.RemoveAt(1));
    }
    rack.SetOutputFlag(0, 0, TRUE);
    editing = false;
    while (quietPasses.load() < 300) std::this_thread::yield();
    stop = true;
    pump.join();
    audio.join();
    played.outputs.SetTimeline(nullptr);
    EXPECT_GT(delivered.load(), 0);
    EXPECT_GT(passes.load(), 300);
    EXPECT_EQ(quietRenders.load(), quietPasses.load());
    // The queue took the notes and the synth played them: what is left is within the bound.
    ComPtr<CMidiEventQueue> queue = rack.GetEventQueue(0);
    ASSERT_TRUE(queue);
    EXPECT_LE(queue->GetCount(), CSynthRack::kQueueRecords);
}

}  // namespace

namespace {

// A stream of notes the pump hands to the first synth while the interface thread inserts,
// rewires, unloads, reloads and removes other synths behind it, round after round: every hand-
// over is taken, none is refused, and the first synth's queue holds every record (nobody renders
// it here, so what went in stays).
TEST(SynthPumpSharing, EveryEventOfAStreamReachesItsSynthWhileTheRackIsEdited) {
    ASSERT_TRUE(talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/sine_synth.txt",
                                        {{"SINE_SYNTH", TALVO_SINE_SYNTH}}));
    CSynthNodeServices nodes;
    CSynthRack rack(SynthRackServices{&nodes, nullptr, nullptr});
    ASSERT_EQ(S_OK, rack.CreateSynth(&kSineSynthClass, u"Sine", nullptr, &AUDIO_SYNTH_KIND, 0x80000000, TRUE));
    ComPtr<CMidiEventQueue> queue = rack.GetEventQueue(0);
    ASSERT_TRUE(queue);
    CRackPumpPlugIns pumpSide(&rack);
    // The records one note makes, from one hand-over before anything else runs.
    CPumpEventQueue one(1);
    one.Add(PumpNote(0, 60));
    ASSERT_TRUE(pumpSide.DeliverToSynth(nullptr, 0, one, 0));
    const int perNote = queue->GetCountLocked();
    ASSERT_GT(perNote, 0);

    constexpr int kRounds = 1500, kNotes = 4;
    ASSERT_LE(perNote * (1 + kRounds * kNotes), CSynthRack::kQueueRecords);
    std::atomic<bool> editing{true};
    std::atomic<int> duringEdits{0}, refusedHandOvers{0}, missingSynth{0};
    std::thread pump([&] {
        CPumpEventQueue events(kNotes);
        for (int round = 0; round < kRounds; ++round) {
            events.Clear();
            for (int k = 0; k < kNotes; ++k) events.Add(PumpNote(10 + round * kNotes + k, 60 + k));
            if (!pumpSide.HasSynth(nullptr, 0)) ++missingSynth;
            if (!pumpSide.DeliverToSynth(nullptr, 0, events, 0)) ++refusedHandOvers;
            pumpSide.NotifyTransport(nullptr, 0, round, round, 2);
            if (editing.load()) ++duringEdits;
            std::this_thread::yield();
        }
    });
    while (duringEdits.load() == 0) std::this_thread::yield();
    for (int round = 0; editing.load(); ++round) {
        ASSERT_EQ(S_OK, rack.CreateSynth(&kSineSynthClass, u"Sine", nullptr, &AUDIO_SYNTH_KIND, 0x80000000, TRUE));
        rack.SetOutputFlag(1, 0, TRUE);
        EXPECT_EQ(S_OK, rack.UnloadSynth(1));
        EXPECT_EQ(S_OK, rack.ReloadSynth(1));
        rack.SetSynthConnected(1, round % 2 == 0);
        ASSERT_EQ(S_OK, rack.RemoveAt(1));
        if (duringEdits.load() >= kRounds / 2) editing = false;
    }
    editing = false;
    pump.join();
    EXPECT_GE(duringEdits.load(), kRounds / 2);
    EXPECT_EQ(0, missingSynth.load());
    EXPECT_EQ(0, refusedHandOvers.load());
    EXPECT_EQ(0, pumpSide.RefusedCount());
    EXPECT_EQ(perNote * (1 + kRounds * kNotes), queue->GetCountLocked());
}

}  // namespace
