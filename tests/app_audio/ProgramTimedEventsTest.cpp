// Banks of system exclusive and MCI command events that a project's track plays at their times,
// through the program's sequencer engine: each bank's bytes reach the virtual output once the
// play position passes its tick, both a long bank (the engine's timed events) and a short one
// (held back from the port's output queue); a command of the wave preview runs, another is
// refused.
#include <fstream>

#include "model/Event.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "seqengine/EngineTimedEvents.h"
#include "seqengine/MciCommandWorker.h"
#include "seqengine/SeqProjectLink.h"
#include "seqengine/SysxBank.h"
#include "tests/app_audio/ProgramPlayback.h"
#include "tests/support/VirtualMidiTools.h"

namespace playtest {
namespace {

// A bank sent at sentMs after the start, due at dueMs: never before its time (a bank sent when the
// pump fills its window, after a locate or a loop's jump, would be), and in its own place among
// the others. How late the output thread gets it out on a loaded machine is the MIDI jitter
// benchmark's to measure, not a test's.
void ExpectAtItsTime(double sentMs, double dueMs) {
    EXPECT_GE(sentMs, dueMs - 1);
    EXPECT_LE(sentMs, dueMs + 250);
}

class ProgramTimedEvents : public ProgramPlayback {
protected:
    // The song with bank 1 (two messages, longer than a port's queue holds back) at 1:2:000 and
    // bank 2 (short) at 2:1:000 on its first track, both for port 0.
    void OpenSongWithBanks();
    std::vector<TalvoMidiSent> LongMessages() {
        std::vector<TalvoMidiSent> out;
        for (const TalvoMidiSent& m : TalvoMidiOutCaptured(0))
            if (m.isLong) out.push_back(m);
        return out;
    }
    // While entries wait, the play thread sees each step of the clock before the next: a busy
    // machine must not let the clock run ahead of it. A look under way may have read the played
    // tick before the last step, so the wait is for the one after it, which began afterwards.
    void WatchStep() {
        CEngineTimedEvents* timed = engine->TimedEvents();
        if (timed->Queue().IsEmpty()) return;
        const unsigned looks = timed->GetLookCount();
        for (int i = 0; timed->GetLookCount() - looks < 2; ++i) {
            if (i == 120000) {
                ADD_FAILURE() << "the play thread stopped looking while entries wait";
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    bool PlayWatched(ULONGLONG maxMs) {
        return PlayToTheEnd(maxMs, [this](ULONGLONG) { WatchStep(); });
    }
    CStream* clip = nullptr;
    const std::vector<BYTE> longBank = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7,
                                        0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    const std::vector<BYTE> shortBank = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
};

// At 480 ticks a quarter and 120 BPM: three bars of quarter notes on channel 1.
std::vector<unsigned char> ThreeBarsAt120() {
    std::vector<SmfEvent> tempo = {{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}};  // 500000 us
    std::vector<SmfEvent> notes;
    for (long t = 0; t < 3 * 1920; t += 480) {
        notes.push_back({t, {0x90, 60, 100}});
        notes.push_back({t + 240, {0x80, 60, 0}});
    }
    return SmfOf(480, {tempo, notes});
}

// The event placed among the clip's events in time order (the clip's start is 0).
bool PlaceAt(CStream* clip, CEvent e, LONG tick) {
    e.SetTicks(tick);
    LONG index = 0;
    LONGLONG at = 0;
    while (index < clip->GetEventCount() && clip->GetEventAt(index, &at) && at <= (LONGLONG(tick) << 16)) ++index;
    return clip->PlaceEvent(index, &e) != 0;
}

std::string XxdOf(const std::string& path) {
    std::string out;
    for (const std::string& line : talvotest::ToolLines("xxd -p '" + path + "'")) out += line;
    return out;
}

void ProgramTimedEvents::OpenSongWithBanks() {
    ASSERT_NO_FATAL_FAILURE(OpenSong(ThreeBarsAt120()));
    CSeq* seq = doc->GetSeq();
    CTrack* track = nullptr;
    for (LONG i = 0; i < seq->GetTrackCount(FALSE) && !clip; ++i)
        if (SUCCEEDED(seq->GetTrack(i, &track)) && track && track->GetClipCount() > 0) clip = track->GetClipAt(0);
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(track->GetStrip().GetOutput(), 0);
    for (auto [number, bytes] : {std::pair{1, &longBank}, std::pair{2, &shortBank}}) {
        CSysxBank* bank = CSysxBank::Create(seq, number);
        ASSERT_NE(bank, nullptr);
        ASSERT_TRUE(bank->AppendData(bytes->data(), static_cast<DWORD>(bytes->size())));
        bank->SetPort(0);
    }
    // 1:2:000 and 2:1:000 in 4/4 at 960 ticks a quarter: 500 ms and 2000 ms into the song.
    for (auto [tick, number] : {std::pair{960, 1}, std::pair{3840, 2}})
        ASSERT_TRUE(PlaceAt(clip, CEvent(static_cast<BYTE>(EventKind::SYSX), number), tick));
}

TEST_F(ProgramTimedEvents, ProjectBanksPlayAtTheirTicks) {
    ASSERT_NO_FATAL_FAILURE(OpenSongWithBanks());
    CSeq* seq = doc->GetSeq();
    // Two MCI command events: one of the wave preview's commands runs, one outside them does not.
    for (auto [tick, text] : {std::pair{1920, u"close all"}, std::pair{2880, u"set cdaudio door open"}})
        ASSERT_TRUE(PlaceAt(clip, CEvent(static_cast<BYTE>(EventKind::MCI), text), tick));
    TalvoMidiOutClearCapture(0);
    const double started = timeGetTime();
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
    ASSERT_TRUE(PlayWatched(8000));

    CMciCommandWorker* mci = engine->MciCommands();
    ASSERT_NE(mci, nullptr);
    mci->WaitForDone(2, 5000);
    EXPECT_EQ(mci->GetRunCount(), 1u);
    EXPECT_EQ(mci->GetRefusedCount(), 1u);
    EXPECT_EQ(engine->TimedEvents()->GetUnsentCount(), 0u);

    const std::vector<TalvoMidiSent> banks = LongMessages();
    ASSERT_EQ(banks.size(), 3u);
    EXPECT_EQ(Hex(banks[0].bytes), Hex({longBank.begin(), longBank.begin() + 9}));
    EXPECT_EQ(Hex(banks[1].bytes), Hex({longBank.begin() + 9, longBank.end()}));
    EXPECT_EQ(Hex(banks[2].bytes), Hex(shortBank));
    for (auto [index, due] : {std::pair{0, 500.0}, std::pair{1, 500.0}, std::pair{2, 2000.0}}) {
        SCOPED_TRACE(index);
        ExpectAtItsTime(banks[index].time - started, due);
    }
    // What the output received, as a file of system exclusive, holds the banks' bytes in order.
    TALVO_REQUIRE_COMMAND("xxd");
    std::vector<BYTE> all;
    for (const TalvoMidiSent& m : banks) all.insert(all.end(), m.bytes.begin(), m.bytes.end());
    const std::string syx = dir.file("out.syx");
    std::ofstream(syx, std::ios::binary).write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size()));
    EXPECT_EQ(XxdOf(syx), "f043104c00007e00f7f04110421240007f0041f7f07e7f0901f7");
}

// The program's engine link sends a bank event's bank at once, on the bank's port: a bank the
// project does not have is refused.
TEST_F(ProgramTimedEvents, TheEnginesLinkSendsABankAtOnce) {
    ASSERT_NO_FATAL_FAILURE(OpenSongWithBanks());
    CSeq* seq = doc->GetSeq();
    TalvoMidiOutClearCapture(0);
    ISeqProjectLink* link = engine->PortLink();
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->SendSysxBank(seq, 2));
    EXPECT_FALSE(link->SendSysxBank(seq, 3));
    const std::vector<TalvoMidiSent> sent = LongMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Hex(sent[0].bytes), Hex(shortBank));
}

// A stop lets go of what waits: played again from where it stopped, the second bank is sent once.
TEST_F(ProgramTimedEvents, AStopDropsWhatWaitsAndTheNextStartQueuesItAgain) {
    commands->SetStickyNowSource([] { return FALSE; });
    ASSERT_NO_FATAL_FAILURE(OpenSongWithBanks());
    CSeq* seq = doc->GetSeq();
    TalvoMidiOutClearCapture(0);
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
    // Past the first bank, until the pump has queued the second.
    CTimedEventQueue& queue = engine->TimedEvents()->Queue();
    ULONGLONG played = 0;
    for (; played < 1990 && (played < 1000 || queue.IsEmpty()); played += 10) {
        WatchStep();
        WaitForPump();
        ASSERT_TRUE(TalvoMmAdvance(10));
        commands->Idle();
    }
    ASSERT_LT(played, 1990u) << "the second bank was never queued";
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
    EXPECT_TRUE(engine->TimedEvents()->Queue().IsEmpty());
    EXPECT_EQ(LongMessages().size(), 2u);
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
    ASSERT_TRUE(PlayWatched(8000));
    const std::vector<TalvoMidiSent> banks = LongMessages();
    ASSERT_EQ(banks.size(), 3u);
    EXPECT_EQ(Hex(banks[2].bytes), Hex(shortBank));
}

// Looping over the first bar, the bank at 1:2:000 plays in each pass at its time, not when the
// pump fills the window after the jump.
TEST_F(ProgramTimedEvents, InALoopEachPassPlaysTheBankAtItsTime) {
    ASSERT_NO_FATAL_FAILURE(OpenSongWithBanks());
    CSeq* seq = doc->GetSeq();
    seq->m_loop.m_loopEnable = TRUE;
    seq->m_loop.m_loopArmed = TRUE;
    seq->m_loop.m_loopStart = 0;
    seq->m_loop.m_loopEnd = LONGLONG(3840) << 16;
    seq->m_loop.PublishLoop();
    TalvoMidiOutClearCapture(0);
    const double started = timeGetTime();
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
    EXPECT_FALSE(PlayWatched(5200));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
    const std::vector<TalvoMidiSent> banks = LongMessages();
    ASSERT_EQ(banks.size(), 6u);
    for (size_t i = 0; i < banks.size(); ++i) {
        SCOPED_TRACE(i);
        const double due = 500.0 + 2000.0 * static_cast<double>(i / 2);
        EXPECT_EQ(banks[i].bytes.size(), i % 2 ? 11u : 9u);
        ExpectAtItsTime(banks[i].time - started, due);
    }
}

}  // namespace
}  // namespace playtest
