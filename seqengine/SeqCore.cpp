// The sequencer core: WinMM MIDI through one object, the transport timer that turns clock time
// into pulses, and the transport's start, play and stop.
#include "seqengine/SeqCoreImpl.h"

#include <iterator>

namespace seqcore {

CSeqCore::CSeqCore() {
    m_modes[0] = new CInternalSyncMode(this);
    m_modes[1] = new CMidiSyncMode(this);
    m_modes[2] = new CSmpteSyncMode(this);
    m_modes[3] = new CAudioSyncMode(this);
    for (auto*& b : m_buffers) b = new SeqPlayBuffer{};
    m_inputLog = new SeqInputLogEntry[kInputLogSize]();
    m_noteOffs.reserve(kMaxNoteOffs);
    RefillSpareRecords();
    m_notices.Start();
}

CSeqCore::~CSeqCore() {
    Shutdown();
    m_notices.Stop();
    FreeLongMsgPool();
    if (EchoTable* table = m_echoTable.Exchange(&m_noEcho); table != &m_noEcho) delete table;
    FreeSysxInputRing();
    for (CSyncMode* m : m_modes) delete m;
    for (SeqPlayBuffer* b : m_buffers) delete b;
    for (CTrackPlayRecord* r : m_records) delete r;
    for (CTrackPlayRecord* r : m_spares) delete r;
    delete[] m_inputLog;
}

void CSeqCore::Shutdown() {
    {
        Busy b(this);
        TimerStop();
    }
    for (InputSlot& slot : m_slots)
        if (slot.core.load() && slot.handle) CloseMidiIn(slot.handle);
}

BOOL CSeqCore::TimerStart(CSyncMode* mode) {
    if (m_timerActive) return FALSE;
    m_mode = mode;
    if (m_firstStart) {
        TIMECAPS caps{};
        if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR) return FALSE;
        DWORD period = static_cast<DWORD>(std::max(GetSeqOptionInt(u"TimerPeriod", 1), 0));
        period = std::max<DWORD>(period, caps.wPeriodMin);
        period = std::min<DWORD>(period, caps.wPeriodMax);
        if (period >= 65) period = 65;
        int resolution = GetSeqOptionInt(u"TimerResolution", 1);
        if (resolution <= 0) resolution = 1;
        if (resolution >= 55) resolution = 55;
        m_period = std::max<DWORD>(period, 1);
        m_resolution = static_cast<DWORD>(resolution);
        m_rateTweak = GetSeqOptionInt(u"SyncAllowRateTweak", 1) != 0;
        m_firstStart = false;
    }
    m_periodUs = m_period * 1000;
    m_halfPeriod = (m_period + 1) / 2;
    m_ppq = 960;
    m_step = 600000;
    m_increment = m_periodUs * 960;
    m_lowest = m_periodUs * m_ppq / 2;
    m_highest = 2 * m_periodUs * m_ppq;
    m_error = 0;
    NoteRate();
    mode->m_period = m_period;
    mode->m_periodScaled = static_cast<ULONGLONG>(m_period) * 10240000;
    m_pulsesOn = false;
    timeBeginPeriod(m_resolution);
    m_nextPass = timeGetTime() + m_halfPeriod;
    m_timerId = timeSetEvent(m_period, m_resolution, m_passCallback,
                             reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
    if (!m_timerId) {
        timeEndPeriod(m_resolution);
        return FALSE;
    }
    m_timerActive = true;
    return TRUE;
}

void CSeqCore::TimerStop() {
    m_pulsesOn = false;
    if (!m_timerActive) return;
    timeKillEvent(m_timerId);
    timeEndPeriod(m_resolution);
    m_timerActive = false;
    m_timerId = 0;
}

void CALLBACK CSeqCore::TimerCallback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    reinterpret_cast<CSeqCore*>(user)->Pass();
}

void CSeqCore::Pass() {
    std::unique_lock<std::recursive_mutex> lock(m_stateLock, std::try_to_lock);
    if (!lock.owns_lock()) return;
    TakePosted();
    if (InterlockedIncrement(&m_reentry) != 1) {
        InterlockedDecrement(&m_reentry);
        return;
    }
    m_overload = 0;
    // Only the passes due when this one began: a pass slower than the period (a loaded machine)
    // would otherwise never catch up, and the state lock it holds would never come free.
    const DWORD now = timeGetTime();
    bool first = true;
    while (static_cast<LONG>(now - m_nextPass) >= 0) {
        DWORD lateness = first ? now - m_nextPass : 0;
        first = false;
        m_nextPass += m_period;
        if (m_pulsesOn && m_mode) {
            m_position += m_increment;
            while (m_pulsesOn && static_cast<LONG>(m_position - m_threshold) >= 0) {
                m_mode->Pulse();
                m_threshold += m_step;
                if (m_overload > 10) {
                    m_nextPass = now + 50;
                    InterlockedDecrement(&m_reentry);
                    return;
                }
            }
        }
        if (m_pulsesOn && m_mode) m_mode->TimeCodeOutput();
        DrainInput(now, lateness);
        AgeDelayed();
    }
    InterlockedDecrement(&m_reentry);
}

void CSeqCore::PostTimerReport(DWORD time, TimerReportKind kind) {
    PostToLockHolder(m_timerReports, TimerReport{time, kind}, m_reportsDropped);
}

void CSeqCore::PostTrackMuteBits(WORD id, BYTE value, BYTE mask) {
    PostToLockHolder(m_muteChanges, MuteChange{id, value, mask}, m_mutesLost);
}

void CSeqCore::TakePosted() {
    m_muteChanges.Drain([this](const MuteChange& c) {
        if (CTrackPlayRecord* record = RecordForPlay(c.id)) record->SetMuteBits(c.value, c.mask);
        else if (c.id < kTrackIds) m_mutesLost.fetch_add(1, std::memory_order_relaxed);
    });
    // Each echoed message takes a free place in the delayed table.
    size_t place = 0;
    m_echoPosted.Drain([this, &place](const SeqDelayedMsg& record) {
        while (place < std::size(m_delayed) && m_delayed[place].remaining >= 1) ++place;
        if (place == std::size(m_delayed)) {
            m_echoLost.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        DelayedMsg& d = m_delayed[place];
        d = record;
        if (d.remaining < 1) d.remaining = 1;  // leaves at the next pass
        ++m_delayedCount;
    });
    m_timerReports.Drain([this](const TimerReport& report) {
        switch (report.kind) {
        case kReportFollow: Follow(report.time); break;
        case kReportShift: ShiftPosition(report.time); break;
        case kReportReset: ResetPosition(report.time); break;
        }
    });
}

void CSeqCore::Follow(DWORD t) {
    if (!m_rateTweak) {
        m_position = m_reference = t;
        m_error = 0;
        return;
    }
    // Summed modulo 2^32 like the clock itself: with the timer pass held off (a starved thread,
    // no pass running) every report adds its whole step, and a signed sum would overflow.
    m_error = static_cast<LONG>(static_cast<DWORD>(m_error) + (t - m_position));
    LONGLONG span = static_cast<LONG>(t - m_reference);
    LONGLONG corrected = span - m_error;
    DWORD absError = static_cast<DWORD>(m_error < 0 ? -static_cast<LONGLONG>(m_error) : m_error);
    if (m_increment && corrected >= 128LL * m_increment &&
        (absError >= 8ULL * m_increment || static_cast<DWORD>(t - m_reference) >= 0xE0000000u)) {
        LONGLONG passes = corrected / m_increment;
        DWORD next = static_cast<DWORD>((span + passes / 2) / passes);
        if (next >= m_lowest && next <= m_highest) {
            m_increment = next;
            NoteRate();
        }
        m_reference = t;
        m_error = 0;
    }
    m_position = t;
}

void CSeqCore::SetPulsesPerQuarter(DWORD q) {
    Busy b(this);
    if (q == m_ppq || q == 0) return;
    DWORD rate = m_mode ? m_mode->Rate() : 64;
    m_ppq = q;
    m_increment = static_cast<DWORD>((static_cast<ULONGLONG>(rate) * m_periodUs * q + 32) / 64);
    m_lowest = m_periodUs * q / 2;
    m_highest = 2 * m_periodUs * q;
    NoteRate();
}

BOOL CSeqCore::SelectSyncMode(int mode, const SeqSyncRecord& record) {
    Busy b(this);
    if (m_mode) m_mode->Stop();
    TimerStop();
    if (mode < 0 || mode > 3) {
        m_mode = nullptr;
        return FALSE;
    }
    return m_modes[mode]->Start(record);
}

BOOL CSeqCore::PrepareStart(LONG tick) {
    if (!m_mode) return FALSE;
    Busy b(this);
    for (CTrackPlayRecord* r : m_records)
        if (r) r->ResetForStart();
    RefillSpareRecords();
    m_shortLoop = m_loopEnd - m_loopStart < 1920;
    m_relocationCount = 1;
    if (m_resync) m_resync->Relocated(1);
    m_advanceTime = 0;
    m_logTick = m_currentTick = m_total = m_startTick = m_pumpPosition = tick;
    PublishPlayed(tick, LoopJumps());
    m_pumpPosition += m_pendingOffset;
    m_pendingOffset = 0;
    m_mode->Relocated(tick, true);
    return TRUE;
}

BOOL CSeqCore::BeginPlay(LONG tick) {
    Busy b(this);
    if (!m_mode) return FALSE;
    m_relocationPending = m_hold = false;
    m_relocationCount = 1;
    if (m_resync) m_resync->Relocated(1);
    m_advanceTime = 0;
    m_mode->Play(tick);
    return TRUE;
}

// The whole stop holds the state lock: no pass adds a note-off after the list is emptied.
BOOL CSeqCore::StopPlay() {
    Busy b(this);
    if (!m_mode) return FALSE;
    m_relocationPending = m_hold = false;
    m_mode->StopPlay();
    m_advanceTime = 0;
    SendDueNoteOffs(true);
    return TRUE;
}

BOOL CSeqCore::IsPlaybackDrained() {
    Busy lock(this);
    for (SeqPlayBuffer* b : m_buffers)
        if (b->readIndex.load(std::memory_order_acquire) != b->writeIndex.load(std::memory_order_acquire))
            return FALSE;
    return m_noteOffs.empty();
}

BOOL CSeqCore::AdvanceNow() {
    Busy b(this);
    if (!m_mode) return FALSE;
    GuardedAdvance(0, m_mode->m_playing, true);
    return TRUE;
}

int CSeqCore::ConfigureSyncOutputs(BOOL clockOn, BOOL alwaysStart, int clockPorts,
                                   const HMIDIOUT* clocks, BOOL tcOn, int tcPorts, const HMIDIOUT* tcs) {
    Busy b(this);
    m_clockOn = clockOn != FALSE;
    m_alwaysStart = alwaysStart != FALSE;
    m_clockOuts.assign(clocks, clocks + std::clamp(clocks ? clockPorts : 0, 0, kMaxSyncPorts));
    m_tcOn = tcOn != FALSE;
    m_tcOuts.assign(tcs, tcs + std::clamp(tcs ? tcPorts : 0, 0, kMaxSyncPorts));
    return static_cast<int>(m_tcOuts.size());
}

void CSeqCore::SendFullFrame(const BYTE* bytes, DWORD size) {
    for (HMIDIOUT out : m_tcOuts) SendLongMsgSync(out, bytes, size);
}

}  // namespace seqcore

using seqcore::CSeqCore;

ISeqCore* GetTheSeqCore() {
    static CSeqCore core;
    return &core;
}

ISeqCore* CreateSeqCore() { return new (std::nothrow) CSeqCore; }
