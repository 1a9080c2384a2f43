// Step recording: notes played into a clip one step at a time. A chord lands on one step; the
// step moves on when the last held key is released, and the step window is told.
#pragma once

#include <atomic>

#include "seqengine/MidiConvert.h"
#include "seqengine/MidiInputMonitor.h"

namespace seqcore {
class CSeqCoreNotices;
}

class CStream;

// A clip's events as the readers and the recorder use them (absolute whole ticks). The caller
// holds the stream's lock.
class CStreamEventList final : public IMidiEventList {
public:
    explicit CStreamEventList(CStream* stream) : m_stream(stream) {}
    int GetCount() override;
    CEvent* GetAt(int index) override;
    LONG GetTicks(int index) override;
    BOOL InsertAt(int index, const CEvent& event) override;
    void RemoveAt(int index) override;
    // Where an event of the tick goes: after those already there.
    int UpperBound(LONG tick);

private:
    CStream* m_stream;
    CEvent m_at;
};

// The step window's advance notice (posted, both parameters 0).
inline constexpr UINT kStepAdvanceMessage = 0x8064;

// The input path neither waits nor allocates to move the step: the window's parameters reach it
// through a three-slot exchange, and the advance notice is posted by a notice worker of its own.
// Storing the events takes the clip's lock, as every writer of a clip does.
class CStepRecorder final : public CMidiInputMonitor::CObserver {
public:
    CStepRecorder(CStream* target, HWND window);
    ~CStepRecorder() override;
    // The window thread: taken in by the input path at its next message.
    void SetStep(LONG stepTime, LONG stepDuration, LONG fixedVelocity, LONG stepAdvance);
    // The input path (one thread).
    void OnShortMsg(DWORD message, const LONG* time) override;
    void OnLongMsg(const BYTE* bytes, DWORD length, CMidiInDev* device) override;

    LONG GetStepTime() const { return m_stepTime.load(std::memory_order_acquire); }
    LONG GetHeldNotes() const { return m_heldNotes.load(std::memory_order_acquire); }
    // Advance notices queued by the input path, and those the worker has posted or dropped.
    LONG GetQueuedNotices() const { return m_queuedNotices.load(std::memory_order_acquire); }
    LONG GetPostedNotices() const;

private:
    struct StepParameters {
        LONG stepTime = 0;
        LONG stepDuration = 0;
        LONG fixedVelocity = 0;
        LONG stepAdvance = 0;
    };
    void TakeInParameters();
    void Store(CEvent event);

    CStream* m_target;
    HWND m_window;
    // Three slots: the window thread writes its own and swaps it into the middle (marked fresh);
    // the input path swaps a fresh middle for its own. Neither waits for the other.
    StepParameters m_slots[3];
    int m_writeSlot = 0;  // the window thread's
    int m_readSlot = 1;   // the input path's
    std::atomic<int> m_middle{2};
    static constexpr int kFresh = 4;
    StepParameters m_step;  // the input path's, step time included
    std::atomic<LONG> m_stepTime{0};
    std::atomic<LONG> m_heldNotes{0};
    std::atomic<LONG> m_queuedNotices{0};
    seqcore::CSeqCoreNotices* m_notices = nullptr;  // with a window
};
