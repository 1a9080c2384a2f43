// The console's meter tick on the schedule thread: each visible bus strip's meter reads its meter
// client there, with no allocation, no call that may wait and no window call; the strip's window
// hears of the new reading only when the UI thread draws what the tick sampled.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

#include "app/views/console/MixerBaseView.h"
#include "app/views/console/MixerBusStrip.h"
#include "app/views/strips/TVAudioTrackStrip.h"
#include "app/views/strips/panes/TVBaseView.h"
#include "audio/graph/meters/VUMeterServer.h"
#include "foundation/ScheduleThread.h"
#include "platform/dshow/TimeFormats.h"
#include "tests/audio/graph/meters/MeterTestSupport.h"
#include "tests/support/JackServer.h"
#include "tests/support/RealTimeCounts.h"
#include "tests/ui/controls/ControlHost.h"
#include "ui/meters/NWBarMeter.h"

namespace {

constexpr LONG kToneRate = 48000;

// A pane whose strips the test hands it, ticking under a cookie of the test's choosing.
class TickTestPane : public CMixerBaseView {
public:
    void Hold(CMixerBaseStrip* strip) { m_strips.push_back(strip); }
    void Drop() { m_strips.clear(); }
    // As the pane rebuilds a strip: the new one takes the old one's place under the strip lock.
    void Replace(size_t at, CMixerBaseStrip* strip) {
        LockStrips();
        m_strips[at] = strip;
        UnlockStrips();
    }
    void SetCookie(DWORD cookie) { m_timerCookie = cookie; }
    BOOL Open(CWnd* parent) { return Create(nullptr, u"strippane", WS_CHILD | WS_VISIBLE, RECT{0, 0, 600, 300}, parent, 0); }
    HRESULT StartTick(CScheduleThread* thread, UINT period) { return StartMeterTimerOn(thread, period); }
};

// A bus strip with no project: its meter is attached to the client the test makes.
class TickTestBusStrip : public CMixerBusStrip {
public:
    explicit TickTestBusStrip(CMixerBaseView* pane) : CMixerBusStrip(pane, nullptr, 7) {}
    void AttachMeter(IVUMeter* client) {
        m_pMeter = new CNWVertBarVUMeter(this);
        AddControl(m_pMeter, TRUE, FALSE);
        m_pMeter->MoveTo(POINT{4, 4}, FALSE);
        m_pMeter->SetSize(SIZE{12, 200}, FALSE);
        m_pMeter->Show(TRUE);
        m_pMeter->SetMeter(client);
        client->AddRef();
        m_meterClient = client;
    }
    // As a meter swap on the UI thread does it: under the UI's hold of the strip lock.
    void SwapMeter(IVUMeter* client) {
        client->AddRef();
        m_pView->LockStrips();
        m_pMeter->SetMeter(client);
        IVUMeter* old = m_meterClient;
        m_meterClient = client;
        m_pView->UnlockStrips();
        old->Release();
    }
};

class ConsoleMeterTick : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.Make(0, 0, 600, 300));
        server = new CVUMeterServer(400000, &TIME_FORMAT_MEDIA_TIME, nullptr, nullptr);
        server->NonDelegatingAddRef();
        WAVEFORMATEX f = metertest::Format(WAVE_FORMAT_PCM, 2, kToneRate, 16);
        ASSERT_EQ(S_OK, server->SetFormat(&f));
        ASSERT_EQ(S_OK, server->SetClock(&clock));
        for (int i = 0; i < 3; ++i) {
            TickTestBusStrip* strip = MakeStrip(i);
            ASSERT_NE(strip, nullptr);
            strips.push_back(strip);
            pane.Hold(strip);
        }
        pane.SetCookie(kCookie);
    }
    // A shown strip at place i with a meter on a new client of the server: a strip of the
    // fixture's pane on the host window, or of the given pane inside its window.
    TickTestBusStrip* MakeStrip(int i, TickTestPane* owner = nullptr) {
        IVUMeter* client = nullptr;
        if (server->CreateMeter(&client) != S_OK) return nullptr;
        // Readings follow the level at once, so each step's level is the one read.
        client->SetPeakBallistics(0, 0);
        client->SetRmsBallistics(0, 0);
        auto* strip = new TickTestBusStrip(owner ? owner : &pane);
        const RECT r{i * 80, 0, i * 80 + 76, 260};
        CWnd* parent = owner ? static_cast<CWnd*>(owner) : &host;
        if (!strip->Create(nullptr, u"busstrip", WS_CHILD | WS_VISIBLE, r, parent, 0)) {
            delete strip;
            client->Release();
            return nullptr;
        }
        strip->AttachMeter(client);
        client->Release();
        strip->SetOnScreen(TRUE);
        return strip;
    }
    void TearDown() override {
        pane.SetCookie(0);
        pane.Drop();
        for (TickTestBusStrip* s : strips) {
            s->DestroyWindow();
            delete s;
        }
        server->NonDelegatingRelease();
        host.DestroyWindow();
        nwtest::Pump();
        CWnd::DeleteTempMap();
    }
    // A 1 kHz sine at half of full scale (-6.02 dB) for 100 ms, the clock moved to its end.
    void FeedTone(double amplitude) {
        const LONG frames = kToneRate / 10;
        std::vector<int16_t> pcm(size_t(frames) * 2);
        for (LONG i = 0; i < frames; ++i) {
            const double v = amplitude * std::sin(2.0 * M_PI * 1000.0 * double(position + i) / kToneRate);
            pcm[size_t(i) * 2] = pcm[size_t(i) * 2 + 1] = int16_t(std::lround(v * 32767.0));
        }
        for (LONG at = 0; at < frames; at += 480) {
            metertest::BufferSample sample(pcm.data() + at * 2, 480 * 4, (position + at) * 10000000LL / kToneRate);
            ASSERT_TRUE(SUCCEEDED(server->MeterSample(&sample)));
        }
        position += frames;
        clock.SetSamples(position, kToneRate);
    }
    bool NoStripHasAnUpdate() {
        for (TickTestBusStrip* s : strips)
            if (::GetUpdateRect(s->GetSafeHwnd(), nullptr, FALSE)) return false;
        return true;
    }

    static constexpr DWORD kCookie = 41;
    nwtest::Host host;
    metertest::CounterClock clock;
    CVUMeterServer* server = nullptr;
    TickTestPane pane;
    std::vector<TickTestBusStrip*> strips;
    LONGLONG position = 0;
};

TEST_F(ConsoleMeterTick, TheTickReadsTheMetersWithoutAllocatingWaitingOrTouchingAWindow) {
    // The first reading of every client happens outside the count: a client sizes its records once.
    FeedTone(0.5);
    pane.OnTimer(kCookie);
    pane.DrawMeterSamples();
    nwtest::Pump();
    for (double amplitude : {0.25, 0.5, 0.125}) {
        FeedTone(amplitude);
        ASSERT_TRUE(NoStripHasAnUpdate());
        talvotest::CountAllocationsOnThisThread(true);
        const talvotest::RealTimeCounts counts = talvotest::CountWhile([&] {
            // Twice: a second reading replaces one the UI thread has not drawn yet.
            pane.OnTimer(kCookie);
            pane.OnTimer(kCookie);
            return true;
        });
        talvotest::CountAllocationsOnThisThread(false);
        EXPECT_EQ(counts, talvotest::RealTimeCounts()) << counts << " at amplitude " << amplitude;
        EXPECT_TRUE(NoStripHasAnUpdate()) << "the tick asked a window to redraw";
        // A tick of another cookie (a timer that was stopped) reads nothing.
        pane.OnTimer(kCookie + 1);
        pane.DrawMeterSamples();
        const double expected = 20.0 * std::log10(amplitude);
        for (TickTestBusStrip* s : strips) {
            CNWVertBarVUMeter* meter = s->GetMeter();
            EXPECT_NEAR(meter->Reading(0).peak, expected, 0.5) << amplitude;
            EXPECT_NEAR(meter->Reading(1).peak, expected, 0.5) << amplitude;
            EXPECT_TRUE(::GetUpdateRect(s->GetSafeHwnd(), nullptr, FALSE)) << "the drawn reading asked for no redraw";
            EXPECT_FALSE(meter->TakeSample()) << "one reading is drawn once";
        }
        nwtest::Pump();
    }
}

// A track view pane whose strips the test hands it; its tick refreshes each strip's meters.
class TickTestTrackPane : public CTVBaseView {
public:
    void LayoutStrips(BOOL, int, BOOL, BOOL) override {}
    void ResizeSelectedStrips(SIZE, CTVStripBase*) override {}
    void ScrollToStrip(int) override {}
    void SetTopStripIndex(int) override {}
    void Hold(CTVStripBase* strip) { m_strips.push_back(strip); }
    void Drop() { m_strips.clear(); }

protected:
    void RefreshVisibleStrips() override {
        for (CTVStripBase* s : m_strips) s->RefreshMeters();
    }
};

// The track view's audio strip on the same tick: its meter is read there with no allocation, no
// wait and no window call; the UI thread's draw of the reading asks for the redraw.
TEST_F(ConsoleMeterTick, TheTrackViewsRefreshReadsAnAudioStripsMeterWithoutTouchingItsWindow) {
    TickTestTrackPane trackPane;
    auto* strip = new CTVAudioTrackStrip(5, &trackPane, nullptr);
    ASSERT_TRUE(strip->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 270, 400, 290}, &host, 0));
    CNWMeterCtrl* meter = strip->GetMeter();
    ASSERT_NE(meter, nullptr);
    IVUMeter* client = nullptr;
    ASSERT_EQ(S_OK, server->CreateMeter(&client));
    client->SetPeakBallistics(0, 0);
    client->SetRmsBallistics(0, 0);
    meter->MoveTo(POINT{2, 2}, FALSE);
    meter->SetSize(SIZE{300, 12}, FALSE);
    meter->Show(TRUE);
    meter->SetMeter(client);
    trackPane.Hold(strip);
    FeedTone(0.5);
    trackPane.OnTimer(0);
    trackPane.DrawStripMeterSamples();
    nwtest::Pump();
    for (double amplitude : {0.25, 0.125}) {
        FeedTone(amplitude);
        ASSERT_FALSE(::GetUpdateRect(strip->GetSafeHwnd(), nullptr, FALSE));
        talvotest::CountAllocationsOnThisThread(true);
        const talvotest::RealTimeCounts counts = talvotest::CountWhile([&] {
            // Twice, as the console's: the second reading replaces one not drawn yet.
            trackPane.OnTimer(0);
            trackPane.OnTimer(0);
            return true;
        });
        talvotest::CountAllocationsOnThisThread(false);
        EXPECT_EQ(counts, talvotest::RealTimeCounts()) << counts << " at amplitude " << amplitude;
        EXPECT_FALSE(::GetUpdateRect(strip->GetSafeHwnd(), nullptr, FALSE)) << "the tick asked a window to redraw";
        trackPane.DrawStripMeterSamples();
        EXPECT_NEAR(meter->Reading(0).peak, 20.0 * std::log10(amplitude), 0.5) << amplitude;
        EXPECT_TRUE(::GetUpdateRect(strip->GetSafeHwnd(), nullptr, FALSE)) << "the drawn reading asked for no redraw";
        nwtest::Pump();
    }
    meter->SetMeter(nullptr);
    trackPane.Drop();
    strip->DestroyWindow();
    delete strip;
    client->Release();
}

// The track view's tick on the real schedule thread while the UI thread shows and hides the
// strip's meters and its record meters, lays it out again and resizes it: the tick chooses the
// meter it reads from what the UI thread changes (under ThreadSanitizer a plain read is a race).
TEST_F(ConsoleMeterTick, TheTrackViewsTickReadsTheMetersWhileTheUiThreadShowsAndHidesThem) {
    class CountingTrackPane : public TickTestTrackPane {
    public:
        std::atomic<long> ticks{0};

    protected:
        void RefreshVisibleStrips() override {
            TickTestTrackPane::RefreshVisibleStrips();
            ticks.fetch_add(1);
        }
    } trackPane;
    auto* strip = new CTVAudioTrackStrip(5, &trackPane, nullptr);
    ASSERT_TRUE(strip->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 100, 400, 290}, &host, 0));
    IVUMeter* client = nullptr;
    ASSERT_EQ(S_OK, server->CreateMeter(&client));
    strip->GetMeter()->SetMeter(client);
    trackPane.Hold(strip);
    CScheduleThread thread;
    ASSERT_TRUE(thread.Start(0));
    DWORD cookie = 0;
    ASSERT_TRUE(thread.AddTimer(&trackPane, 1, &cookie, FALSE));
    for (int round = 0; round < 100; ++round) {
        const long before = trackPane.ticks.load();
        FeedTone(0.5);
        strip->ShowMeters(round % 2 ? TRUE : FALSE);
        strip->ShowRecordMeters(round % 3 ? TRUE : FALSE, TRUE);
        strip->SetWindowPos(nullptr, 0, 0, 400, round % 2 ? 40 : 190, SWP_NOMOVE | SWP_NOZORDER);
        nwtest::Pump();
        ASSERT_TRUE(talvotest::WaitUntil([&] { return trackPane.ticks.load() > before; }, 60));
    }
    ASSERT_TRUE(thread.RemoveTimer(cookie));
    thread.Stop();
    strip->GetMeter()->SetMeter(nullptr);
    trackPane.Drop();
    strip->DestroyWindow();
    delete strip;
    client->Release();
}

// The real schedule thread ticks the pane every millisecond while the UI thread swaps the strips'
// meter clients, closes strips and opens new ones in their place, and draws; stopping the timer waits for a tick in progress, and no tick follows.
TEST_F(ConsoleMeterTick, TicksOnTheScheduleThreadWhileTheUiThreadSwapsMetersThenStop) {
    IVUMeter* spare[3] = {};
    for (IVUMeter*& c : spare) ASSERT_EQ(S_OK, server->CreateMeter(&c));
    CScheduleThread thread;
    ASSERT_TRUE(thread.Start(0));
    DWORD cookie = 0;
    ASSERT_TRUE(thread.AddTimer(&pane, 1, &cookie, FALSE));
    pane.SetCookie(cookie);
    int drawn = 0;
    for (int round = 0; round < 200; ++round) {
        FeedTone(0.5);
        strips[size_t(round % 3)]->SwapMeter(spare[round % 3]);
        std::swap(spare[round % 3], spare[(round + 1) % 3]);
        if (round % 10 == 9) {
            const size_t at = size_t(round / 10 % 3);
            TickTestBusStrip* fresh = MakeStrip(int(at));
            ASSERT_NE(fresh, nullptr);
            pane.Replace(at, fresh);
            strips[at]->DestroyWindow();
            delete strips[at];
            strips[at] = fresh;
        }
        for (TickTestBusStrip* s : strips) drawn += s->GetMeter()->TakeSample() ? 1 : 0;
    }
    // The tick ran beside the swaps: some of its readings reached the UI thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (drawn == 0 && std::chrono::steady_clock::now() < deadline)
        for (TickTestBusStrip* s : strips) drawn += s->GetMeter()->TakeSample() ? 1 : 0;
    EXPECT_GT(drawn, 0);
    ASSERT_TRUE(thread.RemoveTimer(cookie));
    pane.SetCookie(0);
    // Nothing samples after the stop: what is staged is drawn once, then no more arrives.
    for (TickTestBusStrip* s : strips) s->GetMeter()->TakeSample();
    FeedTone(0.25);
    for (TickTestBusStrip* s : strips) EXPECT_FALSE(s->GetMeter()->TakeSample());
    thread.Stop();
    for (IVUMeter* c : spare) c->Release();
}

// The console's panes opened and closed 200 times while the schedule thread ticks every
// millisecond: closing a pane stops its tick (waiting for one in flight) before its strips and the
// pane itself go, so no tick reaches a destroyed strip or pane. Every other pane closes as soon as
// its timer is set; the rest once a tick has sampled a meter, so the close lands beside ticks.
// Those also drop half their strips' meter clients beside the tick first, which the strips do
// under the strip lock.
TEST_F(ConsoleMeterTick, PanesOpenedAndClosedWhileTheirTickRunsNeverTickIntoAGonePane) {
    CScheduleThread thread;
    ASSERT_TRUE(thread.Start(0));
    FeedTone(0.5);
    constexpr int kStrips = 8;
    for (int round = 0; round < 200; ++round) {
        auto* opened = new TickTestPane;
        // The window's end deletes the pane.
        ASSERT_TRUE(opened->Open(&host)) << round;
        std::vector<TickTestBusStrip*> held;
        for (int i = 0; i < kStrips; ++i) {
            TickTestBusStrip* strip = MakeStrip(i, opened);
            ASSERT_NE(strip, nullptr) << round;
            opened->Hold(strip);
            held.push_back(strip);
        }
        ASSERT_EQ(S_OK, opened->StartTick(&thread, 1)) << round;
        ASSERT_TRUE(opened->HasMeterTimer());
        if (round % 2) {
            ASSERT_TRUE(talvotest::WaitUntil([&] {
                for (TickTestBusStrip* s : held)
                    if (s->GetMeter()->TakeSample()) return true;
                return false;
            })) << "no tick sampled a meter in round " << round;
            // Half the strips let go of their meter clients as a strip does when the engine
            // stops, while the tick goes on polling the others.
            for (int i = 0; i < kStrips; i += 2) held[size_t(i)]->OnEngineFlag(FALSE);
        }
        opened->DestroyWindow();
    }
    // The thread outlived every pane and still runs: a new pane ticks on it.
    auto* last = new TickTestPane;
    ASSERT_TRUE(last->Open(&host));
    TickTestBusStrip* strip = MakeStrip(0, last);
    ASSERT_NE(strip, nullptr);
    last->Hold(strip);
    ASSERT_EQ(S_OK, last->StartTick(&thread, 1));
    EXPECT_TRUE(talvotest::WaitUntil([&] { return strip->GetMeter()->TakeSample() != FALSE; }));
    last->DestroyWindow();
    thread.Stop();
    nwtest::Pump();
}

}  // namespace
