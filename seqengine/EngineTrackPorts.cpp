/*
 * Answers port, echo and play-state queries for tracks by building a fresh port list per call and
 * asking it. The host pointer arrives late and is read atomically, so a method must load it once
 * and work on that copy. Until it is set, port queries fall back to the constructor's outputs and
 * link, the current track is -1 and a play-state refresh does nothing.
 */
#include "seqengine/EngineTrackPorts.h"

#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"
#include "seqengine/OpenMidiInputs.h"
#include "seqengine/SeqEngineHost.h"
#include "seqengine/SeqProjectLink.h"

CEngineTrackPorts::CEngineTrackPorts(COpenMidiOutputs* outputs, ISeqProjectLink* link, COpenMidiInputs* inputs)
    : m_outputs(outputs), m_link(link), m_inputs(inputs) {}

// The engine's own opened outputs and project link once the host is there (the thru path sends
// on the timer pass); before, those its maker gave.
CSeqPortList CEngineTrackPorts::Ports(CSeq* project) {
    // The acquire pairs with the release store in SetHost, so a thread that sees the pointer also
    // sees the host as it was set up before the store.
    CSeqEngineHost* host = m_host.load(std::memory_order_acquire);
    if (host) return CSeqPortList(project, host->GetOpenOutputs(), host->GetProjectLink());
    return CSeqPortList::Given(project, m_outputs, m_link);
}

LONG CEngineTrackPorts::GetInputCount(CSeq* project) { return Ports(project).GetInputCount(); }

// The project is ignored, as the count comes from the link alone. A negative count is reported as
// 0.
LONG CEngineTrackPorts::GetAudioInputCount(CSeq*) {
    const int n = Ports(nullptr).GetProjectLink().GetAudInputCount();
    return n > 0 ? n : 0;
}

LONG CEngineTrackPorts::GetOutputCount(CSeq* project) { return Ports(project).GetOutputCount(); }

BOOL CEngineTrackPorts::IsValidMidiOutPort(CSeq* project, LONG port) {
    return port >= 0 && port < Ports(project).GetOutputCount() ? TRUE : FALSE;
}

BOOL CEngineTrackPorts::IsSynthPort(CSeq* project, LONG port) { return Ports(project).IsSynthPort(port); }
LONG CEngineTrackPorts::GetSynthIndex(CSeq* project, LONG port) { return Ports(project).GetSynthIndex(port); }
BOOL CEngineTrackPorts::IsOtherPort(CSeq* project, LONG port) { return Ports(project).IsOtherPort(port); }
LONG CEngineTrackPorts::GetOtherIndex(CSeq* project, LONG port) { return Ports(project).GetOtherIndex(port); }

// The bound is the hardware count, not the output count: with 3 hardware ports out of 5 outputs,
// port 3 is dropped here although IsValidMidiOutPort accepts it.
void CEngineTrackPorts::SendShortMsgToPort(LONG port, DWORD message) {
    CSeqPortList ports = Ports(nullptr);
    if (port < 0 || port >= ports.GetHardwareCount()) return;
    if (CMidiOutDev* dev = ports.GetHardwareOutput(port)) dev->SendShortMsg(message);
}

CString CEngineTrackPorts::GetOutputName(CSeq* project, LONG port, LONG channel) {
    return CString(Ports(project).GetOutputDisplayName(port, channel).c_str());
}

LONG CEngineTrackPorts::GetCurrentTrackId() {
    CSeqEngineHost* host = m_host.load(std::memory_order_acquire);
    return host ? host->GetEchoCurrentTrack() : -1;
}

WORD CEngineTrackPorts::GetInputPortEchoMask(LONG port) {
    // Negative ports must go before the cast below, which would turn -1 into device number
    // 0xFFFFFFFF.
    if (!m_inputs || port < 0) return 0xFFFF;
    const COpenMidiInputs::Held held(*m_inputs);
    CMidiInDev* dev = COpenMidiInputs::FindByNumber(held, static_cast<DWORD>(port));
    return dev ? static_cast<WORD>(dev->GetChannelWord()) : 0xFFFF;
}

void CEngineTrackPorts::RefreshProjectPlayState(CSeq* project) {
    CSeqEngineHost* host = m_host.load(std::memory_order_acquire);
    if (host && project && project == host->GetEngineSeq()) host->ResendAllTrackOutputState(project);
}
