// A soft synth an effects bin hosts is rendered by the bin's node, not by the rack's audio pass:
// the pass only hands it the tick range of the buffer for its queue, and the node's render later
// in the buffer plays the queued events at their frames. Here a second rack's audio pass stands in
// for the bin: it pushes the synth's node the buffer's silence (without a window of its own).
// When the entry goes, a window still pending is dropped before its queue is freed.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/graph/synth/SynthOutputs.h"
#include "midiplugins/events/MidiEventQueue.h"
#include "midiplugins/synth/BuiltInSynth.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/MfxEvent.h"
#include "platform/mm/FluidSynth.h"
#include "tests/audio/synth_graph/PlayingSynth.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/RequireTool.h"

namespace binwindow {
namespace {

constexpr LONG kFrames = 441;  // 10 ms
// {7A11C0DE-0B1A-4C5D-9E8F-102030405060}: the bin's container, as a bin names itself.
constexpr GUID kBin = {0x7A11C0DE, 0x0B1A, 0x4C5D, {0x9E, 0x8F, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60}};
constexpr GUID kBinSynthId = {0x7A11C0DE, 0x0B1A, 0x4C5D, {0x9E, 0x8F, 0x10, 0x20, 0x30, 0x40, 0x50, 0x61}};

// 120 BPM at 960 ticks a quarter: 1920 ticks a second.
struct SteadyTimeline final : ISynthTimeline {
    LONG FrameToTicks(LONGLONG frame) override { return LONG(frame * 1920 / 44100); }
};

MfxEvent Note(LONG tick, int key, DWORD length) {
    MfxEvent e;
    e.time = tick;
    e.kind = kMfxNote;
    e.SetByte(0, key);
    e.SetByte(1, 100);
    e.SetDword(3, length);
    return e;
}

// The synth of a playing rack (the bin's stand-in, heard on its output -2) hosted again by a
// project rack as a bin's synth, whose pass has the timeline.
struct BinHostedSynth {
    BinHostedSynth() {
        if (bin.added != S_OK) return;
        CDxFilterCapsule* node = nullptr;
        plugIn = bin.rack.GetSynthObject(0);
        if (!plugIn || bin.rack.GetAudioNode(0, &node) != S_OK) return;
        this->node = node;
        added = Join();
        if (added == S_OK) added = project.Init();
        if (added == S_OK) {
            project.SetRack(&rack);
            project.SetTimeline(&timeline);
        }
    }
    ~BinHostedSynth() {
        project.SetTimeline(nullptr);
        project.SetRack(nullptr);
    }
    HRESULT Join() {
        ISynthRack* face = &rack;
        return face->AddSynth(CLSID_TalvoBuiltInSynth, plugIn.Get(), node, u"Bin GM", kBinSynthId, kBin, 3, 1, TRUE);
    }
    // One buffer: the project's pass, then the bin's render of the synth; its left channel.
    void Buffer(LONGLONG position, BOOL playing, float* left) {
        project.StreamSynths(position, kFrames, playing);
        bin.outputs.StreamSynths(position, kFrames, FALSE);
        if (bin.outputs.ReadOutput(-2, 0, kFrames, stereo.data()) != 2) std::fill(stereo.begin(), stereo.end(), 0.0f);
        for (LONG f = 0; f < kFrames; ++f) left[f] = stereo[size_t(2 * f)];
    }
    CBuiltInSynth* Synth() const {
        ComPtr<ISoftSynthRender> render = QueryFace<ISoftSynthRender>(plugIn.Get(), IID_ISoftSynthRender);
        return static_cast<CBuiltInSynth*>(render.Get());
    }

    std::vector<float> stereo = std::vector<float>(2 * kFrames);  // room made before the audio thread reads
    PlayingSynth bin;  // first: its rack holds the plug-in and the node
    CSynthNodeServices nodes;
    CSynthRack rack{SynthRackServices{&nodes, nullptr, nullptr}};
    CSynthOutputs project;
    SteadyTimeline timeline;
    ComPtr<IUnknown> plugIn;
    CDxFilterCapsule* node = nullptr;
    HRESULT added = E_FAIL;
};

bool HaveSoundFont() {
    std::string reason;
    return !talvo::mm::FindGeneralMidiSoundFont(&reason).empty();
}

// A note queued at 0.1 s sounds from its frame in the bin's render, not a buffer early or late;
// the pass renders nothing of the bin's synth itself, numbers no output for it, and without a
// window (stopped, or the entry disabled) the queued note waits.
TEST(BinSynthWindow, TheBinsRenderPlaysTheQueuedNoteAtItsFrameFromTheWindowThePassGave) {
    TALVO_REQUIRE_TOOL(HaveSoundFont(), "no General MIDI SoundFont");
    BinHostedSynth s;
    ASSERT_EQ(S_OK, s.added);
    ASSERT_EQ(0, s.rack.GetSynthOutputCount());
    ComPtr<CMidiEventQueue> queue = s.rack.GetEventQueue(0);
    ASSERT_TRUE(queue);
    const MfxEvent note = Note(192, 69, 480);  // 0.1 s, 0.25 s long
    ASSERT_EQ(S_OK, queue->InsertEvent(&note));

    constexpr int kBuffers = 30;
    std::vector<float> left(size_t(kBuffers) * kFrames);
    // Stopped, then disabled: nothing given, the note stays queued.
    s.Buffer(0, FALSE, left.data());
    ASSERT_EQ(S_OK, s.rack.EnableSynth(0, FALSE));
    s.Buffer(0, TRUE, left.data());
    EXPECT_EQ(1, queue->GetCountLocked());
    ASSERT_EQ(S_OK, s.rack.EnableSynth(0, TRUE));
    for (int b = 0; b < kBuffers; ++b) s.Buffer(LONGLONG(b) * kFrames, TRUE, &left[size_t(b) * kFrames]);
    EXPECT_EQ(0, s.project.RenderCount()) << "the bin renders its synth";
    EXPECT_EQ(0, queue->GetCountLocked());
    EXPECT_EQ(0u, s.Synth()->LateRecords());
    LONG onset = -1;
    for (size_t f = 0; f < left.size() && onset < 0; ++f)
        if (std::fabs(left[f]) >= 0.002f) onset = LONG(f);
    // Tick 192 is frame 4410; the attack reaches the level within a few milliseconds.
    EXPECT_GE(onset, 4410);
    EXPECT_LE(onset, 4410 + 441);
}

// The entry removed between the pass that gave the window and the bin's render: the window is
// dropped with the entry, so the render never reads the queue the removal freed
// (AddressSanitizer reports the read when it is not); the synth plays on from its port.
TEST(BinSynthWindow, AWindowStillPendingIsDroppedBeforeItsEntrysQueueGoes) {
    TALVO_REQUIRE_TOOL(HaveSoundFont(), "no General MIDI SoundFont");
    BinHostedSynth s;
    ASSERT_EQ(S_OK, s.added);
    std::vector<float> left(kFrames);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ComPtr<CMidiEventQueue> queue = s.rack.GetEventQueue(0);
        ASSERT_TRUE(queue);
        const MfxEvent note = Note(LONG(round) * 100 + 10, 60 + round, 20);
        ASSERT_EQ(S_OK, queue->InsertEvent(&note));
        queue = nullptr;  // the entry's and the published lists' hold only
        const LONGLONG at = LONGLONG(round) * 10 * kFrames;
        s.project.StreamSynths(at, kFrames, TRUE);
        ASSERT_EQ(S_OK, s.rack.RemoveSynth(kBinSynthId));
        EXPECT_EQ(0, s.rack.GetEntryCount());
        s.bin.outputs.StreamSynths(at, kFrames, FALSE);
        ASSERT_EQ(S_OK, s.Join());
    }
    EXPECT_EQ(0u, s.Synth()->LateRecords());
}

// An edit thread joins the synth, queues notes and removes it, over and over, while the audio
// thread runs the project's pass and the bin's render: nothing is read after it is freed, the
// threads share the window cleanly (ThreadSanitizer), and once warm the audio thread allocates
// nothing.
TEST(BinSynthWindow, JoinsAndRemovalsWhileTheAudioThreadPlaysTheBinsSynth) {
    TALVO_REQUIRE_TOOL(HaveSoundFont(), "no General MIDI SoundFont");
    BinHostedSynth s;
    ASSERT_EQ(S_OK, s.added);
    std::atomic<bool> editing{true};
    std::atomic<long> rendered{0};
    long allocations = -1;
    std::thread audio([&] {
        std::vector<float> left(kFrames);
        constexpr int kWarmUp = 20;
        talvotest::ResetCounts();
        for (LONGLONG b = 0; editing.load() || b < kWarmUp + 50; ++b) {
            if (b == kWarmUp) talvotest::CountAllocationsOnThisThread(true);
            s.Buffer(b * kFrames, TRUE, left.data());
            ++rendered;
        }
        talvotest::CountAllocationsOnThisThread(false);
        allocations = talvotest::CountedAllocations();
    });
    while (rendered.load() < 25) std::this_thread::yield();
    // The edits go on until the audio thread has rendered 20 buffers among them, however the
    // two threads are scheduled.
    const long before = rendered.load();
    for (int round = 0; round < 200 || rendered.load() < before + 20; ++round) {
        ASSERT_EQ(S_OK, s.rack.RemoveSynth(kBinSynthId));
        ASSERT_EQ(S_OK, s.Join());
        if (ComPtr<CMidiEventQueue> queue = s.rack.GetEventQueue(0)) {
            // Ahead of the audio thread's ticks (about 43 a buffer), some already due.
            const LONG now = LONG(rendered.load() * kFrames * 1920 / 44100);
            const MfxEvent note = Note(now + (round % 3) * 20, 48 + round % 24, 30);
            EXPECT_EQ(S_OK, queue->InsertTagged(&note, 0));  // under the queue's lock, as the pump inserts
        }
        if (round % 8 == 0) std::this_thread::yield();
    }
    editing = false;
    audio.join();
    EXPECT_EQ(0, allocations);
}

}  // namespace
}  // namespace binwindow
