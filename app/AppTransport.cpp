#include "app/AppTransport.h"

#include <algorithm>
#include <new>

#include "app/AudioEngineOpen.h"
#include "app/EditGuards.h"
#include "app/ProjectEngineObjects.h"
#include "audio/engine/Engine.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "foundation/DebugLog.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/Seq.h"
#include "model/XTime.h"
#include "seqengine/SeqEngineHost.h"

CAppTransport::CAppTransport(CAppAudioEngine* audio, IVideoPlayer& video)
    : m_transport(*this, video), m_audio(audio), m_functions(audio ? &audio->TransportFunctions() : &m_ownFunctions) {}

BOOL CAppTransport::SetLoop(BOOL on, LONG start, LONG end) {
    if (!on || start < 0 || end < start) {
        m_functions->ClearEngineLoop();
        return TRUE;
    }
    return m_functions->SetEngineLoop(start, end);
}

BOOL CAppTransport::StartAt(LONG position, BOOL record) {
    IWaveDev* dev = GetWaveDev();
    if (!dev || !HasAudioDocument()) return FALSE;
    // The engine's own run gives way to the pass and comes back after it.
    if (m_idleRun) m_resumeIdle = TRUE;
    if (m_recording || dev->IsStreaming()) Stop();
    m_idleRun = FALSE;
    // The engine starts where it stands: it is moved there first.
    if (!m_transport.SeekEngineAndVideo(position)) return FALSE;
    // A record pass without a punch range takes from the position on; the engine keeps the
    // request until its start (a second one from the sequencer's record step is the same).
    if (record && !m_transport.BeginEngineRecordPass()) return FALSE;
    // The flag is the engine's no-record flag: a play arms nothing.
    if (!m_transport.StartEngineAndVideo(record ? FALSE : TRUE, FALSE)) {
        // A pass left pending would punch in at the next start, even a play's.
        if (record) m_transport.EndEngineRecordPass();
        dev->Stop(TRUE);
        ResumeIdleRun();
        return FALSE;
    }
    m_recording = record;
    return TRUE;
}

BOOL CAppTransport::Play(LONG position) { return StartAt(position, FALSE); }

BOOL CAppTransport::Record(LONG position) { return StartAt(position, TRUE); }

namespace {

// The engine made files for a recording it has not finished (a take punched in while it played).
BOOL EngineHasRecordPass(const CAppAudioEngine* audio) {
    CRenderEngineRef render(RenderGateOf(audio));
    IEngineRecorder* recorder = render ? render->GetRecorder() : nullptr;
    return recorder && recorder->HasRecordPass();
}

}  // namespace

BOOL CAppTransport::Stop(std::vector<RecordedClipStream>* made) {
    if (made) made->clear();
    m_idleRun = FALSE;
    if (!m_recording && HasAudioDocument() && EngineHasRecordPass(m_audio)) m_recording = TRUE;
    // The render engine and the devices stop too: after a stop nothing streams or reports running
    // until the next start. A recording's takes are cut once the devices have stopped; then they
    // become the armed tracks' clips.
    BOOL ok = m_transport.StopEngineAndVideo(TRUE);
    IWaveDev* dev = GetWaveDev();
    if (!m_recording) return ok;
    m_recording = FALSE;
    if (!dev) return FALSE;
    if (FAILED(dev->FinishRecording())) return FALSE;
    std::vector<RecordedClipStream> filed;
    std::vector<RecordedClipStream>* takes = made ? made : &filed;
    if (!m_project || !CSeqAudioLink(m_project).CreateRecordedClipStreams(takes)) return FALSE;
    try {
        for (const RecordedClipStream& t : *takes)
            if (t.stream) m_audioTakes.push_back(t.stream);
    } catch (const std::bad_alloc&) {
        // The clips are in their tracks; only their undo step misses them.
    }
    return ok;
}

BOOL CAppTransport::Seek(LONG position) { return m_transport.SeekEngineAndVideo(position); }

// The scrub switch of the engine transport functions: while it is on, the host time reads the
// engine's position as it stands, unwrapped by the loop.
BOOL CAppTransport::BeginScrub(LONG position) {
    if (!GetScrub() || !HasAudioDocument()) return FALSE;
    if (m_recording) Stop();
    m_idleRun = FALSE;
    return m_functions->SetEngineScrub(TRUE, position);
}

BOOL CAppTransport::ScrubTo(LONG position) { return m_transport.ScrubEngineAndVideo(position); }

BOOL CAppTransport::EndScrub() {
    if (!GetScrub()) return FALSE;
    return m_functions->SetEngineScrub(FALSE, 0);
}

BOOL CAppTransport::GetEnginePosition(LONGLONG* samples) {
    IWaveDev* dev = GetWaveDev();
    return samples && dev && SUCCEEDED(dev->GetPosition(samples)) ? TRUE : FALSE;
}

IWaveDev* CAppTransport::GetWaveDev() { return WaveDevOf(m_audio); }

IScrub* CAppTransport::GetScrub() { return ScrubOf(GetWaveDev()); }

BOOL CAppTransport::HasAudioDocument() {
    return m_project && CProjectEngineObjects::EngineDocument(m_project->GetAudioDocument()) ? TRUE : FALSE;
}

BOOL CAppTransport::GetLoop(LONG* start, LONG* end) {
    const BOOL on = m_functions->IsLoopOn();
    if (start) *start = on ? m_functions->GetLoopStart() : -1;
    if (end) *end = on ? m_functions->GetLoopEnd() : -1;
    return on;
}

DWORD CAppTransport::GetMilliseconds() { return DWORD(GetPerfMilliseconds()); }

BOOL HasSelfPlayingSynth(CSeq* project) {
    CSynthRack* rack = project ? project->GetSynthRack() : nullptr;
    return rack && rack->HasSynthWithInterface() ? TRUE : FALSE;
}

// ---- From the now time, MIDI and audio ------------------------------------------------------------

namespace {

// A start's waits shown through the feedback, the start cancelled once a stop came meanwhile
// (the waits pump the messages a stop command arrives by).
struct StopCancelsTheWait final : ISeqStartFeedback {
    StopCancelsTheWait(ISeqStartFeedback* feedback, const BOOL* stopAsked) : feedback(feedback), stopAsked(stopAsked) {}
    BOOL ShowCountIn(LONG beatsLeft) override { return *stopAsked || feedback->ShowCountIn(beatsLeft); }
    BOOL WaitForMidiClock() override { return *stopAsked || feedback->WaitForMidiClock(); }
    BOOL WaitForTimeCode(LONG format) override { return *stopAsked || feedback->WaitForTimeCode(format); }
    BOOL ShowTimeCode(LONG h, LONG m, LONG s, LONG f) override { return *stopAsked || feedback->ShowTimeCode(h, m, s, f); }
    BOOL WaitForOtherSync() override { return *stopAsked || feedback->WaitForOtherSync(); }
    ISeqStartFeedback* feedback;
    const BOOL* stopAsked;
};

}  // namespace

BOOL CAppTransport::StartFromNow(BOOL record) {
    if (!m_project || IsPlaying()) return FALSE;
    // A new pass starts with nothing left to report, and no count-in armed before.
    AcknowledgeDropouts(m_project);
    CRenderEngineRef render(RenderGateOf(m_audio));
    if (render) render->DisarmCountIn();
    CSeqEngineHost* host = m_sequencer;
    if (host && !host->SetEngineSeq(m_project, TRUE)) host = nullptr;
    LONG now = 0;
    m_project->GetNowTicks(&now);
    // Past the song's end a pass would play nothing, unless a synth that plays on its own runs.
    LONG end = 0;
    m_project->GetEndTicks(&end, TRUE);
    if (now > end && !HasSelfPlayingSynth(m_project)) {
        m_project->SetNowTime(CXTime(m_project->GetTimeServer(), 0));
        now = 0;
    }
    BOOL started = FALSE;
    auto startAudio = [&] {
        if (!HasAudioDocument()) return;
        CXTime at(m_project->GetTimeServer(), static_cast<LONGLONG>(now) << 16);
        if (StartAt(static_cast<LONG>(at.GetSamples(nullptr, 0)), record)) started = TRUE;
    };
    // On the audio clock the sequencer waits for the engine's start to set its time, so it is
    // started first; otherwise the audio goes first and MIDI joins it.
    const BOOL audioClock = host && host->GetCurrentTimerKind() == 3;
    // The audio click is switched on, and its player's transport started, by the sequencer's
    // start: the audio that went before it would play its first beat silent.
    const BOOL clickFirst = host && m_project->GetMetronome()->m_audioClick;
    // The sequencer's record step comes before the audio starts: a record pass it asks the engine
    // for is then kept for the start rather than opening a second take.
    if (record && host) ApplyAutoPunch(host);
    const BOOL recording = record && host && host->BeginRecording();
    if (!audioClock && !clickFirst) startAudio();
    if (host) {
        ISeqStartFeedback* feedback = m_feedback;
        const bool shown = !feedback && m_startWait && (feedback = m_startWait->BeginStartWait(m_project)) != nullptr;
        StopCancelsTheWait guarded(feedback, &m_stopWhileStarting);
        m_starting = TRUE;
        m_stopWhileStarting = FALSE;
        const BOOL played = host->StartPlayback(feedback ? &guarded : nullptr, nullptr);
        m_starting = FALSE;
        if (shown) m_startWait->EndStartWait();
        if (played) {
            m_midiRecording = recording;
            started = TRUE;
        } else {
            if (recording) host->EndRecording();
            // A start the sequencer refused, or the user cancelled while it waited, stops the
            // audio that went before it.
            if (started) StopPlayback(FALSE);
            started = FALSE;
        }
    }
    // The sequencer's start armed a count-in (the audio click counts in): the recording's start
    // runs it, after MIDI even when the audio went first.
    const BOOL countIn = record && render && render->IsCountInArmed();
    if ((audioClock || countIn || clickFirst) && host && host->IsPlaying()) {
        startAudio();
        // Without its clock MIDI would not move: nothing plays.
        if (!IsAudioStreaming() && (audioClock || countIn || host->GetCurrentTimerKind() == 3)) {
            if (m_midiRecording) host->EndRecording();
            host->StopPlayback(FALSE);
            m_midiRecording = FALSE;
            started = FALSE;
        }
    }
    // Where this playback started: a rewind goes back there.
    if (started) m_project->SetPlayStartTime(static_cast<LONGLONG>(now) << 16);
    return started;
}

BOOL CAppTransport::PlayFromNow() { return StartFromNow(FALSE); }

BOOL CAppTransport::RecordFromNow() { return StartFromNow(TRUE); }

void CAppTransport::ApplyAutoPunch(CSeqEngineHost* host) {
    // With automatic punch on, MIDI is recorded only from the From time to the Thru time (whole
    // ticks); an empty range records nothing in place of everything.
    if (!m_project || !m_project->IsAutoPunch()) {
        host->ClearPunch();
        return;
    }
    const LONGLONG from = m_project->GetFromTime() >> 16, thru = m_project->GetThruTime() >> 16;
    host->SetPunchRange(static_cast<LONG>(std::clamp<LONGLONG>(from, 0, 0x7FFFFFFF)),
                        static_cast<LONG>(std::clamp<LONGLONG>(thru, 0, 0x7FFFFFFF)));
}

// Asked by the commands' update at any time: the project may have closed since, so it is not read.
BOOL CAppTransport::BeginMidiRecording() {
    if (!m_sequencer || !m_sequencer->IsPlaying() || m_midiRecording) return FALSE;
    ApplyAutoPunch(m_sequencer);
    m_midiRecording = m_sequencer->BeginRecording();
    // Its record step punched the streaming engine in: the takes are filed at the stop.
    if (m_midiRecording && IsAudioStreaming() && HasAudioDocument() && EngineHasRecordPass(m_audio)) m_recording = TRUE;
    return m_midiRecording;
}

BOOL CAppTransport::EndMidiRecording() {
    if (!m_sequencer || !m_midiRecording) return FALSE;
    m_midiRecording = FALSE;
    return m_sequencer->EndRecording();
}

BOOL CAppTransport::IsTaking() const {
    return m_midiRecording || (m_recording && !(m_sequencer && m_sequencer->IsPlaying())) ? TRUE : FALSE;
}

BOOL CAppTransport::IsAudioStreaming() {
    IWaveDev* dev = GetWaveDev();
    return dev && dev->IsStreaming() ? TRUE : FALSE;
}

BOOL CAppTransport::IsPlaying() {
    if (m_sequencer && m_sequencer->IsPlaying()) return TRUE;
    IWaveDev* dev = GetWaveDev();
    return !m_idleRun && dev && dev->IsStreaming() ? TRUE : FALSE;
}

BOOL IsRenderEngineRunning(const CAppAudioEngine* audio) {
    CRenderEngineRef render(RenderGateOf(audio));
    LONG state = CRenderEngine::kStopped;
    return render && SUCCEEDED(render->GetState(&state)) && state == CRenderEngine::kRunning ? TRUE : FALSE;
}

BOOL CAppTransport::IsAudioEngineRunning() { return IsRenderEngineRunning(m_audio); }

BOOL CAppTransport::IsAudioEngineRunOnItsOwn() const {
    return m_idleRun && !(m_sequencer && m_sequencer->IsPlaying()) ? TRUE : FALSE;
}

BOOL CAppTransport::RunAudioEngine(BOOL run) {
    if (!run) m_resumeIdle = FALSE;
    if (!HasAudioDocument()) return FALSE;
    CRenderEngineRef render(RenderGateOf(m_audio));
    if (!render) return FALSE;
    if (run && IsAudioEngineRunning()) return TRUE;
    // The engine's own start: the graph runs from 0 in its idle mode, no stream plays and
    // nothing records.
    const HRESULT hr = render->SetState(run ? CRenderEngine::kRunning : CRenderEngine::kStopped);
    if (hr != S_OK) {
        if (run) render->SetState(CRenderEngine::kStopped);
        m_idleRun = FALSE;
        return FALSE;
    }
    m_idleRun = run ? TRUE : FALSE;
    return TRUE;
}

BOOL CAppTransport::StopPlayback(BOOL rewind) {
    // While the sequencer waits to start, a stop cancels that start, which then stops it all.
    if (m_starting) {
        m_stopWhileStarting = TRUE;
        return TRUE;
    }
    BOOL ok = TRUE;
    if (m_sequencer && m_sequencer->IsPlaying()) {
        // The takes are kept: a stop ends the pass, it does not throw it away.
        if (m_midiRecording) m_sequencer->EndRecording();
        ok = m_sequencer->StopPlayback(FALSE);
        m_sequencer->ClearStopReason();
        m_midiRecording = FALSE;
    }
    IWaveDev* dev = HasAudioDocument() ? GetWaveDev() : nullptr;
    if (m_recording || (dev && dev->IsStreaming() && !m_idleRun)) ok = Stop() && ok;
    ResumeIdleRun();
    if (rewind && m_project) m_project->Rewind();
    return ok;
}

BOOL CAppTransport::Idle() {
    if (!m_sequencer || !m_sequencer->IsPlaying()) return FALSE;
    if (m_sequencer->PollTransport() == 0) return FALSE;
    // The sequencer stopped at the project's end: the audio goes with it.
    m_midiRecording = FALSE;
    IWaveDev* dev = HasAudioDocument() ? GetWaveDev() : nullptr;
    if (m_recording || (dev && dev->IsStreaming())) Stop();
    ResumeIdleRun();
    return TRUE;
}

void CAppTransport::ResumeIdleRun() {
    if (!m_resumeIdle) return;
    m_resumeIdle = FALSE;
    RunAudioEngine(TRUE);
}
