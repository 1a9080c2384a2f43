// Step recording: notes played into a clip one step at a time. A chord lands on one step; the
// step moves on when the last held key is released, and the step window is told.
#pragma once

#include <mutex>

#include "seqengine/MidiConvert.h"
#include "seqengine/MidiInputMonitor.h"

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

class CStepRecorder final : public CMidiInputMonitor::CObserver {
public:
    CStepRecorder(CStream* target, HWND window);
    void SetStep(LONG stepTime, LONG stepDuration, LONG fixedVelocity, LONG stepAdvance);
    void OnShortMsg(DWORD message, const LONG* time) override;
    void OnLongMsg(const BYTE* bytes, DWORD length, CMidiInDev* device) override;

    LONG GetStepTime();
    LONG GetHeldNotes();

private:
    void Store(CEvent event);

    std::mutex m_lock;
    LONG m_stepTime = 0;
    CStream* m_target;
    HWND m_window;
    LONG m_stepDuration = 0;
    LONG m_fixedVelocity = 0;
    LONG m_stepAdvance = 0;
    LONG m_heldNotes = 0;
};
