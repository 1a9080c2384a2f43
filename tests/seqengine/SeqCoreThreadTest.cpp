// The core's thread boundaries: several inputs at once, stops that land inside a timer pass, and
// a timer thread that allocates nothing once it runs.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "model/SeqEngineSettings.h"
#include "platform/mm/Midi.h"
#include "platform/mm/VirtualMidi.h"
#include "platform/win/Time.h"
#include "seqengine/SeqCore.h"
#include "seqengine/SeqCoreImpl.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/RealTimeCounts.h"
#include "tests/support/NullSeqCore.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
// The pacer and the virtual clock moved to the test-support headers.
#if __has_include("tests/support/MmPacer.h")
#include "tests/support/MmPacer.h"
#include "tests/support/VirtualClock.h"
#else
#include "platform/mm/Pacer.h"
#include "tests/support/NullSeqCore.h"
#include "tests/support/VirtualMidiTools.h"
#endif

namespace seqcore {

// Counts what each timer pass does on the timer thread, the pass alone.
struct SeqCoreTestAccess {
    static void CALLBACK CountedPass(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR a, DWORD_PTR b) {
        talvotest::CountAllocationsOnThisThread(true);
        CSeqCore::TimerCallback(id, msg, user, a, b);
        talvotest::CountAllocationsOnThisThread(false);
    }
    static LONG Notices(ISeqCore* core) {
        const CSeqCore& c = dynamic_cast<CSeqCore&>(*core);
        EXPECT_TRUE(talvotest::WaitUntil([&] { return c.NoticesHandedOn(); }))
            << "the notice worker did not hand on every queued notice";
        return dynamic_cast<CSeqCore&>(*core).m_notices.GetDelivered();
    }
    static int MuteBits(ISeqCore* core, WORD id) {
        CTrackPlayRecord* r = dynamic_cast<CSeqCore&>(*core).m_records[id];
        return r ? r->GetMuteBits() : -1;
    }
    static DWORD LostMutes(ISeqCore* core) { return dynamic_cast<CSeqCore&>(*core).GetLostTrackMutes(); }
    // Before the timer starts.
    static void CountPasses(ISeqCore* core) { dynamic_cast<CSeqCore&>(*core).m_passCallback = &CountedPass; }
    // The timer passes ended since NumberPasses (set before the timer starts).
    static std::atomic<long> passesEnded;
    static void CALLBACK NumberedPass(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR a, DWORD_PTR b) {
        CSeqCore::TimerCallback(id, msg, user, a, b);
        passesEnded.fetch_add(1, std::memory_order_release);
    }
    static void NumberPasses(ISeqCore* core) {
        passesEnded = 0;
        dynamic_cast<CSeqCore&>(*core).m_passCallback = &NumberedPass;
    }
    // The core's state lock, as a stop or an edit holds it.
    static std::unique_lock<std::recursive_mutex> HoldState(ISeqCore* core) {
        return std::unique_lock<std::recursive_mutex>(dynamic_cast<CSeqCore&>(*core).m_stateLock);
    }
    static DWORD LostEchoes(ISeqCore* core) { return dynamic_cast<CSeqCore&>(*core).GetLostEchoes(); }
    // As an output cabled back into the input would: the message arrives on the input again now.
    static void ArriveAgain(ISeqCore* core, UINT device, DWORD message) {
        CSeqCore& c = dynamic_cast<CSeqCore&>(*core);
        c.QueueInput(timeGetTime(), message, &c.m_slots[device]);
    }
};
std::atomic<long> SeqCoreTestAccess::passesEnded{0};

}  // namespace seqcore

namespace {

constexpr int kInputs = 4;
constexpr int kNotesPerInput = 20000;

// Message i of an input, unique among 20000: channel, key and velocity carry its digits.
DWORD NoteMessage(int i) {
    const DWORD channel = static_cast<DWORD>(i % 16);
    const DWORD key = static_cast<DWORD>(i / 16 % 128);
    const DWORD velocity = static_cast<DWORD>(1 + i / 2048);
    return (0x90 | channel) | key << 8 | velocity << 16;
}
int NoteIndex(DWORD m) {
    return static_cast<int>((m & 0x0F) + 16 * ((m >> 8) & 0x7F) + 2048 * (((m >> 16) & 0x7F) - 1));
}

struct CountingHost : NullSeqHost {
    std::array<std::vector<std::atomic<int>>, kInputs> seen;
    std::atomic<long> thru{0};
    // While set, what goes through comes back into its input, up to loopsLeft times.
    std::atomic<ISeqCore*> loopInto{nullptr};
    std::atomic<long> loopsLeft{0};
    CountingHost() {
        for (auto& s : seen) s = std::vector<std::atomic<int>>(kNotesPerInput);
    }
    void DeliverThru(DWORD message, UINT device) override {
        thru.fetch_add(1, std::memory_order_relaxed);
        if (ISeqCore* core = loopInto.load(); core && loopsLeft.fetch_sub(1) > 0)
            seqcore::SeqCoreTestAccess::ArriveAgain(core, device, message);
        const int i = NoteIndex(message);
        if (device < kInputs && i >= 0 && i < kNotesPerInput) seen[device][static_cast<size_t>(i)].fetch_add(1);
    }
};

class SeqCoreThreadTest : public ::testing::Test {
protected:
    // Counting held through the test and given back, resumed, once the core has gone.
    talvotest::CountingPause pause;

    void Start(bool virtualClock, int inputs) {
        TalvoClockUseVirtual(virtualClock);
        // The clock only goes forward here: the process's one timer thread lives on between tests.
        TalvoMidiSetup setup = TalvoMidiDefaultSetup();
        for (auto& o : setup.outputs) o.loopbackInput = -1;
        setup.inputs.resize(static_cast<size_t>(inputs), setup.inputs.front());
        ASSERT_EQ(TalvoMidiSetupTools(setup), MMSYSERR_NOERROR);
        const std::string path = dir.file("REDOZO.INI");
        ini.assign(path.begin(), path.end());
        SetSeqSettingsPath(ini.c_str());
        core.reset(CreateSeqCore());
        ASSERT_TRUE(core->Initialize(&host, nullptr, nullptr));
        ASSERT_EQ(core->OpenMidiOut(&out, 0), MMSYSERR_NOERROR);
        started = true;
    }
    void TearDown() override {
        talvotest::PauseCounting(true);  // a measurement an assertion ended stops here
        if (!started) return;
        core->StopPlay();
        core->Shutdown();
        core->CloseMidiOut(out);
        for (HMIDIIN in : ins) core->CloseMidiIn(in);
        core.reset();
        SetSeqSettingsPath(nullptr);
        EXPECT_TRUE(TalvoMmWaitIdle());
        TalvoClockUseVirtual(false);
    }
    void Add(LONG tick, DWORD kind, DWORD low, DWORD duration, WORD track = 1) {
        SeqPlayBuffer* b = core->GetPlayBuffer(0);
        const WORD w = b->writeIndex.load();
        b->entries[w] = {static_cast<DWORD>(tick), SeqPlayKindMsg(kind, low), out, duration, track};
        b->writeIndex.store(static_cast<WORD>(w + 1), std::memory_order_release);
    }
    void Restart(LONG endTick) {
        SeqPlayBuffer* b = core->GetPlayBuffer(0);
        b->startTick = 0;
        b->endTick = endTick;
        b->filled.store(1, std::memory_order_release);
        ASSERT_TRUE(core->PrepareStart(0));
        core->SelectPlayBuffer(0);
        ASSERT_TRUE(core->BeginPlay(0));
    }
    void EmptyBuffers() {
        for (int i = 0; i < 2; ++i) {
            SeqPlayBuffer* b = core->GetPlayBuffer(i);
            b->filled = 0;
            b->readIndex = 0;
            b->writeIndex = 0;
        }
    }

    talvotest::TempDir dir;
    std::u16string ini;
    CountingHost host;
    std::unique_ptr<ISeqCore> core;
    HMIDIOUT out = nullptr;
    std::vector<HMIDIIN> ins;
    SeqSyncRecord record;
    bool started = false;
};

TEST_F(SeqCoreThreadTest, FourInputsAtOnceLoseAndDuplicateNothing) {
    ASSERT_NO_FATAL_FAILURE(Start(true, kInputs));
    std::vector<TalvoMidiInEvent> script;
    for (int i = 0; i < kNotesPerInput; ++i)
        script.push_back({static_cast<DWORD>(5 + i / 10), TalvoMidiInEvent::Short, NoteMessage(i), {}});
    ASSERT_TRUE(core->SelectSyncMode(0, record));
    for (UINT d = 0; d < kInputs; ++d) {
        ASSERT_TRUE(TalvoMidiInSetScript(d, script));
        HMIDIIN in = nullptr;
        ASSERT_EQ(core->OpenMidiIn(&in, d), MMSYSERR_NOERROR);
        ins.push_back(in);
    }
    for (HMIDIIN in : ins) ASSERT_EQ(core->StartMidiIn(in), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMmAdvance(5 + kNotesPerInput / 10 + 50));
    ASSERT_TRUE(TalvoMmWaitIdle());

    long duplicates = 0, missing = 0;
    for (const auto& s : host.seen)
        for (const std::atomic<int>& n : s) {
            if (n.load() > 1) duplicates += n.load() - 1;
            if (n.load() == 0) ++missing;
        }
    EXPECT_EQ(duplicates, 0);
    EXPECT_EQ(missing, static_cast<long>(core->GetInputDropped()));
    EXPECT_EQ(host.thru.load() + static_cast<long>(core->GetInputDropped()), long{kInputs} * kNotesPerInput);
}

// An input whose thru comes straight back into it (its port's output cabled to its input): each
// timer pass takes what was queued when it began, so the message goes round once a pass and the
// pass ends, where taking the returns as well would hold the pass, and the state lock that the
// user-interface thread waits on, for good.
TEST_F(SeqCoreThreadTest, AThruLoopedBackIntoItsInputGoesRoundOncePerPass) {
    ASSERT_NO_FATAL_FAILURE(Start(true, 1));
    ASSERT_TRUE(core->SelectSyncMode(0, record));
    ASSERT_TRUE(TalvoMidiInSetScript(0, {{5, TalvoMidiInEvent::Short, NoteMessage(0), {}}}));
    HMIDIIN in = nullptr;
    ASSERT_EQ(core->OpenMidiIn(&in, 0), MMSYSERR_NOERROR);
    ins.push_back(in);
    host.loopsLeft = 100000;  // so that a pass that would never end still ends here
    host.loopInto = core.get();
    ASSERT_EQ(core->StartMidiIn(in), MMSYSERR_NOERROR);
    constexpr int kPassesAfter = 40;  // the timer's period is 1 ms
    ASSERT_TRUE(TalvoMmAdvance(5 + kPassesAfter));
    ASSERT_TRUE(TalvoMmWaitIdle());
    const long heard = host.thru.load();
    host.loopInto = nullptr;
    EXPECT_GE(heard, 2) << "the loop goes round";
    EXPECT_LE(heard, kPassesAfter + 2) << "once a pass";
}

// Real clock: a stop lands anywhere in a dense burst, also inside a timer pass. Every note-on
// that went out has its note-off once the stop returns.
TEST_F(SeqCoreThreadTest, StopsTimedIntoBurstsLeaveNoNoteSounding) {
    ASSERT_NO_FATAL_FAILURE(Start(false, 0));
    seqcore::SeqCoreTestAccess::NumberPasses(core.get());
    core->SetTrackMuteBits(1, 0, 0);
    ASSERT_TRUE(core->SelectSyncMode(0, record));
    core->SetTempo(12000);
    int stoppedEarly = 0;
    for (int round = 0; round < 48; ++round) {
        EmptyBuffers();
        for (int i = 0; i < SeqPlayBuffer::kEntries; ++i)
            Add(i / 16, kPlayShortMsg, 0x640090u | static_cast<DWORD>(i % 128) << 8, 960u + static_cast<DWORD>(i % 7));
        TalvoMidiOutClearCapture(0);
        ASSERT_NO_FATAL_FAILURE(Restart(1920));
        // The stop goes in once this round's share of the burst has left, a share that moves
        // through the burst from round to round.
        const size_t share = 1 + size_t(round) * 37 % size_t(SeqPlayBuffer::kEntries);
        bool reached = false;
        for (int wait = 0; wait < 5000 && !(reached = TalvoMidiOutCaptured(0).size() >= share); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(reached) << "round " << round << ": the burst did not start";
        ASSERT_TRUE(core->StopPlay());
        std::array<int, 128> ons{}, offs{};
        for (const TalvoMidiSent& s : TalvoMidiOutCaptured(0)) {
            if (s.isLong || s.bytes.size() != 3) continue;
            if ((s.bytes[0] & 0xF0) == 0x90 && s.bytes[2] != 0) ++ons[s.bytes[1]];
            else if ((s.bytes[0] & 0xF0) == 0x80 || (s.bytes[0] & 0xF0) == 0x90) ++offs[s.bytes[1]];
        }
        int total = 0;
        for (int key = 0; key < 128; ++key) {
            ASSERT_EQ(ons[key], offs[key]) << "round " << round << " key " << key;
            total += ons[key];
        }
        stoppedEarly += total < SeqPlayBuffer::kEntries;
        // Nothing more leaves after the stop: not in a whole timer pass begun after it.
        const size_t after = TalvoMidiOutCaptured(0).size();
        const long ended = seqcore::SeqCoreTestAccess::passesEnded.load(std::memory_order_acquire);
        while (seqcore::SeqCoreTestAccess::passesEnded.load(std::memory_order_acquire) < ended + 2)
            std::this_thread::yield();
        ASSERT_EQ(TalvoMidiOutCaptured(0).size(), after) << "round " << round;
    }
    EXPECT_GT(stoppedEarly, 0);  // the stops did land inside bursts
}

// After its first pass the timer pass plays notes, holds and ends them, follows tempo, meter,
// mute and offset entries, runs the metronome and takes input without one allocation, one free
// or one call that may wait, playing and after the stop. Only the pass is counted, not the
// virtual timer's own bookkeeping around it; the outputs refuse short messages so that the
// virtual devices' own capture stays out of the count.
// Live echo hands its delayed sends to the core while another thread holds the core's state lock
// (a stop's note-off loop, an engine edit): the hand-over waits for nothing, and once the lock is
// free the next passes send every message at its time.
TEST_F(SeqCoreThreadTest, EchoHandsItsSendsOverWithoutWaitingForTheStateLock) {
    ASSERT_NO_FATAL_FAILURE(Start(true, 1));
    ASSERT_TRUE(core->SelectSyncMode(0, record));
    TalvoMidiOutClearCapture(0);
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        auto lock = seqcore::SeqCoreTestAccess::HoldState(core.get());
        held = true;
        while (!release.load()) std::this_thread::yield();
    });
    while (!held.load()) std::this_thread::yield();
    std::vector<SeqDelayedMsg> msgs;
    for (int i = 0; i < 200; ++i)
        msgs.push_back({1 + i % 10, SeqPlayKindMsg(kPlayShortMsg, 0x400090 | static_cast<DWORD>(i % 100) << 8), out, 0, 0});
    // On an input thread of its own, as echo runs.
    talvotest::RealTimeCounts counts;
    std::atomic<bool> handed{false};
    std::thread input([&] {
        counts = talvotest::CountWhile([&] {
            talvotest::CountAllocationsOnThisThread(true);
            for (size_t i = 0; i < msgs.size(); i += 20) core->ScheduleShortMsgs(20, msgs.data() + i);
            talvotest::CountAllocationsOnThisThread(false);
            return true;
        });
        handed = true;
    });
    EXPECT_TRUE(talvotest::WaitUntil([&] { return handed.load(); })) << "echo waited for the state lock";
    release = true;
    holder.join();
    input.join();
    EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts;
    ASSERT_TRUE(TalvoMmAdvance(50));
    ASSERT_TRUE(TalvoMmWaitIdle());
    EXPECT_EQ(TalvoMidiOutCaptured(0).size(), msgs.size());
    EXPECT_EQ(seqcore::SeqCoreTestAccess::LostEchoes(core.get()), 0u);
}

TEST_F(SeqCoreThreadTest, TimerPassAllocatesAndWaitsOnNothingAfterWarmUp) {
    ASSERT_NO_FATAL_FAILURE(Start(true, 1));
    seqcore::SeqCoreTestAccess::CountPasses(core.get());
    std::vector<TalvoMidiInEvent> script;
    script.push_back({5, TalvoMidiInEvent::Short, NoteMessage(0), {}});  // the warm-up
    for (int i = 1; i < 400; ++i) script.push_back({static_cast<DWORD>(1700 + i), TalvoMidiInEvent::Short, NoteMessage(i), {}});
    ASSERT_TRUE(TalvoMidiInSetScript(0, script));
    HMIDIIN in = nullptr;
    ASSERT_EQ(core->OpenMidiIn(&in, 0), MMSYSERR_NOERROR);
    ins.push_back(in);
    ASSERT_TRUE(core->SelectSyncMode(0, record));
    core->SetTempo(12000);
    SeqMetronomeSettings met;
    met.speaker = TRUE;  // its beeps go to the core's worker
    met.midi = TRUE;
    met.out = out;
    core->ConfigureMetronome(0, met);
    core->SetTrackMuteBits(1, 0, 0);
    ASSERT_EQ(core->StartMidiIn(in), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMmAdvance(1600));  // long enough for the timer thread to settle too
    ASSERT_EQ(host.thru.load(), 1);

    for (int i = 0; i < 600; ++i)
        Add(i * 2, kPlayShortMsg, 0x640090u | static_cast<DWORD>(i % 128) << 8, 700u);
    Add(100, kPlayTempo, 13000, 0);
    Add(200, kPlayMeter, 0x0318, 0);
    Add(300, kPlayMute, 0x0000, 7);         // tracks without a record get one from the spares
    Add(310, kPlayKeyOffset, 0x02, 8);
    Add(320, kPlayVelocityOffset, 0xFE, 9);
    TalvoMidiOutFaults refuse;
    refuse.shortMsg = MMSYSERR_ERROR;
    ASSERT_TRUE(TalvoMidiOutSetFaults(0, refuse));
    ASSERT_NO_FATAL_FAILURE(Restart(1920));
    const talvotest::RealTimeCounts playing = talvotest::CountWhile([] { return TalvoMmAdvance(1500); });
    EXPECT_TRUE(playing.ran);
    // The beats' beeps were handed on by the worker (over three beats at 130 a minute).
    EXPECT_GE(seqcore::SeqCoreTestAccess::Notices(core.get()), 2);
    const talvotest::RealTimeCounts idle = talvotest::CountWhile([&] {
        return core->StopPlay() && TalvoMmAdvance(1500);
    });
    EXPECT_TRUE(idle.ran);
    EXPECT_TRUE(core->IsEndReached());
    EXPECT_EQ(host.thru.load(), 400);
    EXPECT_GT(core->GetInputLogWriteIndex(), 300u);
    EXPECT_EQ(playing, talvotest::RealTimeCounts{});
    EXPECT_EQ(idle, talvotest::RealTimeCounts{});
}

}  // namespace

namespace {

// The audio thread's position reports in audio sync take no lock another thread holds and
// allocate nothing, while another thread keeps taking the state lock (as a stop does for its
// note-offs). Reports come every 20 us, far more often than an audio thread's; the newest always
// reaches the clock, and one the full queue could not take is counted.
TEST(SeqCoreAudioReports, ReportsNeverWaitForTheStateLockAndReachTheClock) {
    std::unique_ptr<ISeqCore> core(CreateSeqCore());
    ASSERT_NE(core, nullptr);
    ITimerCore* face = core->GetTimerFace();
    face->ResetTimerTime(0);
    std::atomic<bool> stop{false};
    std::atomic<long> holds{0};
    std::thread holder([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            core->GetTimerIncrement();  // takes the state lock
            holds.fetch_add(1, std::memory_order_relaxed);
        }
    });
    while (holds.load() == 0) std::this_thread::yield();
    DWORD last = 0;
    const talvotest::RealTimeCounts counts = talvotest::CountWhile([&] {
        talvotest::CountAllocationsOnThisThread(true);
        for (DWORD i = 1; i <= 5000; ++i) {
            last = i * 960;
            if (i % 2) face->AdvanceTimerTo(last);
            else face->SlewTimerTo(last);
            face->GetTimerTimebase();
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
            while (std::chrono::steady_clock::now() < until) {
            }
        }
        talvotest::CountAllocationsOnThisThread(false);
        return true;
    });
    stop = true;
    holder.join();
    EXPECT_EQ(counts, talvotest::RealTimeCounts{});
    const DWORD dropped = dynamic_cast<seqcore::CSeqCore&>(*core).GetDroppedTimerReports();
    if (dropped == 0) {
        EXPECT_EQ(core->GetTimerPosition(), last);
    }
    face->SlewTimerTo(last + 960);
    EXPECT_EQ(core->GetTimerPosition(), last + 960);
    RecordProperty("dropped", static_cast<int>(dropped));
}

// The play thread's mute changes wait for no lock either while another thread holds the state lock,
// take a spare record for a track that has none, and the last one stands.
TEST(SeqCorePlayThreadMutes, MutesNeverWaitForTheStateLockAndTheLastStands) {
    std::unique_ptr<ISeqCore> core(CreateSeqCore());
    ASSERT_NE(core, nullptr);
    core->SetTrackMuteBits(3, 0, 0);  // made beforehand, as a start does
    std::atomic<bool> stop{false};
    std::atomic<long> holds{0};
    std::thread holder([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            core->GetTimerIncrement();
            holds.fetch_add(1, std::memory_order_relaxed);
        }
    });
    while (holds.load() == 0) std::this_thread::yield();
    const talvotest::RealTimeCounts counts = talvotest::CountWhile([&] {
        talvotest::CountAllocationsOnThisThread(true);
        for (int i = 0; i < 2000; ++i) {
            core->PostTrackMuteBits(3, static_cast<BYTE>(i & 1), 0xFF);
            core->PostTrackMuteBits(9, 1, 0xFF);  // no record yet: a spare
        }
        talvotest::CountAllocationsOnThisThread(false);
        return true;
    });
    stop = true;
    holder.join();
    EXPECT_EQ(counts, talvotest::RealTimeCounts{});
    core->GetTimerIncrement();  // takes in what is left
    EXPECT_EQ(seqcore::SeqCoreTestAccess::LostMutes(core.get()), 0u);
    EXPECT_EQ(seqcore::SeqCoreTestAccess::MuteBits(core.get(), 3), 1);
    EXPECT_EQ(seqcore::SeqCoreTestAccess::MuteBits(core.get(), 9), 1);
}

}  // namespace
