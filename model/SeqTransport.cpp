// The project's transport: now time, From and Thru, rewind, the engine-update bracket and the
// display timebase. The engine's side is reached through the project's ISeqTransportServices;
// with the absent one only the project's own values change.
//
// The timebase is a display setting: internal ticks stay 960 per quarter, so a change of timebase
// leaves every event, clip, tempo and marker where it is and only changes how ticks are shown.
#include <chrono>
#include <thread>

#include "model/EngineLockWake.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/SeqPerProjectHost.h"
#include "model/TimeInterfaces.h"
#include "model/XTime.h"

namespace {

LONGLONG SamplesOf(ITimeServer* ts, LONGLONG fixedTicks) {
    return CXTime(ts, fixedTicks).GetSamples(nullptr, 0);
}

}  // namespace

void CSeq::GetNowTicks(LONG* out) {
    if (!out) return;
    LONGLONG fixed = GetNowTime();
    *out = static_cast<LONG>((fixed >> 16) + ((fixed >> 15) & 1));
}

CXTime* CSeq::GetNowTime(CXTime* out) {
    if (!out) return nullptr;
    *out = CXTime(m_timeServer, GetNowTime());
    return out;
}

void CSeq::SetReady(BOOL ready) {
    if (ready && !m_ready) {
        if (m_perProjectHost) m_perProjectHost->BindProject(this);
        if (m_audioDoc) m_services.engineObjects->FinishDocumentSetup(m_audioDoc);
    }
    m_ready = ready ? TRUE : FALSE;
}

void CSeq::SetPlayState(LONG state) {
    if (IsEngineBusyWithThis()) return;
    m_playState = state;
}

void CSeq::SetFromTime(LONGLONG ticks) {
    m_fromTime = ticks;
    ISeqTransportServices* s = m_services.transport;
    if (m_audioDoc && m_timeServer) s->SetDocumentFrom(this, SamplesOf(m_timeServer, ticks));
}

void CSeq::SetThruTime(LONGLONG ticks) {
    m_thruTime = ticks;
    ISeqTransportServices* s = m_services.transport;
    if (m_audioDoc && m_timeServer) s->SetDocumentThru(this, SamplesOf(m_timeServer, ticks));
}

BOOL CSeq::SetNowTime(const CXTime& time) {
    CXTime t(time);
    const LONGLONG current = GetNowTime();
    LONGLONG fixed = t.GetFixedTicks(nullptr);
    if (fixed < 0) fixed = 0;

    // A project still being loaded keeps the time (the saved position) for when it is ready.
    if (!m_ready) {
        m_nowCache = fixed;
        if (m_timeServer) m_timeServer->SetNowSeconds(m_timeServer->ToSeconds(fixed, 0));
        return TRUE;
    }
    const BOOL busy = IsEngineBusyWithThis();
    if (fixed == current && !busy) return TRUE;

    ISeqTransportServices* s = m_services.transport;
    BOOL blocking = FALSE, looping = FALSE;
    s->GetTopologyState(this, &blocking, &looping);
    CEngineLockReleaseWake wake(false);  // the play thread this hold turns away runs again after it
    std::unique_lock<std::mutex> lock(m_engineLock, std::try_to_lock);
    if (lock.owns_lock()) wake.Arm();
    if (s->IsRecording() || blocking || (m_loop.IsLoopInForce() && looping)) return FALSE;
    if (!lock.owns_lock()) return FALSE;

    s->ResetPlaybackCursors();
    if (busy && m_loop.IsLoopInForce() && fixed >= m_loop.m_loopEnd) fixed = m_loop.m_loopStart;
    m_nowCache = fixed;
    if (m_timeServer) m_timeServer->SetNowSeconds(m_timeServer->ToSeconds(fixed, 0));
    m_enginePrepared = 1;
    lock.unlock();

    if (m_timeServer) {
        LONGLONG samples = SamplesOf(m_timeServer, fixed);
        s->SetDocumentPosition(this, samples, samples);
    }
    return TRUE;
}

BOOL CSeq::Rewind() {
    // To the nearest tick: the time server keeps the time through seconds, a hair off the ticks set.
    const LONGLONG n = (GetNowTime() + 0x8000) & ~static_cast<LONGLONG>(0xFFFF);
    LONGLONG target;
    // A rewind never moves forward: from before the play start it goes on to the loop start or 0.
    if (n > m_playStartTime) {
        target = m_playStartTime;
    } else if (n <= 0) {
        return TRUE;
    } else if (!(m_loop.IsLoopInForce() || m_loop.m_rewindToLoopStart) || n <= m_loop.m_loopStart) {
        target = 0;
    } else {
        target = m_loop.m_loopStart;
    }
    const BOOL bracket = IsEngineBusyWithThis() && m_engineUpdateDepth.load() == 0;
    if (bracket) BeginEngineUpdate(FALSE);
    BOOL ok = SetNowTime(CXTime(m_timeServer, target));
    if (bracket) EndEngineUpdate(FALSE);
    return ok;
}

void CSeq::ChangeTimebase(LONG newPpq, BOOL /*quiet: nothing is rescaled, so there is no progress*/) {
    if (IsEngineBusyWithThis() || newPpq == GetTimebase()) return;
    SetTimebase(newPpq);  // a timebase the time server refuses leaves the old one
}

LONG CSeq::BeginEngineUpdate(BOOL notifyGraph) {
    ISeqTransportServices* s = m_services.transport;
    if (notifyGraph) s->OnGraphUpdateBegin(this);
    const LONG depth = m_engineUpdateDepth.fetch_add(1) + 1;
    if (depth == 1) m_updateSet.clear();
    return depth;
}

LONG CSeq::EndEngineUpdate(BOOL graphChanged) {
    // An end without a begin leaves the depth at 0 rather than unbalancing later brackets.
    LONG depth = m_engineUpdateDepth.load();
    do {
        if (depth <= 0) return 0;
    } while (!m_engineUpdateDepth.compare_exchange_weak(depth, depth - 1));
    --depth;

    ISeqTransportServices* s = m_services.transport;
    const BOOL recording = s->IsRecording();
    const BOOL busyOutermost = depth == 0 && IsEngineBusyWithThis();
    if (busyOutermost && graphChanged) m_graphChanged = TRUE;
    if (busyOutermost && !recording) {
        if (m_enginePrepared) {
            if (m_timeServer) {
                const LONGLONG samples = SamplesOf(m_timeServer, m_nowCache);
                const CEngineLockReleaseWake wake;
                std::lock_guard<std::mutex> lock(m_engineLock);
                if (s->RestartEngine(this, samples, graphChanged)) {
                    // An engine that never runs again (a device fault) must not hang the caller.
                    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEngineResumeWaitMs);
                    while (!s->IsEngineRunning()) {
                        if (std::chrono::steady_clock::now() >= until) {
                            SetSeqLastError(kEngineResumeTimeout);
                            break;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                }
            }
            m_enginePrepared = 0;
        }
        return depth;
    }
    if (graphChanged) s->RebuildGraph(this, m_updateSet);
    return depth;
}
