// The sequencer core as the timer managers drive it: its two play blocks as the pump windows,
// its timer clock, its sync modes and the halt handshake with the audio side.
#pragma once

#include <atomic>

#include "seqengine/TimerManager.h"

namespace seqcore {

class CSeqCore;

// Keeps only four small atomics of its own; the rest is asked of the core at the moment of each
// call, so nothing here can go stale. The atomics let the two sides exchange their flags without a
// lock.
class CSeqCoreTimerFace final : public ITimerCore {
public:
    explicit CSeqCoreTimerFace(CSeqCore* core) : m_core(core) {}

    SeqPlayBuffer* GetWindow(int which) override;
    int GetCurrentWindow() override;
    void SetCurrentWindow(int index) override;
    BOOL GetStopFlag() override { return m_stop.load(std::memory_order_acquire); }
    // A non-zero argument is stored as TRUE, so GetStopFlag yields exactly TRUE or FALSE. The
    // release store pairs with the acquire load there: a thread that sees the new flag also sees
    // what the setter wrote before it.
    void SetStopFlag(BOOL on) override { m_stop.store(on ? TRUE : FALSE, std::memory_order_release); }
    LONG GetNowTicks() override;
    DWORD GetTransportClock() override;
    WORD GetTransportFlags() override { return m_flags.load(std::memory_order_acquire); }

    BOOL SetSyncMode(int mode, const SeqSyncRecord& params) override;
    BOOL Start(LONG ticks) override;
    void Stop() override;
    void Locate(LONG ticks) override;
    void SetAudioEngineInUse(BOOL inUse) override { m_audioInUse.store(inUse ? TRUE : FALSE); }
    BOOL IsAudioEngineInUse() const { return m_audioInUse.load(); }
    void SetAudioSampleRate(int rate) override;
    void SetSyncTempo(DWORD tempo) override;
    BOOL IsSyncStopped() override;
    void ConfirmSyncLock() override;
    BOOL TakeSyncStart(LONG* ticks) override;
    BOOL IsSyncActive() override;
    LONG GetSyncOffset() override;
    int GetSyncState() override { return m_syncState.load(std::memory_order_acquire); }
    void SetSyncState(int state) override { m_syncState.store(state, std::memory_order_release); }
    BOOL IsSyncIdle() override;

    void PauseTimer() override;
    void ResumeTimer() override;
    void ResetTimerTime(LONGLONG time) override;
    void SlewTimerTo(LONGLONG time) override;
    void AdvanceTimerTo(LONGLONG time) override;
    DWORD GetTimerTimebase() override;

private:
    // Not owned. The forwarding methods use it directly, so it must be non-null and outlive this
    // object.
    CSeqCore* m_core;
    std::atomic<BOOL> m_stop{FALSE};
    std::atomic<WORD> m_flags{0};
    std::atomic<BOOL> m_audioInUse{FALSE};
    std::atomic<int> m_syncState{0};
};

}  // namespace seqcore
