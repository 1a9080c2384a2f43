/*
 * Drives one video player from the engine transport's calls and keeps it in step with the engine's
 * loop. Calls such as StartAt, Seek and SyncStep pass their result through Noted, which stores
 * whether the video runs for other threads to read. Loop wraps are found by comparing pass counts:
 * SetLoop records the count and SyncStep jumps when it has changed. A sync requested from another
 * thread is a flag that OnIdle takes up.
 */
#include "app/ProgramVideo.h"

#include "audio/engine/AudDocument.h"
#include "audio/streams/AudRefClock.h"
#include "platform/dshow/TimeFormats.h"

CProgramVideo::CProgramVideo(ITransportDocument& current, LPCWSTR audIniPath, const CRenderGate* renderGate)
    : m_current(current), m_ini(nullptr), m_engineView(renderGate) {
    if (audIniPath) m_ini.SetPath(audIniPath);
}

HRESULT CProgramVideo::CreateDocumentVideo(CAudDocument* document, IUnknown** video) {
    return ::CreateDocumentVideo(document, *this, video);
}

HRESULT CProgramVideo::GetEngineClock(IReferenceClock** clock) { return GetEngineReferenceClock(clock); }

HRESULT CProgramVideo::SetEngineClockHold(BOOL hold) {
    const HRESULT hr = SetRefClockHold(hold);
    // No clock yet: nothing is clocked by it, so nothing to hold.
    return hr == S_FALSE ? S_OK : hr;
}

CVideoGraph* CProgramVideo::GetDocumentGraph(CAudDocument* document) { return DocumentVideoGraph(document); }

LONG CProgramVideo::GetSampleRate(CAudDocument* document) { return document ? document->GetSampleRate() : 0; }

LONG CProgramVideo::GetAudioEnd(CAudDocument* document) {
    // The transport knows the end of its current document only, so another document gets 0.
    return document && document == m_current.GetEngineDocument() ? m_current.GetAudioEnd() : 0;
}

HRESULT CProgramVideo::GetPositionSamples(LONGLONG* position) {
    return m_player.GetPosition(nullptr, position, TIME_FORMAT_SAMPLE);
}

HRESULT CProgramVideo::Scrub(BOOL on, LONG position) {
    const HRESULT hr = m_player.SetScrubMode(on, position);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CProgramVideo::SetLoop(LONGLONG startRefTime, LONGLONG endRefTime) {
    // Passes counted before this loop must not wrap the video: with 7 recorded here, SyncStep
    // wraps once it reads a count other than 7.
    m_passes = m_engineView.LoopPassCount();
    return m_player.SetLoopRange(startRefTime, endRefTime);
}

LONG CProgramVideo::StreamCount() {
    CVideoGraph* graph = nullptr;
    if (FAILED(m_player.GetGraph(nullptr, &graph)) || !graph->HasClips()) return 0;
    // A graph that has clips but is not built counts as 0 streams, though HasVideo answers TRUE
    // for it.
    return (graph->Flags() & CVideoGraph::kBuilt) ? 1 : 0;
}

BOOL CProgramVideo::HasVideo() {
    CVideoGraph* graph = nullptr;
    return SUCCEEDED(m_player.GetGraph(nullptr, &graph)) && graph->HasClips();
}

HRESULT CProgramVideo::StartAt(LONGLONG samples) {
    const HRESULT hr = m_player.CueAt(nullptr, LONG(samples));
    if (FAILED(hr)) return Noted(hr);
    return Noted(m_player.Run(nullptr));
}

HRESULT CProgramVideo::Prepare() {
    CVideoGraph* graph = nullptr;
    const HRESULT hr = m_player.GetGraph(nullptr, &graph);
    if (FAILED(hr)) return hr;
    return graph->Build(FALSE);
}

LONGLONG CProgramVideo::GetLoopStart() {
    LONGLONG start = -1, end = -1;
    return SUCCEEDED(m_player.GetLoopRange(&start, &end)) ? start : -1;
}

// Jumps by setting an empty loop range at the target and wrapping to it, then restores the saved
// range. With a loop of 20000000 to 50000000 and a target of 30000000, the range is briefly
// 30000000 to 30000000.
HRESULT CProgramVideo::SeekBy(LONGLONG refTime) {
    LONGLONG start = -1, end = -1;
    m_player.GetLoopRange(&start, &end);
    HRESULT hr = m_player.SetLoopRange(refTime, refTime);
    if (SUCCEEDED(hr)) hr = m_player.WrapLoop(TRUE, 0);
    // The engine's loop comes back whatever the jump answered.
    if (start < 0) m_player.ClearLoopRange();
    else m_player.SetLoopRange(start, end);
    return Noted(hr);
}

HRESULT CProgramVideo::Seek(LONGLONG position, const GUID& timeFormat) {
    // CueAt takes a LONG, so a position above 2147483647 goes to the general seek, as do other
    // time formats and a video that is not stopped.
    if (timeFormat == TIME_FORMAT_SAMPLE && m_player.IsStopped(nullptr) && position <= 0x7FFFFFFF)
        return Noted(m_player.CueAt(nullptr, LONG(position)));
    return Noted(m_player.Seek(nullptr, position, timeFormat));
}

BOOL CProgramVideo::SyncStep() {
    CVideoGraph* graph = nullptr;
    // Having no video to move counts as success, so Update does not fail for a project without
    // clips.
    if (FAILED(m_player.GetGraph(nullptr, &graph)) || !graph->HasClips()) return TRUE;
    HRESULT hr = S_OK;
    if (!m_player.IsScrubbing() && graph->State() == CVideoGraph::kPaused && graph->PausedSinceStop())
        hr = m_player.Run(nullptr);
    const LONG passes = m_engineView.LoopPassCount();
    // The count is stored only when a wrap is due, so a failed Run leaves the wrap for the next
    // step. A count that went from 3 to 5 gives one jump.
    if (SUCCEEDED(hr) && GetLoopStart() >= 0 && passes != m_passes) {
        m_passes = passes;
        hr = m_player.WrapLoop(TRUE, 0);
    }
    return SUCCEEDED(Noted(hr));
}

void CProgramVideo::OnIdle() {
    // The exchange clears the flag before the step runs, so a request arriving during the step is
    // kept for the next idle time. Several requests before one idle time make one step.
    if (m_syncRequested.exchange(false, std::memory_order_acq_rel)) SyncStep();
}
