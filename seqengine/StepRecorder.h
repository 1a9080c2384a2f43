// Step recording: notes played into a clip one step at a time. The input path only keeps what was
// played, in order, and marks where a chord ends (its last held key released); the step window is
// told and turns each chord into events at its step, as one undo step.
#pragma once

#include <atomic>
#include <vector>

#include "seqengine/MidiConvert.h"
#include "seqengine/MidiInputMonitor.h"

namespace seqcore {
class CSeqCoreNotices;
}

class CStream;

// A clip's events as the readers use them (absolute whole ticks). The caller holds the stream's
// lock.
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

// The step window's chord notice (posted, both parameters 0).
inline constexpr UINT kStepAdvanceMessage = 0x8064;

// One message as it was played: a short message, or the bytes of a system-exclusive one.
struct StepCapture {
    DWORD message = 0;  // status in bits 0-7, data 1 in 8-15, data 2 in 16-23; 0xF0 for system exclusive
    std::vector<BYTE> sysx;
};

// The input path neither waits nor allocates: what it keeps goes into fixed rings the window
// thread empties, and the notice is posted by a notice worker of its own. A key that was already
// down when recording began is not counted, so its release ends no chord.
class CStepRecorder final : public CMidiInputMonitor::CObserver {
public:
    explicit CStepRecorder(HWND window);
    ~CStepRecorder() override;
    // The input path (one thread).
    void OnShortMsg(DWORD message, const LONG* time) override;
    void OnLongMsg(const BYTE* bytes, DWORD length, CMidiInDev* device) override;

    // The window thread: the messages kept up to the end of the next finished chord, in order;
    // FALSE (and nothing taken) when no chord has finished.
    BOOL TakeChord(std::vector<StepCapture>* out);
    // Everything kept so far, finished or not (a chord cut short by stopping).
    void TakeAll(std::vector<StepCapture>* out);

    LONG GetHeldNotes() const { return m_heldNotes.load(std::memory_order_acquire); }
    LONG GetFinishedChords() const { return m_finished.load(std::memory_order_acquire); }
    // Messages the rings had no room for.
    LONG GetDropped() const { return m_dropped.load(std::memory_order_acquire); }
    LONG GetQueuedNotices() const { return m_queuedNotices.load(std::memory_order_acquire); }
    LONG GetPostedNotices() const;

    static constexpr int kRing = 1024;
    static constexpr int kSysxRing = 16;
    static constexpr int kSysxBytes = 256;

private:
    static constexpr DWORD kChordEnd = 0;
    BOOL Push(DWORD message);
    BOOL Take(std::vector<StepCapture>* out, BOOL toChordEnd);

    HWND m_window;
    DWORD m_ring[kRing] = {};
    std::atomic<unsigned> m_head{0};  // written by the input path
    std::atomic<unsigned> m_tail{0};  // written by the window thread
    struct Sysx {
        DWORD length = 0;
        BYTE bytes[kSysxBytes] = {};
    };
    Sysx m_sysx[kSysxRing];
    std::atomic<unsigned> m_sysxHead{0};
    std::atomic<unsigned> m_sysxTail{0};
    // Keys seen down, by channel (the input path's alone).
    unsigned char m_down[16][128] = {};
    std::atomic<LONG> m_heldNotes{0};
    std::atomic<LONG> m_finished{0};
    std::atomic<LONG> m_taken{0};  // chords the window thread took
    std::atomic<LONG> m_dropped{0};
    std::atomic<LONG> m_queuedNotices{0};
    seqcore::CSeqCoreNotices* m_notices = nullptr;  // with a window
};
