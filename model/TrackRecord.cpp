// What a track records and monitors: the strip's record arm, input and input echo, the echo of
// incoming MIDI through the track's output with its key and velocity offsets, and the MIDI input
// channel the mixer hosts read and write as one number.
#include <set>
#include <vector>

#include "model/engine/AudTrack.h"
#include "model/engine/SynthRack.h"
#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/Strip.h"
#include "model/PitchSnapper.h"
#include "model/StripEchoRoute.h"
#include "model/Track.h"
#include "model/engine/SeqTrackServices.h"

namespace {

// The class of the rack entries whose input-in-use flag follows the tracks' inputs.
constexpr GUID kInputPlugInClass = {0xbe42edab, 0xa455, 0x4f0a, {0xaf, 0x85, 0xaf, 0x27, 0x68, 0x59, 0x0c, 0xaa}};

ISynthRack* RackOf(CSeq* project) { return project ? project->GetServices().midiPlugIns->GetSynthRack(project) : nullptr; }

}  // namespace

void CStrip::OpenAllMidiInputs() {
    // A strip without an input filter has nothing to open. The mask 0xFFFF sets all 16 channel
    // bits for each device.
    if (!m_inputFilter) return;
    std::vector<LONG> devices;
    m_link->GetMidiInDeviceIds(&devices);
    for (LONG d : devices) m_inputFilter->SetChannelMask(d, 0xFFFF);
}

// The choice is from the pan: hard left takes the first input, hard right the second, anything
// between both (index 2).
void CStrip::ChooseAudioInput() {
    CSeq* project = GetProject();
    const LONG inputs = project ? project->GetServices().seqTracks->GetAudioInputCount(project) : 0;
    const double pan = GetPan();
    const LONG index = pan == 0.0 ? 0 : (pan == 1.0 ? 1 : 2);
    // When the chosen index is not among the audio inputs, the strip's input stays unchanged;
    // callers see this by m_input still being -1.
    if (index < inputs) SetInput(index);
}

// Arming a strip that has no input first gives it one: a MIDI strip (output 0 or above) opens all
// its devices, an audio strip picks by pan. The project's counter moves by one only when the state
// changed, so arming twice counts once.
void CStrip::SetRecordArm(BOOL arm) {
    const BOOL armed = arm ? TRUE : FALSE;
    bool changed = m_recordArm != armed;
    m_recordArm = armed;
    const bool hasInput = (m_inputFilter && m_inputFilter->HasAnyInput()) || m_input != -1;
    if (m_recordArm && !hasInput) {
        if (m_output >= 0) {
            OpenAllMidiInputs();
        } else {
            ChooseAudioInput();
            if (m_input == -1) {  // no usable default input: stays disarmed
                m_recordArm = FALSE;
                changed = false;
            }
        }
    }
    CSeq* project = GetProject();
    // Without a project the arm is still stored on the strip, but no one else is told.
    if (!project) return;
    if (m_output < 0)
        if (CSeqAudBridge* bridge = project->GetAudioBridge()) bridge->UpdateTrackRecordArm(m_track, m_recordArm);
    if (changed) project->AdjustCounter1(m_recordArm ? 1 : -1);
    m_link->RefreshTrackPlayState(m_track);
}

void CStrip::SetInput(LONG input) {
    CSeq* project = GetProject();
    LONG result = input;
    // A strip without a project (or without an engine to ask) keeps what it is given.
    ISeqTrackServices* ports = ProjectServicesOf(project).seqTracks;
    // -1 means no input and must skip the wrapping below, which would turn it into a real port.
    if (input != -1 && project && !IsAbsentPortLists(ports)) {
        const LONG n = ports->GetInputCount(project);
        const LONG audio = ports->GetAudioInputCount(project);
        if (n <= 0) {
            result = -1;
        } else {
            // Wraps the decoded index into 0 to n-1. With n = 8, 9 becomes 1; -3 stays -3 under %,
            // which keeps the sign in C++, and adding 8 gives 5.
            LONG d = DecodeInputPort(input, audio) % n;
            if (d < 0) d += n;
            result = EncodeInputPort(d, audio);
        }
    }
    m_input = result;
    // Losing the audio input disarms the strip unless its MIDI filter still lets something in.
    if (result == -1 && !(m_inputFilter && m_inputFilter->HasAnyInput())) SetRecordArm(FALSE);
    if (!project) return;
    if (CSeqAudBridge* bridge = project->GetAudioBridge()) bridge->UpdateTrackInput(m_track, m_input);

    ISynthRack* rack = RackOf(project);
    if (!rack) return;
    // The flags are rebuilt from all tracks because the entry this strip just left may still feed
    // another. m_input has to be stored before this, as this track's own strip is read in the loop
    // too.
    std::set<LONG> used;
    const LONG count = project->GetTrackCount(FALSE);
    for (LONG i = 0; i < count; ++i) {
        CTrack* t = nullptr;
        if (FAILED(project->GetTrack(i, &t)) || !t) break;
        if (t->IsSystemTrack() || t->GetStrip().IsArchived()) continue;
        const LONG in = t->GetStrip().GetInput();
        LONG entry = -1;
        if (rack->CheckSynthInput(in) == S_OK && SUCCEEDED(rack->GetSynthForInput(in, &entry))) used.insert(entry);
    }
    const LONG entries = rack->GetEntryCount();
    for (LONG e = 0; e < entries; ++e) {
        GUID cls = GUID_NULL;
        // Entries of other classes keep their flag untouched.
        if (SUCCEEDED(rack->GetEntryClassId(e, &cls)) && cls == kInputPlugInClass)
            rack->SetInputInUse(e, used.count(e) ? TRUE : FALSE);
    }
}

void CStrip::SetInputEcho(LONG echo) {
    m_inputEcho = echo;
    // A strip without a track cannot ask for its kind, so a negative output stands for audio.
    const bool audio = m_track ? m_track->IsAudioTrack() != FALSE : m_output < 0;
    if (audio) {
        if (echo && m_input == -1) ChooseAudioInput();
        if (m_track)
            if (CAudTrack* engineTrack = m_track->GetTrackStream()) engineTrack->SetInputEcho(echo ? TRUE : FALSE);
        return;
    }
    // Turning the echo on opens the devices only when the filter has none, so a chosen channel
    // filter survives. Turning it off closes nothing.
    if (echo && m_inputFilter && !m_inputFilter->HasAnyInput()) {
        OpenAllMidiInputs();
        m_link->RefreshTrackPlayState(m_track);
    }
}

BOOL CStrip::HasActiveMidiFx() {
    if (m_output < 0 || !m_track) return FALSE;
    CSeq* project = GetProject();
    return project && project->GetServices().midiPlugIns->GetMidiFxPlugInCount(project, m_track->GetId()) > 0;
}

// Fills a plain snapshot of the strip, starting from defaults so that nothing from an earlier use
// of the struct remains. Without a track it stays at those defaults; without a filter the masks
// and passesAll do.
void CStrip::GetEchoSettings(StripEchoRoute* route) {
    *route = StripEchoRoute{};
    if (!m_track) return;
    route->trackId = m_track->GetId();
    route->output = m_output;
    route->channel = m_channel;
    route->keyOffset = m_keyOffset;
    route->velocityOffset = m_velocityOffset;
    route->inputEcho = m_inputEcho != 0;
    route->hasFilter = m_inputFilter != nullptr;
    route->hasAnyInput = m_inputFilter && m_inputFilter->HasAnyInput();
    if (!m_inputFilter) return;
    for (LONG port = 0; port < StripEchoRoute::kInputPorts; ++port)
        route->filterMasks[port] = m_inputFilter->GetChannelMask(port);
    std::vector<LONG> open;
    m_link->GetMidiInDeviceIds(&open);
    // Starts true and falls at the first open device that does not pass all 16 channels, so with
    // no device open it stays true.
    route->passesAll = true;
    for (LONG d : open)
        if (m_inputFilter->GetChannelMask(d) != 0xFFFF) route->passesAll = false;
}

void CStrip::GetEchoRoute(StripEchoRoute* route) {
    GetEchoSettings(route);
    if (!m_track) return;
    route->snapWord = CPitchSnapper::PlayWordOf(m_track);
    // Sending needs a project, a valid MIDI output port and no MIDI effects on the track.
    CSeq* project = GetProject();
    route->canSend = project && ProjectServicesOf(project).seqTracks->IsValidMidiOutPort(project, m_output) &&
                     !HasActiveMidiFx();
}

void CStrip::EchoShortMsg(DWORD message, LONG inputPort) {
    if (!m_track) return;
    ISeqTrackServices* ports = ProjectServicesOf(GetProject()).seqTracks;
    // The route is built anew for each message, so a changed filter, output or offset applies from
    // the next one.
    StripEchoRoute route;
    GetEchoRoute(&route);
    StripEchoContext context;
    context.portEchoMask = ports->GetInputPortEchoMask(inputPort);
    context.reservedChannel = ports->GetReservedInputChannel();
    context.echoCurrentOn = ports->IsEchoCurrentTrackOn();
    context.currentTrackId = ports->GetCurrentTrackId();
    const WORD filterMask = m_inputFilter ? m_inputFilter->GetChannelMask(inputPort) : 0;
    DWORD echoed = 0;
    // What goes out is the message RouteEcho produced, not the incoming one, and only when it
    // returns true.
    if (RouteEcho(route, filterMask, context, message, &echoed)) ports->SendShortMsgToPort(m_output, echoed);
}

// Folds the filter into one number: -1 for no input or no channel common to all devices, 0 for all
// channels, otherwise the lowest common channel, 1 to 16. Masks 0x000C and 0x0004 share bit 2,
// which gives 3. A single mask of 0x000C also reads as 3, so writing the number back would drop
// channel 4.
LONG CTrack::GetMidiInputChannel() {
    IStripInputFilter* filter = m_strip.GetInputFilter();
    if (!filter || !filter->HasAnyInput()) return -1;
    WORD mask = 0xFFFF;
    std::vector<LONG> devices;
    m_strip.GetLink()->GetMidiInDeviceIds(&devices);
    for (LONG d : devices) mask &= filter->GetChannelMask(d);
    if (mask == 0xFFFF) return 0;
    for (LONG b = 0; b < 16; ++b)
        if ((mask >> b) & 1) return b + 1;
    return -1;
}

// The counterpart of GetMidiInputChannel, using the same numbers; values outside -1 to 16 are
// ignored silently.
void CTrack::SetMidiInputChannel(LONG channel) {
    IStripInputFilter* filter = m_strip.GetInputFilter();
    if (!filter || channel < -1 || channel > 16) return;
    if (channel == -1) {
        filter->Reset();
        return;
    }
    std::vector<LONG> devices;
    m_strip.GetLink()->GetMidiInDeviceIds(&devices);
    // Channels count from 1 but bits from 0: channel 3 gives 1 << 2, or 0x0004. The same mask goes
    // to each device, so differing masks are lost.
    const WORD mask = channel == 0 ? 0xFFFF : static_cast<WORD>(1u << (channel - 1));
    for (LONG d : devices) filter->SetChannelMask(d, mask);
}
