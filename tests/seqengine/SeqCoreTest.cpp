// The core on the virtual clock and the virtual MIDI devices: the transport sends what the pump
// put in the playback buffers, the sync modes send and follow MIDI clock and time code.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/SeqEngineSettings.h"
#include "platform/mm/Midi.h"
#include "tests/support/MmPacer.h"
#include "platform/mm/VirtualMidi.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"
#include "seqengine/SeqCore.h"
#include "tests/seqengine/Mido.h"
#include "tests/support/TempDir.h"
#include "tests/support/RequireTool.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/NullSeqCore.h"
#include "tests/support/VirtualMidiTools.h"

namespace {

// 120 beats per minute: 960 ticks last 500 ms.
double TickMs(LONG tick) { return tick * 500.0 / 960.0; }

// Time code at 30 frames per second with song time 0 at frame 0, at 120 beats per minute:
// 64 ticks a frame.
struct TimeCodeHost : NullSeqHost {
    LONG TickForFrame(LONG frame) override { return frame * 64; }
    LONG FrameForTick(LONG tick, LONG* frame) override {
        *frame = (tick + 63) / 64;
        return 0;
    }
    std::vector<DWORD> thru;
    void DeliverThru(DWORD message, UINT) override { thru.push_back(message); }
};

class SeqCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        TalvoClockUseVirtual(true);
        TalvoClockSet(200000);
        ASSERT_EQ(TalvoMidiSetupTools(TalvoMidiDefaultSetup()), MMSYSERR_NOERROR);
        const std::string path = dir.file("REDOZO.INI");
        ini.assign(path.begin(), path.end());
        SetSeqSettingsPath(ini.c_str());
        core.reset(CreateSeqCore());
        ASSERT_TRUE(core->Initialize(&host, nullptr, nullptr));
        ASSERT_EQ(core->OpenMidiOut(&out, 0), MMSYSERR_NOERROR);
        ASSERT_EQ(core->OpenMidiOut(&sync, 1), MMSYSERR_NOERROR);
        record.frameRate100 = 3000;
        record.framesPerSecond = 30;
        record.rateBits = 0x60;
    }
    void TearDown() override {
        if (!core) return;
        core->StopPlay();
        core->Shutdown();
        core->CloseMidiOut(out);
        core->CloseMidiOut(sync);
        if (in) core->CloseMidiIn(in);
        core.reset();
        SetSeqSettingsPath(nullptr);
        EXPECT_TRUE(TalvoMmWaitIdle());
        TalvoClockUseVirtual(false);
    }

    void Add(int buffer, LONG tick, DWORD kind, DWORD low, DWORD duration = 0, WORD track = 1) {
        SeqPlayBuffer* b = core->GetPlayBuffer(buffer);
        b->entries[b->writeIndex++] = {static_cast<DWORD>(tick), SeqPlayKindMsg(kind, low), out, duration, track};
    }
    void Fill(int buffer, LONG start, LONG end) {
        SeqPlayBuffer* b = core->GetPlayBuffer(buffer);
        b->startTick = start;
        b->endTick = end;
        b->filled = 1;
    }
    // Internal clock at 120 beats per minute, playing from tick 0 at 'origin'.
    void PlayInternal() {
        ASSERT_TRUE(core->SelectSyncMode(0, record));
        core->SetTempo(12000);
        TalvoMidiOutClearCapture(0);
        TalvoMidiOutClearCapture(1);
        origin = timeGetTime();
        ASSERT_TRUE(core->PrepareStart(0));
        core->SelectPlayBuffer(0);
        ASSERT_TRUE(core->BeginPlay(0));
    }
    std::vector<TalvoMidiSent> Shorts(UINT id) {
        std::vector<TalvoMidiSent> shorts;
        for (TalvoMidiSent& s : TalvoMidiOutCaptured(id))
            if (!s.isLong) shorts.push_back(s);
        return shorts;
    }

    talvotest::TempDir dir;
    std::u16string ini;
    TimeCodeHost host;
    std::unique_ptr<ISeqCore> core;
    HMIDIOUT out = nullptr, sync = nullptr;
    HMIDIIN in = nullptr;
    SeqSyncRecord record;
    DWORD origin = 0;
};

TEST_F(SeqCoreTest, NotesGoOutWithinOnePeriodOfTheirTime) {
    const LONG ticks[] = {0, 100, 480, 961, 1500, 1919};
    core->SetTrackMuteBits(1, 0, 0);  // the track's record
    core->SetTrackMuteBits(1, 0, 0);
    for (size_t i = 0; i < std::size(ticks); ++i) Add(0, ticks[i], kPlayShortMsg, 0x400090 | (60 + i) << 8, 120);
    Fill(0, 0, 1920);
    PlayInternal();
    ASSERT_TRUE(TalvoMmAdvance(1200));
    std::vector<TalvoMidiSent> sent = Shorts(0);
    ASSERT_EQ(sent.size(), 2 * std::size(ticks));
    int ons = 0;
    for (const TalvoMidiSent& s : sent) {
        int key = s.bytes[1];
        ASSERT_GE(key, 60);
        LONG tick = ticks[key - 60];
        bool on = s.bytes[2] != 0;
        double ideal = origin + TickMs(on ? tick : tick + 120);
        EXPECT_NEAR(s.time, ideal, 1.0) << "key " << key << (on ? " on" : " off");
        ons += on;
    }
    EXPECT_EQ(ons, 6);
    EXPECT_TRUE(core->IsEndReached());
    EXPECT_TRUE(core->IsPlaybackDrained() || core->GetPlayBuffer(0)->readIndex == 6);
}

// One line a note-on or system-exclusive message.
std::string MidoDump(const std::string& path) {
    return Mido(path,
                "  if m.type=='note_on': print(t,m.note,m.velocity)\n"
                "  if m.type=='sysex': print(t,'sysex',' '.join('%02X'%b for b in m.data))\n");
}


TEST_F(SeqCoreTest, CapturedFileReadByMidoHasTheNotesOnTheirTicks) {
    TALVO_REQUIRE_TOOL(HaveMido(), "python3-mido is not installed");
    core->ConfigureSyncOutputs(FALSE, FALSE, 0, nullptr, TRUE, 1, &sync);
    for (LONG tick : {0, 250, 960, 1441}) Add(0, tick, kPlayShortMsg, 0x640090 | 60 << 8, 480);
    Fill(0, 0, 3000);
    PlayInternal();  // the start clears the offsets: these apply from now on
    core->SetTrackKeyOffset(1, 2);
    core->SetTrackKeyOffsetB(1, 1);
    core->SetTrackVelocityOffset(1, -20);
    ASSERT_TRUE(TalvoMmAdvance(1600));
    const std::string notes = dir.file("notes.mid"), code = dir.file("code.mid");
    ASSERT_EQ(TalvoMidiOutWriteSmf(0, notes, 960, 500000), MMSYSERR_NOERROR);
    ASSERT_EQ(TalvoMidiOutWriteSmf(1, code, 960, 500000), MMSYSERR_NOERROR);
    std::istringstream lines(MidoDump(notes));
    std::vector<std::pair<LONG, int>> ons, offs;
    LONG t;
    int key, velocity;
    while (lines >> t >> key >> velocity) {
        (velocity ? ons : offs).push_back({t, key});
        if (velocity) {
            EXPECT_EQ(velocity, 80);
        }
    }
    ASSERT_EQ(ons.size(), 4u) << MidoDump(notes);
    ASSERT_EQ(offs.size(), 4u);
    const LONG ticks[] = {0, 250, 960, 1441};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ons[i].second, 63);
        // One millisecond is 1.92 ticks here.
        EXPECT_NEAR(ons[i].first, ticks[i], 2) << i;
        EXPECT_NEAR(offs[i].first, ticks[i] + 480, 2) << i;
    }
    // Time code output: the full-frame message at the start (frame 0, 30 frames per second).
    EXPECT_EQ(MidoDump(code), "0 sysex 7F 7F 01 01 60 00 00 00\n");
}

// One line a clock, start, continue, stop, song position or quarter frame, with mido's fields.
std::string MidoSystemDump(const std::string& path) {
    return Mido(path,
                "  if m.type in ('clock','start','continue','stop'): print(t,m.type)\n"
                "  if m.type=='songpos': print(t,m.type,m.pos)\n"
                "  if m.type=='quarter_frame': print(t,m.type,m.frame_type,m.frame_value)\n");
}

TEST_F(SeqCoreTest, ClockAndTimeCodeOutputReadByMido) {
    TALVO_REQUIRE_TOOL(HaveMido(), "python3-mido is not installed");
    // Clock on output 1, time code on output 0, from tick 64 × 1830 (frame 1830: 00:01:01:00).
    core->ConfigureSyncOutputs(TRUE, FALSE, 1, &sync, TRUE, 1, &out);
    ASSERT_TRUE(core->SelectSyncMode(0, record));
    core->SetTempo(12000);
    TalvoMidiOutClearCapture(0);
    TalvoMidiOutClearCapture(1);
    ASSERT_TRUE(core->PrepareStart(64 * 1830));
    ASSERT_TRUE(core->BeginPlay(64 * 1830));
    ASSERT_TRUE(TalvoMmAdvance(1000));
    ASSERT_TRUE(core->StopPlay());
    const std::string clock = dir.file("clock.mid"), code = dir.file("code.mid");
    // One file tick a song tick at 120 beats per minute.
    ASSERT_EQ(TalvoMidiOutWriteSmf(1, clock, 960, 500000, true), MMSYSERR_NOERROR);
    ASSERT_EQ(TalvoMidiOutWriteSmf(0, code, 960, 500000, true), MMSYSERR_NOERROR);

    std::istringstream clockLines(MidoSystemDump(clock));
    std::vector<std::pair<LONG, std::string>> clocks;
    LONG t;
    std::string type;
    while (clockLines >> t >> type) clocks.push_back({t, type});
    ASSERT_GE(clocks.size(), 3u) << MidoSystemDump(clock);
    EXPECT_EQ(clocks.front().second, "continue");  // not from the top
    EXPECT_EQ(clocks.back().second, "stop");
    for (size_t i = 1; i + 1 < clocks.size(); ++i) {
        EXPECT_EQ(clocks[i].second, "clock");
        EXPECT_NEAR(clocks[i].first, 40.0 * (i - 1), 2.0) << i;  // 24 a quarter note
    }
    EXPECT_EQ(clocks.size(), 2u + 49u);  // ticks 0 .. 1920

    // The quarter frames put back together: eight pieces a time, two frames apart, 120 a second.
    std::istringstream codeLines(MidoSystemDump(code));
    std::vector<std::pair<LONG, int>> pieces;  // (tick, type << 4 | value)
    int kind, value;
    while (codeLines >> t >> type >> kind >> value) pieces.push_back({t, kind << 4 | value});
    ASSERT_GE(pieces.size(), 112u) << MidoSystemDump(code);
    for (size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].second >> 4, static_cast<int>(i % 8)) << i;
        EXPECT_NEAR(pieces[i].first, (i + 1) * 1920.0 / 120, 2.0) << i;
    }
    for (size_t cycle = 0; cycle + 8 <= pieces.size(); cycle += 8) {
        auto v = [&](size_t k) { return pieces[cycle + k].second & 0x0F; };
        const int frames = v(0) | v(1) << 4, seconds = v(2) | v(3) << 4, minutes = v(4) | v(5) << 4;
        const int hours = v(6) | (v(7) & 1) << 4, rate = (v(7) >> 1) & 3;
        EXPECT_EQ(rate, 3);  // 30 frames per second
        const long frame = ((hours * 60L + minutes) * 60 + seconds) * 30 + frames;
        EXPECT_EQ(frame, 1830 + static_cast<long>(cycle / 4)) << cycle;
    }
}

// A buffer the output never hands back: the send gives up after its wait instead of hanging, and
// the output gets the buffer back before it is freed. An output that went away refuses at once.
TEST_F(SeqCoreTest, LongMessagesToHeldAndVanishedOutputs) {
    const BYTE bytes[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
    TalvoMidiOutFaults hold;
    hold.holdLongBuffers = true;
    ASSERT_TRUE(TalvoMidiOutSetFaults(0, hold));
    TalvoMidiOutClearCapture(0);
    std::atomic<int> result{-1};
    std::thread sender([&] { result = core->SendLongMsgSync(out, bytes, sizeof bytes); });
    const DWORD start = timeGetTime();
    while (result.load() < 0) {
        TalvoClockAdvance(100);
        Sleep(1);
    }
    sender.join();
    EXPECT_EQ(result.load(), TRUE);
    EXPECT_GE(timeGetTime() - start, 5000u);
    std::vector<TalvoMidiSent> sent = TalvoMidiOutCaptured(0);
    std::erase_if(sent, [](const TalvoMidiSent& s) { return !s.isLong; });  // the reset's sustain-offs
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, std::vector<BYTE>(bytes, bytes + sizeof bytes));

    TalvoMidiOutFaults gone;
    gone.longMsg = MMSYSERR_NODRIVER;
    ASSERT_TRUE(TalvoMidiOutSetFaults(1, gone));
    EXPECT_FALSE(core->SendLongMsgSync(sync, bytes, sizeof bytes));
    EXPECT_FALSE(core->SendLongMsgSync(out, bytes, 0));
}

TEST_F(SeqCoreTest, PlayRecordsOffsetsAndFiltersAsTheMusicPlays) {
    // Track 2 has no record: nothing of it is sent until a setter makes one.
    Add(0, 0, kPlayShortMsg, 0x400090 | 50 << 8, 0, 2);
    core->SetTrackVelocityOffsetB(1, 0);
    core->SetTrackNoteFilter(1, TRUE, 3, 62);
    core->SetTrackControllerFilter(1, TRUE, -1, 7);
    core->SetTrackRpnFilter(1, TRUE, 0, 1);
    Add(0, 10, kPlayShortMsg, 0x400093 | 62 << 8);  // filtered on channel 3
    Add(0, 10, kPlayShortMsg, 0x400094 | 62 << 8);  // passes on channel 4: duration 0 gives its off at once
    Add(0, 10, kPlayShortMsg, 0x7F07B0);            // volume filtered
    Add(0, 20, kPlayKeyOffset, 0xFB, 1);            // -5
    Add(0, 20, kPlayVelocityOffset, 0x0A, 1);       // +10
    Add(0, 30, kPlayShortMsg, 0x700090 | 2 << 8, 40);
    Add(0, 40, kPlayRpn, (0u << 16) | 0x2001, 0);    // parameter 0, value 0x2001
    Add(0, 40, kPlayRpn, (0u << 16) | 0x10, 1);      // parameter 1 filtered
    Add(0, 40, kPlayNrpn, (5u << 16) | 0x7F, 0x81);  // parameter 0x81 on channel 5
    Add(0, 50, kPlayMute, 0x0101, 1);                // mask 1, value 1
    Add(0, 60, kPlayShortMsg, 0x400090 | 70 << 8);
    Fill(0, 0, 200);
    PlayInternal();
    ASSERT_TRUE(TalvoMmAdvance(300));
    std::vector<DWORD> got;
    for (const TalvoMidiSent& s : Shorts(0)) {
        DWORD m = 0;
        for (size_t i = 0; i < s.bytes.size(); ++i) m |= static_cast<DWORD>(s.bytes[i]) << (8 * i);
        got.push_back(m);
    }
    const std::vector<DWORD> want = {
        0x403E94, 0x003E94,                  // channel 4 note and its immediate off
        0x7A0990,                            // key 2 - 5 = 9, velocity 0x70 + 10
        0x0065B0, 0x0064B0, 0x4006B0, 0x0126B0,  // registered parameter 0 = 0x2001
        0x0163B5, 0x0162B5, 0x0006B5, 0x7F26B5,  // non-registered 0x81 = 0x7F
        0x000990,                            // the note-off, 40 ticks later, from the changed note
    };
    EXPECT_EQ(got, want);
}

TEST_F(SeqCoreTest, ClockStartAndStopToTheClockOutputs) {
    core->ConfigureSyncOutputs(TRUE, FALSE, 1, &sync, FALSE, 0, nullptr);
    Fill(0, 0, 100000);
    PlayInternal();
    ASSERT_TRUE(TalvoMmAdvance(1000));
    ASSERT_TRUE(core->StopPlay());
    std::vector<TalvoMidiSent> sent = Shorts(1);
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent.front().bytes[0], 0xFA);
    EXPECT_EQ(sent.back().bytes[0], 0xFC);
    // One clock every 40 ticks: 49 in the first second at 120 beats per minute.
    int clocks = 0;
    for (size_t i = 1; i + 1 < sent.size(); ++i) {
        ASSERT_EQ(sent[i].bytes[0], 0xF8);
        EXPECT_NEAR(sent[i].time, origin + TickMs(40 * clocks), 1.0) << clocks;
        ++clocks;
    }
    EXPECT_EQ(clocks, 49);  // ticks 0 to 1920

    // Continue when starting elsewhere, unless always-Start is set.
    TalvoMidiOutClearCapture(1);
    ASSERT_TRUE(core->PrepareStart(960));
    ASSERT_TRUE(core->BeginPlay(960));
    ASSERT_TRUE(core->StopPlay());
    core->ConfigureSyncOutputs(TRUE, TRUE, 1, &sync, FALSE, 0, nullptr);
    ASSERT_TRUE(core->BeginPlay(960));
    sent = Shorts(1);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].bytes[0], 0xFB);
    EXPECT_EQ(sent[1].bytes[0], 0xFC);
    EXPECT_EQ(sent[2].bytes[0], 0xFA);
}

TEST_F(SeqCoreTest, TimeCodeOutputFullFrameThenQuarterFrames) {
    core->ConfigureSyncOutputs(FALSE, FALSE, 0, nullptr, TRUE, 1, &sync);
    ASSERT_TRUE(core->SelectSyncMode(0, record));
    core->SetTempo(12000);
    TalvoMidiOutClearCapture(1);
    // Tick 64 × 1830 is frame 1830: 00:01:01:00.
    ASSERT_TRUE(core->PrepareStart(64 * 1830));
    ASSERT_TRUE(core->BeginPlay(64 * 1830));
    DWORD start = timeGetTime();
    ASSERT_TRUE(TalvoMmAdvance(100));
    std::vector<TalvoMidiSent> sent = TalvoMidiOutCaptured(1);
    ASSERT_FALSE(sent.empty());
    ASSERT_TRUE(sent[0].isLong);
    EXPECT_EQ(sent[0].bytes, (std::vector<BYTE>{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x60, 0x01, 0x01, 0x00, 0xF7}));
    // Twelve quarter frames in 100 ms at 30 frames per second, in piece order.
    const BYTE pieces[] = {0x00, 0x10, 0x21, 0x30, 0x41, 0x50, 0x60, 0x76, 0x02, 0x10, 0x21, 0x30};
    ASSERT_GE(sent.size(), 12u);
    for (size_t i = 0; i < 11; ++i) {
        ASSERT_EQ(sent[i + 1].bytes[0], 0xF1);
        EXPECT_EQ(sent[i + 1].bytes[1], pieces[i]) << i;
        EXPECT_NEAR(sent[i + 1].time, start + (i + 1) * 100.0 / 12, 1.5) << i;
    }
}

TEST_F(SeqCoreTest, DropFrameLabels) {
    record.frameRate100 = 2997;
    record.dropFrame = TRUE;
    record.rateBits = 0x40;
    core->ConfigureSyncOutputs(FALSE, FALSE, 0, nullptr, TRUE, 1, &sync);
    ASSERT_TRUE(core->SelectSyncMode(0, record));
    TalvoMidiOutClearCapture(1);
    // Real frame 107894 has the label 01:00:00;02; frame 1800 is 00:01:00;02.
    for (auto [frame, h, m, s, f] : {std::tuple{107894, 1, 0, 0, 2}, std::tuple{1800, 0, 1, 0, 2},
                                     std::tuple{1799, 0, 0, 59, 29}, std::tuple{17982, 0, 10, 0, 0}}) {
        TalvoMidiOutClearCapture(1);
        ASSERT_TRUE(core->PrepareStart(64 * frame));
        std::vector<TalvoMidiSent> sent = TalvoMidiOutCaptured(1);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].bytes[5], 0x40 | h);
        EXPECT_EQ(sent[0].bytes[6], m);
        EXPECT_EQ(sent[0].bytes[7], s);
        EXPECT_EQ(sent[0].bytes[8], f) << frame;
    }
}

TEST_F(SeqCoreTest, FollowsIncomingMidiClock) {
    // Start, three clocks before the host is ready, then Ready: the next clock runs 121 pulses.
    std::vector<TalvoMidiInEvent> script;
    script.push_back({10, TalvoMidiInEvent::Short, 0xFA, {}});
    for (DWORD t = 20; t <= 60; t += 20) script.push_back({t, TalvoMidiInEvent::Short, 0xF8, {}});
    for (DWORD t = 100; t <= 1000; t += 25) script.push_back({t, TalvoMidiInEvent::Short, 0xF8, {}});
    ASSERT_TRUE(TalvoMidiInSetScript(0, script));
    ASSERT_EQ(core->OpenMidiIn(&in, 0), MMSYSERR_NOERROR);
    ASSERT_TRUE(core->SelectSyncMode(1, record));
    core->SetTrackMuteBits(1, 0, 0);
    Add(0, 120, kPlayShortMsg, 0x400090 | 60 << 8);   // sent by the 121 pulses at 100 ms
    Add(0, 122, kPlayShortMsg, 0x400090 | 61 << 8);   // in the next clock's burst, at 125 ms
    Add(0, 480, kPlayShortMsg, 0x400090 | 62 << 8);   // 12 clocks after the first: 100 + 9 × 25
    Fill(0, 0, 100000);
    ASSERT_TRUE(core->PrepareStart(0));
    core->SelectPlayBuffer(0);
    ASSERT_TRUE(core->BeginPlay(0));
    TalvoMidiOutClearCapture(0);
    DWORD start = timeGetTime();
    ASSERT_EQ(core->StartMidiIn(in), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMmAdvance(80));
    EXPECT_TRUE(core->StartReceived());
    LONG tick = -1;
    EXPECT_TRUE(core->GetPendingLocate(&tick));
    EXPECT_EQ(tick, 0);
    core->Ready();
    ASSERT_TRUE(TalvoMmAdvance(400));
    // Each within the timer period after the clock that carries it.
    const std::vector<std::pair<int, DWORD>> want = {{60, 100}, {61, 125}, {62, 325}};
    std::vector<TalvoMidiSent> ons;
    for (TalvoMidiSent& s : Shorts(0))
        if (s.bytes[2]) ons.push_back(s);
    ASSERT_EQ(ons.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(ons[i].bytes[1], want[i].first);
        EXPECT_GE(ons[i].time - start, want[i].second);
        EXPECT_LE(ons[i].time - start, want[i].second + 1);
    }
}

// Quarter frames at 30 frames per second from a frame on, every 25/3 ms; 'rateBits' as in
// the hours byte.
std::vector<TalvoMidiInEvent> TimeCodeScript(LONG firstFrame, int quarterFrames, int rateBits) {
    std::vector<TalvoMidiInEvent> script;
    for (int q = 0; q < quarterFrames; ++q) {
        LONG frame = firstFrame + (q / 8) * 2;
        int piece = q % 8;
        int f = frame % 30, s = frame / 30 % 60, m = frame / 1800 % 60, h = frame / 108000;
        int values[8] = {f & 15, f >> 4, s & 15, s >> 4, m & 15, m >> 4, h & 15, (rateBits >> 4) | (h >> 4)};
        DWORD data = static_cast<DWORD>(piece << 4 | values[piece]);
        script.push_back({static_cast<DWORD>((q * 25 + 1) / 3), TalvoMidiInEvent::Short, 0xF1 | data << 8, {}});
    }
    return script;
}

TEST_F(SeqCoreTest, TimeCodeOfAnotherRateNeverLocks) {
    ASSERT_TRUE(TalvoMidiInSetScript(0, TimeCodeScript(300, 4 * 60, 0x40)));
    ASSERT_EQ(core->OpenMidiIn(&in, 0), MMSYSERR_NOERROR);
    ASSERT_TRUE(core->SelectSyncMode(2, record));
    ASSERT_TRUE(core->BeginPlay(0));
    ASSERT_EQ(core->StartMidiIn(in), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMmAdvance(600));
    LONG tick = -1;
    EXPECT_FALSE(core->GetPendingLocate(&tick));
    EXPECT_FALSE(core->StartReceived());
}

TEST_F(SeqCoreTest, SongPositionWhileArmedMovesTheLocate) {
    const std::vector<TalvoMidiInEvent> script = {{5, TalvoMidiInEvent::Short, 0x0310F2, {}},  // 3 × 128 + 16
                                                  {10, TalvoMidiInEvent::Short, 0xFB, {}}};
    ASSERT_TRUE(TalvoMidiInSetScript(0, script));
    ASSERT_EQ(core->OpenMidiIn(&in, 0), MMSYSERR_NOERROR);
    ASSERT_TRUE(core->SelectSyncMode(1, record));
    ASSERT_TRUE(core->BeginPlay(0));
    ASSERT_EQ(core->StartMidiIn(in), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMmAdvance(20));
    LONG tick = -1;
    ASSERT_TRUE(core->GetPendingLocate(&tick));
    EXPECT_EQ(tick, 240 * (3 * 128 + 16));  // Continue keeps the song position
    EXPECT_TRUE(core->StartReceived());
}

TEST_F(SeqCoreTest, ChaseLocksToIncomingTimeCode) {
    // Time code from 00:00:10:00 at 30 frames per second.
    const LONG firstFrame = 300;
    ASSERT_TRUE(TalvoMidiInSetScript(0, TimeCodeScript(firstFrame, 4 * 120, 0x60)));
    ASSERT_EQ(core->OpenMidiIn(&in, 0), MMSYSERR_NOERROR);
    ASSERT_TRUE(core->SelectSyncMode(2, record));
    core->SetTempo(12000);
    core->SetTrackMuteBits(1, 0, 0);
    ASSERT_TRUE(core->BeginPlay(0));
    DWORD start = timeGetTime();
    ASSERT_EQ(core->StartMidiIn(in), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMmAdvance(100));
    LONG tick = -1;
    ASSERT_TRUE(core->GetPendingLocate(&tick));
    // The first full time is complete at the second piece 0 (frame 300 + 2); "ChaseDelay" 20
    // adds 60 frames: frame 362 is tick 23168, rounded up to 240 ticks.
    EXPECT_EQ(tick, 23280);
    ASSERT_TRUE(core->PrepareStart(tick));
    Add(0, tick, kPlayShortMsg, 0x400090 | 60 << 8);
    Add(0, tick + 1920, kPlayShortMsg, 0x400090 | 61 << 8);  // one second (30 frames) later
    Fill(0, tick, tick + 100000);
    core->SelectPlayBuffer(0);
    core->Ready();
    TalvoMidiOutClearCapture(0);
    ASSERT_TRUE(TalvoMmAdvance(3200));
    std::vector<TalvoMidiSent> sent;
    for (TalvoMidiSent& s : Shorts(0))
        if (s.bytes[2]) sent.push_back(s);
    ASSERT_EQ(sent.size(), 2u);
    // Frame n of the incoming code arrives at (n - 300) × 100/3 ms after the start of input;
    // the locate tick plays at the frame the host gave for it.
    double locateFrame = (tick + 63) / 64;
    EXPECT_NEAR(sent[0].time - start, (locateFrame - firstFrame) * 100.0 / 3, 2.0);
    EXPECT_NEAR(sent[1].time - start, (locateFrame + 30 - firstFrame) * 100.0 / 3, 2.0);
    EXPECT_TRUE(core->StartReceived());
    // Silence past the flywheel ends the lock.
    ASSERT_TRUE(TalvoMmAdvance(2000));
    EXPECT_TRUE(core->StopReceived());
}

TEST_F(SeqCoreTest, InputGoesToThruShiftKeyAndLog) {
    std::vector<TalvoMidiInEvent> script;
    for (auto [t, m] : {std::pair<DWORD, DWORD>{5, 0xFE}, {6, 0x403C90}, {7, 0x2030A0}, {8, 0x4007B0},
                        {20, 0x7F2490}, {21, 0x403D90}, {22, 0x1030A0}, {23, 0x002480}, {24, 0x403E90}}) {
        script.push_back({t, TalvoMidiInEvent::Short, m, {}});
    }
    ASSERT_TRUE(TalvoMidiInSetScript(0, script));
    HMIDIIN other = nullptr;
    EXPECT_EQ(core->OpenMidiIn(&other, 48), static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
    ASSERT_EQ(core->OpenMidiIn(&in, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(core->OpenMidiIn(&other, 0), static_cast<MMRESULT>(MMSYSERR_ALLOCATED));
    ASSERT_TRUE(core->SelectSyncMode(0, record));
    core->SetLogWhileStopped(TRUE);
    core->SetShiftKey(nullptr, 0, 0x24);
    ASSERT_EQ(core->StartMidiIn(in), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMmAdvance(15));
    BYTE key = 0, velocity = 0;
    ASSERT_TRUE(core->GetCapturedInput(&key, &velocity));
    EXPECT_EQ(key, 0x3C);
    EXPECT_EQ(velocity, 0x40);
    EXPECT_FALSE(core->GetCapturedInput(&key, &velocity));  // handed out once
    ASSERT_TRUE(TalvoMmAdvance(20));
    // Active sensing never arrives; while the trigger is down its note, the note played and the
    // aftertouch are taken; key aftertouch stays out of the log by the default record filter.
    EXPECT_EQ(host.thru, (std::vector<DWORD>{0x403C90, 0x2030A0, 0x4007B0, 0x403E90}));
    std::vector<DWORD> logged;
    for (DWORD i = 0; i < core->GetInputLogWriteIndex(); ++i) logged.push_back(core->GetInputLog()[i].message);
    EXPECT_EQ(logged, (std::vector<DWORD>{0x403C90, 0x4007B0, 0x403E90}));
    EXPECT_TRUE(core->GetCapturedInput(&key, &velocity));
    EXPECT_EQ(key, 0x3E);
    EXPECT_EQ(core->GetMidiActivity(50) & 1, 1);

    // A channel flagged on the device neither goes through nor waits for rolling.
    core->SetInputFlags(in, 1u << 0);
    EXPECT_EQ(core->GetInputFlags(in), 1u);
    core->ClearInputFlags();
    EXPECT_EQ(core->GetInputFlags(in), 0u);
}

TEST_F(SeqCoreTest, ABurstLargerThanTheInputQueueKeepsItsFirstMessagesInOrder) {
    // 2000 controller messages in one millisecond; the queue holds 1023 between two passes.
    TalvoMidiInEvent burst{10, TalvoMidiInEvent::Bytes, 0, {}};
    for (int i = 0; i < 2000; ++i) burst.bytes.insert(burst.bytes.end(), {0xB0, BYTE(i / 128 % 128), BYTE(i % 128)});
    ASSERT_TRUE(TalvoMidiInSetScript(0, {burst, {20, TalvoMidiInEvent::Short, 0x403C90, {}}}));
    ASSERT_EQ(core->OpenMidiIn(&in, 0), MMSYSERR_NOERROR);
    ASSERT_TRUE(core->SelectSyncMode(0, record));
    core->SetLogWhileStopped(TRUE);
    ASSERT_EQ(core->StartMidiIn(in), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMmAdvance(30));
    const DWORD logged = core->GetInputLogWriteIndex();
    ASSERT_GE(logged, 1024u);
    EXPECT_EQ(logged + core->GetInputDropped(), 2001u);
    // The first 1023 all get in; a pass that runs during the burst may let later ones in after a gap.
    DWORD previous = 0;
    for (DWORD i = 0; i + 1 < logged; ++i) {
        const DWORD m = core->GetInputLog()[i].message;
        const DWORD index = (m >> 8 & 0x7F) * 128 + (m >> 16 & 0x7F);
        if (i < 1023) {
            ASSERT_EQ(index, i);
        }
        ASSERT_TRUE(i == 0 || index > previous) << i;
        previous = index;
    }
    EXPECT_EQ(core->GetInputLog()[logged - 1].message, 0x403C90u);  // what comes after the burst gets in
}

// A driver whose stamps run ahead of the multimedia clock (its start counted 50 ms late): with
// the stamps taken as given, input waits for the pass of its stamp; ignored, it goes at once.
TEST_F(SeqCoreTest, InputTimeStampsTakenOrIgnored) {
    for (BOOL ignore : {FALSE, TRUE}) {
        ASSERT_TRUE(TalvoMidiInSetScript(0, {{60, TalvoMidiInEvent::Short, 0x403C90, {}}}));
        ASSERT_EQ(core->OpenMidiIn(&in, 0), MMSYSERR_NOERROR);
        ASSERT_TRUE(core->SelectSyncMode(0, record));
        core->SetIgnoreInputTimeStamps(ignore);
        core->SetLogWhileStopped(TRUE);
        const DWORD before = core->GetInputLogWriteIndex();
        ASSERT_EQ(core->StartMidiIn(in), MMSYSERR_NOERROR);
        ASSERT_TRUE(TalvoMmAdvance(50));
        ASSERT_EQ(core->StartMidiIn(in), MMSYSERR_NOERROR);  // the core's start time moves, the driver's not
        ASSERT_TRUE(TalvoMmAdvance(20));
        EXPECT_EQ(core->GetInputLogWriteIndex() - before, ignore ? 1u : 0u) << ignore;
        ASSERT_TRUE(TalvoMmAdvance(45));
        EXPECT_EQ(core->GetInputLogWriteIndex() - before, 1u) << ignore;
        core->CloseMidiIn(in);
        in = nullptr;
    }
}

// Input handed on well after its stamp, with a tempo change in between, is logged at the tick
// of its stamp: the pulses since then are counted at the rate of each stretch.
TEST_F(SeqCoreTest, LateInputIsLoggedAtItsTickAcrossATempoChange) {
    ASSERT_EQ(core->OpenMidiIn(&in, 0), MMSYSERR_NOERROR);
    Fill(0, 0, 100000);
    PlayInternal();
    ASSERT_EQ(core->StartMidiIn(in), MMSYSERR_NOERROR);  // the core counts stamps from here
    ASSERT_TRUE(TalvoMmAdvance(40));
    // The driver starts again: its stamps now lag the clock by 40 ms.
    ASSERT_EQ(midiInStop(in), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMidiInSetScript(0, {{30, TalvoMidiInEvent::Short, 0x403C90, {}}}));  // comes at 70, stamped 30
    ASSERT_TRUE(TalvoMmAdvance(10));
    core->SetTempo(6000);  // at 50 ms: half the speed
    ASSERT_TRUE(TalvoMmAdvance(30));
    ASSERT_EQ(core->GetInputLogWriteIndex(), 1u);
    EXPECT_NEAR(core->GetInputLog()[0].tick, 58, 2);  // 30 ms at 1.92 ticks a millisecond
}

TEST_F(SeqCoreTest, MetronomeOnTheBeatsWithTheAccentFirst) {
    SeqMetronomeSettings m;
    m.speaker = FALSE;
    m.midi = TRUE;
    m.out = sync;
    Fill(0, 0, 100000);
    PlayInternal();
    core->ConfigureMetronome(0, m);
    ASSERT_TRUE(TalvoMmAdvance(2100));
    std::vector<std::pair<DWORD, DWORD>> got;  // (ms, message)
    for (const TalvoMidiSent& s : Shorts(1))
        got.push_back({s.time - origin, s.bytes[0] | s.bytes[1] << 8 | s.bytes[2] << 16});
    // Clock n at n × 40 ticks (n × 125/6 ms); the note-off at the sixth clock of the beat.
    const std::vector<std::pair<DWORD, DWORD>> want = {
        {0, 0x7F2499}, {104, 0x002499}, {500, 0x642699}, {604, 0x002699}, {1000, 0x642699},
        {1104, 0x002699}, {1500, 0x642699}, {1604, 0x002699}, {2000, 0x7F2499}};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].second, want[i].second) << i;
        EXPECT_NEAR(got[i].first, want[i].first, 1) << i;
    }
}

TEST_F(SeqCoreTest, DelayedMessagesLeaveAfterTheirTime) {
    ASSERT_TRUE(core->SelectSyncMode(0, record));
    TalvoMidiOutClearCapture(0);
    DWORD start = timeGetTime();
    const SeqDelayedMsg msgs[] = {{20, SeqPlayKindMsg(kPlayShortMsg, 0x7F4090), out, 0, 0},
                                  {5, SeqPlayKindMsg(kPlayTempo, 9000), out, 0, 0},
                                  {40, SeqPlayKindMsg(kPlayShortMsg, 0x004090), out, 0, 0}};
    core->ScheduleShortMsgs(3, msgs);
    ASSERT_TRUE(TalvoMmAdvance(100));
    std::vector<TalvoMidiSent> sent = Shorts(0);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NEAR(sent[0].time - start, 20, 1);
    EXPECT_NEAR(sent[1].time - start, 40, 1);
    EXPECT_EQ(sent[1].bytes[2], 0);
}

TEST_F(SeqCoreTest, DataBytesReplacedAndTheCountIn) {
    TalvoMidiOutClearCapture(0);
    ASSERT_EQ(core->SendShortMsgData12(out, 0x403C90, 0x3E, 0x7F), MMSYSERR_NOERROR);
    ASSERT_EQ(core->SendShortMsgData1(out, 0x403C90, 0x3E), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMmWaitIdle());
    std::vector<TalvoMidiSent> sent = Shorts(0);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes, (std::vector<BYTE>{0x90, 0x3E, 0x7F}));
    EXPECT_EQ(sent[1].bytes, (std::vector<BYTE>{0x90, 0x3E, 0x40}));
    UINT id = 99;
    EXPECT_EQ(core->GetMidiOutId(sync, &id), MMSYSERR_NOERROR);
    EXPECT_EQ(id, 1u);

    // Stopped, the count-in runs down one tick a pulse: 480 ticks last 250 ms at 120 a minute.
    ASSERT_TRUE(core->SelectSyncMode(0, record));
    core->SetTempo(12000);
    core->SetCountIn(480);
    ASSERT_TRUE(TalvoMmAdvance(125));
    EXPECT_NEAR(core->GetCountIn(), 240, 3);
    ASSERT_TRUE(TalvoMmAdvance(130));
    EXPECT_LE(core->GetCountIn(), 0);
}

TEST_F(SeqCoreTest, MoreHeldNotesThanTheNoteOffListEndsTheEarliestInsteadOfHangingOne) {
    core->SetTrackMuteBits(1, 0, 0);
    // 300 notes a tick apart, each held for 2000 ticks: 255 fit the list.
    for (int i = 0; i < 300; ++i) Add(0, i, kPlayShortMsg, 0x400090 | (i % 16) << 0 | (i % 100 + 10) << 8, 2000 + i);
    Fill(0, 0, 5000);
    PlayInternal();
    ASSERT_TRUE(TalvoMmAdvance(200));  // all started, none due yet
    std::vector<TalvoMidiSent> sent = Shorts(0);
    int ons = 0, offs = 0;
    for (const TalvoMidiSent& s : sent) (s.bytes[2] ? ons : offs)++;
    EXPECT_EQ(ons, 300);
    EXPECT_EQ(offs, 45);  // the first 45 notes ended early
    for (int i = 0; i < 45; ++i) {
        // The note ended early is always the earliest still sounding.
        EXPECT_EQ(sent[256 + 2 * i].bytes[1], i % 100 + 10) << i;
        EXPECT_EQ(sent[256 + 2 * i].bytes[2], 0) << i;
    }
    ASSERT_TRUE(TalvoMmAdvance(1500));
    offs = 0;
    for (const TalvoMidiSent& s : Shorts(0)) offs += s.bytes[2] == 0;
    EXPECT_EQ(offs, 300);  // nothing left sounding
}

TEST_F(SeqCoreTest, TrackIdsOutsideTheTableAreIgnored) {
    core->SetTrackMuteBits(2048, 1, 1);
    core->SetTrackNoteFilter(5000, TRUE, 0, 60);
    Add(0, 0, kPlayShortMsg, 0x400090 | 60 << 8, 0, 2048);
    Add(0, 0, kPlayMute, 0x0101, 2048);
    Fill(0, 0, 10);
    PlayInternal();
    ASSERT_TRUE(TalvoMmAdvance(50));
    EXPECT_TRUE(Shorts(0).empty());
}

}  // namespace
