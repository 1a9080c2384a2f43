// Live MIDI input echoed through the tracks: which tracks take part, the effects on the way, the
// synth of a synth port, the core's delayed sends, and the release of held notes.
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "tests/seqengine/PumpFixture.h"
#include "tests/support/RealTimeCounts.h"

namespace pumptest {
namespace {

class PumpEchoTest : public PumpTest {
protected:
    void SetUp() override {
        PumpTest::SetUp();
        input = new CMidiDataQueue(16);
    }
    void TearDown() override {
        input->Release();
        PumpTest::TearDown();
    }
    // A track echoing its input, with channel 0 of input 0 in its filter.
    CTrack* EchoTrack(LONG id, LONG port) {
        CStream* c = NewClip(id, port);
        if (!c) return nullptr;
        CTrack* t = c->GetTrack();
        t->GetStrip().SetInputEcho(1);
        if (t->GetStrip().GetInputFilter()) t->GetStrip().GetInputFilter()->SetChannelMask(0, 0x0001);
        return t;
    }
    std::vector<std::string> Scheduled() {
        std::vector<std::string> out;
        for (const SeqDelayedMsg& d : core.scheduled) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%d %06X o%X t%u", d.remaining, d.kindMsg & 0xFFFFFF,
                          static_cast<unsigned>(reinterpret_cast<uintptr_t>(d.out)), d.shortWord);
            out.push_back(buf);
        }
        return out;
    }
    // Echoes the input on a thread of its own until 'stop', counting from its second pass on;
    // 'afterEach' runs after each pass, uncounted.
    template <typename Fn>
    std::thread EchoUntil(CPumpQueues& q, const std::atomic<bool>& stop, std::atomic<long>& passes,
                          talvotest::RealTimeCounts& counts, Fn afterEach) {
        return std::thread([this, &q, &stop, &passes, &counts, afterEach] {
            auto pass = [&] {
                talvotest::CountAllocationsOnThisThread(true);
                const HRESULT hr = q.EchoInput(input, 0, nullptr);
                talvotest::CountAllocationsOnThisThread(false);
                afterEach();
                passes.fetch_add(1, std::memory_order_relaxed);
                return hr == S_OK;
            };
            pass();
            counts = talvotest::CountWhile([&] {
                bool ok = true;
                while (!stop.load(std::memory_order_relaxed)) ok = pass() && ok;
                return ok;
            });
        });
    }
    // Waits for the echo thread's next pass, so that both threads make progress.
    static void AwaitPass(const std::atomic<long>& passes) {
        for (const long seen = passes.load(); passes.load() == seen;) std::this_thread::yield();
    }
    CMidiDataQueue* input = nullptr;
};

TEST_F(PumpEchoTest, WithoutAProjectTheInputIsRefused) {
    EXPECT_EQ(pump->GetQueues().EchoInput(input, 0, nullptr), E_UNEXPECTED);
}

// A hardware track without MIDI effects is not served from MIDI input ports; its effects make
// it take part, and a plug-in's live event reaches it only with "EchoDxiInputToAllMidiTracks".
TEST_F(PumpEchoTest, HardwareTracksTakePartThroughEffectsOrPlugInInput) {
    CTrack* t = EchoTrack(0, 1);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->GetStrip().GetInputFilter(), nullptr);
    CPumpQueues& q = pump->GetQueues();
    q.SetProject(seq);
    q.RefreshEchoTracks(seq);
    ASSERT_EQ(input->AddMessage(960, 0x403C90, 0), S_OK);
    ASSERT_EQ(q.EchoInput(input, 0, nullptr), S_OK);
    EXPECT_TRUE(core.scheduled.empty());
    ASSERT_EQ(q.EchoInput(input, 0, t), S_OK);
    EXPECT_TRUE(core.scheduled.empty());
    echo.toAll = TRUE;
    ASSERT_EQ(q.EchoInput(input, 0, t), S_OK);
    // 960 ticks at 100 beats per minute are 600 ms after the input's own tick.
    EXPECT_EQ(Scheduled(), (std::vector<std::string>{"600 403C90 o101 t0"}));
    core.scheduled.clear();
    echo.toAll = FALSE;
    plugIns.shifts[0] = 12;
    ASSERT_EQ(q.EchoInput(input, 480, nullptr), S_OK);
    EXPECT_EQ(Scheduled(), (std::vector<std::string>{"300 404890 o101 t0"}));
}

// Input on a channel the filter does not pass stays out; a synth port hands the input to its
// synth when it takes live input.
TEST_F(PumpEchoTest, TheFilterChoosesAndASynthPortFeedsItsSynth) {
    ASSERT_NE(EchoTrack(0, 5), nullptr);
    CPumpQueues& q = pump->GetQueues();
    q.SetProject(seq);
    q.RefreshEchoTracks(seq);
    ASSERT_EQ(input->AddMessage(0, 0x403C90, 0), S_OK);
    ASSERT_EQ(input->AddMessage(0, 0x403C91, 0), S_OK);  // channel 2: not in the filter
    plugIns.synth = true;
    ASSERT_EQ(q.EchoInput(input, 0, nullptr), S_OK);
    EXPECT_EQ(plugIns.liveToSynth, (std::vector<DWORD>{0x403C90}));
    EXPECT_TRUE(core.scheduled.empty());
}

// After the current track changes while notes are held, the next live note-off sends a
// velocity-0 note-on for every held note to every track that takes part, then none is held.
TEST_F(PumpEchoTest, AChangeOfTrackReleasesEveryHeldNote) {
    ASSERT_NE(EchoTrack(0, 1), nullptr);
    plugIns.shifts[0] = 0;
    CPumpQueues& q = pump->GetQueues();
    q.SetProject(seq);
    q.RefreshEchoTracks(seq);
    ASSERT_EQ(input->AddMessage(0, 0x403C90, 0), S_OK);
    ASSERT_EQ(input->AddMessage(0, 0x404090, 0), S_OK);
    ASSERT_EQ(q.EchoInput(input, 0, nullptr), S_OK);
    core.scheduled.clear();
    q.SetReleaseHeldNotes();
    input->Clear();
    ASSERT_EQ(input->AddMessage(0, 0x003C80, 0), S_OK);
    ASSERT_EQ(q.EchoInput(input, 0, nullptr), S_OK);
    EXPECT_EQ(Scheduled(), (std::vector<std::string>{"1 003C90 o101 t0", "1 004090 o101 t0", "1 003C80 o101 t0"}));
    core.scheduled.clear();
    q.SetReleaseHeldNotes();
    ASSERT_EQ(q.EchoInput(input, 0, nullptr), S_OK);  // nothing held: only the note-off itself
    EXPECT_EQ(Scheduled(), (std::vector<std::string>{"1 003C80 o101 t0"}));
}

// A burst longer than one table of delayed sends is played whole, in several calls.
TEST_F(PumpEchoTest, ALongBurstIsScheduledWhole) {
    ASSERT_NE(EchoTrack(0, 1), nullptr);
    plugIns.shifts[0] = 0;
    CPumpQueues& q = pump->GetQueues();
    q.SetProject(seq);
    q.RefreshEchoTracks(seq);
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(input->AddMessage(0, 0x003C80u | static_cast<DWORD>(i % 128) << 8, 0), S_OK);
    ASSERT_EQ(q.EchoInput(input, 0, nullptr), S_OK);
    EXPECT_EQ(core.batches, (std::vector<int>{3640, 360}));
    EXPECT_EQ(core.scheduled.size(), 4000u);
}

// Echo before the UI thread has published a table for the project plays nothing, and an edit is
// heard once it is published.
TEST_F(PumpEchoTest, EchoFollowsThePublishedTableOnly) {
    CTrack* t = EchoTrack(0, 5);
    ASSERT_NE(t, nullptr);
    plugIns.synth = true;
    CPumpQueues& q = pump->GetQueues();
    q.SetProject(seq);
    ASSERT_EQ(input->AddMessage(0, 0x403C90, 0), S_OK);
    ASSERT_EQ(q.EchoInput(input, 0, nullptr), S_OK);
    EXPECT_TRUE(plugIns.liveToSynth.empty());
    EXPECT_TRUE(q.RefreshEchoTracks(seq));
    EXPECT_FALSE(q.RefreshEchoTracks(seq));  // nothing changed: the table in force stays
    ASSERT_EQ(q.EchoInput(input, 0, nullptr), S_OK);
    EXPECT_EQ(plugIns.liveToSynth, (std::vector<DWORD>{0x403C90}));
    t->GetStrip().SetChannel(3);
    ASSERT_EQ(q.EchoInput(input, 0, nullptr), S_OK);
    EXPECT_EQ(plugIns.liveToSynth, (std::vector<DWORD>{0x403C90, 0x403C90}));
    EXPECT_TRUE(q.RefreshEchoTracks(seq));
    ASSERT_EQ(q.EchoInput(input, 0, nullptr), S_OK);
    EXPECT_EQ(plugIns.liveToSynth.back(), 0x403C93u);
    EXPECT_TRUE(q.RefreshEchoTracks(nullptr));
    EXPECT_EQ(q.GetRetiredEchoTables(), 0u);
}

// Live echo on its own thread while the UI thread adds and removes 1,000 tracks, publishing after
// each edit: echo reads only the tables swapped in (no track that goes away), and after its first
// batch it allocates and frees nothing and makes no call that can wait.
TEST_F(PumpEchoTest, EchoWhileTracksAreAddedAndRemovedIsSafeAndWaitsForNothing) {
    for (LONG id = 0; id < 8; ++id) ASSERT_NE(EchoTrack(id, 5), nullptr);
    plugIns.synth = true;
    plugIns.liveToSynth.reserve(256);
    CPumpQueues& q = pump->GetQueues();
    q.SetProject(seq);
    q.RefreshEchoTracks(seq);
    ASSERT_EQ(input->AddMessage(0, 0x403C90, 0), S_OK);
    std::atomic<bool> stop{false};
    std::atomic<long> passes{0};
    long short_ = 0;
    talvotest::RealTimeCounts counts;
    std::thread echoing = EchoUntil(q, stop, passes, counts, [&] {
        if (plugIns.liveToSynth.size() < 8) ++short_;  // the eight that stay always echo
        plugIns.liveToSynth.clear();
    });
    for (int i = 0; i < 1000; ++i) {
        const LONG id = 100 + i % 37;  // ids used again, as a user's edits do
        CTrack* t = CTrack::Create(seq, id, i % 2 ? 5 : 1, 0);
        if (!t || !t->GetStrip().GetInputFilter()) {
            ADD_FAILURE() << "no track " << i;
            break;
        }
        eng.topology.order.push_back(id);
        t->GetStrip().SetInputEcho(1);
        t->GetStrip().GetInputFilter()->SetChannelMask(0, 0x0001);
        q.RefreshEchoTracks(seq);
        CTrack::Detach(t);
        eng.topology.order.erase(std::find(eng.topology.order.begin(), eng.topology.order.end(), id));
        q.RefreshEchoTracks(seq);
        if (i % 100 == 0) AwaitPass(passes);
    }
    stop = true;
    echoing.join();
    EXPECT_GT(passes.load(), 10);
    EXPECT_EQ(short_, 0);
    EXPECT_TRUE(counts.ran);
    EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts;
    q.RefreshEchoTracks(nullptr);
    EXPECT_EQ(q.GetRetiredEchoTables(), 0u);
}

// Echo through hardware tracks into the engine's own core while the UI thread keeps the core's
// state busy (each call there takes the state lock and takes in what echo posted): after its first
// batch echo allocates nothing and waits for nothing, the core's lock included.
TEST_F(PumpEchoTest, EchoIntoTheRealCoreWaitsForNothingWhileItsStateIsBusy) {
    std::unique_ptr<ISeqCore> real(CreateSeqCore());
    ASSERT_NE(real, nullptr);
    PumpServices realServices = services;
    realServices.core = real.get();
    CPlaybackPump own(realServices);
    own.SetProject(seq);
    for (LONG id = 0; id < 4; ++id) {
        ASSERT_NE(EchoTrack(id, 1), nullptr);
        plugIns.shifts[id] = 0;  // an effect makes a hardware track take part
    }
    CPumpQueues& q = own.GetQueues();
    q.SetProject(seq);
    q.RefreshEchoTracks(seq);
    ASSERT_EQ(input->AddMessage(0, 0x403C90, 0), S_OK);
    ASSERT_EQ(input->AddMessage(0, 0x003C80, 0), S_OK);
    std::atomic<bool> stop{false};
    std::atomic<long> passes{0};
    talvotest::RealTimeCounts counts;
    std::thread echoing = EchoUntil(q, stop, passes, counts, [] {});
    for (int i = 0; i < 2000; ++i) {
        real->GetStateValue();
        if (i % 100 == 0) AwaitPass(passes);
    }
    stop = true;
    echoing.join();
    EXPECT_GT(passes.load(), 20);
    EXPECT_TRUE(counts.ran);
    EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts;
    q.RefreshEchoTracks(nullptr);
}

}  // namespace
}  // namespace pumptest
