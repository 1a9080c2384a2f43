// The transport commands of the UI thread: start with count-in and external-sync waiting, stop,
// recording with its metronome, the periodic poll, the play-list advance, song position and the
// loop record.
#include <algorithm>

#include "model/MeterMap.h"
#include "model/Metronome.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "model/TempoMap.h"
#include "model/XTime.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"
#include "seqengine/PlaybackPump.h"
#include "seqengine/PumpQueues.h"
#include "seqengine/SeqEngineHost.h"
#include "seqengine/SongPosition.h"

namespace {

// Turns a 16.16 fixed-point tick into a whole one, halves going up: 0x18000 (1.5) gives 2, 0x17FFF
// gives 1.
LONG SeqTransportRound(LONGLONG fixed) { return static_cast<LONG>((fixed + 0x8000) >> 16); }

// Bounds the waits of a start that has no display to abort them (about ten seconds of polls).
constexpr int kUnattendedWaitPolls = 10000;

}  // namespace

// StopPlayback sends this twice: mode 2 before the timer stops, and mode 1 once the recording is
// finished.
void CSeqEngineHost::QueueStopNotice(LONG tick, DWORD mode) {
    if (m_services.pump) m_services.pump->NotifyTransport(2, tick, tick, mode);
}

void CSeqEngineHost::CarryOutPumpRequests() {
    if (m_services.pump) m_services.pump->CarryOutRequests();
}

void CSeqEngineHost::ResetPumpForLocate() {
    if (m_services.pump) m_services.pump->ResetActiveClips();
}

void CSeqEngineHost::NotifyTempoChange(LONG hundredthsBpm) {
    if (m_timer) m_timer->SetTempo(hundredthsBpm);
}

void CSeqEngineHost::SetPunchRange(LONG in, LONG out) {
    m_punchIn = in;
    m_punchOut = out;
    m_punch = TRUE;
}

// Either pointer may be null. The stored values are written even when the result is FALSE, so a
// caller has to test the result before using them.
BOOL CSeqEngineHost::GetPunchRange(LONG* in, LONG* out) const {
    if (in) *in = m_punchIn;
    if (out) *out = m_punchOut;
    return m_punch;
}

// ---- Metronome -----------------------------------------------------------------------------------

BOOL CSeqEngineHost::IsMetronomeClickDue() {
    CSeq* project = GetEngineSeq();
    if (!project) return FALSE;
    const CMetronome& m = *project->GetMetronome();
    // The audio click is played through the plug-ins, so with it selected the core's MIDI
    // metronome has nothing to sound.
    if (m.m_audioClick) return FALSE;
    return IsRecording() ? m.m_clickRecording : m.m_clickPlayback;
}

// Despite its name the result is in metronome clocks of 40 ticks, counted from the start of the
// bar. With 960 ticks to a beat, a position 1440 ticks into the bar gives 36, which is one and a
// half beats of 24 clocks. A remainder below 40 ticks is dropped.
LONG CSeqEngineHost::GetMetronomeBeatOffset(LONG tick) {
    CSeq* project = GetEngineSeq();
    CMeterMap* meter = project ? project->GetMeterMap() : nullptr;
    if (!meter) return 0;
    LONG measure = 1, beat = 1, inBeat = 0;
    meter->TicksToMbt(tick, &measure, &beat, &inBeat);
    if (beat == 1 && inBeat == 0) return 0;
    LONG barStart = 0;
    meter->MbtToTicks(&barStart, measure, 1, 0);
    return (tick - barStart) / 40;
}

SeqMetronomeSettings CSeqEngineHost::FillMetronomeSettings() {
    SeqMetronomeSettings s;
    CSeq* project = GetEngineSeq();
    if (!project) return s;
    const CMetronome& m = *project->GetMetronome();
    s.speaker = m.m_speaker;
    s.midi = m.m_midiNote;
    // The masks wrap rather than clamp: channel 16 becomes 0, and a note or velocity of 128
    // becomes 0.
    s.channel = static_cast<DWORD>(m.m_channel & 0x0F);
    s.accentNote = static_cast<DWORD>(m.m_accentNote & 0x7F);
    s.normalNote = static_cast<DWORD>(m.m_normalNote & 0x7F);
    s.accentVelocity = static_cast<DWORD>(m.m_accentVelocity & 0x7F);
    s.normalVelocity = static_cast<DWORD>(m.m_normalVelocity & 0x7F);
    s.noteOffClock = static_cast<DWORD>(std::max<LONG>(m.m_noteLength, 0));
    CSeqPortList hardware(nullptr, m_services.openOutputs, m_services.projectLink);
    // A port outside the hardware list leaves the output handle null; the remaining settings are
    // still filled in.
    CMidiOutDev* dev =
        m.m_port >= 0 && m.m_port < hardware.GetHardwareCount() ? hardware.GetHardwareOutput(m.m_port) : nullptr;
    s.out = dev ? dev->GetHandle() : nullptr;
    return s;
}

void CSeqEngineHost::StartMidiMetronome(LONG tick) {
    ISeqCore* core = m_services.core;
    CSeq* project = GetEngineSeq();
    if (!core || !project) return;
    if (CMeterMap* meter = project->GetMeterMap()) {
        // A tick before the song's start takes the meter in force at tick 0.
        const MeterEntry* e = meter->GetEntry(meter->FindEntryAtTicks(std::max<LONG>(tick, 0)));
        if (e) {
            // Uses the same 40-tick clock as GetMetronomeBeatOffset: a beat of 960 ticks is 24
            // clocks, one of 480 is 12. The lower bound of 1 keeps a very short beat from becoming
            // zero clocks.
            core->SetMetronomeClocksPerBeat(std::max<LONG>(e->ticksPerBeat / 40, 1));
            core->SetMetronomeBeatsPerMeasure(std::max<LONG>(e->beats, 1));
        }
    }
    core->ConfigureMetronome(GetMetronomeBeatOffset(tick), FillMetronomeSettings());
}

// ---- Song position ---------------------------------------------------------------------------------

LONG CSeqEngineHost::SendSongPosition(LONG* now, BOOL roundToSixteenth, DWORD* deadline) {
    CSeq* project = GetEngineSeq();
    // The deadline is the earliest time the song may start. It is the present moment unless a song
    // position is sent below, and StartPlayback sleeps until it.
    if (deadline) *deadline = GetTickCount();
    LONG tick = GetCurrentTick();
    if (project) {
        SeqSyncSettings sync;
        m_services.project->GetSyncSettings(project, &sync);
        if (sync.clockOut && sync.songPosition) {
            std::vector<int> ports(sync.clockPorts.begin(), sync.clockPorts.end());
            const LONG before = tick;
            // The call may change tick, for instance to a sixteenth when rounding is asked for, so
            // the old value is kept for comparison.
            SendSongPositionToPorts(m_services.openOutputs, &tick, roundToSixteenth, ports.data(),
                                    static_cast<int>(ports.size()));
            // A stopped project moves to the position that was sent, so that it and the receiving
            // devices start from the same tick. During playback the position belongs to the clock
            // and is left alone.
            if (tick != before && !IsPlaying())
                project->SetNowTime(CXTime(project->GetTimeServer(), static_cast<LONGLONG>(tick) << 16));
            // Gives the receivers time to find their place, at 54 milliseconds a unit: a setting
            // of 3 puts the deadline 162 ms later. A negative setting counts as 0.
            if (deadline) *deadline += static_cast<DWORD>(std::max<LONG>(sync.delayUnits, 0)) * 54;
        }
    }
    if (now) *now = tick;
    return tick;
}

// ---- Start and stop --------------------------------------------------------------------------------

BOOL CSeqEngineHost::StartPlayback(ISeqStartFeedback* feedback, LONG* outStartTick) {
    CSeq* project = GetEngineSeq();
    ISeqTimerManager* timer = m_timer;
    ISeqCore* core = m_services.core;
    ISeqHostAudio* audio = m_services.audio;
    ISeqHostPlugIns* plugIns = m_services.plugIns;
    ISeqHostProject* side = m_services.project;
    if (IsPlaying() || !project || !timer || !core) return FALSE;
    // A request left over from an earlier run would otherwise stop this one at its first
    // PollTransport.
    m_stopRequest.store(FALSE, std::memory_order_release);
    ClearStopReason();
    m_refTime.RefreshMode();
    LONG latency = 100;
    if (!audio->GetOutputLatency(&latency)) latency = 100;

    CMetronome& met = *project->GetMetronome();
    const BOOL recording = IsRecording();
    const BOOL audioClick = met.m_audioClick && plugIns->HasAudioClick(project);
    if (audioClick) {
        if (side->GetClockSource(project) == 0) side->SetClockSource(project, 3);
        BOOL on = recording ? met.m_clickRecording : met.m_clickPlayback;
        if (!met.m_clickRecording && !met.m_clickPlayback && met.m_countInLength <= 0) on = FALSE;
        plugIns->SetAudioClick(project, on);
        // A stream already running is left as it is. One that cannot be run ends the start here,
        // since the click would have nothing to play through.
        if (!audio->IsStreaming() && FAILED(audio->Run(FALSE, 0, 0))) return FALSE;
    }
    m_tempoIndex = m_meterIndex = -1;
    m_audioMetronome = FALSE;
    side->PrepareForPlayback(project);
    // The clips' envelopes as they stand now: the first window reads them.
    if (m_services.pump) {
        m_services.pump->GetQueues().RefreshClipEnvelopes(project);
        m_services.pump->RefreshPlayedClips(project, TRUE);
    }
    // The play thread's first window finds a play record for every track: they are made here.
    for (LONG i = 0, n = project->GetTrackCount(FALSE); i < n; ++i) {
        CTrack* track = nullptr;
        // Tracks with a negative index are passed over: cast to WORD, -1 would address track
        // 65535.
        if (SUCCEEDED(project->GetTrack(i, &track)) && track && track->GetIndex() >= 0)
            core->SetTrackMuteBits(static_cast<WORD>(track->GetIndex()), 0, 0);
    }

    // The core gets a loop only if the timer can play one. Under any other timer the region still
    // counts in PollTransport, which stops at its end.
    const BOOL loopOn = timer->SupportsLoop() && project->m_loop.IsLoopInForce();
    const LONG loopStart = SeqTransportRound(project->m_loop.m_loopStart);
    const LONG loopEnd = SeqTransportRound(project->m_loop.m_loopEnd);
    core->SetLoop(loopOn, loopStart, loopEnd);
    LONG now = GetCurrentTick();
    // A position at or past the loop's end would never meet that end, so playback moves to the
    // loop's start. With a loop of 0 to 3840, starting at 3840 begins at 0.
    if (loopOn && loopEnd <= now) {
        project->SetNowTime(CXTime(project->GetTimeServer(), project->m_loop.m_loopStart));
        now = GetCurrentTick();
    }
    DWORD deadline = GetTickCount();
    const BOOL external = timer->IsExternalSync();
    // May move now and push the deadline back. Under external sync the master decides the
    // position, so nothing is sent until the wait loop below learns it.
    if (!external) SendSongPosition(&now, TRUE, &deadline);
    if (!side->PrepareRecording(project)) return FALSE;
    core->SetLogWhileStopped(FALSE);
    // Read again because sending the song position can have moved the project. From here on the
    // plug-ins, the timer and the metronome work from this one value.
    now = GetCurrentTick();
    plugIns->NotifyStartTick(project, now);

    // These values, a bar of four 960-tick beats, hold when the project has no meter entry for
    // this position.
    LONG beat = 960, measure = 3840;
    if (CMeterMap* meter = project->GetMeterMap()) {
        if (const MeterEntry* e = meter->GetEntry(meter->FindEntryAtTicks(now))) {
            // The lower bounds keep the division below away from zero and make a measure at least
            // one beat long.
            beat = std::max<LONG>(e->ticksPerBeat, 1);
            measure = std::max<LONG>(e->ticksPerMeasure, beat);
        }
    }
    const LONG beatsPerMeasure = std::max<LONG>(measure / beat, 1);
    const BOOL countIn = timer->SupportsCountIn() && recording && met.m_countInLength > 0;
    // The count-in is set in beats or in measures. Two measures of three 960-tick beats make 5760
    // ticks here and 6 beats below.
    const LONG countInTicks = !countIn ? 0
                              : met.m_countInUnit == CMetronome::kCountInBeats ? met.m_countInLength * beat
                                                                               : met.m_countInLength * measure;
    const LONG countInBeats = !countIn ? 0
                              : met.m_countInUnit == CMetronome::kCountInBeats ? met.m_countInLength
                                                                               : met.m_countInLength * beatsPerMeasure;
    if (countIn && audioClick) {
        // With both click switches off the click was turned off above, but a count-in still has to
        // be heard.
        if (!met.m_clickRecording && !met.m_clickPlayback) plugIns->SetAudioClick(project, TRUE);
        m_audioMetronome = TRUE;
        // The audio metronome's tempo and meter entries start at the song position, not at a point
        // before it, as the sample length computed below does.
        if (CTempoMap* tempo = project->GetTempoMap()) m_tempoIndex = tempo->FindEntryAtTicks(now);
        if (CMeterMap* meter = project->GetMeterMap()) m_meterIndex = meter->FindEntryAtTicks(now);
        core->SetStartOffset(static_cast<DWORD>(countInTicks));
        ITimeConvert* converter = project->GetTimeServer();
        const LONGLONG samples = CXTime(converter, static_cast<LONGLONG>(now) << 16).GetSamples(nullptr, 0);
        // As long as the counted ticks last from now: the click counts them at the tempo there.
        const LONGLONG after =
            CXTime(converter, static_cast<LONGLONG>(now + countInTicks) << 16).GetSamples(nullptr, 0);
        if (FAILED(audio->Run(TRUE, samples, after - samples))) return FALSE;
        plugIns->NotifyCountIn(project, samples ? countInTicks : 0, samples);
    } else {
        // Zeros tell the plug-ins that this start has no audio count-in, whatever an earlier start
        // told them.
        plugIns->NotifyCountIn(project, 0, 0);
    }

    // The playing flag is not set yet, so StopPlayback would not stop the timer; the timer, the
    // pump and the core's logging are put back by hand.
    if (!timer->Locate(now, FALSE)) {
        timer->Stop();
        ResetPumpForLocate();
        core->SetLogWhileStopped(TRUE);
        return FALSE;
    }
    // Counting in with the audio click, the sequencer waits at now: the engine's clock sets it
    // going once the count-in has played.
    if (countIn && audioClick) core->PauseTimerPulses();
    // Has to be set before the waits below: StopPlayback, which they call when given up, takes the
    // transport down only while this flag is set.
    m_playing.store(TRUE, std::memory_order_release);
    if (!external) {
        // The subtraction is unsigned and then read as signed, so it holds when GetTickCount
        // wraps: a deadline of 5 with the counter at 0xFFFFFFFB leaves 10 ms. A deadline already
        // past comes out negative and is not slept on.
        const LONG left = static_cast<LONG>(deadline - GetTickCount());
        if (left > 0) Sleep(static_cast<DWORD>(left));
    }

    BOOL abort = FALSE;
    if (countIn && !audioClick) {
        // This count-in is run down by the core while this thread polls what is left. The audio
        // click's count-in took the branch above and is not waited for here.
        core->SetCountIn(countInTicks);
        core->SetLogWhileStopped(TRUE);
        if (CTempoMap* tempo = project->GetTempoMap()) {
            const LONG i = tempo->FindEntryAtTicks(now);
            if (i >= 0 && i < tempo->GetCount()) timer->SetTempo(tempo->GetEntry(i).tempo);
        }
        // The tick passed only sets which beat of the bar the clicks begin on, so that the
        // count-in ends with a full bar. Five beats in 4/4 give 4 - 5 % 4 = 3, so the clicks begin
        // on the bar's fourth beat and the accent falls one beat later. A whole number of bars
        // gives 4, the same beat as now.
        StartMidiMetronome(now + (beatsPerMeasure - countInBeats % beatsPerMeasure) * beat);
        int polls = 0;
        for (LONG left = core->GetCountIn(); left > 0 && !abort; left = core->GetCountIn()) {
            // Rounds up to the beat still being counted: with 960-tick beats, 961 ticks left show
            // 2 and 960 show 1. With no display to give up, the wait ends after 100000 polls, ten
            // times the limit used for external sync.
            if (feedback) abort = feedback->ShowCountIn((left + beat - 1) / beat);
            else if (++polls > kUnattendedWaitPolls * 10) abort = TRUE;
            Sleep(1);
        }
        if (!met.m_clickRecording) core->StopMetronome();
        if (abort) {
            StopPlayback(TRUE);
            return FALSE;
        }
    }
    // Kind 1 waits for MIDI clock and kind 2 for time code. A nonzero answer from the feedback
    // means the wait was given up.
    const int source = GetCurrentTimerKind();
    if (feedback && source == 1) abort = feedback->WaitForMidiClock();
    if (feedback && source == 2 && !abort) {
        CTempoMap* tempo = project->GetTempoMap();
        abort = feedback->WaitForTimeCode(tempo ? tempo->GetSmpteFormat() : 0);
    }
    // Sent before the timer starts, so the controllers go out ahead of the song's first notes.
    if (!abort) SendStartingControllers(project);
    if (abort || !timer->Start(now)) {
        StopPlayback(TRUE);
        return FALSE;
    }
    // An external clock is only armed by the Start above. This loop waits for its start and
    // follows each position the master sends meanwhile.
    if (external) {
        BOOL started = FALSE;
        for (int polls = 0; !started && !abort; ++polls) {
            started = core->StartReceived();
            LONG at = now;
            // The master moved to another tick before starting. The project, the plug-ins, the
            // pump and the timer must all move with it, or the first window would be filled from
            // the old position.
            if (core->GetPendingLocate(&at) && at != now) {
                now = at;
                project->SetNowTime(CXTime(project->GetTimeServer(), static_cast<LONGLONG>(now) << 16));
                plugIns->NotifyStartTick(project, now);
                ResetPumpForLocate();
                if (!timer->Locate(now, TRUE)) {
                    timer->Stop();
                    ResetPumpForLocate();
                    m_playing.store(FALSE, std::memory_order_release);
                    core->SetLogWhileStopped(TRUE);
                    return FALSE;
                }
                // Passes the new position on unrounded and with no deadline, because the master's
                // start will not wait for one.
                if (timer->CanStartAnywhere()) SendSongPosition(nullptr, FALSE, nullptr);
            }
            // Tested before the clock-stopped check, so a start received in this poll wins over a
            // clock that has stopped since.
            if (started) break;
            if (timer->HasClockStopped()) abort = TRUE;
            if (feedback && !abort) {
                if (source == 2) {
                    // Four counts of the core make one frame, so 403 counts show as frame 100.
                    LONG frames = static_cast<LONG>(core->GetFrameCount()) / 4;
                    CTempoMap* tempo = project->GetTempoMap();
                    LONG h = 0, m = 0, s = 0, f = 0;
                    if (tempo) tempo->FramesToSmpte(frames, &h, &m, &s, &f);
                    abort = feedback->ShowTimeCode(h, m, s, f);
                } else {
                    abort = feedback->WaitForOtherSync();
                }
            }
            if (!feedback && polls > kUnattendedWaitPolls) abort = TRUE;
            if (!started && !abort) Sleep(1);
        }
        if (started) core->Ready();
        // Uses now as the loop left it, so the accent falls on the right beat after an external
        // locate.
        if (started && timer->UsesMetronome() && IsMetronomeClickDue()) StartMidiMetronome(now);
    }
    core->SetLogWhileStopped(TRUE);
    if (abort) {
        StopPlayback(TRUE);
        return FALSE;
    }
    if (!external && timer->UsesMetronome() && !audioClick) {
        // After a count-in too: its own clicks stopped with it, and these start with the song.
        const BOOL click = recording ? met.m_clickRecording : met.m_clickPlayback;
        if (click) StartMidiMetronome(now);
    }
    // The clock's start set the play records before its first window; this brings the thru
    // routes to the running transport (and the records to any track an external locate moved).
    ResendAllTrackOutputState(project);
    if (outStartTick) *outStartTick = now;
    // The first pass runs on this thread while the play thread is still parked; resuming it
    // afterwards hands the pumping over.
    timer->Pump(TRUE);
    if (m_services.playThread) m_services.playThread->Resume();
    return TRUE;
}

BOOL CSeqEngineHost::StopPlayback(BOOL keepRecording) {
    CSeq* project = GetEngineSeq();
    ISeqTimerManager* timer = m_timer;
    // With nothing playing, a call that keeps the recording still closes what was recorded. FALSE
    // tells the caller that no transport was stopped.
    if (!IsPlaying() || !project || !timer) {
        if (keepRecording && project) m_services.project->FinishRecording(project, GetCurrentTick(), TRUE);
        return FALSE;
    }
    // In this code keepRecording is TRUE only for a start that gave up, and such a start has not
    // resumed the play thread yet.
    if (!keepRecording && m_services.playThread) m_services.playThread->Suspend();
    // Read before the timer stops, so the notices, the project's position and the end of the
    // recording share one tick.
    const LONG now = GetCurrentTick();
    QueueStopNotice(now, 2);
    timer->Stop();
    if (m_services.pump) m_services.pump->FlushSynthQueues();
    // The play thread is parked (suspended above, or a start that gave up before resuming it):
    // no window takes these, so they are carried out here, before anything else stops.
    CarryOutPumpRequests();
    const CMetronome& met = *project->GetMetronome();
    const BOOL recording = IsRecording();
    // Reads as: the click heard while recording, or the playback click, whether recording or not.
    // The recording flag must therefore still be intact here, and it is cleared only further down.
    if (timer->UsesMetronome() && ((recording && met.m_clickRecording) || met.m_clickPlayback)) {
        if (met.m_audioClick && m_services.plugIns->HasAudioClick(project)) {
            m_services.plugIns->SetAudioClick(project, FALSE);
            m_services.audio->Run(FALSE, 0, 0);
            m_tempoIndex = m_meterIndex = -1;
            m_audioMetronome = FALSE;
        } else if (m_services.core) {
            m_services.core->StopMetronome();
        }
    }
    // The flags fall before the project's position is set, so anything that reacts to the new
    // position already finds the transport stopped.
    m_playing.store(FALSE, std::memory_order_release);
    m_recording.store(FALSE, std::memory_order_release);
    m_automationRecording.store(FALSE, std::memory_order_release);
    // Observers see the stop position.
    project->SetNowTime(CXTime(project->GetTimeServer(), static_cast<LONGLONG>(now) << 16));
    if (m_services.project->SendsControllerResets(project)) SendControllerResets();
    ResetPumpForLocate();
    m_services.project->FinishRecording(project, now, keepRecording);
    // The second notice follows the storing of the recording and is carried out at once, since the
    // parked play thread will not take it.
    QueueStopNotice(now, 1);
    CarryOutPumpRequests();
    return TRUE;
}

BOOL CSeqEngineHost::BeginRecording() {
    CSeq* project = GetEngineSeq();
    if (!project || IsRecording() || !m_timer) return FALSE;
    const BOOL playing = IsPlaying();
    // A project that cannot record refuses here rather than look armed.
    if (!playing && !m_services.project->ArmRecording(project)) return FALSE;
    // Set before the click and the timer are told. During playback ArmRecording is not asked, so
    // this alone turns recording on.
    m_recording.store(TRUE, std::memory_order_release);
    const CMetronome& met = *project->GetMetronome();
    const BOOL audioClick = met.m_audioClick && m_services.plugIns->HasAudioClick(project);
    if (audioClick && (met.m_clickRecording || met.m_clickPlayback)) {
        if (m_services.project->GetClockSource(project) == 0) m_services.project->SetClockSource(project, 3);
        m_services.plugIns->SetAudioClick(project, met.m_clickRecording);
    }
    // With the playback click on, the metronome is already sounding and starting it again would
    // only disturb it. EndRecording applies the same test before stopping it.
    if (playing && m_timer->UsesMetronome() && !audioClick && met.m_clickRecording && !met.m_clickPlayback)
        StartMidiMetronome(GetCurrentTick());
    m_timer->OnRecordStart(playing);
    return TRUE;
}

BOOL CSeqEngineHost::EndRecording() {
    CSeq* project = GetEngineSeq();
    if (!project || !IsRecording() || !m_timer) return FALSE;
    // Cleared first; the input recorded up to the current tick is then stored, and only after that
    // is the timer told.
    m_recording.store(FALSE, std::memory_order_release);
    const BOOL playing = IsPlaying();
    m_services.project->FlushRecording(project, GetCurrentTick());
    m_timer->OnRecordStop(playing);
    const CMetronome& met = *project->GetMetronome();
    if (m_timer->UsesMetronome() && met.m_clickRecording && !met.m_clickPlayback) {
        if (met.m_audioClick && m_services.plugIns->HasAudioClick(project)) m_services.plugIns->SetAudioClick(project, FALSE);
        else if (m_services.core) m_services.core->StopMetronome();
    }
    return TRUE;
}

// ---- The poll and the play list ---------------------------------------------------------------------

int CSeqEngineHost::PollTransport() {
    // Hands over a result AdvancePlayList left behind, once. The results are 0 for nothing to
    // report, 1 for stopped and 2 for stopped with the pending project now playing.
    if (m_pendingPoll) {
        const int result = m_pendingPoll;
        m_pendingPoll = 0;
        return result;
    }
    CSeq* project = GetEngineSeq();
    ISeqTimerManager* timer = m_timer;
    // Playing is asked here, and the busy query after it: a halted core raises the stop request
    // that this same poll turns into a stop.
    if (!IsPlaying() || !project || !timer) return 0;
    IsSequencerBusy();
    bool stop = false;
    if (m_services.project->IsStopRequested(project)) {
        m_stopRequest.store(TRUE, std::memory_order_release);
        m_stopReason.store(kStopByEngine, std::memory_order_release);
    }
    // Reading and clearing in one atomic step means a request raised by another thread is acted on
    // once and cannot fall between a read and a write.
    if (m_stopRequest.exchange(FALSE, std::memory_order_acq_rel)) {
        m_services.audio->StopRecording();
        m_services.project->MarkStopped(project);
        stop = true;
    }
    const LONG now = GetCurrentTick();
    const BOOL region = project->m_loop.m_loopEnable;
    const BOOL looping = project->m_loop.m_loopArmed;
    const LONG loopEnd = SeqTransportRound(project->m_loop.m_loopEnd);
    // The end of the song never ends a recording: while recording, this stores what has come in
    // and answers no, so the take can run on past the last event.
    auto endOfSong = [&] {
        if (IsRecording()) {
            m_services.project->FlushRecording(project, now);
            return false;
        }
        // The pump hands the synths their notes ahead of the clock: the song ends once the last
        // of them has sounded.
        return timer->HasClockStopped() && m_services.pump && m_services.pump->IsPumpFinished() &&
               !m_services.pump->SynthsSoundAfter(now);
    };
    if (!stop) {
        if (timer->SupportsLoop()) {
            if (region) {
                // A region that is not looping ends playback at its end; a looping one plays on,
                // and what was recorded is stored on each poll.
                stop = now >= loopEnd && !looping;
                if (!stop && IsRecording()) m_services.project->FlushRecording(project, now);
            } else {
                stop = endOfSong();
            }
        } else if (timer->IsExternalSync()) {
            // An external master decides when the song is over, so a region's end is not looked at
            // and a stopped clock is required.
            stop = timer->HasClockStopped() && m_services.pump && m_services.pump->IsPumpFinished();
            // As under the other clocks: what the input thread recorded is stored as it goes.
            if (!stop && IsRecording()) m_services.project->FlushRecording(project, now);
        } else {
            // This timer cannot loop, so a region's end stops playback even when looping is armed.
            stop = region && now >= loopEnd ? true : endOfSong();
        }
    }
    if (!stop) return 0;
    // A stop asked for above keeps its reason; any other is the end of the song or the loop.
    LONG byUser = kStopByUser;
    m_stopReason.compare_exchange_strong(byUser, kStopAtEnd, std::memory_order_acq_rel);
    // Has to be read before StopPlayback, which clears the flag. After a recording the play list
    // does not move on.
    const BOOL wasRecording = IsRecording();
    StopPlayback(FALSE);
    return !wasRecording && SwitchToPendingProject() ? 2 : 1;
}

BOOL CSeqEngineHost::SwitchToPendingProject() {
    CSeq* pending = m_pending;
    if (!pending) return FALSE;
    if (IsSequencerBusy() || IsPlaying()) StopPlayback(FALSE);
    // Cleared before the switch is tried, so a project that cannot be set or started is not tried
    // again on later polls.
    m_pending = nullptr;
    if (!SetEngineSeq(pending, FALSE)) return FALSE;
    m_services.project->ResetForPlayback(pending);
    // With no feedback there is nobody to give up a wait, so a count-in or an external sync here
    // falls under the unattended limits.
    return StartPlayback(nullptr, nullptr);
}

BOOL CSeqEngineHost::AdvancePlayList() {
    // The outcome is not returned but left for the next PollTransport. StopPlayback answers TRUE
    // only if the transport was really playing, so a busy engine that is not playing leaves the
    // pending project alone.
    if (IsSequencerBusy() && StopPlayback(FALSE)) m_pendingPoll = SwitchToPendingProject() ? 2 : 1;
    return FALSE;
}

// ---- The loop record ---------------------------------------------------------------------------------

// The blocks queued for the timer follow the loop at once: the pump is held out of its pass while
// the core cuts or extends the block it plays, and the one queued behind it is filled again here,
// so the new loop is heard from its next tick with no block of the old one left to play.
void CSeqEngineHost::ReshapeQueuedBlocks(BOOL loopOn, LONG start, LONG end) {
    // The core and the timer are used without a check here; SetLoopRegion calls this only when it
    // has both.
    ISeqPlayThreadControl* thread = m_services.playThread;
    if (thread) thread->Suspend();
    const int refill = m_services.core->ReshapeQueuedBlocks(loopOn, start, end);
    // An answer of 0 means no block needs filling. Any other runs the pump, and 2 first makes it
    // seek again, so the block is not filled from where the old loop had led it.
    if (refill == 2 && m_services.pump) m_services.pump->RequestReseek();
    // A pump the engine lock keeps out leaves the block to the play thread's next pass.
    if (refill) m_timer->Pump(FALSE);
    // The edit is closed only after the refill and before the play thread resumes, so no pass of
    // that thread meets a half-edited block.
    m_services.core->EndQueuedBlockEdit();
    if (thread) thread->Resume();
}

BOOL CSeqEngineHost::SetLoopRegion(CSeq* project, BOOL on, LONGLONG startFixed, LONGLONG endFixed) {
    if (!project) return FALSE;
    // Only the engine's own project can be busy in this sense; a loop set on any other project is
    // simply stored in it.
    const BOOL engineBusy = project == GetEngineSeq() && IsSequencerBusy();
    if (engineBusy && m_services.audio->IsBusy()) return FALSE;
    // A loop end at or before its start becomes one tick past it.
    if (on && endFixed < startFixed + 65536) endFixed = startFixed + 65536;
    project->m_loop.SetLoop(on, startFixed, endFixed);
    if (project == GetEngineSeq() && m_services.core) {
        const BOOL loopOn = m_timer && m_timer->SupportsLoop() && on;
        // An active loop is at least 65536 long by now, which is one tick in fixed point, so the
        // rounded end lies at least one tick after the rounded start.
        const LONG start = SeqTransportRound(startFixed), end = SeqTransportRound(endFixed);
        m_services.core->SetLoop(loopOn, start, end);
        // While stopped there are no queued blocks to correct, and the next StartPlayback gives
        // the core the loop afresh.
        if (engineBusy && m_timer) ReshapeQueuedBlocks(loopOn, start, end);
    }
    return TRUE;
}
