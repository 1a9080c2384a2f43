// MIDI thru as the timer pass routes it: from the table the UI thread swaps in, the same sends as
// the tracks' own echo, and safe while tracks come and go.
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "model/PitchSnapper.h"
#include "model/engine/SeqTrackServices.h"
#include "tests/seqengine/HostFixture.h"
#include "tests/support/RealTimeCounts.h"

namespace hosttest {
namespace {

// Every port a valid MIDI output, every input's channels echoed; sends are recorded.
class ThruPorts final : public ISeqTrackServices {
public:
    LONG GetInputCount(CSeq*) override { return 0; }
    LONG GetAudioInputCount(CSeq*) override { return 0; }
    LONG GetOutputCount(CSeq*) override { return 16; }
    BOOL IsValidMidiOutPort(CSeq*, LONG port) override { return port >= 0 && port < 16; }
    BOOL IsSynthPort(CSeq*, LONG) override { return FALSE; }
    LONG GetSynthIndex(CSeq*, LONG) override { return -1; }
    BOOL IsOtherPort(CSeq*, LONG) override { return FALSE; }
    LONG GetOtherIndex(CSeq*, LONG) override { return -1; }
    void SendShortMsgToPort(LONG port, DWORD message) override {
        sends.fetch_add(1, std::memory_order_relaxed);
        if (!record.load(std::memory_order_relaxed)) return;
        std::lock_guard<std::mutex> guard(lock);
        sent.emplace_back(port, message);
    }
    CString GetOutputName(CSeq*, LONG, LONG) override { return CString(); }
    LONG GetCurrentTrackId() override { return current.load(); }
    BOOL IsEchoCurrentTrackOn() override { return echoCurrent.load(); }
    LONG GetReservedInputChannel() override { return reserved.load(); }
    WORD GetInputPortEchoMask(LONG port) override { return port == 5 ? 0x0001 : 0; }
    void RefreshProjectPlayState(CSeq*) override {}

    std::vector<std::pair<LONG, DWORD>> Take() {
        std::lock_guard<std::mutex> guard(lock);
        return std::exchange(sent, {});
    }

    std::atomic<long> sends{0};
    std::atomic<bool> record{true};
    std::atomic<LONG> current{-1};
    std::atomic<BOOL> echoCurrent{FALSE};
    std::atomic<LONG> reserved{-1};

private:
    std::mutex lock;
    std::vector<std::pair<LONG, DWORD>> sent;
};

// A snapper held as a track's notation is, the track owning it.
class HeldSnapper final : public ITrackNotation {
public:
    explicit HeldSnapper(CPitchSnapper* snapper) : m_snapper(snapper) {}
    IPersistStreamInit* GetPersistFace() override { return m_snapper->GetPersistStreamInitFace(); }
    void Free() override {
        delete m_snapper;
        delete this;
    }

private:
    CPitchSnapper* m_snapper;
};

class ThruTest : public HostTest {
protected:
    void SetUp() override {
        projectServices.seqTracks = &thruPorts;
        stripLink.inputDevices = {3, 5};
        HostTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    }
    CTrack* MidiTrack(LONG id, LONG port) {
        CTrack* t = CTrack::Create(seq, id, port, 0);
        return t;
    }
    void Thru(DWORD message, UINT device) { host->GetCoreHost()->DeliverThru(message, device); }

    ThruPorts thruPorts;
};

// The table answers as each track's own echo does, case by case.
TEST_F(ThruTest, TheTableSendsWhatTheTracksOwnEchoSends) {
    CTrack* a = MidiTrack(2, 1);
    CTrack* b = MidiTrack(7, 4);
    CTrack* audio = MidiTrack(9, -1);
    ASSERT_TRUE(a && b && audio);
    a->GetStrip().SetInputEcho(1);
    a->GetStrip().SetChannel(9);
    a->GetStrip().SetKeyOffset(12);
    a->GetStrip().SetVelocityOffset(-20);
    b->GetStrip().GetInputFilter()->SetChannelMask(3, 0x0004);  // input 3's third channel only
    audio->GetStrip().SetInputEcho(1);
    struct Case {
        const char* what;
        std::function<void()> set;
    };
    const std::vector<Case> cases = {
        {"echo on one track", [] {}},
        {"the second echoes too", [&] { b->GetStrip().SetInputEcho(1); }},
        {"the current track echoes without its echo on", [&] {
             thruPorts.echoCurrent = TRUE;
             thruPorts.current = 7;
         }},
        {"a reserved channel is kept out", [&] { thruPorts.reserved = 2; }},
        {"an output that is no MIDI port", [&] { a->GetStrip().SetOutputRaw(40); }},
    };
    const std::vector<std::pair<DWORD, UINT>> messages = {
        {0x643C92, 3}, {0x643C90, 3}, {0x003C82, 3}, {0x0740B2, 3}, {0x643C90, 5}, {0x643C91, 5}, {0x643C92, 8}};
    for (const Case& c : cases) {
        c.set();
        host->RefreshThruRoutes();
        for (const auto& [message, device] : messages) {
            Thru(message, device);
            const auto routed = thruPorts.Take();
            for (CTrack* t : {a, b, audio})
                if (!t->IsAudioTrack()) t->GetStrip().EchoShortMsg(message, static_cast<LONG>(device));
            EXPECT_EQ(routed, thruPorts.Take()) << c.what << " " << std::hex << message << " from " << device;
        }
    }
}

// A track that snaps to its scale echoes keys moved into it (C major here, a tie going up), before
// its key offset; other messages pass as they are; snapping off echoes the keys played. The snapped
// pass allocates nothing and makes no call that can wait.
TEST_F(ThruTest, ASnappingTrackEchoesTheKeysOfItsScale) {
    CTrack* a = MidiTrack(2, 1);
    ASSERT_NE(a, nullptr);
    CPitchSnapper* made = CPitchSnapper::Create();
    ASSERT_NE(made, nullptr);
    a->SetPitchSnapper(new HeldSnapper(made));
    CPitchSnapper* snapper = CPitchSnapper::OfTrack(a);
    ASSERT_EQ(snapper, made);
    ASSERT_TRUE(snapper->SetScale(u"Major", 0x124C9));
    snapper->SetEnabled(TRUE);
    a->GetStrip().SetInputEcho(1);
    a->GetStrip().SetKeyOffset(12);
    host->RefreshThruRoutes();
    struct Case {
        DWORD in, out;
    };
    // C# up to D, F# up to G, E and G kept; note off and key pressure move as the note does.
    const Case cases[] = {{0x643D90, 0x644A90}, {0x644290, 0x644F90}, {0x644090, 0x644C90}, {0x644390, 0x644F90},
                          {0x003D80, 0x004A80}, {0x203DA0, 0x204AA0}, {0x0740B0, 0x0740B0}, {0x0010C0, 0x0010C0}};
    for (const Case& c : cases) {
        Thru(c.in, 3);
        EXPECT_EQ(thruPorts.Take(), (std::vector<std::pair<LONG, DWORD>>{{1, c.out}})) << std::hex << c.in;
        a->GetStrip().EchoShortMsg(c.in, 3);
        EXPECT_EQ(thruPorts.Take(), (std::vector<std::pair<LONG, DWORD>>{{1, c.out}})) << "own echo " << std::hex << c.in;
    }
    thruPorts.record = false;
    Thru(0x643D90, 3);
    const talvotest::RealTimeCounts counts = talvotest::CountWhile([&] {
        talvotest::CountAllocationsOnThisThread(true);
        for (int i = 0; i < 1000; ++i) Thru(0x643D90 | static_cast<DWORD>(i % 16), 3);
        talvotest::CountAllocationsOnThisThread(false);
        return true;
    });
    EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts;
    thruPorts.record = true;
    snapper->SetEnabled(FALSE);
    host->RefreshThruRoutes();
    Thru(0x643D90, 3);
    EXPECT_EQ(thruPorts.Take(), (std::vector<std::pair<LONG, DWORD>>{{1, 0x644990}})) << "snapping off";
}

// The pass sees a change once the UI thread has refreshed: a new track echoes, a removed one
// no longer does.
TEST_F(ThruTest, ARefreshSwapsInTheTracksAsTheyNowAre) {
    CTrack* a = MidiTrack(1, 2);
    ASSERT_NE(a, nullptr);
    a->GetStrip().SetInputEcho(1);
    Thru(0x643C90, 3);
    EXPECT_TRUE(thruPorts.Take().empty());  // not refreshed yet
    host->RefreshThruRoutes();
    Thru(0x643C90, 3);
    EXPECT_EQ(thruPorts.Take(), (std::vector<std::pair<LONG, DWORD>>{{2, 0x643C90}}));
    CTrack::Detach(a);
    host->RefreshThruRoutes();
    Thru(0x643C90, 3);
    EXPECT_TRUE(thruPorts.Take().empty());
    ASSERT_TRUE(host->SetEngineSeq(nullptr, FALSE));
    EXPECT_EQ(host->GetThruRoutes().GetRetiredCount(), 0u);
}

// The timer pass's thru path on one thread while the UI thread adds and removes 1,000 tracks.
TEST_F(ThruTest, ThruWhileTracksAreAddedAndRemovedIsSafe) {
    thruPorts.record = false;
    for (LONG id = 0; id < 8; ++id)
        if (CTrack* t = MidiTrack(100 + id, id % 4)) t->GetStrip().SetInputEcho(1);
    host->RefreshThruRoutes();
    std::atomic<bool> stop{false};
    std::atomic<long> delivered{0};
    talvotest::RealTimeCounts counts;
    std::thread pass([&] {
        auto thru = [&] {
            talvotest::CountAllocationsOnThisThread(true);
            Thru(0x643C90 | static_cast<DWORD>(delivered.load() % 16), 3);
            talvotest::CountAllocationsOnThisThread(false);
            delivered.fetch_add(1, std::memory_order_relaxed);
        };
        thru();
        counts = talvotest::CountWhile([&] {
            while (!stop.load(std::memory_order_relaxed)) thru();
            return true;
        });
    });
    for (int i = 0; i < 1000; ++i) {
        const LONG id = 200 + i % 37;  // ids used again, as a user's edits do
        CTrack* t = MidiTrack(id, i % 4);
        ASSERT_NE(t, nullptr) << i;
        t->GetStrip().SetInputEcho(1);
        host->RefreshThruRoutes();
        CTrack::Detach(t);
        host->RefreshThruRoutes();
        // Both threads make progress: the pass is not starved by the refreshes.
        if (i % 100 == 0)
            for (const long seen = delivered.load(); delivered.load() == seen;) std::this_thread::yield();
    }
    stop = true;
    pass.join();
    EXPECT_GT(delivered.load(), 10);
    EXPECT_GE(thruPorts.sends.load(), 8 * delivered.load());  // the eight that stay always echo
    // After its first message the pass allocates and frees nothing and makes no call that can wait.
    EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts;
}

}  // namespace
}  // namespace hosttest
