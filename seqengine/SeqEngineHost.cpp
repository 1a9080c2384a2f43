// The sequencer host's binding of a project to the engine, its busy query, the output state it
// resends and the host objects the core and the audio engine call back.
#include "seqengine/SeqEngineHost.h"

#include <algorithm>

#include "foundation/DebugLog.h"
#include "model/Event.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/SeqEngineSettings.h"
#include "model/Stream.h"
#include "model/Strip.h"
#include "model/TempoMap.h"
#include "model/TimeInterfaces.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/com/Unknown.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"
#include "seqengine/OpenMidiInputs.h"
#include "seqengine/PlaybackPump.h"
#include "seqengine/PumpQueues.h"
#include "seqengine/SeqProjectLink.h"

namespace {

// a * b / c rounded half away from zero, -1 for c 0 (the system's MulDiv).
LONG SeqHostMulDiv(LONGLONG a, LONGLONG b, LONGLONG c) {
    if (c == 0) return -1;
    const LONGLONG p = a * b;
    // The sign is taken off first because integer division cuts toward zero, and adding half the
    // divisor rounds correctly only on magnitudes. For -5 * 1 / 2, ap is 5 and q is (5 + 1) / 2 =
    // 3, returned as -3.
    const bool negative = (p < 0) != (c < 0);
    const LONGLONG ap = p < 0 ? -p : p, ac = c < 0 ? -c : c;
    const LONGLONG q = (ap + ac / 2) / ac;
    return static_cast<LONG>(negative ? -q : q);
}

}  // namespace

CAbsentSeqHostAudio::CAbsentSeqHostAudio() {
    // The flag is static, so all instances share it and a second host does not log the message
    // again.
    static std::atomic<bool> logged{false};
    LogAbsentOnce(logged, g_sequencerEngineLog, "audio engine absent: MIDI is the time master and the audio clock cannot be chosen");
}

CAbsentSeqHostPlugIns::CAbsentSeqHostPlugIns() {
    static std::atomic<bool> logged{false};
    LogAbsentOnce(logged, g_sequencerEngineLog, "MIDI plug-in side absent: a bound project's synths and effects get no host context");
}

CModelSeqHostProject::CModelSeqHostProject(ISeqProjectLink* link) : m_link(link) {
    static std::atomic<bool> logged{false};
    LogAbsentOnce(logged, g_sequencerEngineLog, "project side from the model alone: no sync outputs, and recording is refused without the live recording layer");
}

int CModelSeqHostProject::GetClockSource(CSeq* project) {
    // Without a project link the answer is 0, which SetEngineSeq turns into the first timer
    // manager.
    return m_link ? m_link->GetClockSource(project) : 0;
}

void CModelSeqHostProject::GetSyncSettings(CSeq*, SeqSyncSettings* out) {
    if (out) *out = SeqSyncSettings{};
}

BOOL CModelSeqHostProject::UsesAudioEngine(CSeq* project) { return project && project->NeedsAudioEngine(); }

// ---- Host objects ------------------------------------------------------------------------------

// Runs on the timer thread: the table the UI thread built, never the tracks themselves.
void CSeqHost::DeliverThru(DWORD message, UINT device) { m_host->GetThruRoutes().Deliver(message, device); }

LONG CSeqHost::TickForFrame(LONG frame) {
    CSeq* project = m_host->GetEngineSeq();
    CTempoMap* map = project ? project->GetTempoMap() : nullptr;
    if (!map) return 0;
    LONG ticks = map->SmpteFramesToTicks(frame, 2);
    // Rounds up to the next multiple of 240 after lifting negative ticks to 0: 1 gives 240 / 240 *
    // 240 = 240, 240 stays 240, and 241 gives 480.
    return (std::max<LONG>(ticks, 0) + 239) / 240 * 240;
}

// Finds the frame for a tick and returns how many milliseconds that frame's start lies after the
// tick, negative when it lies before. Without a project or tempo map the frame is 0 and the result
// -1. A null frame pointer is allowed.
LONG CSeqHost::FrameForTick(LONG tick, LONG* frame) {
    CSeq* project = m_host->GetEngineSeq();
    CTempoMap* map = project ? project->GetTempoMap() : nullptr;
    if (!map) {
        if (frame) *frame = 0;
        return -1;
    }
    ITimeConvert* converter = project->GetTimeServer();
    const LONG rate = converter ? converter->GetSampleRate() : 44100;
    const LONG samples = map->TicksToSamples(tick, rate);
    const LONG frames = map->TicksToSmpteFrames(tick, 2);
    if (frame) *frame = frames;
    const LONG start = map->GetSmpteOffset();
    // The frame number includes the map's SMPTE offset, so the offset is taken off before the
    // conversion to samples; otherwise the two positions would be counted from different origins.
    const LONGLONG frameSamples = map->FramesToSamples(frames - start);
    // At 44100, a frame starting 441 samples after the tick gives 441 * 1000 / 44100 = 10. The
    // divisor is held to at least 1, so the helper's -1 for a zero divisor cannot occur here.
    return SeqHostMulDiv(frameSamples - samples, 1000, std::max<LONG>(rate, 1));
}

LONG CSeqHost::MetronomeCountAt(LONG tick) { return m_host->GetMetronomeBeatOffset(tick); }

LONGLONG CRefTimeSource::GetSamplePosition() {
    CSeq* project = m_host->GetEngineSeq();
    CTempoMap* map = project ? project->GetTempoMap() : nullptr;
    if (!map) return 0;
    ITimeConvert* converter = project->GetTimeServer();
    return map->TicksToSamples(m_host->GetCurrentTick(), converter ? converter->GetSampleRate() : 44100);
}

// Reads the time from the source m_mode names: 3 derives it from the playing tick, 2 from the
// core's frame count, and other values use the performance clock. Without a project or tempo map
// it is the performance clock whatever the mode.
LONGLONG CRefTimeSource::GetMilliseconds() {
    CSeq* project = m_host->GetEngineSeq();
    if (!project || !project->GetTempoMap()) return GetPerfMilliseconds();
    if (m_mode == 3) {
        const LONG t = m_host->GetCurrentTick();
        // The tempo map is asked again only when the tick has moved; repeated calls within one
        // tick reuse m_cachedMs. RefreshMode empties this cache.
        if (t != m_cachedTick) {
            ITimeConvert* converter = project->GetTimeServer();
            const LONG rate = std::max<LONG>(converter ? converter->GetSampleRate() : 44100, 1);
            m_cachedMs = static_cast<LONGLONG>(project->GetTempoMap()->TicksToSamples(t, rate)) * 1000 / rate;
            m_cachedTick = t;
        }
        LONGLONG ms = m_cachedMs;
        ISeqTimerManager* timer = m_host->GetCurrentTimerManager();
        const LONGLONG last = timer ? timer->GetLastTickTime() : 0;
        // The tick moves in steps, so the time passed since the timer's last tick is added to keep
        // the result moving between them. A last time of 0 or less means there is nothing to
        // measure from, and the plain tick time is returned.
        if (last > 0) ms += GetPerfMilliseconds() - last;
        return ms;
    }
    if (m_mode == 2) {
        ISeqCore* core = m_host->GetServices().core;
        const LONG fps = std::max<LONG>(project->GetTempoMap()->GetRoundedFrameRate(), 1);
        // The formula counts four units to a frame: 120 units at 30 frames a second give 120 * 250
        // / 30 = 1000 ms.
        return core ? static_cast<LONGLONG>(core->GetFrameCount()) * 250 / fps : 0;
    }
    return GetPerfMilliseconds();
}

void CRefTimeSource::RefreshMode() {
    CSeq* project = m_host->GetEngineSeq();
    const SeqHostServices& s = m_host->GetServices();
    // The project's clock source alone is not enough: SetEngineSeq gives a project with source 3
    // the first timer when audio cannot be used. The null test matters too, or a missing audio
    // timer would match when no timer is current.
    const BOOL audio = project && s.project->GetClockSource(project) == 3 && s.timers[3] &&
                       m_host->GetCurrentTimerManager() == s.timers[3];
    m_mode = audio ? 3 : 0;
    // Forces the next reading in mode 3 to convert afresh, because the same tick may mean another
    // time under a new project or tempo map.
    m_cachedTick = -1;
}

// ---- The host ----------------------------------------------------------------------------------

CSeqEngineHost::CSeqEngineHost(const SeqHostServices& services)
    : m_services(services), m_coreHost(this), m_timeMaster(services.core), m_refTime(this) {
    if (!m_services.audio) m_services.audio = m_absentAudio = new CAbsentSeqHostAudio;
    if (!m_services.plugIns) m_services.plugIns = m_absentPlugIns = new CAbsentSeqHostPlugIns;
    if (!m_services.project) m_services.project = m_modelProject = new CModelSeqHostProject(m_services.projectLink);
    if (!m_services.openOutputs) m_services.openOutputs = NoOpenMidiOutputs();
}

CSeqEngineHost::~CSeqEngineHost() {
    if (m_mfxServices) m_mfxServices->Release();
    if (m_trackServices) m_trackServices->Release();
    delete m_absentAudio;
    delete m_absentPlugIns;
    delete m_modelProject;
}

int CSeqEngineHost::GetCurrentTimerKind() const {
    // The test of m_timer keeps an unbound host from matching an empty slot of the timers array;
    // it answers 4 instead.
    for (int i = 0; i < 4; ++i)
        if (m_timer && m_timer == m_services.timers[i]) return i;
    return 4;
}

// More than a question: when the playing flag is set but the core has reached its end, this files
// a stop request with the engine as its reason and answers FALSE. The playing flag itself is left
// as it is. A host marked as playing without a core counts as busy.
BOOL CSeqEngineHost::IsSequencerBusy() {
    if (!m_playing.load(std::memory_order_acquire)) return FALSE;
    ISeqCore* core = m_services.core;
    if (!core || !core->IsEndReached()) return TRUE;
    m_stopRequest.store(TRUE, std::memory_order_release);
    m_stopReason.store(kStopByEngine, std::memory_order_release);
    return FALSE;
}

void CSeqEngineHost::SetMidiRemoteTarget(HWND window, int shiftCode) {
    if (ISeqCore* core = m_services.core) core->SetShiftKey(window, kMidiRemoteMessage, shiftCode);
}

void CSeqEngineHost::ClearMidiRemoteTarget() {
    if (ISeqCore* core = m_services.core) core->ClearShiftKey();
}

LONG CSeqEngineHost::GetCurrentTick() {
    // While playing, the bound timer knows the position; otherwise the project's own now time is
    // used, or 0 without a project.
    if (m_playing.load(std::memory_order_acquire) && m_timer) return m_timer->GetNowTick();
    CSeq* project = GetEngineSeq();
    LONG tick = 0;
    if (project) project->GetNowTicks(&tick);
    return tick;
}

void CSeqEngineHost::DetachProject(CSeq* project) { m_services.plugIns->DetachProject(project); }
void CSeqEngineHost::AttachProject(CSeq* project) { m_services.plugIns->AttachProject(project); }

// Binds a project, or none when it is null, and chooses its clock. The old timer is closed before
// anything changes, then the project is exchanged, the timer picked by clock source, the audio
// side and the core set up, and the new timer opened last. It is refused while playing. FALSE can
// also mean that no timer was found, which leaves nothing bound, or that the timer did not open,
// in which case the project stays bound.
BOOL CSeqEngineHost::SetEngineSeq(CSeq* project, BOOL keepTime) {
    if (IsSequencerBusy()) return FALSE;
    ISeqCore* core = m_services.core;
    ISeqHostPlugIns* plugIns = m_services.plugIns;
    ISeqHostAudio* audio = m_services.audio;
    // Input stops while the clock changes and runs again on every way out.
    BOOL inputSuspended = FALSE;
    if (m_timer) {
        if (core) core->SetLogWhileStopped(FALSE);
        plugIns->SuspendInputThread();
        inputSuspended = TRUE;
        m_timer->Close();
    }
    auto resumeInput = [&] {
        if (inputSuspended) plugIns->ResumeInputThread();
    };
    CSeq* old = GetEngineSeq();
    const BOOL changed = project != old;
    // The old project is detached while it is still the engine's project, and the new one is
    // attached only after it has been stored below. Binding the same project again skips both but
    // still chooses and opens the clock anew.
    if (changed && old) DetachProject(old);
    if (project) plugIns->NotifyEngineBinding(project);
    // Must come before RefreshThruRoutes, which reads the project back through GetEngineSeq; in
    // the other order the thru table would be built from the old project.
    m_engineSeq.store(project, std::memory_order_release);
    RefreshThruRoutes();
    if (m_services.pump && changed) m_services.pump->SetProject(project);
    if (changed && project) AttachProject(project);
    if (!project) {
        audio->SetCurrentAudioDocument(nullptr, keepTime);
        m_timer = nullptr;
        resumeInput();
        return TRUE;
    }

    // Audio counts as usable when the project needs it or when the audio side is already doing
    // something.
    const BOOL audioUsable = m_services.project->UsesAudioEngine(project) || !audio->IsIdle();
    const int source = m_services.project->GetClockSource(project);
    ISeqTimerManager* timer = nullptr;
    switch (source) {
    case 0: timer = m_services.timers[0]; break;
    case 1: timer = m_services.timers[1]; break;
    case 2: timer = m_services.timers[2]; break;
    // An audio clock needs a wave device as well as usable audio. If either is lacking the first
    // timer serves instead, so the project can still be bound.
    case 3: timer = audio->HasWaveDev() && audioUsable ? m_services.timers[3] : m_services.timers[0]; break;
    default: break;
    }
    if (!timer) {
        // An unknown source, or a clock this program does not have: nothing stays bound.
        if (source >= 0 && source <= 3)
            LogClientPrintf(g_sequencerEngineLog.GetClient(), 1, "no timer manager for clock source %d", source);
        m_timer = nullptr;
        // Takes back what was done above: the project is detached, the stored pointer cleared, and
        // the thru table and the pump brought in line with having no project.
        if (project) DetachProject(project);
        m_engineSeq.store(nullptr, std::memory_order_release);
        RefreshThruRoutes();
        if (m_services.pump) m_services.pump->SetProject(nullptr);
        resumeInput();
        return FALSE;
    }
    m_timer = timer;
    const BOOL audioClock = timer == m_services.timers[3];
    // With the audio timer as the clock, the MIDI time master is withheld and null is passed, so
    // that the two do not both act as master.
    audio->SetTimeSources(audioClock ? nullptr : &m_timeMaster, audioClock, timer != m_services.timers[1]);
    ITimeConvert* converter = project->GetTimeServer();
    const LONG rate = converter ? converter->GetSampleRate() : 44100;
    // Set before Open below, so the timer opens with the project's rate; 44100 is used when the
    // project has no time converter.
    timer->SetSampleRate(rate);
    if (project->GetAudioDocument()) audio->SetCurrentAudioDocument(project, keepTime);

    // Both conditions are needed: a timer that cannot loop gets no range even when the project's
    // loop is on. Clearing in the other case removes a range left by an earlier binding.
    if (timer->SupportsLoop() && project->m_loop.IsLoopInForce()) {
        CXTime start(converter, project->m_loop.m_loopStart);
        CXTime end(converter, project->m_loop.m_loopEnd);
        audio->SetLoopRange(start.GetSamples(nullptr, 0), end.GetSamples(nullptr, 0));
    } else {
        audio->ClearLoopRange();
    }
    if (core) core->SetRecordFilter(project->m_inputProps.m_inputWord);
    ApplySyncPorts(project);
    m_services.project->SendMachineControlSetup(project);
    // Compares with the last project that got this far, not with the one bound before this call.
    // Unbinding and binding the same project again therefore does not mark the pump as fresh.
    if (project != m_lastBound) {
        m_lastBound = project;
        if (m_services.pump) m_services.pump->SetFresh(TRUE);
    }
    if (!keepTime) m_services.project->RefreshRemoteOutputs(project);
    const BOOL opened = timer->Open(project);
    // Logging while stopped was switched off before the old timer was closed and comes back only
    // with a clock that opened.
    if (opened && core) core->SetLogWhileStopped(TRUE);
    if (!opened) LogClientPrintf(g_sequencerEngineLog.GetClient(), 1, "%hs", "the timer manager did not open");
    // Input runs again whether or not the clock opened: live MIDI must not stay dead.
    plugIns->ResumeInputThread();
    return opened;
}

// Turns the project's sync port numbers into open device handles for the core. Without a core
// nothing is done.
void CSeqEngineHost::ApplySyncPorts(CSeq* project) {
    ISeqCore* core = m_services.core;
    if (!core) return;
    SeqSyncSettings sync;
    m_services.project->GetSyncSettings(project, &sync);
    CSeqPortList hardware(nullptr, m_services.openOutputs, m_services.projectLink);
    auto handles = [&hardware](const std::vector<BYTE>& ports) {
        std::vector<HMIDIOUT> out;
        // Looks at no more than the first 64 entries and leaves out ports beyond the hardware
        // count and devices without a handle. With two open hardware outputs, the ports 0 and 5
        // give one handle, and the count passed on below is then 1.
        for (size_t i = 0; i < ports.size() && i < 64; ++i) {
            CMidiOutDev* dev = ports[i] < hardware.GetHardwareCount() ? hardware.GetHardwareOutput(ports[i]) : nullptr;
            if (dev && dev->GetHandle()) out.push_back(dev->GetHandle());
        }
        return out;
    };
    const std::vector<HMIDIOUT> clocks = handles(sync.clockPorts);
    const std::vector<HMIDIOUT> codes = handles(sync.timeCodePorts);
    core->ConfigureSyncOutputs(sync.clockOut, sync.alwaysStart, static_cast<int>(clocks.size()), clocks.data(),
                               sync.timeCodeOut, static_cast<int>(codes.size()), codes.data());
}

HRESULT CSeqEngineHost::StoreSlot(IUnknown** slot, IUnknown* value) {
    if (*slot == value) return S_OK;
    // The new object is referenced before the old one is released, since releasing the old one
    // could otherwise destroy the new one if it held the last reference to it. Storing the same
    // pointer again returns early and leaves its count unchanged.
    if (value) value->AddRef();
    if (*slot) (*slot)->Release();
    *slot = value;
    return S_OK;
}

HRESULT CSeqEngineHost::ReadSlot(IUnknown* slot, IUnknown** out) {
    if (!out) return E_POINTER;
    *out = slot;
    // The caller receives a reference of its own and must release it. An empty slot gives a null
    // pointer and still S_OK.
    if (slot) slot->AddRef();
    return S_OK;
}

// Rebuilds from the current project what the other threads read in place of its tracks: the thru
// table used by DeliverThru, and the pump's echo tracks, clip envelopes and played clips. It has
// to run again whenever the bound project changes; a null project is passed on as well.
void CSeqEngineHost::RefreshThruRoutes() {
    CSeq* project = GetEngineSeq();
    m_thru.Publish(BuildThruTable(project));
    if (m_services.pump) {
        m_services.pump->GetQueues().RefreshEchoTracks(project);
        m_services.pump->GetQueues().RefreshClipEnvelopes(project);
        m_services.pump->RefreshPlayedClips(project);
    }
}

void CSeqEngineHost::SetEchoCurrentTrack(LONG trackId) {
    // Held notes belong to the track echoed so far, so their release is requested before the new
    // id is published. Setting the same track again leaves them sounding.
    if (trackId != m_currentTrack.load(std::memory_order_acquire) && m_services.pump)
        m_services.pump->GetQueues().SetReleaseHeldNotes();
    m_currentTrack.store(trackId, std::memory_order_release);
}

// Resets bend, modulation and sustain on the 16 channels of one output, and the remaining
// controllers too when full is set. A port of -1 marks an output whose channel mask is not to be
// consulted.
void CSeqEngineHost::ChannelReset(int port, CMidiOutDev* dev, BOOL full, CSeqPortList& ports) {
    if (!dev) return;
    CSeq* project = GetEngineSeq();
    for (DWORD ch = 0; ch < 16; ++ch) {
        if (port != -1) {
            // A set bit means the channel is left alone: with a mask of 0x0002, channel 1 is
            // skipped.
            if (dev->GetChannelMask() & (1u << ch)) continue;
            IInstrument* instrument = project ? project->GetInstrument(port, static_cast<LONG>(ch)) : nullptr;
            (void)instrument;  // the definitions of kind 1 (no controllers) are not built yet
        }
        // Status is in the low byte, followed by the two data bytes. For channel 3 this is
        // 0x4000E3, a pitch bend with data 0 and 64, which is the centre position.
        dev->SendShortMsgIn(ports, 0xE0 | ch | 0x00u << 8 | 0x40u << 16);
        dev->SendShortMsgIn(ports, 0xB0 | ch | 1u << 8);
        dev->SendShortMsgIn(ports, 0xB0 | ch | 64u << 8);
        if (full) dev->SendShortMsgIn(ports, 0xB0 | ch | 121u << 8);
    }
}

void CSeqEngineHost::SendControllerResets() {
    // A negative value means the option has not been read. It is read once and then kept as 0 or
    // 1, so a later change of the setting has no effect on this host.
    if (m_sendResetsToSynths < 0) m_sendResetsToSynths = GetSeqOptionInt(u"SendResetsToSoftSynths", 0) != 0;
    CSeq* project = GetEngineSeq();
    if (project) {
        CSeqPortList list(project, m_services.openOutputs, m_services.projectLink);
        for (int port = 0, n = list.GetOutputCount(); port < n; ++port) {
            CMidiOutUse dev = list.GetOutput(port);
            if (!dev) continue;
            // The list numbers hardware outputs first. Those get the full reset and honour their
            // channel masks; later ones get -1, and the full reset only if the option asks for it.
            if (port < list.GetHardwareCount()) ChannelReset(port, dev.Get(), TRUE, list);
            else ChannelReset(-1, dev.Get(), m_sendResetsToSynths, list);
        }
        return;
    }
    CSeqPortList hardware(nullptr, m_services.openOutputs, m_services.projectLink);
    for (int port = 0, n = hardware.GetHardwareCount(); port < n; ++port)
        ChannelReset(port, hardware.GetHardwareOutput(port), TRUE, hardware);
}

// Sends resets, after note-offs for the 128 keys if asked, to the channels of every output in the
// list. The result is TRUE as soon as one message was sent. With note-offs, one unmasked output
// receives 128 * 16 = 2048 messages before the resets.
BOOL CSeqEngineHost::SendPanic(BOOL noteOffs) {
    CSeqPortList list(GetEngineSeq(), m_services.openOutputs, m_services.projectLink);
    BOOL sent = FALSE;
    // Each message in turn to every output before the next, as a listener expects them.
    const auto toEvery = [&](BYTE status, BYTE d1, BYTE d2) {
        for (int port = 0, n = list.GetOutputCount(); port < n; ++port) {
            CMidiOutUse dev = list.GetOutput(port);
            if (!dev) continue;
            const BOOL hardware = port < list.GetHardwareCount();
            for (DWORD ch = 0; ch < 16; ++ch) {
                // Only hardware outputs have their mask honoured, as in ChannelReset.
                if (hardware && (dev->GetChannelMask() & (1u << ch))) continue;
                // The channel goes into the low four bits of the status: status 0xB0 on channel 2
                // with data 7 and 127 becomes 0x7F07B2.
                if (dev->SendShortMsgIn(list, DWORD(status | ch) | DWORD(d1) << 8 | DWORD(d2) << 16)) sent = TRUE;
            }
        }
    };
    if (noteOffs)
        for (int key = 0; key < 128; ++key) toEvery(0x80, BYTE(key), 0);
    static constexpr BYTE kResets[][3] = {{0xE0, 0, 64}, {0xB0, 1, 0},   {0xB0, 7, 127},  {0xB0, 10, 64}, {0xB0, 64, 0},
                                          {0xB0, 66, 0}, {0xB0, 67, 0}, {0xB0, 121, 0}, {0xB0, 123, 0}};
    for (const auto& m : kResets) toEvery(m[0], m[1], m[2]);
    return sent;
}

void CSeqEngineHost::SendTrackOutputState(CTrack* track) { SendTrackOutputState(track, FALSE); }

// Sends a track's mute, key offset and velocity offset to its output. The starting flag skips the
// busy test, for the pass made as playback begins.
void CSeqEngineHost::SendTrackOutputState(CTrack* track, BOOL starting) {
    CSeq* project = GetEngineSeq();
    if (!project || !track) return;
    // Requested before the checks below, so held notes are released even for a track that then
    // turns out to have nothing to send.
    if (m_services.pump) m_services.pump->GetQueues().SetReleaseHeldNotes();
    CStrip& strip = track->GetStrip();
    const LONG port = strip.GetOutput();
    if (port < 0 || track->IsAudioTrack() || track->GetParent() != project) return;
    CSeqPortList list(project, m_services.openOutputs, m_services.projectLink);
    // When nothing plays, hardware ports are passed over; synth ports and the other ports take the
    // state at any time.
    if (!starting && !IsSequencerBusy() && !list.IsSynthPort(port) && !list.IsOtherPort(port)) return;
    if (list.IsOtherPort(port) && list.GetHwAndSynthCount() <= 0) return;
    CMidiOutUse out = list.GetOutput(port);
    const LONG index = track->GetIndex();
    if (!out || index < 0) return;
    BYTE mute = 0;
    strip.GetMuteStateBits(&mute);
    const WORD id = static_cast<WORD>(index);
    // The second byte is the complement of the first: mute bits 0x01 go with 0xFE, so together
    // they name all eight bits and no earlier bit is left undecided. The cast is needed because ~
    // works on an int.
    out->SetTrackMuteBits(id, mute, static_cast<BYTE>(~mute), project);
    out->SetTrackKeyOffset(id, strip.GetKeyOffset(), project);
    out->SetTrackVelocityOffset(id, strip.GetVelocityOffset(), project);
}

void CSeqEngineHost::ResendAllTrackOutputState(CSeq* project) {
    // Done even when stopped, since live thru depends on the tracks then too; the per-track state
    // below is resent only while playing. A project other than the bound one is ignored.
    if (project && project == GetEngineSeq()) RefreshThruRoutes();
    if (!project || project != GetEngineSeq() || !IsSequencerBusy()) return;
    for (LONG i = 0, n = project->GetTrackCount(FALSE); i < n; ++i) {
        CTrack* track = nullptr;
        if (SUCCEEDED(project->GetTrack(i, &track)) && track) SendTrackOutputState(track);
    }
}

void CSeqEngineHost::SendAllTrackOutputStateAtStart() {
    CSeq* project = GetEngineSeq();
    // The playing flag must already be set when this is called, or nothing is sent.
    if (!project || !m_playing.load(std::memory_order_acquire)) return;
    for (LONG i = 0, n = project->GetTrackCount(FALSE); i < n; ++i) {
        CTrack* track = nullptr;
        if (SUCCEEDED(project->GetTrack(i, &track)) && track) SendTrackOutputState(track, TRUE);
    }
}

// After this, ChannelReset and SendPanic skip no hardware channel until a mask is set again. The
// core's input flags and the channel words of the open inputs are cleared along with the masks.
void CSeqEngineHost::ClearChannelMasks() {
    if (m_services.core) m_services.core->ClearInputFlags();
    CSeqPortList hardware(nullptr, m_services.openOutputs, m_services.projectLink);
    for (int i = 0, n = hardware.GetHardwareCount(); i < n; ++i)
        if (CMidiOutDev* dev = hardware.GetHardwareOutput(i)) dev->SetChannelMask(0);
    if (m_services.openInputs)
        for (CMidiInDev* dev : m_services.openInputs->GetDevices())
            if (dev) dev->SetChannelWord(0);
}

// Sends each MIDI track's starting controller values to its output. Tracks without a usable port
// or channel, archived tracks and tracks muted by another's solo are passed over.
void CSeqEngineHost::SendStartingControllers(CSeq* project) {
    if (!project) return;
    CSeqPortList list(project, m_services.openOutputs, m_services.projectLink);
    for (LONG i = 0, n = project->GetTrackCount(FALSE); i < n; ++i) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrack(i, &track)) || !track || track->IsAudioTrack()) continue;
        CStrip& strip = track->GetStrip();
        const LONG port = strip.GetOutput();
        LONG channel = strip.GetChannel();
        // A track whose events keep their own channels: the channel of its first channel event.
        for (LONG c = 0, clips = track->GetClipCount(); channel < 0 && c < clips; ++c) {
            CStream* clip = track->GetClipAt(c);
            // Both loops test channel < 0, so the search ends at the first channel event, in clip
            // order. If there is none, channel stays negative and the track is skipped below.
            for (LONG e = 0, n = clip ? clip->GetEventCount() : 0; channel < 0 && e < n; ++e) {
                const CEvent* event = clip->GetEventAt(e);
                if (event && event->IsChannelEvent()) channel = event->kind & 0x0F;
            }
        }
        if (strip.IsArchived() || strip.IsMutedBySolo() || port < 0 || channel < 0 || channel > 15) continue;
        CMidiOutUse out = list.GetOutput(port);
        if (!out) continue;
        for (const LONG number : {7L, 10L, 91L, 93L}) {
            double value = 0;
            // A controller without a starting value is not sent, so the device keeps its present
            // setting.
            if (!strip.GetStartingController(number, &value)) continue;
            // Scales 0..1 to 0..127 with rounding: 0.5 gives 63.5 + 0.5 = 64, and 1.0 gives 127.5,
            // cut to 127. The clamp holds values outside that range to a valid data byte.
            const DWORD v = static_cast<DWORD>(std::clamp<LONG>(static_cast<LONG>(value * 127.0 + 0.5), 0, 127));
            out->SendShortMsgIn(list, (0xB0u | static_cast<DWORD>(channel)) | static_cast<DWORD>(number) << 8 | v << 16);
        }
    }
}
