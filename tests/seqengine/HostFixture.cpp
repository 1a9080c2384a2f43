/*
 * Builds a complete sequencer host for one test and takes it down again. SetUp goes from the
 * clock, devices and settings file to the core, project, pump, timer, host and engine, since later
 * ones take pointers to earlier ones. A test then adds clips, sets meter or loop and calls Run,
 * and reads what the ports received through Captured. The virtual clock and the settings path are
 * program-wide state, so TearDown puts both back before the next test.
 */
#include "tests/seqengine/HostFixture.h"
#include "tests/support/VirtualMidiTools.h"
#include "tests/support/VirtualWaveTools.h"

#include <cstdio>

#include "seqengine/MidiConvert.h"
#include "seqengine/SysxBank.h"

namespace hosttest {

// The delete sits where SysxBank.h makes the type complete, so the bank's destructor runs.
void HostEngineObjects::DeleteSysxBank(CSysxBank* b) { delete b; }

// With no host, no track or no project bound to the host, the answer is FALSE.
BOOL HostStripLink::IsPlayedProject(CTrack* track) {
    return host && track && host->GetEngineSeq() && track->GetParent() == host->GetEngineSeq();
}

void HostStripLink::PreviewPatch(CTrack* track, LONG output, LONG channel, LONG bank, LONG patch, LONG method) {
    CSeq* project = host ? host->GetEngineSeq() : nullptr;
    if (!project || !track) return;
    // Only the low four bits of the channel fit the status byte: channel 17 gives 1 here, while
    // the send below still gets 17.
    CEvent e(static_cast<BYTE>(EventKind::PATCH | (channel & 0x0F)));
    SetPatchFields(e, static_cast<int>(patch), static_cast<int>(method), static_cast<int>(bank));
    SendPatchToOutput(e, static_cast<int>(channel), CSeqPortList(project).GetOutput(static_cast<int>(output)).Get());
}

std::string HostBytes(const TalvoMidiSent& m) {
    std::string s;
    for (BYTE b : m.bytes) {
        // A space, two digits and the terminator fill the four characters exactly; the first byte
        // goes without the space.
        char hex[4];
        std::snprintf(hex, sizeof hex, s.empty() ? "%02X" : " %02X", b);
        s += hex;
    }
    return s;
}

void HostTest::SetUp() {
    TalvoClockUseVirtual(true);
    TalvoClockSet(100000);
    TalvoMidiSetup setup = TalvoMidiDefaultSetup();
    for (auto& o : setup.outputs) o.loopbackInput = -1;
    if (withSoftSynth) {
        synthWav = dir.file("synth.wav");
        TalvoWaveSetup wave;
        TalvoWaveDevice out;
        out.name = u"Capture";
        out.wavPath = synthWav;
        wave.outputs.push_back(out);
        ASSERT_TRUE(TalvoWaveSetWatchedDevices(wave));
        setup.softSynth = true;
    }
    ASSERT_EQ(TalvoMidiSetupTools(setup), MMSYSERR_NOERROR);
    const std::string path = dir.file("REDOZO.INI");
    ini.assign(path.begin(), path.end());
    SetSeqSettingsPath(ini.c_str());
    // The keys have to be in the file before the engine starts below, because it opens the outputs
    // they name.
    ASSERT_TRUE(WritePrivateProfileStringW(u"Options", u"SendLocalOff", u"0", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(u"MIDI Output Devices", u"0", u"Virtual MIDI Out 1", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(u"MIDI Output Devices", u"1", u"Virtual MIDI Out 2", ini.c_str()));
    if (withSoftSynth) {
        // The synth leads the list (the virtual ports are no synthesizers): it is port 2 by name.
        MIDIOUTCAPSW caps{};
        ASSERT_EQ(midiOutGetDevCapsW(0, &caps, sizeof caps), MMSYSERR_NOERROR);
        ASSERT_EQ(caps.wTechnology, MOD_SWSYNTH);
        ASSERT_TRUE(WritePrivateProfileStringW(u"MIDI Output Devices", u"2", caps.szPname, ini.c_str()));
    }
    // MaxOutPort is the highest port number, not a count: "1" stands for ports 0 and 1, "2" for
    // three ports, which the device count at the end of SetUp confirms.
    ASSERT_TRUE(WritePrivateProfileStringW(u"MIDI Output Devices", u"MaxOutPort", withSoftSynth ? u"2" : u"1",
                                           ini.c_str()));
    core.reset(CreateSeqCore());
    ASSERT_NE(core, nullptr);
    core->SetBlocksRefilled(TRUE);  // Run pumps the blocks as the play thread would

    projectServices.engineObjects = &eng;
    projectServices.hostParts = &hostFactory;
    projectServices.stripLink = &stripLink;
    seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
    ASSERT_NE(seq, nullptr);
    seq->SetReady(TRUE);
    {
        // At this tempo the timer's default look-ahead of 500 ms makes a window one beat long,
        // unless the loop end cuts it.
        TempoEntry e{};
        MakeTempoEntry(&e, 0, 12000);  // 120 BPM: a beat is 500 ms
        ASSERT_TRUE(seq->GetTempoMap()->ResetToEntry(seq, e));
    }

    pumpPlugIns = std::make_unique<CAbsentPumpPlugIns>();
    pendingSysx = std::make_unique<CAbsentPendingSysx>();
    PumpServices ps;
    ps.core = core.get();
    ps.ports = &ports;
    ps.plugIns = pumpPlugInsGiven ? pumpPlugInsGiven : pumpPlugIns.get();
    ps.pendingSysx = pendingSysxGiven ? pendingSysxGiven : pendingSysx.get();
    pump = std::make_unique<CPlaybackPump>(ps);
    timer = std::make_unique<DriverTimer>(core.get(), pump.get());
    SeqHostServices hs;
    hs.core = core.get();
    hs.pump = pump.get();
    hs.timers[0] = timer.get();
    hs.plugIns = &plugIns;
    hs.playThread = &playThread;
    hs.project = projectSide ? projectSide : &side;
    hs.openOutputs = &openOutputs;
    hs.openInputs = &openInputs;
    if (audio) hs.audio = audio;
    host = std::make_unique<CSeqEngineHost>(hs);
    // The engine is given portOwner itself, so SetPortOwner can later redirect its questions
    // without restarting it.
    portOwner.to = host->GetPortOwner();
    stripLink.host = host.get();
    // The engine starts as the program's does: it initialises the core with the host, makes the
    // device objects and opens the outputs of the settings file into the fixture's list.
    SeqEngineServices services;
    services.portProject = &portOwner;
    services.openOutputs = &openOutputs;
    services.openInputs = &openInputs;
    engine.emplace(core.get(), services, host->GetCoreHost());
    ASSERT_TRUE(engine->Running());
    ASSERT_EQ(GetMidiOutDevCount(), withSoftSynth ? 3 : 2);
    // A failed ASSERT leaves SetUp at once, so this stays false unless every step above succeeded.
    ready = true;
}

// GoogleTest calls this even after a SetUp that gave up halfway, hence the null checks. Playback
// stops and the project is unbound first, while the engine and its devices still exist.
void HostTest::TearDown() {
    if (host) {
        host->StopPlayback(FALSE);
        host->SetEngineSeq(nullptr, FALSE);
    }
    // Both are bare pointers that would outlive the host; with its target null, portOwner answers
    // that there is no project.
    stripLink.host = nullptr;
    portOwner.to = nullptr;
    // The engine's stop closes and frees the devices and shuts the core down.
    if (engine) engine.reset();
    else if (core) core->Shutdown();
    // Reverse order of creation: the host points to the timer and the pump, and all three point to
    // the core, which goes last.
    host.reset();
    timer.reset();
    pump.reset();
    if (seq) CSeq::Close(seq);
    core.reset();
    SetSeqSettingsPath(nullptr);
    EXPECT_TRUE(TalvoMmWaitIdle());
    if (withSoftSynth) TalvoWaveResetWatchedDevices();
    TalvoClockUseVirtual(false);
}

void HostTest::SetPortOwner(IPortProjectOwner* ports) { portOwner.to = ports; }

CStream* HostTest::NewClip(LONG id, LONG port) {
    CTrack* t = CTrack::Create(seq, id, port, 0);
    if (!t) return nullptr;
    eng.topology.order.push_back(id);
    CStream* c = CStream::Create(t, 8, CStream::kListedClip);
    // Times carry 16 fraction bits, so this is a length of 1,000,000 ticks.
    if (c) c->SetLength(CXTime(c->GetAbsoluteStart().PeekConverter(), 1000000LL * 65536), 0);
    return c;
}

// The clock moves first, so the refill and the poll both see the new time. Rounds are whole steps:
// 25 ms in steps of 10 runs three, 30 ms in all. The step must be above zero for the loop to end;
// -1 is also returned when the clock cannot advance.
int HostTest::Run(ULONGLONG ms, ULONGLONG step) {
    for (ULONGLONG t = 0; t < ms; t += step) {
        if (!TalvoMmAdvance(step)) return -1;
        if (ISeqTimerManager* m = host->GetCurrentTimerManager()) m->Pump(FALSE);
        if (const int r = host->PollTransport()) return r;
    }
    return 0;
}

void HostTest::SetMeter(LONG beats, LONG beatUnit) {
    CMeterMap* meter = seq->GetMeterMap();
    ASSERT_NE(meter, nullptr);
    // Works on a copy of the first entry, so its other fields keep their values.
    MeterEntry e = *meter->GetEntry(0);
    e.beats = beats;
    e.beatUnit = beatUnit;
    ASSERT_TRUE(meter->ReplaceEntryAt(0, e, TRUE));
}

void HostTest::SetLoop(LONGLONG startTick, LONGLONG endTick) {
    // Ticks become fixed point with 16 fraction bits: tick 960 is stored as 62914560, and
    // DriverTimer rounds it back to 960.
    seq->m_loop.SetLoop(TRUE, startTick << 16, endTick << 16);
}

// Sets the same marks as DriverTimer's windows but leaves 'filled' alone, so the block is not
// announced to the core as ready.
void HostTest::PumpWindow(CPlaybackPump& pump, SeqPlayBuffer* block, LONG start, LONG end, bool first, bool wrapped,
                          bool atEnd) {
    block->startTick = start;
    block->endTick = end;
    block->word1 = first ? 1 : 0;
    block->wrap = wrapped ? 1 : 0;
    block->word2 = atEnd ? 1 : 0;
    block->readIndex = 0;
    block->writeIndex = 0;
    pump.PumpEvents(block, FALSE);
}

// The nibble leaves the channel out: 9 matches status bytes 90 to 9F. Long and empty messages are
// skipped.
std::vector<TalvoMidiSent> HostTest::Captured(BYTE statusNibble, UINT output) {
    std::vector<TalvoMidiSent> out;
    for (const TalvoMidiSent& m : TalvoMidiOutCaptured(output))
        if (!m.isLong && !m.bytes.empty() && (m.bytes[0] >> 4) == statusNibble) out.push_back(m);
    return out;
}

}  // namespace hosttest
