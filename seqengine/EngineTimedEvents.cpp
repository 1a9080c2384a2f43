#include "seqengine/EngineTimedEvents.h"

#include <utility>

#include "model/Seq.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"
#include "seqengine/PlaybackPump.h"

CEngineTimedEvents::CEngineTimedEvents(LONG lookAheadTicks, ITimedMciCommands* mci, CLongMessageSender& longSends,
                                       ISeqProjectLink* link)
    : m_mci(mci),
      m_outputs(longSends.Outputs() ? longSends.Outputs() : NoOpenMidiOutputs()),
      m_link(link),
      m_longSends(longSends),
      m_queue(this, lookAheadTicks) {}

// What was sent names this object's count of failures, so it goes out first. The queue, gone
// after this, drops what waits in it without sending.
CEngineTimedEvents::~CEngineTimedEvents() { m_longSends.WaitSent(); }

DWORD CEngineTimedEvents::PerformDue(LONG playedTick, DWORD loopJumps) {
    if (m_performing.test_and_set(std::memory_order_acquire)) {
        m_busy.fetch_add(1, std::memory_order_relaxed);
        return kLookMsec;
    }
    // Also while empty: the queue counts the loop jumps from its first look after a clear.
    m_queue.ProcessDueEvents(playedTick, loopJumps);
    m_performing.clear(std::memory_order_release);
    // Counted once the look is done, so that a waiter on the count sees what it performed.
    m_looks.fetch_add(1, std::memory_order_acq_rel);
    return m_queue.IsEmpty() ? INFINITE : kLookMsec;
}

// Each whole message of the bank goes as one long message, at once: the paced send of the bank
// dialog waits between packets, which the play position cannot. The bank is read as its last
// edit published it, so an edit meanwhile neither frees nor changes what is being sent.
void CEngineTimedEvents::SendBank(LONG bankNumber) {
    CSeq* project = m_pump ? m_pump->GetProject() : nullptr;
    if (!project) return Unsent();
    CSeqPortList ports(project, m_outputs, m_link);
    project->ReadPlayedSysxBank(static_cast<SHORT>(bankNumber), [&](const CSeq::PlayedSysxBank* bank) {
        if (!bank || bank->bytes.empty()) return Unsent();
        const LONG port = bank->port;
        if (port < 0 || port >= ports.GetHwAndSynthCount()) return Unsent();
        const BYTE* data = bank->bytes.data();
        const DWORD length = static_cast<DWORD>(bank->bytes.size());
        DWORD from = 0;
        for (DWORD i = 0; i < length; ++i) {
            if (data[i] != 0xF7 && i + 1 < length) continue;
            SendLong(ports, port, data + from, i + 1 - from);
            from = i + 1;
        }
    });
}

// A port past every range wraps onto the hardware outputs, as the port list's look-up does.
int CEngineTimedEvents::HardwareIndex(CSeqPortList& ports, LONG port) {
    if (port < 0 || ports.IsSynthPort(port) || ports.IsOtherPort(port)) return -1;
    const int hardware = ports.GetHardwareCount();
    return hardware > 0 ? static_cast<int>(port % hardware) : -1;
}

void CEngineTimedEvents::SendLong(CSeqPortList& ports, LONG port, const BYTE* bytes, DWORD length) {
    if (const int hardware = HardwareIndex(ports, port); hardware >= 0) {
        if (FAILED(m_longSends.Send(hardware, bytes, length, nullptr, 0, &m_longFailed))) Unsent();
        return;
    }
    // A synth or router output goes through the sender thread too: a router waits for its
    // hardware destinations, and the hold on the device goes with the message.
    CMidiOutUse dev = ports.GetOutput(port);
    if (!dev || FAILED(m_longSends.SendTo(std::move(dev), bytes, length, &m_longFailed))) Unsent();
}

void CEngineTimedEvents::SendMciCommand(LPCWSTR text) {
    if (!m_mci || !m_mci->PostMciCommand(m_pump ? m_pump->GetProject() : nullptr, text)) Unsent();
}

void CEngineTimedEvents::SendLongMessage(LONG port, const BYTE* bytes, DWORD length) {
    CSeq* project = m_pump ? m_pump->GetProject() : nullptr;
    if (!project) return Unsent();
    CSeqPortList ports(project, m_outputs, m_link);
    SendLong(ports, port, bytes, length);
}

// The device's short-message operation takes the packed message alone: the second word the
// source gives has no place on the wire.
void CEngineTimedEvents::SendShortMessage(LONG port, DWORD message, DWORD) {
    CSeq* project = m_pump ? m_pump->GetProject() : nullptr;
    if (!project) return Unsent();
    CSeqPortList ports(project, m_outputs, m_link);
    // Behind long messages still waiting for a hardware output, in its turn after them: this
    // object's and the MIDI effects' alike, which only keeps the order.
    if (const int hardware = HardwareIndex(ports, port); hardware >= 0 && !m_longSends.IsIdle()) {
        if (FAILED(m_longSends.SendShort(hardware, message, &m_longFailed))) Unsent();
        return;
    }
    CMidiOutUse dev = ports.GetOutput(port);
    // Behind long messages still waiting, for any output: they may be for this one.
    if (dev && !m_longSends.IsIdle()) {
        if (FAILED(m_longSends.SendShortTo(std::move(dev), message, &m_longFailed))) Unsent();
        return;
    }
    // A router sends on through this engine's ports of the same project.
    if (!dev || !dev->SendShortMsgIn(ports, message)) Unsent();
}
