// The clips pane's pending waveform redraw: tracks whose rows were drawn before the waveform
// overviews of their audio were built, each with the overviews it waits for. A window timer asks
// every 200 ms; a track whose overviews are all ready has its row repainted and is dropped, and
// the timer stops when no track waits. User-interface thread only.
#pragma once

#include <map>
#include <set>

#include "platform/win/Types.h"

class CFileRef;

class CPendingWaveRedraw {
public:
    static constexpr UINT_PTR kTimerId = 2;

    // What the pane gives: its timer, its rule for holding redraws back, the overviews' state and
    // the repaint of a track's row (none for a track the project no longer has).
    struct IOwner {
        virtual BOOL StartWaveTimer(UINT_PTR id, UINT ms) = 0;
        virtual void StopWaveTimer(UINT_PTR id) = 0;
        // DrawPlayingAudio off while the transport plays or records.
        virtual BOOL HoldWaveRedraws() = 0;
        // The overview is no longer queued for building.
        virtual BOOL IsOverviewReady(CFileRef* overview) = 0;
        virtual void HoldOverview(CFileRef* overview) = 0;
        virtual void ReleaseOverview(CFileRef* overview) = 0;
        virtual void RedrawTrackRow(LONG trackId) = 0;

    protected:
        ~IOwner() = default;
    };

    explicit CPendingWaveRedraw(IOwner& owner, UINT intervalMs = 200) : m_owner(owner), m_intervalMs(intervalMs) {}
    ~CPendingWaveRedraw();
    CPendingWaveRedraw(const CPendingWaveRedraw&) = delete;
    CPendingWaveRedraw& operator=(const CPendingWaveRedraw&) = delete;

    // A track waits for the overview (null: for nothing but the next tick); the same one twice
    // is kept once. The timer starts when it is not running.
    void Add(LONG trackId, CFileRef* overview);
    // The track no longer waits; the timer runs on until the next tick finds nothing.
    void Remove(LONG trackId);
    void OnTimer();

    BOOL IsTimerRunning() const { return m_timerRunning; }
    BOOL IsWaiting(LONG trackId) const { return m_pending.count(trackId) != 0; }

private:
    void Drop(std::map<LONG, std::set<CFileRef*>>::iterator at);

    IOwner& m_owner;
    std::map<LONG, std::set<CFileRef*>> m_pending;
    UINT m_intervalMs;
    BOOL m_timerRunning = FALSE;
};
