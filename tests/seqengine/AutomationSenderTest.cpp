// The automation run the transport starts and the pump feeds: what reaches the automation
// document's renderer, in order, with which times and send types.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "seqengine/AutomationSender.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/CountingWaits.h"
#include "tests/model/UnusedAutomation.h"
#include "tests/seqengine/SeqFixture.h"

namespace {

using fwauto::AUTOMATION_RECORDMODE;
using fwauto::AUTOMATION_RECORDMODE_TOUCH;
using fwauto::AUTOMATION_RENDERMODE;
using fwauto::IAutomationDoc;
using fwauto::IAutomationRenderer2;
using fwauto::LOOP;
using fwauto::PREROLL;
using fwauto::SEND;
using fwauto::SEND_TYPE;

constexpr LONGLONG kTick = 65536;
// One tick is a millisecond here: 10000 reference-time units.
LONGLONG Ref(LONGLONG ticks) { return ticks * 10000; }

// The document and its renderer in one object, as the server answers both; every call logged.
struct FakeRenderDoc final : UnusedDoc, IAutomationRenderer2 {
    std::vector<std::string> calls;
    struct Sent {
        LONGLONG begin, end, clock;
        SEND_TYPE type;
    };
    std::vector<Sent> sent;
    AUTOMATION_RECORDMODE recordMode = AUTOMATION_RECORDMODE_TOUCH;
    HRESULT endResult = S_OK;
    HRESULT sendResult = S_OK;
    ULONG refs = 1;

    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        if (riid == fwauto::IID_IAutomationRenderer2 || riid == fwauto::IID_IAutomationRenderer) *out = static_cast<IAutomationRenderer2*>(this);
        else if (riid == fwauto::IID_IAutomationDoc || riid == IID_IUnknown) *out = static_cast<IAutomationDoc*>(this);
        else return *out = nullptr, E_NOINTERFACE;
        ++refs;
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }

    STDMETHOD(SetRenderMode)(AUTOMATION_RENDERMODE m) override {
        calls.push_back("render mode " + std::to_string(int(m)));
        return S_OK;
    }
    STDMETHOD(SetLoopProperties)(int32_t on, LONGLONG s, LONGLONG e) override {
        calls.push_back("loop " + std::to_string(on) + " " + std::to_string(s) + " " + std::to_string(e));
        return S_OK;
    }
    STDMETHOD(GetRecordMode)(AUTOMATION_RECORDMODE* m) override {
        *m = recordMode;
        return S_OK;
    }
    STDMETHOD(SetRecordMode)(AUTOMATION_RECORDMODE m) override {
        recordMode = m;
        calls.push_back("record mode " + std::to_string(int(m)));
        return S_OK;
    }

    STDMETHOD(Begin)(LONGLONG) override { return E_NOTIMPL; }
    STDMETHOD(End)() override {
        calls.push_back("end");
        return endResult;
    }
    STDMETHOD(Send)(LONGLONG, LONGLONG, SEND_TYPE) override { return E_NOTIMPL; }
    STDMETHOD(IsRendering)() override { return E_NOTIMPL; }
    STDMETHOD(IsRenderingGroup)(IParamConnectionGroup*) override { return E_NOTIMPL; }
    STDMETHOD(AddRenderGroup)(IParamConnectionGroup*) override { return E_NOTIMPL; }
    STDMETHOD(BeginEx)(LONGLONG t, int32_t flush) override {
        calls.push_back("begin " + std::to_string(t) + " " + std::to_string(flush));
        return S_OK;
    }
    STDMETHOD(SendEx)(LONGLONG b, LONGLONG e, LONGLONG c, SEND_TYPE t) override {
        sent.push_back({b, e, c, t});
        return sendResult;
    }
    STDMETHOD(BeginRecord)(LONGLONG t) override {
        calls.push_back("begin record " + std::to_string(t));
        return S_OK;
    }
    STDMETHOD(GetRecordedCount)(int* n) override {
        *n = 3;
        return S_OK;
    }
    STDMETHOD(EndRecord)() override {
        calls.push_back("end record");
        return S_OK;
    }
};

struct FakeHost final : IAutomationSendHost {
    FakeRenderDoc* doc = nullptr;  // null: the project has no automation document
    bool project = true, loop = false, recording = false;
    HRESULT GetAutomationDoc(IAutomationDoc** out) override {
        *out = nullptr;
        if (!project) return E_FAIL;
        if (!doc) return E_NOINTERFACE;
        doc->AddRef();
        *out = doc;
        return S_OK;
    }
    BOOL HasProject() override { return project; }
    LONGLONG MusicalToRefTime(LONGLONG fixed) override { return Ref(fixed / kTick); }
    BOOL GetLoop(LONGLONG* s, LONGLONG* e) override {
        *s = 1000 * kTick;
        *e = 3000 * kTick;
        return loop;
    }
    BOOL IsRecording() override { return recording; }
    BOOL GetAudioRestartClock(LONGLONG*) override { return FALSE; }
    LONGLONG GetSendAhead() override { return sendAhead; }
    LONGLONG sendAhead = 0;
};

class AutomationSenderTest : public ::testing::Test {
protected:
    FakeRenderDoc doc;
    FakeHost host;
    AutomationSender sender{&host};
    void SetUp() override { host.doc = &doc; }
};

// A run from tick 500 without a loop: the document renders everything with recording off, the
// pass begins at the start; the first window is a preroll, the rest plain sends, each carrying
// the clock, which moves on by the windows' lengths alone. The stop restores the record mode and
// lets the document go.
TEST_F(AutomationSenderTest, ARunPrerollsFirstSendsEachWindowAndEndsWithTheRecordModeRestored) {
    ASSERT_TRUE(sender.Begin(500 * kTick));
    const std::vector<std::string> begun = {"render mode 65535", "loop 0 0 0", "record mode 3", "begin 5000000 1",
                                            "begin record 5000000"};
    EXPECT_EQ(doc.calls, begun);
    EXPECT_TRUE(sender.IsRunning());

    struct Window {
        LONGLONG from, to, lookAhead;
    };
    const Window windows[] = {{500, 1000, 0}, {1000, 1250, 0}, {1250, 1250, 0}, {1250, 1600, 0}};
    for (const Window& w : windows) EXPECT_TRUE(sender.Send(w.from * kTick, w.to * kTick, FALSE, w.lookAhead * kTick));
    // The empty window sends nothing and leaves the clock.
    ASSERT_EQ(doc.sent.size(), 3u);
    const FakeRenderDoc::Sent want[] = {{Ref(500), Ref(1000), Ref(500), PREROLL},
                                        {Ref(1000), Ref(1250), Ref(1000), SEND},
                                        {Ref(1250), Ref(1600), Ref(1250), SEND}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(doc.sent[i].begin, want[i].begin) << i;
        EXPECT_EQ(doc.sent[i].end, want[i].end) << i;
        EXPECT_EQ(doc.sent[i].clock, want[i].clock) << i;
        EXPECT_EQ(doc.sent[i].type, want[i].type) << i;
    }
    EXPECT_EQ(sender.GetRenderClock(), Ref(1600));
    EXPECT_EQ(sender.GetRecordedCount(), 3);

    doc.calls.clear();
    const ULONG held = doc.refs;
    ASSERT_TRUE(sender.End());
    EXPECT_EQ(doc.calls, (std::vector<std::string>{"end record", "end", "record mode 0"}));
    EXPECT_EQ(doc.recordMode, AUTOMATION_RECORDMODE_TOUCH);
    EXPECT_EQ(doc.refs, held - 1);  // the document is let go; the renderer stays held
    EXPECT_FALSE(sender.Send(1600 * kTick, 1700 * kTick, FALSE, 0));
    EXPECT_EQ(doc.sent.size(), 3u);
    sender.Release();
    EXPECT_EQ(doc.refs, 1u);
}

// With a send-ahead of 400 ms each window goes out to 400 ms past its slice, so what a window
// kept back by a busy document would have carried is already out with the one before; the clock
// still moves by the slices alone. Under a loop (1000 to 3000) the extension stops at the loop
// end, where the audio wraps; an empty slice sends nothing.
TEST_F(AutomationSenderTest, EachWindowGoesOutPastItsSliceByTheSendAheadUpToTheLoopEnd) {
    host.sendAhead = Ref(400);
    for (const bool loop : {false, true}) {
        SCOPED_TRACE(loop);
        host.loop = loop;
        doc.sent.clear();
        ASSERT_TRUE(sender.Begin(2000 * kTick));
        EXPECT_TRUE(sender.Send(2000 * kTick, 2500 * kTick, FALSE, 0));
        EXPECT_TRUE(sender.Send(2500 * kTick, 2800 * kTick, FALSE, 0));
        EXPECT_TRUE(sender.Send(2800 * kTick, 2800 * kTick, FALSE, 0));
        EXPECT_TRUE(sender.Send(2800 * kTick, 2999 * kTick, FALSE, 0));
        ASSERT_EQ(doc.sent.size(), 3u);
        const LONGLONG ends[2][3] = {{Ref(2900), Ref(3200), Ref(3399)}, {Ref(2900), Ref(3000), Ref(3000)}};
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(doc.sent[i].end, ends[loop][i]) << i;
        EXPECT_EQ(doc.sent[2].begin, Ref(2800));
        EXPECT_EQ(doc.sent[2].clock, Ref(2800));
        EXPECT_EQ(sender.GetRenderClock(), Ref(2999));
        ASSERT_TRUE(sender.End());
    }
}

// Looping from 1000 to 3000: the loop reaches the document as reference times; a window that
// continues from the loop start is a loop send, its clock still running on (the run start moves
// to it). A relocation is a jump to a new time of its own: the next window prerolls there with
// the clock at that time.
TEST_F(AutomationSenderTest, LoopWindowsKeepTheClockRunningAndARelocationPrerollsAtItsOwnTime) {
    host.loop = true;
    host.recording = true;
    ASSERT_TRUE(sender.Begin(2000 * kTick));
    EXPECT_EQ(doc.calls[1], "loop 1 10000000 30000000");
    EXPECT_EQ(doc.calls[2], "begin 20000000 1");  // recording: the record mode stays
    EXPECT_TRUE(sender.Send(2000 * kTick, 2999 * kTick, FALSE, 0));
    EXPECT_TRUE(sender.Send(1000 * kTick, 1400 * kTick, TRUE, 0));
    EXPECT_TRUE(sender.Send(1400 * kTick, 1800 * kTick, FALSE, 0));
    sender.Relocate(400 * kTick);
    EXPECT_TRUE(sender.Send(400 * kTick, 700 * kTick, FALSE, 0));
    EXPECT_TRUE(sender.Send(700 * kTick, 900 * kTick, FALSE, 0));
    ASSERT_EQ(doc.sent.size(), 5u);
    EXPECT_EQ(doc.sent[0].type, PREROLL);
    EXPECT_EQ(doc.sent[1].type, LOOP);
    EXPECT_EQ(doc.sent[1].clock, Ref(2999));
    EXPECT_EQ(sender.GetRunStart(), Ref(2999));
    EXPECT_EQ(doc.sent[2].type, SEND);
    EXPECT_EQ(doc.sent[2].clock, Ref(3399));
    EXPECT_EQ(doc.sent[3].type, PREROLL);
    EXPECT_EQ(doc.sent[3].clock, Ref(400));
    EXPECT_EQ(doc.sent[4].type, SEND);
    EXPECT_EQ(doc.sent[4].clock, Ref(700));
    // A send the document refuses still moves the clock on by its slice: the next one is on time.
    doc.sendResult = E_FAIL;
    EXPECT_FALSE(sender.Send(900 * kTick, 1000 * kTick, FALSE, 0));
    doc.sendResult = S_OK;
    EXPECT_TRUE(sender.Send(1000 * kTick, 1100 * kTick, FALSE, 0));
    ASSERT_EQ(doc.sent.size(), 7u);
    EXPECT_EQ(doc.sent[6].clock, Ref(1000));
    EXPECT_EQ(sender.GetRenderClock(), Ref(1100));
}

// Whatever success code the document's end answers, the record mode comes back and the document
// is let go; a failing end keeps both.
TEST_F(AutomationSenderTest, AnyEndThatSucceedsRestoresTheRecordModeAndLetsTheDocumentGo) {
    for (HRESULT result : {S_OK, S_FALSE, HRESULT(2)}) {
        SCOPED_TRACE(result);
        doc.calls.clear();
        doc.recordMode = AUTOMATION_RECORDMODE_TOUCH;
        doc.endResult = result;
        const ULONG before = doc.refs;
        ASSERT_TRUE(sender.Begin(0));
        EXPECT_EQ(doc.recordMode, fwauto::AUTOMATION_RECORDMODE_DISABLED);
        ASSERT_TRUE(sender.End());
        EXPECT_EQ(doc.calls.back(), "record mode 0");
        EXPECT_EQ(doc.recordMode, AUTOMATION_RECORDMODE_TOUCH);
        sender.Release();
        EXPECT_EQ(doc.refs, before);
    }
    doc.endResult = E_FAIL;
    ASSERT_TRUE(sender.Begin(0));
    EXPECT_FALSE(sender.End());
    EXPECT_EQ(doc.recordMode, fwauto::AUTOMATION_RECORDMODE_DISABLED);
    sender.Release();
}

// No project: nothing starts. A project without automation plays on with nothing to render.
TEST_F(AutomationSenderTest, WithoutAProjectNothingStartsAndWithoutAutomationNothingIsSent) {
    host.project = false;
    EXPECT_FALSE(sender.Begin(0));
    host.project = true;
    host.doc = nullptr;
    EXPECT_TRUE(sender.Begin(0));
    EXPECT_FALSE(sender.IsRunning());
    EXPECT_FALSE(sender.Send(0, 100 * kTick, FALSE, 0));
    EXPECT_FALSE(sender.End());
    EXPECT_TRUE(doc.calls.empty());
    EXPECT_EQ(doc.refs, 1u);
}

}  // namespace

namespace {

// The figures the look-ahead is made of.
struct LookAheadFigures {
    LONG mfxTicks;
    float tempo;
    LONG lead;
    BOOL audio;
    LONG buffers, frames, rate;
};

struct LookAheadParts final : IAutomationLookAheadSource {
    explicit LookAheadParts(const LookAheadFigures& figures) : f(figures) {}
    LookAheadFigures f;
    LONG GetMfxLookAheadTicks(CSeq*) override { return f.mfxTicks; }
    float GetLowestTempo(CSeq*) override { return f.tempo; }
    LONG GetPumpLead() override { return f.lead; }
    BOOL GetAudioBuffering(CSeq*, LONG* b, LONG* frames, LONG* r) override {
        *b = f.buffers;
        *frames = f.frames;
        *r = f.rate;
        return f.audio;
    }
};

}  // namespace

// The look-ahead by hand: 3840 ticks are 4 quarters, at 128 BPM 0.03125 minutes, 18,750,000 units;
// a pump lead of 300 adds 6,000,000. The audio part wins only when strictly larger: 4 buffers of
// 4096 frames at 44100 Hz are 3,715,192 units, 16 of 16384 are 59,443,083. An empty tempo map
// counts 1000 BPM (2,400,000 for 4 quarters); shorter look-aheads count their fraction of a
// quarter: 480 ticks at 120 BPM are 250 ms, 959 at 60 BPM 959/960 s.
TEST(AutomationLookAhead, TheLargerOfTheMidiAndTheAudioPartInHundredNanoseconds) {
    CSeq* const project = kProject;  // the parts answer for it; the computation never reads it
    struct Case {
        const char* what;
        LookAheadFigures figures;
        LONGLONG expect;
    };
    for (const Case& c : std::vector<Case>{
             {"MIDI effects at 128 BPM and the pump lead", {3840, 128.0f, 300, FALSE, 0, 0, 0}, 24750000},
             {"the MIDI part beats a smaller audio part", {3840, 128.0f, 300, TRUE, 4, 4096, 44100}, 24750000},
             {"a larger audio part wins", {3840, 128.0f, 300, TRUE, 16, 16384, 44100}, 59443083},
             {"no MIDI effects: the lead against the audio", {0, 128.0f, 300, TRUE, 4, 4096, 44100}, 6000000},
             {"an empty tempo map counts 1000 BPM", {3840, 1000.0f, 0, FALSE, 0, 0, 0}, 2400000},
             {"half a quarter at 120 BPM is 250 ms", {480, 120.0f, 0, FALSE, 0, 0, 0}, 2500000},
             {"less than a quarter counts its fraction", {959, 60.0f, 0, FALSE, 0, 0, 0}, 9989583},
             {"an equal audio part leaves the MIDI part", {0, 120.0f, 50, TRUE, 1, 4410, 44100}, 1000000},
             {"audio settings that fail leave the MIDI part", {0, 120.0f, 50, FALSE, 16, 16384, 44100}, 1000000}}) {
        SCOPED_TRACE(c.what);
        LookAheadParts parts(c.figures);
        EXPECT_EQ(GetAutomationLookAhead(project, &parts), c.expect);
    }
    LookAheadParts parts({0, 120.0f, 300, FALSE, 0, 0, 0});
    EXPECT_EQ(GetAutomationLookAhead(nullptr, &parts), 0);
}

// The play thread's sends, a loop pass, a failed send and a relocation among them, allocate
// nothing and wait on nobody.
TEST_F(AutomationSenderTest, ThePlayThreadsSendsAllocateNothingAndTakeNoLock) {
    talvotest::CountingPause pause;
    host.sendAhead = 20 * kTick;
    ASSERT_TRUE(sender.Begin(0));
    doc.sent.reserve(4096);
    long allocations = -1, blocking = -1;
    std::string first;
    std::thread player([&] {
        talvotest::CountAllocationsOfThread(std::this_thread::get_id());
        talvotest::ResetCounts();
        talvotest::ResetBlockingCounts();
        talvotest::PauseCounting(false);
        for (LONGLONG t = 0; t < 2000; ++t) {
            if (t == 700) sender.Relocate(100 * kTick);
            doc.sendResult = t % 97 == 0 ? E_FAIL : S_OK;
            sender.Send(t * 10 * kTick, (t + 1) * 10 * kTick, t % 500 == 0, t % 3 == 0 ? 960 * kTick : 0);
        }
        talvotest::PauseCounting(true);
        allocations = talvotest::CountedAllocations();
        blocking = talvotest::CountedBlockingCalls();
        first = talvotest::FirstBlockingCall();
    });
    player.join();
    // The thread is gone: its id may come back as another thread's, which must not be counted.
    talvotest::CountAllocationsOfThread(std::thread::id());
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(blocking, 0) << first;
    EXPECT_EQ(doc.sent.size(), 2000u);
    sender.End();
}
