#include "app/ProgramHostAudio.h"

#include <algorithm>
#include <atomic>

#include "app/AudioEngineOpen.h"
#include "app/ProgramVideo.h"
#include "app/ProjectAudioBridge.h"
#include "app/ProjectEngineObjects.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/VideoFileList.h"
#include "audio/engine/Engine.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/Interfaces.h"
#include "audio/engine/RenderEngine.h"
#include "foundation/DebugLog.h"
#include "model/Seq.h"
#include "model/SeqAudioLink.h"
#include "model/XTime.h"
#include "model/SeqEngineObjects.h"
#include "model/TempoMap.h"
#include "platform/dshow/TimeFormats.h"
#include "seqengine/PlaybackPump.h"
#include "seqengine/SeqPumpTiming.h"

namespace {

LONG ClampedSamples(LONGLONG samples) {
    return samples < 0 ? 0 : samples > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(samples);
}

}  // namespace

IWaveDev* CProgramHostAudio::WaveDev() const { return WaveDevOf(m_audio); }

BOOL CProgramHostAudio::HasWaveDev() { return WaveDev() ? TRUE : FALSE; }

BOOL CProgramHostAudio::IsStreaming() {
    CRenderEngineRef render(RenderGateOf(m_audio));
    LONG state = CRenderEngine::kStopped;
    return render && SUCCEEDED(render->GetState(&state)) && state == CRenderEngine::kRunning ? TRUE : FALSE;
}

BOOL CProgramHostAudio::IsBusy() {
    if (!HasWaveDev()) return FALSE;
    CRenderEngineRef render(RenderGateOf(m_audio));
    IRenderGraph* graph = render ? render->GetGraph() : nullptr;
    return graph && graph->IsBusy() ? TRUE : FALSE;
}

void CProgramHostAudio::SetTimeSources(CTimeMaster* master, BOOL audioClockAdvise, BOOL) {
    if (audioClockAdvise || !master || !HasWaveDev()) return;
    static std::atomic<bool> logged{false};
    LogAbsentOnce(logged, g_sequencerEngineLog,
                  "audio following the sequencer's clock absent: the audio engine keeps its own time");
}

// Through the project's engine link. Without a project the engine keeps its document: the
// engine objects let it go when its project closes or another one becomes the engine's.
void CProgramHostAudio::SetCurrentAudioDocument(CSeq* project, BOOL keepTime) {
    auto* bridge = project ? dynamic_cast<CProjectAudioBridge*>(project->GetAudioBridge()) : nullptr;
    if (bridge) bridge->Link().ActivateDocument(keepTime ? 1 : 0);
}

// Through the engine transport functions, whose loop the host time and the seek follow.
void CProgramHostAudio::SetLoopRange(LONGLONG startSamples, LONGLONG endSamples) {
    if (WaveDev())
        m_audio->TransportFunctions().SetEngineLoop(ClampedSamples(startSamples), ClampedSamples(endSamples));
}

void CProgramHostAudio::ClearLoopRange() {
    if (WaveDev()) m_audio->TransportFunctions().ClearEngineLoop();
}

HRESULT CProgramHostAudio::Run(BOOL countIn, LONGLONG samplePosition, LONGLONG countInSamples) {
    IWaveDev* dev = WaveDev();
    if (!dev) return E_NOTIMPL;
    CRenderEngineRef render(RenderGateOf(m_audio));
    if (countIn) {
        // The program's transport starts the recording at the position next, and that start
        // counts in. Until then the engine stands, so that the sequencer's clock waits for it.
        if (!render) return E_NOTIMPL;
        render->ArmCountIn(ClampedSamples(samplePosition), ClampedSamples(countInSamples));
        return IsStreaming() ? dev->Stop(TRUE) : S_OK;
    }
    if (render) render->DisarmCountIn();
    if (IsStreaming()) return S_OK;
    LONGLONG now = 0;
    if (FAILED(dev->GetPosition(&now))) now = 0;
    const LONG position = ClampedSamples(now);
    HRESULT hr = dev->Seek(position, 0);
    // Playback arms no record input: a recording starts through the program's transport.
    if (SUCCEEDED(hr)) hr = dev->Start(position, TRUE);
    if (SUCCEEDED(hr)) hr = dev->RunDevices();
    if (FAILED(hr)) dev->Stop(TRUE);
    return hr;
}

// An audio recording ends with the program's transport stop that follows (its takes are filed
// there): S_FALSE while one runs.
HRESULT CProgramHostAudio::StopRecording() {
    IWaveDev* dev = WaveDev();
    if (!dev) return E_NOTIMPL;
    return dev->IsRecording() ? S_FALSE : S_OK;
}

int CProgramClockLink::GetClockSource(CSeq* project) {
    if (!project) return CForwardingProjectLink::GetClockSource(project);
    const LONG mode = project->GetPlayState();
    if (mode >= 1 && mode <= 3) return static_cast<int>(mode);
    return m_audio && m_audio->HasWaveDev() && project->NeedsAudioEngine() ? 3 : 0;
}

int CProgramClockLink::GetAudInputCount() {
    IWaveDev* dev = m_audio ? m_audio->WaveDev() : nullptr;
    return dev ? static_cast<int>(std::max<LONG>(dev->GetInputCount(), 0)) : 0;
}

std::u16string CProgramClockLink::GetAudInputName(int input) {
    IWaveDev* dev = m_audio ? m_audio->WaveDev() : nullptr;
    WCHAR name[256] = {};
    if (!dev || FAILED(dev->GetInputName(input, name, 256))) return std::u16string();
    name[255] = 0;
    return std::u16string(reinterpret_cast<const char16_t*>(name));
}

BOOL CProgramTimerMedia::HasVideoWithLength() {
    return m_video && m_video->HasVideo() && m_video->Player().GetVideoTrack(nullptr)->SumFileLengths(FALSE) > 0;
}

// The audio engine's start may have set the video going already on its own clock: cueing it
// again while it runs would fail the sequencer's start.
BOOL CProgramTimerMedia::StartVideoAt(LONGLONG samples) {
    return !m_video || m_video->IsPlaying() || SUCCEEDED(m_video->StartAt(samples));
}

BOOL CProgramTimerMedia::SyncVideoToEngine() {
    // The timer's pass may not work the graph: the interface thread does at its next idle time.
    if (m_video) m_video->RequestSync();
    return TRUE;
}

BOOL CProgramTimerMedia::IsVideoPlaying() { return m_video && m_video->IsPlaying(); }

void CProgramTimerMedia::StopVideo() {
    if (m_video) m_video->Stop();
}

void CProgramTimerMedia::SetVideoPosition(LONGLONG refTime) {
    if (m_video) m_video->Seek(refTime, TIME_FORMAT_MEDIA_TIME);
}

void CProgramTimerMedia::CueVideo() {
    if (m_video) m_video->Player().Cue(nullptr);
}

void CProgramTimerMedia::RepositionMedia() {
    CSeq* project = m_project ? m_project() : nullptr;
    IWaveDev* dev = m_audio->WaveDev();
    if (!project || !dev || !m_audio->IsStreaming()) return;
    LONG now = 0;
    project->GetNowTicks(&now);
    const LONGLONG samples = CXTime(project->GetTimeServer(), static_cast<LONGLONG>(now) << 16).GetSamples(nullptr, 0);
    dev->Seek(ClampedSamples(samples), 0);
}

// The record step of the sequencer punches the engine in and out: before the engine streams it
// keeps the request and its start punches in at the recording position; while it streams a take
// starts and ends where the inputs have got to, and the engine streams on.
HRESULT CProgramTimerMedia::StartAudioRecording() {
    IWaveDev* dev = m_audio->WaveDev();
    return dev ? dev->PunchIn() : S_OK;
}

HRESULT CProgramTimerMedia::StopAudioRecording() {
    IWaveDev* dev = m_audio->WaveDev();
    return dev ? dev->PunchOut() : S_OK;
}

BOOL CProgramTimerMedia::IsMediaPlaying() {
    CSeq* project = m_project ? m_project() : nullptr;
    if (!project || !m_audio->IsStreaming() || !project->GetAudioDocument()) return FALSE;
    IProjectEngineObjects* objects = project->GetServices().engineObjects;
    if (!objects || !objects->DocumentHasAudioEvents(project->GetAudioDocument())) return FALSE;
    // The engine streams on past the clips; playback is over once the now time is past the last.
    auto* bridge = dynamic_cast<CProjectAudioBridge*>(project->GetAudioBridge());
    CTempoMap* map = project->GetTempoMap();
    if (!bridge || !map) return TRUE;
    LONG now = 0;
    if (m_nowTick)
        now = m_nowTick();
    else
        project->GetNowTicks(&now);
    return map->TicksToSamples(now, 0) < bridge->GetAudioEndFrame() ? TRUE : FALSE;
}

HRESULT CProgramTimerMedia::GetVideoPlayRange(LONGLONG* start, LONGLONG* stop) {
    if (start) *start = 0;
    if (stop) *stop = 0;
    return E_NOTIMPL;
}

LONG CProgramAutomationLookAhead::GetMfxLookAheadTicks(CSeq*) { return m_pump ? m_pump->GetMfxLookAhead() : 0; }

float CProgramAutomationLookAhead::GetLowestTempo(CSeq* project) {
    CTempoMap* map = project ? project->GetTempoMap() : nullptr;
    return map ? float(map->GetMinTempo()) : 1000.0f;
}

CProgramAutomationLookAhead::CProgramAutomationLookAhead(CPlaybackPump* pump, const CAppAudioEngine* audio,
                                                         const CSeqPumpTiming* timing)
    : m_pump(pump), m_audio(audio), m_timing(timing ? *timing : CSeqPumpTiming::Defaults()) {}

LONG CProgramAutomationLookAhead::GetPumpLead() { return m_timing.GetLookaheadMsec(); }

BOOL CProgramAutomationLookAhead::GetAudioBuffering(CSeq* project, LONG* buffers, LONG* frames, LONG* rate) {
    CAudDocument* doc = project ? CProjectEngineObjects::EngineDocument(project->GetAudioDocument()) : nullptr;
    IAudConfig* config = AudConfigOf(m_audio);
    if (!config) return FALSE;
    const BOOL ok = SUCCEEDED(config->GetOutputBufferCount(0, buffers)) && SUCCEEDED(config->GetBufferFrames(0, frames));
    config->Release();
    *rate = doc ? doc->GetSampleRate() : 0;
    return ok && *rate > 0;
}
