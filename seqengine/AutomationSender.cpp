/*
 * Drives an automation renderer in step with playback and answers its questions about the engine
 * project. Begin takes the document and renderer and sets the clock, Send passes on one window
 * after another and moves the clock by each window's length, and End stops the renderer and
 * restores the record mode. Both references outlive a failed Begin or End until Release.
 * Relocations and preroll requests are left in atomics that the next Send consumes. The second
 * half finds the project through the clock managers' host and works out how far ahead envelopes
 * must go.
 */
#include "seqengine/AutomationSender.h"

#include <algorithm>
#include <cstdint>

#include "seqengine/ProjectLoop.h"

#include "foundation/DebugLog.h"
#include "model/Seq.h"
#include "model/XTime.h"
#include "seqengine/SeqClockManagers.h"
#include "seqengine/SeqEngineGlobals.h"

using namespace fwauto;

namespace {

// One flag for the whole process, so the message is not repeated for each sender or each start.
std::atomic<bool> g_noAutomationLogged{false};

}  // namespace

BOOL AutomationSender::Begin(LONGLONG startFixed) {
    if (!m_host || !m_host->HasProject()) return FALSE;
    // Drops what an earlier run still holds and clears the running flag, so Send refuses windows
    // until the new run is complete.
    Release();
    IAutomationDoc* doc = nullptr;
    HRESULT hr = m_host->GetAutomationDoc(&doc);
    if (FAILED(hr) || !doc) {
        // MIDI plays on: there is nothing to render.
        LogAbsentOnce(g_noAutomationLogged, g_sequencerEngineLog,
                      "project without an automation document: no envelopes are played");
        // With no renderer held, later calls to Send and End return FALSE although this start
        // succeeded.
        return TRUE;
    }
    m_doc = doc;
    IAutomationRenderer2* renderer = nullptr;
    if (FAILED(doc->QueryInterface(IID_IAutomationRenderer2, reinterpret_cast<void**>(&renderer))) || !renderer)
        return FALSE;
    if (FAILED(doc->SetRenderMode(AUTOMATION_RENDERMODE_ALL))) {
        renderer->Release();
        return FALSE;
    }
    LONGLONG loopStart = 0, loopEnd = 0;
    const BOOL loop = m_host->GetLoop(&loopStart, &loopEnd);
    hr = loop ? doc->SetLoopProperties(TRUE, m_host->MusicalToRefTime(loopStart), m_host->MusicalToRefTime(loopEnd))
              : doc->SetLoopProperties(FALSE, 0, 0);
    // The mode is read before it is changed, so that End can put it back.
    if (SUCCEEDED(hr)) hr = doc->GetRecordMode(&m_savedRecordMode);
    if (SUCCEEDED(hr) && !m_host->IsRecording()) hr = doc->SetRecordMode(AUTOMATION_RECORDMODE_DISABLED);
    if (FAILED(hr)) {
        renderer->Release();
        return FALSE;
    }
    const LONGLONG start = m_host->MusicalToRefTime(startFixed);
    m_clock.store(start, std::memory_order_relaxed);
    m_runStart.store(start, std::memory_order_relaxed);
    // A jump left over from the previous run would otherwise move the clock of this run's first
    // window.
    m_relocateTo.store(-1, std::memory_order_relaxed);
    m_sendAhead.store(std::max<LONGLONG>(0, m_host->GetSendAhead()), std::memory_order_relaxed);
    // From here the member owns the reference, so the failure path below no longer releases the
    // local pointer.
    m_renderer.store(renderer, std::memory_order_release);
    if (FAILED(renderer->BeginEx(start, TRUE)) || FAILED(renderer->BeginRecord(start))) return FALSE;
    m_firstSend.store(TRUE, std::memory_order_relaxed);
    // Set last: Send tests this flag with acquire order and so sees the clock, the send-ahead and
    // the first-send flag stored above.
    m_running.store(TRUE, std::memory_order_release);
    return TRUE;
}

// Negative positions become 0 because -1 in this field means that no jump is waiting.
void AutomationSender::Relocate(LONGLONG fixedTicks) { m_relocateTo.store(fixedTicks < 0 ? 0 : fixedTicks); }

// The span sent and the clock advance differ. A window of 100,000 units with a look-ahead of
// 500,000 sends 600,000 units but moves the clock by 100,000, so successive sends overlap.
BOOL AutomationSender::Send(LONGLONG from, LONGLONG to, BOOL loop, LONGLONG lookAhead) {
    IAutomationRenderer2* renderer = m_renderer.load(std::memory_order_acquire);
    if (!m_host || !m_host->HasProject() || !renderer || !m_running.load(std::memory_order_acquire)) return FALSE;
    // The exchange takes the jump and clears it in one step, so it is applied once and a jump
    // stored meanwhile waits for the next window.
    const LONGLONG relocate = m_relocateTo.exchange(-1);
    if (relocate >= 0) {
        // After a jump the clock is the new position's own time, as the engine's is.
        m_clock.store(m_host->MusicalToRefTime(relocate), std::memory_order_relaxed);
        m_firstSend.store(TRUE, std::memory_order_relaxed);
    }
    const LONGLONG begin = m_host->MusicalToRefTime(from), end = m_host->MusicalToRefTime(to);
    LONGLONG ahead = 0;
    if (lookAhead != 0) {
        // The conversion takes positions, not lengths, so the look-ahead is measured as the
        // distance from position 0.
        ahead = m_host->MusicalToRefTime(lookAhead) - m_host->MusicalToRefTime(0);
        LONGLONG restartAt = 0;
        if (m_host->GetAudioRestartClock(&restartAt)) {
            // The renderer is ended and begun again at the restart position, and the clock follows
            // it, so the send below carries the new time.
            renderer->End();
            m_clock.store(restartAt, std::memory_order_relaxed);
            renderer->BeginEx(restartAt, TRUE);
        }
    }
    LONGLONG windowEnd = end + ahead;
    if (const LONGLONG extra = m_sendAhead.load(std::memory_order_relaxed); extra > 0 && end > begin) {
        // Sent on past the window; under a loop not past its end, where the audio wraps.
        LONGLONG extended = windowEnd + extra, loopStart = 0, loopEnd = 0;
        if (m_host->GetLoop(&loopStart, &loopEnd)) {
            const LONGLONG cut = m_host->MusicalToRefTime(loopEnd);
            // With the loop end at 1,000,000, a window end of 900,000 and 300,000 extra, the
            // result is 1,000,000 rather than 1,200,000. The outer max keeps the limit from
            // shortening the window itself.
            if (end <= cut) extended = std::max(windowEnd, std::min(extended, cut));
        }
        windowEnd = extended;
    }
    if (windowEnd > begin) {
        // Passing through the loop start begins a new stretch, so the run start moves to the clock
        // of this send.
        if (loop) m_runStart.store(m_clock.load(std::memory_order_relaxed), std::memory_order_relaxed);
        SEND_TYPE type = SEND;
        // Preroll wins over loop, since RestartLoop asks for a preroll on a window that also
        // carries the loop flag.
        if (m_firstSend.exchange(FALSE)) type = PREROLL;
        else if (loop) type = LOOP;
        const HRESULT sent = renderer->SendEx(begin, windowEnd, m_clock.load(std::memory_order_relaxed), type);
        if (FAILED(sent)) {
            // The values at the start position did not get through, so the next window must be a
            // preroll again.
            if (type == PREROLL) m_firstSend.store(TRUE, std::memory_order_relaxed);
            // The slice has played all the same: a clock held back would leave every later
            // value late by it.
            m_clock.fetch_add(end - begin, std::memory_order_relaxed);
            return FALSE;
        }
    }
    m_clock.fetch_add(end - begin, std::memory_order_relaxed);
    return TRUE;
}

BOOL AutomationSender::End() {
    IAutomationRenderer2* renderer = m_renderer.load(std::memory_order_acquire);
    if (!renderer) return FALSE;
    // Cleared before the renderer is stopped, so that Send turns away further windows. The
    // renderer itself stays held until Release, which keeps GetRecordedCount usable after the run.
    m_running.store(FALSE, std::memory_order_release);
    if (FAILED(renderer->EndRecord())) return FALSE;
    const HRESULT hr = renderer->End();
    if (FAILED(hr)) return FALSE;
    // Any success ends the run: a document kept with recording disabled would never record again.
    if (m_doc) {
        m_doc->SetRecordMode(m_savedRecordMode);
        m_doc->Release();
        m_doc = nullptr;
    }
    return TRUE;
}

int AutomationSender::GetRecordedCount() {
    IAutomationRenderer2* renderer = m_renderer.load(std::memory_order_acquire);
    int count = 0;
    if (!renderer || FAILED(renderer->GetRecordedCount(&count))) return 0;
    return count;
}

// Only drops the references: it neither stops the renderer nor restores the record mode, so End
// has to come first. A repeated call finds null pointers and does nothing.
BOOL AutomationSender::Release() {
    m_running.store(FALSE, std::memory_order_release);
    if (IAutomationRenderer2* renderer = m_renderer.exchange(nullptr)) renderer->Release();
    if (m_doc) {
        m_doc->Release();
        m_doc = nullptr;
    }
    return TRUE;
}

// ---- Over the engine project -------------------------------------------------------------------

namespace {

CSeq* EngineSeqOf(CSeqClockManagers* set) {
    CSeqEngineHost* host = set ? set->GetHost() : nullptr;
    return host ? host->GetEngineSeq() : nullptr;
}

}  // namespace

HRESULT CSeqAutomationSendHost::GetAutomationDoc(IAutomationDoc** doc) {
    return GetProjectAutomationDoc(EngineSeqOf(m_set), doc);
}

HRESULT GetProjectAutomationDoc(CSeq* project, IAutomationDoc** doc) {
    if (!doc) return E_POINTER;
    *doc = nullptr;
    if (!project) return E_FAIL;
    if (!project->GetAudioDocument()) return E_NOINTERFACE;
    const HRESULT hr = project->GetAudioDocumentItem(doc);
    // A call that succeeds but yields no document counts as a missing interface, and other success
    // codes become S_OK.
    return FAILED(hr) ? hr : *doc ? S_OK : E_NOINTERFACE;
}

BOOL CSeqAutomationSendHost::HasProject() { return EngineSeqOf(m_set) ? TRUE : FALSE; }

LONGLONG CSeqAutomationSendHost::MusicalToRefTime(LONGLONG fixedTicks) {
    CSeq* project = EngineSeqOf(m_set);
    if (!project) return 0;
    return CXTime(project->GetTimeServer(), fixedTicks).GetRefTime();
}

BOOL CSeqAutomationSendHost::GetLoop(LONGLONG* startFixed, LONGLONG* endFixed) {
    return GetProjectLoopInForce(EngineSeqOf(m_set), startFixed, endFixed);
}

BOOL CSeqAutomationSendHost::IsRecording() {
    CSeqEngineHost* host = m_set ? m_set->GetHost() : nullptr;
    return host && (host->IsRecording() || host->IsAutomationRecording()) ? TRUE : FALSE;
}

// The stopped render engine starts again from where the project's now time put it.
BOOL CSeqAutomationSendHost::GetAudioRestartClock(LONGLONG* refTime) {
    CSeqEngineHost* host = m_set ? m_set->GetHost() : nullptr;
    CSeq* project = host ? host->GetEngineSeq() : nullptr;
    ISeqHostAudio* audio = host ? host->GetServices().audio : nullptr;
    if (!project || !audio || host->GetCurrentTimerKind() != 3 || audio->IsStreaming()) return FALSE;
    LONG now = 0;
    project->GetNowTicks(&now);
    // Widened before the shift: tick 40,000 shifted by 16 is 2,621,440,000, which does not fit in
    // 32 bits.
    if (refTime) *refTime = CXTime(project->GetTimeServer(), static_cast<LONGLONG>(now) << 16).GetRefTime();
    return TRUE;
}

LONGLONG CSeqAutomationSendHost::GetSendAhead() {
    CSeqEngineHost* host = m_set ? m_set->GetHost() : nullptr;
    CSeq* project = host ? host->GetEngineSeq() : nullptr;
    return host ? GetAutomationLookAhead(project, host->GetServices().automationLookAhead) : 0;
}

LONGLONG GetAutomationLookAhead(CSeq* project, IAutomationLookAheadSource* source) {
    if (!project || !source) return 0;
    // In fractions of a quarter: a look-ahead of less than one still has to be sent ahead.
    const double quarters = double(source->GetMfxLookAheadTicks(project)) / 960.0;
    double tempo = source->GetLowestTempo(project);
    // Written as a negated test so that a NaN tempo is replaced as well as zero and negative ones.
    if (!(tempo > 0.0)) tempo = 1000.0;
    // A minute is 600,000,000 units, so 480 ticks (half a quarter) at 120 beats per minute give
    // 2,500,000. Each unit of pump lead adds 20,000, which is 2 ms.
    const LONGLONG midi = LONGLONG(quarters / tempo * 600000000.0) + LONGLONG(source->GetPumpLead()) * 20000;
    LONG buffers = 0, frames = 0, rate = 0;
    if (!source->GetAudioBuffering(project, &buffers, &frames, &rate) || rate <= 0) return midi;
    // Multiplied unsigned, so an oversized product wraps instead of being a signed overflow.
    const LONG samples = LONG(int32_t(uint32_t(buffers) * uint32_t(frames)));
    // Four buffers of 1024 frames at 44100 give 928,798 units, about 93 ms.
    const LONGLONG audio = LONGLONG(samples) * 10000000 / rate;
    return audio > midi ? audio : midi;
}
