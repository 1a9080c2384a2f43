// A project made through the model's creation path (the model tests' stand-ins), a pump over
// scripted ports, plug-ins and pending list, and a core that records what the pump tells it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/AutomationIds.h"
#include "model/ClipObject.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/SeqEngineSettings.h"
#include "model/SeqPerProjectHost.h"
#include "model/Stream.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "seqengine/PlaybackPump.h"
#include "seqengine/PumpQueues.h"
#include "seqengine/SeqCore.h"
#include "seqengine/SysxBank.h"
#include "tests/model/FakeAutomation.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeSeqProject.h"
#include "tests/model/FakeStripParts.h"
#include "tests/model/ShapeSegments.h"
#include "seqengine/MidiDataQueue.h"
#include "tests/support/TempDir.h"
#include "tests/support/NullSeqCore.h"

namespace pumptest {

// Hardware ports 0..3 with handles 0x100 + port, synth port 5 (rack entry 0), router port 7;
// every other port has no device.
class ScriptedPorts : public IPumpPorts {
public:
    HMIDIOUT GetHardwareOutput(CSeq*, LONG port) override {
        return port >= 0 && port < 4 ? reinterpret_cast<HMIDIOUT>(static_cast<uintptr_t>(0x100 + port)) : nullptr;
    }
    BOOL IsHardwarePort(CSeq*, LONG port) override { return port >= 0 && port < 4; }
    BOOL IsSynthPort(CSeq*, LONG port) override { return port == 5; }
    LONG GetSynthIndex(CSeq*, LONG port) override { return port == 5 ? 0 : -1; }
    BOOL IsRouterPort(CSeq*, LONG port) override { return port == 7; }
};

// Track effects that move every event by a fixed number of ticks; a synth at rack entry 0 when
// 'synth' is set, which keeps what it is handed.
class ScriptedPlugIns : public IPumpPlugIns {
public:
    LONG GetTrackEffectCount(CSeq*, LONG trackId) override { return shifts.count(trackId) ? 1 : 0; }
    BOOL ProcessTrackEffects(CSeq*, LONG trackId, LONG from, LONG last, CPumpEventQueue* in,
                             CPumpEventQueue* out) override {
        windows.push_back({from, last});
        for (int i = 0; i < in->GetCount(); ++i) {
            PumpSlot slot = in->At(i);
            slot.event.time += shifts[trackId];
            out->Add(slot);
        }
        return TRUE;
    }
    BOOL HasSynth(CSeq*, LONG index) override { return synth && index == 0; }
    BOOL SynthWantsRunningTime(CSeq*, LONG) override { return runningTime; }
    BOOL DeliverToSynth(CSeq*, LONG, const CPumpEventQueue& events, LONG trackIndex) override {
        for (int i = 0; i < events.GetCount(); ++i) synthTimes.push_back(events.At(i).event.time);
        lastTrackIndex = trackIndex;
        return TRUE;
    }
    LONG GetEarliestSynthTime(CSeq*) override { return -1; }
    void FlushSynthQueues(CSeq*) override {
        if (onCall) onCall();
        flushes.fetch_add(1);
    }
    void ShiftSynthQueues(CSeq*, LONG) override {}
    BOOL HasTailingSynth(CSeq*) override { return FALSE; }
    BOOL ProcessTrackInput(CSeq*, LONG trackId, CMidiDataQueue* in, CMidiDataQueue* out) override {
        if (!shifts.count(trackId)) return FALSE;
        // The live face of the effect transposes by its shift.
        for (int i = 0; i < in->Count(); ++i) {
            const MfxData2* m = in->Item(i);
            const DWORD key = ((m->message >> 8 & 0x7F) + static_cast<DWORD>(shifts[trackId])) & 0x7F;
            out->AddMessage(m->time, (m->message & 0xFF00FFu) | key << 8, m->port);
        }
        return TRUE;
    }
    BOOL SynthAcceptsLiveInput(CSeq*, LONG index) override { return synth && index == 0; }
    BOOL DeliverLiveInput(CSeq*, LONG, CMidiDataQueue* messages, LONG trackIndex) override {
        for (int i = 0; i < messages->Count(); ++i) {
            const DWORD message = messages->Item(i)->message;  // a packed record: copied, not bound
            liveToSynth.push_back(message);
        }
        lastTrackIndex = trackIndex;
        return TRUE;
    }
    void NotifyTransport(CSeq*, int kind, LONG start, LONG stop, DWORD flags) override {
        if (onCall) onCall();
        notices.push_back(std::to_string(kind) + " " + std::to_string(start) + " " + std::to_string(stop) + " " +
                          std::to_string(flags));
    }
    std::map<LONG, LONG> shifts;
    std::vector<std::pair<LONG, LONG>> windows;
    std::vector<LONG> synthTimes;
    std::vector<DWORD> liveToSynth;
    std::vector<std::string> notices;
    std::atomic<long> flushes{0};
    // Run first by a transport notice or a flush (null: nothing).
    std::function<void()> onCall;
    LONG lastTrackIndex = -1;
    bool synth = false;
    bool runningTime = false;
};

class ScriptedEcho : public IPumpEchoHost {
public:
    LONG GetCurrentTrackId() override { return current; }
    BOOL IsAlwaysEchoCurrentTrack() override { return alwaysCurrent; }
    BOOL IsEchoPlugInInputToAllTracks() override { return toAll; }
    LONG current = -1;
    BOOL alwaysCurrent = FALSE;
    BOOL toAll = FALSE;
};

class RecordingSysx : public IPendingSysxSink {
public:
    BOOL AddBank(LONG tick, LONG bank) override {
        log.push_back("bank " + std::to_string(bank) + " @" + std::to_string(tick));
        return TRUE;
    }
    BOOL AddMciCommand(LONG tick, const CEvent&) override {
        log.push_back("mci @" + std::to_string(tick));
        return TRUE;
    }
    BOOL AddMessage(LONG tick, LONG port, const BYTE*, DWORD length) override {
        log.push_back("sysx " + std::to_string(length) + " bytes port " + std::to_string(port) + " @" + std::to_string(tick));
        return TRUE;
    }
    BOOL IsEmpty() override { return log.empty(); }
    void Clear() override { ++clears; }
    void BeginLoopPass() override { ++loopPasses; }
    std::vector<std::string> log;
    int clears = 0;
    int loopPasses = 0;
};

// The core as the pump sees it: what a first block sets, the mute states, and whether its output
// queue is empty.
class RecordingCore : public IdleSeqCore {
public:
    void SetTempo(DWORD t) override { calls.push_back("tempo " + std::to_string(t)); }
    void SetPulsesPerQuarter(DWORD p) override { calls.push_back("ppq " + std::to_string(p)); }
    void SetStartOffset(DWORD p) override { calls.push_back("offset " + std::to_string(p)); }
    void SetMetronomeBeatsPerMeasure(LONG b) override { calls.push_back("beats " + std::to_string(b)); }
    void SetMetronomeClocksPerBeat(LONG c) override { calls.push_back("clocks " + std::to_string(c)); }
    void SetTrackMuteBits(WORD id, BYTE value, BYTE mask) override { mutes[id] = {value, mask}; }
    BOOL IsPlaybackDrained() override { return drained; }
    void ScheduleShortMsgs(int count, const SeqDelayedMsg* records) override {
        batches.push_back(count);
        for (int i = 0; i < count; ++i) scheduled.push_back(records[i]);
    }
    std::vector<int> batches;
    std::vector<SeqDelayedMsg> scheduled;
    std::vector<std::string> calls;
    std::map<WORD, std::pair<BYTE, BYTE>> mutes;
    BOOL drained = TRUE;
};

inline CEvent Note(LONG tick, int key, int velocity, DWORD duration, int channel = 0) {
    CEvent e(static_cast<BYTE>(EventKind::NOTE | channel));
    e.SetKey(key);
    e.data2 = static_cast<BYTE>(velocity);
    e.SetTicks(tick);
    e.SetDuration(duration);
    return e;
}
inline CEvent Control(LONG tick, int number, int value, int channel = 0) {
    CEvent e(static_cast<BYTE>(EventKind::CONTROL | channel), number, value);
    e.SetTicks(tick);
    return e;
}

struct EnvelopeSeg {
    LONGLONG tick, length;
    double a, b;
    LONG curve;
};

// One entry of a play block as text: tick, kind, message or value, output, extra, track.
inline std::string EntryText(const SeqPlayEntry& e) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%u k%u %06X o%X x%u t%u", e.tick, e.kindMsg >> 28, e.kindMsg & 0xFFFFFF,
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(e.out)), e.duration, e.trackId);
    return buf;
}

// The strip link with each patch it is told to send kept whole beside the thread that sent it:
// the editing thread's setters preview, the play thread's starts send the published patch.
class PumpStripLink : public FakeStripLink {
public:
    struct Patch {
        std::thread::id thread;
        LONG channel, bank, patch, method;
    };
    void PreviewPatch(CTrack* track, LONG output, LONG channel, LONG bank, LONG patch, LONG method) override {
        FakeStripLink::PreviewPatch(track, output, channel, bank, patch, method);
        std::lock_guard<std::mutex> hold(m_logLock);
        patches.push_back(Patch{std::this_thread::get_id(), channel, bank, patch, method});
    }
    std::vector<Patch> Patches() {
        std::lock_guard<std::mutex> hold(m_logLock);
        return patches;
    }

private:
    std::vector<Patch> patches;
};

// The banks a test makes are real ones: the project's teardown deletes them.
// The automation document answers when a test sets one (clip envelopes need it).
class PumpEngineObjects : public FakeEngineObjects {
public:
    void DeleteSysxBank(CSysxBank* b) override { delete b; }
    IUnknown* GetAudioDocumentInterface(CAudDocument*) override { return doc; }
    IUnknown* doc = nullptr;
};

class PumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = dir.file("REDOZO.INI");
        ini.assign(path.begin(), path.end());
        SetSeqSettingsPath(ini.c_str());
        projectServices.engineObjects = &eng;
        projectServices.hostParts = &hostFactory;
        stripLink.inputDevices = {0, 1};  // the open MIDI inputs' device ids
        projectServices.stripLink = &stripLink;
        seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
        ASSERT_NE(seq, nullptr);
        services.core = &core;
        services.ports = &ports;
        services.plugIns = &plugIns;
        services.pendingSysx = &sysx;
        services.echo = &echo;
        pump = std::make_unique<CPlaybackPump>(services);
        pump->SetProject(seq);
        block = std::make_unique<SeqPlayBuffer>();
    }
    void TearDown() override {
        pump.reset();
        for (CStream* e : envelopes) CStream::Destroy(e);
        if (seq) CSeq::Close(seq);
        SetSeqSettingsPath(nullptr);
    }
    // A track on the port with one clip open wide; null on failure.
    // The transport's loop (both loop switches on) from tick 0 to the tick.
    void LoopTo(LONGLONG endTick) {
        seq->m_loop.SetLoop(TRUE, 0, endTick << 16);
    }
    CStream* NewClip(LONG id, LONG port, LONG lengthTicks = 1000000) {
        CTrack* t = CTrack::Create(seq, id, port, 0);
        if (!t) return nullptr;
        eng.topology.order.push_back(id);  // display order: creation order
        CStream* c = CStream::Create(t, 8, CStream::kListedClip);
        if (c) c->SetLength(CXTime(c->GetAbsoluteStart().PeekConverter(), static_cast<LONGLONG>(lengthTicks) * 65536), 0);
        return c;
    }
    // The clip's own envelope of the parameter holding the segments in order; null on failure.
    CStream* AddClipEnvelope(CStream* clip, const GUID& parameter, const std::vector<EnvelopeSeg>& segments) {
        eng.doc = envelopeDoc.Unk();  // the envelope's connection is made in the automation document
        CStream* e = MakeClipEnvelope(clip, parameter);
        if (!e) return nullptr;
        envelopes.push_back(e);  // not listed by the track: the test destroys it
        ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
        for (const EnvelopeSeg& s : segments) {
            CEvent seg = MakeSegment(conv, s.tick, s.length, s.a, s.b, s.curve);
            if (e->AddEvent(e->GetEventCount(), &seg, 2) != S_OK) return nullptr;
        }
        return e;
    }
    // A velocity envelope rising from 0.2 to 0.8 in every 960 ticks up to the end tick, and a mute
    // envelope up in every eighth of those stretches; FALSE when one could not be made.
    bool AddRisingAndMutingEnvelopes(CStream* clip, LONGLONG endTick) {
        std::vector<EnvelopeSeg> rising, muting;
        for (LONGLONG t = 0; t < endTick; t += 960) {
            rising.push_back({t, 960, 0.2, 0.8, MP_CURVE_LINEAR});
            muting.push_back({t, 0, (t / 960) % 8 == 0 ? 1.0 : 0.0, 0.0, MP_CURVE_JUMP});
        }
        return AddClipEnvelope(clip, PARAM_TYPE_VEL_OFFSET, rising) && AddClipEnvelope(clip, PARAM_TYPE_MUTE, muting);
    }
    // Pumps one window into the block and nothing else (the play thread's part alone).
    void PumpWindow(LONG start, LONG end, bool first = false, bool wrapped = false, bool atLoopEnd = false) {
        block->startTick = start;
        block->endTick = end;
        block->word1 = first ? 1 : 0;
        block->wrap = wrapped ? 1 : 0;
        block->word2 = atLoopEnd ? 1 : 0;
        pump->PumpEvents(block.get(), FALSE);
    }
    // Pumps one window and returns the block's entries as text.
    std::vector<std::string> Pump(LONG start, LONG end, bool first = false, bool wrapped = false, bool atLoopEnd = false) {
        // What the program's idle does between windows: the clips' edits are published.
        pump->GetQueues().RefreshPlayedClips(seq);
        PumpWindow(start, end, first, wrapped, atLoopEnd);
        block->filled.store(1);
        std::vector<std::string> out;
        for (int i = 0; i < block->writeIndex.load(); ++i) out.push_back(EntryText(block->entries[i]));
        return out;
    }

    talvotest::TempDir dir;
    std::u16string ini;
    FakeDoc envelopeDoc;
    std::vector<CStream*> envelopes;
    PumpEngineObjects eng;
    ProjectServices projectServices;
    FakeHostFactory hostFactory;
    CSeq* seq = nullptr;
    RecordingCore core;
    ScriptedPorts ports;
    ScriptedPlugIns plugIns;
    RecordingSysx sysx;
    ScriptedEcho echo;
    PumpStripLink stripLink;
    PumpServices services;
    std::unique_ptr<CPlaybackPump> pump;
    std::unique_ptr<SeqPlayBuffer> block;
};

}  // namespace pumptest
