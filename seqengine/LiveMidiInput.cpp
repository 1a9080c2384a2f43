/*
 * Drains the core's input log ring in batches on the input thread. Each short message from an open
 * device is queued for echo unless its channel is filtered, recorded if the transport and punch
 * range allow, and shown to the observers; the collected queue is then echoed and handed to the
 * passes. Effects on any thread push their events into a separate queue, which is drained before
 * and after the ring. Only the input thread moves the read index, and other threads compare it
 * with the core's write index to see whether input is pending.
 */
#include "seqengine/LiveMidiInput.h"

#include <algorithm>

#include "model/BaseSeqCont.h"
#include "model/MfxEvent.h"
#include "model/Stream.h"
#include "seqengine/MidiDataQueue.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiInputMonitor.h"
#include "seqengine/OpenMidiInputs.h"
#include "seqengine/PumpQueues.h"
#include "seqengine/SeqCoreImpl.h"
#include "seqengine/StepRecorder.h"
#include "seqengine/SysxInput.h"

namespace {

constexpr int kDataQueueCapacity = 128;
constexpr DWORD kKindMask = 0xF0000000;
constexpr DWORD kFlushKind = 0x10000000;
constexpr DWORD kSysxKind = 0x20000000;

}  // namespace

BOOL CEngineInputDevices::FindDevice(DWORD number, DWORD* channelMask, BYTE* port) {
    if (!m_inputs) return FALSE;
    // Held stays in scope until the device's channel word has been read, so the lookup and the
    // read happen under one hold.
    const COpenMidiInputs::Held held(*m_inputs);
    CMidiInDev* dev = COpenMidiInputs::FindByNumber(held, number);
    if (!dev) return FALSE;
    if (channelMask) *channelMask = dev->GetChannelWord();
    if (port) *port = static_cast<BYTE>(number);
    return TRUE;
}

void CEngineInputDevices::HandleSysx(DWORD number, DWORD time) {
    if (!m_inputs || !m_sysx) return;
    const COpenMidiInputs::Held held(*m_inputs);
    if (CMidiInDev* dev = COpenMidiInputs::FindByNumber(held, number)) m_sysx->HandleSysxInput(m_core, time, dev);
}

void CEngineRecordTranslator::ResetParameterStates() {
    for (RpnState& s : m_states) s.Reset();
}

int CEngineRecordTranslator::TranslateController(LONG tick, int port, int channel, int number, int value,
                                                 CEvent* previous, CEvent* out) {
    // The mask keeps the index inside the 16 states, one for each channel.
    return ::TranslateController(m_states[channel & 0x0F], tick, port, channel, number, value, previous, out);
}

LONG CEngineRecordTranslator::PlacePatch(CStream* take, const CEvent& patch) {
    if (!take) return -1;
    // The lock spans the search, both counts and the merge, because the result is worked out from
    // how the count changed.
    CSeqContLock lock(take);
    CStreamEventList list(take);
    const int at = list.UpperBound(static_cast<LONG>(patch.GetFixedTicks() / xtime::kFixedPerTick));
    const int before = list.GetCount();
    if (!MergeBankIntoPatch(patch, &list, at, at)) return -1;
    // The bank selects folded in lay before the patch.
    return at - (before + 1 - list.GetCount());
}

CLiveMidiInput::CLiveMidiInput(const LiveInputServices& services)
    : m_services(services),
      m_inputQueue(new CMidiDataQueue(kDataQueueCapacity)),
      m_effectQueue(new CMidiDataQueue(kDataQueueCapacity)) {
    // Reading starts at the current write position, so input logged before this object existed is
    // not replayed.
    if (m_services.core) m_readIndex = m_services.core->GetInputLogWriteIndex() % seqcore::kInputLogSize;
}

CLiveMidiInput::~CLiveMidiInput() {
    // The step recorder has to leave the monitor's observers before it is destroyed.
    EndStepRecording();
    m_inputQueue->Release();
    m_effectQueue->Release();
}

BOOL CLiveMidiInput::HasUnreadInput() {
    if (!m_liveEvents.Empty()) return TRUE;
    return m_services.core && m_services.core->GetInputLogWriteIndex() % seqcore::kInputLogSize != m_readIndex;
}

void CLiveMidiInput::ProcessMidiInput() {
    // Lets SendLiveMfxEvent recognise a call made from inside this batch. Leave clears the id on
    // every return path, including the early one below.
    m_batchThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    struct Leave {
        std::atomic<std::thread::id>& thread;
        ~Leave() { thread.store(std::thread::id(), std::memory_order_relaxed); }
    } leave{m_batchThread};
    SendQueuedLiveEvents();
    ILiveInputHost* host = m_services.host;
    ISeqCore* core = m_services.core;
    // Returning here leaves the read index alone, so logged entries still count as unread. The
    // effects' events above have already gone out.
    if (!core || (host && !host->IsMidiInputEnabled())) return;
    m_inputQueue->Clear();
    LONG earliest = 0x7FFFFFFF;
    const SeqInputLogEntry* ring = core->GetInputLog();
    // The write index is sampled once, which bounds the batch: entries logged during the loop wait
    // for the next call. Equal indices mean an empty ring.
    const DWORD write = core->GetInputLogWriteIndex() % seqcore::kInputLogSize;
    const BOOL recording = host && host->IsPlayingAndRecording();
    LONG punchIn = 0, punchOut = 0;
    const BOOL punch = host && host->GetPunchRange(&punchIn, &punchOut);
    DWORD read = m_readIndex.load(std::memory_order_relaxed);
    while (ring && read != write) {
        const SeqInputLogEntry e = ring[read];
        read = (read + 1) % seqcore::kInputLogSize;
        earliest = std::min(earliest, e.tick);
        const DWORD kind = e.message & kKindMask;
        if (kind == kFlushKind) {
            // Markers are counted even when not recording, but only a recording take is flushed.
            ++m_flushMarkers;
            if (recording && host) host->FlushRecording(e.tick);
            continue;
        }
        if (kind == kSysxKind) {
            if (m_services.devices) m_services.devices->HandleSysx(e.device, static_cast<DWORD>(e.tick));
            continue;
        }
        DWORD mask = 0;
        BYTE port = 0;
        if (!m_services.devices || !m_services.devices->FindDevice(e.device, &mask, &port)) continue;
        const DWORD message = e.message & 0xFFFFFF;
        const DWORD status = message & 0xFF;
        // The status byte's low nibble selects the mask bit: with mask 0x0004, status 0x92 tests
        // bit 2 and is filtered, while 0x91 passes.
        const bool filtered = ((mask >> (status & 0x0F)) & 1) != 0;
        if (!filtered) m_inputQueue->AddMessage(static_cast<DWORD>(e.tick), message, port);
        if (recording && !filtered && m_services.record) {
            // Both punch ends are included: for 960 to 1920, a message at tick 1920 is recorded
            // and one at 1921 is not.
            const bool inPunch = !punch || (e.tick >= punchIn && e.tick <= punchOut);
            // Only controller messages on the control channel are kept out of the take; with
            // channel 3, 0xB3 is skipped and 0x93 recorded. Echo is unaffected.
            const bool control = (status & 0xF0) == 0xB0 && static_cast<int>(status & 0x0F) == m_controlChannel;
            if (inPunch && !control) m_services.record->RecordMidiMessage(e.tick, static_cast<int>(e.device), message);
        }
        // Observers get a pointer to a copy, so a changed time does not reach the log entry. They
        // are shown filtered messages too.
        LONG time = e.tick;
        if (m_services.monitor) m_services.monitor->DispatchShortMsg(message, &time, e.device);
    }
    if (m_inputQueue->Count() > 0 && m_services.queues)
        m_services.queues->EchoInput(m_inputQueue, earliest == 0x7FFFFFFF ? 0 : earliest, nullptr);
    if (m_inputQueue->Count() > 0 && m_services.passes) m_services.passes->OnInputPass(m_inputQueue);
    // Published once the batch is done, echo included.
    m_readIndex.store(read, std::memory_order_release);
    // What the observers and the passes' effects sent meanwhile.
    SendQueuedLiveEvents();
}

void CLiveMidiInput::SendLiveMfxEvent(CTrack* track, int port, const MfxEvent& event, const IMfxInputPort* source) {
    ILiveInputHost* host = m_services.host;
    if (host && !host->IsMidiInputEnabled()) return;
    LiveEvent queued;
    queued.track = track;
    queued.tick = host ? host->GetCurrentTick() : 0;
    queued.port = port;
    queued.event = event;
    queued.source = source;
    queued.echo = host && host->EchoesPlugInInputToAllTracks();
    queued.record = host && host->IsPlayingAndRecording();
    // An event wanted by neither echo nor recording is discarded without counting as dropped. With
    // no host both flags are false, so nothing is queued.
    if (!queued.echo && !queued.record) return;
    if (!m_liveEvents.Push(queued)) {
        m_liveDropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // An event sent from within a batch needs no wake, because ProcessMidiInput drains this queue
    // again at its end.
    if (m_services.wake && m_batchThread.load(std::memory_order_relaxed) != std::this_thread::get_id())
        m_services.wake->WakeInput();
}

// The input thread: each queued event echoed through its track and recorded.
void CLiveMidiInput::SendQueuedLiveEvents() {
    m_liveEvents.Drain([&](const LiveEvent& queued) {
        if (queued.echo && m_services.queues) {
            // The scratch queue is emptied for each event, so every echo carries one event's
            // messages at its own tick.
            m_effectQueue->Clear();
            EventToShortMessages(queued.event, m_effectQueue, static_cast<DWORD>(queued.tick));
            m_services.queues->EchoPlugInInput(m_effectQueue, queued.tick);
        }
        if (queued.record && m_services.record) {
            // The port is changed on a copy made for the take; the echo above used the event's own
            // port.
            MfxEvent e = queued.event;
            e.port = static_cast<BYTE>(queued.port);
            m_services.record->RecordMfxEvent(queued.tick, queued.source, nullptr, e);
        }
    });
}

HRESULT CLiveMidiInput::EventToShortMessages(const MfxEvent& e, CMidiDataQueue* sink, DWORD time) {
    if (!sink) return E_POINTER;
    const DWORD ch = e.channel & 0x0F;
    auto add = [&](DWORD status, DWORD d1, DWORD d2) {
        // Data bytes are cut to 7 bits, so callers may pass unmasked values. Status 0x90, channel
        // 2, data 60 and 100 pack to 0x643C92.
        return sink->AddMessage(time, status | ch | (d1 & 0x7F) << 8 | (d2 & 0x7F) << 16, e.port);
    };
    // Sends the parameter number first, then the value as data entry controllers 6 and 38, since a
    // receiver applies data entry to the parameter last selected. Number 130 splits into 2 and 1,
    // value 8192 into 64 and 0.
    auto parameterRun = [&](DWORD lsbNumber, DWORD msbNumber) {
        const DWORD number = e.Word(0);
        const DWORD value = e.Word(2);
        add(0xB0, lsbNumber, number & 0x7F);
        add(0xB0, msbNumber, number >> 7);
        add(0xB0, 6, value >> 7);
        return add(0xB0, 38, value);
    };
    switch (e.kind) {
    // Unless the fourth dword is all ones, the note goes out with velocity 0, which MIDI treats as
    // a note off.
    case kMfxNote: return add(0x90, e.Byte(0), e.Dword(3) == 0xFFFFFFFF ? e.Byte(1) : 0);
    case kMfxController: return add(0xB0, e.Byte(0), e.Byte(1));
    case kMfxChannelAftertouch: return add(0xD0, e.Byte(1), 0);
    case kMfxWheel: {
        // Moves the signed range to MIDI's unsigned 14 bits: offset 0 becomes 8192, sent as data
        // bytes 0 and 64.
        const DWORD value = static_cast<DWORD>(static_cast<SHORT>(e.Word(0)) + 8192);  // the signed offset
        return add(0xE0, value, value >> 7);
    }
    case kMfxRpn: return parameterRun(100, 101);
    case kMfxNrpn: return parameterRun(98, 99);
    case kMfxAny: return sink->AddMessage(time, e.Dword(0), e.port);
    default: return S_FALSE;
    }
}

BOOL CLiveMidiInput::BeginStepRecording(HWND window) {
    if ((m_services.host && m_services.host->IsBusy()) || m_stepRecorder) return FALSE;
    std::unique_ptr<CStepRecorder> recorder(new (std::nothrow) CStepRecorder(window));
    // If the monitor is absent or refuses the observer, the local pointer frees the recorder and
    // no step recording is left half begun.
    if (!recorder || !m_services.monitor || !m_services.monitor->AddObserver(recorder.get())) return FALSE;
    m_stepRecorder = std::move(recorder);
    return TRUE;
}

BOOL CLiveMidiInput::EndStepRecording() {
    if (!m_stepRecorder) return FALSE;
    // Deregistering comes first, so the monitor does not keep a pointer to a deleted recorder.
    if (m_services.monitor) m_services.monitor->RemoveObserver(m_stepRecorder.get());
    m_stepRecorder.reset();
    return TRUE;
}

