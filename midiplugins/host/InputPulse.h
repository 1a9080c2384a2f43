// The MIDI input and pulse thread: it wakes on the engine's input event to run the engine's
// input processing of new live input, and, while any plug-in holds a pulse, runs an input pass
// with an empty queue every pulse interval (the pulse every MIDI effect with a hold gets).
// Pulses keep a fixed cadence from the previous due time; a late pass restarts it from now.
//
// What it calls of the sequencer engine and of the clock is handed in when it is made; the thread
// is one per engine, and the contexts of the engine's projects count their holds on it.
#pragma once

#include <atomic>
#include <memory>

#include "platform/win/Thread.h"
#include "platform/win/Types.h"

class CMidiDataQueue;

// The engine's input path as the thread calls it (every call on the input thread).
struct IMidiInputEngine {
    // When a project is bound: fires the scheduled engine actions due at its now time.
    virtual void RunDueScheduledActions() = 0;
    // TRUE when the engine's input ring holds input not yet processed.
    virtual BOOL HasUnreadInput() = 0;
    virtual HRESULT ProcessMidiInputRing() = 0;
    // An input pass over the queue at the time offset (the pulse passes an empty queue and 0).
    virtual HRESULT RunMidiInputPass(CMidiDataQueue* queue, LONG offset) = 0;

protected:
    ~IMidiInputEngine() = default;
};

// The clock of the pulse and the wait on the engine's input event (an auto-reset event).
struct IPulseWaiter {
    virtual ULONGLONG NowMilliseconds() = 0;
    // TRUE when the event was signalled, FALSE when the timeout (INFINITE: none) ran out.
    virtual BOOL WaitForInput(DWORD timeoutMs) = 0;
    virtual void SignalInput() = 0;

protected:
    ~IPulseWaiter() = default;
};

// The waiter of a running program: the performance-counter clock in milliseconds and the
// engine's input event (an auto-reset event the engine owns and keeps alive meanwhile).
class CInputEventWaiter final : public IPulseWaiter {
public:
    explicit CInputEventWaiter(HANDLE inputEvent) : m_event(inputEvent) {}
    ULONGLONG NowMilliseconds() override;
    BOOL WaitForInput(DWORD timeoutMs) override;
    void SignalInput() override;

private:
    HANDLE m_event;
};

struct InputPulseServices {
    IMidiInputEngine* engine = nullptr;
    IPulseWaiter* waiter = nullptr;
    // "MfxPulseInterval": below 1 gives 25.
    LONG pulseIntervalMs = 25;
    // "InputThreadPriority": 1 above normal, 2 highest, 3 time critical, other values highest.
    LONG priorityOption = -1;
    // How long Stop waits for the thread before leaving it to end on its own.
    DWORD stopWaitMs = 3000;
};

class CMfxInputPulseThread {
public:
    explicit CMfxInputPulseThread(const InputPulseServices& services);
    // Stops the thread.
    ~CMfxInputPulseThread();
    CMfxInputPulseThread(const CMfxInputPulseThread&) = delete;
    CMfxInputPulseThread& operator=(const CMfxInputPulseThread&) = delete;

    // FALSE when a thread exists already or cannot be made; the new thread waits for Resume.
    BOOL Start();
    void Resume();
    // Holds the thread between passes, never inside one.
    void Suspend();
    // Ends the thread: waits for it up to the services' stop wait; a thread that has not ended
    // by then keeps what it uses alive and finishes on its own (it is never freed under it).
    void Stop();
    BOOL IsRunning() const;

    LONG GetPulseInterval() const;
    // The thread priority the thread asks for when it starts: time critical becomes real-time
    // scheduling where the process may have it, the others nice levels; what the system refuses
    // is left as it was and never stops the thread.
    int GetRunPriority() const;
    // What the thread really runs with, once it has asked (FALSE before): the priority asked,
    // the one it got, and what was refused and why.
    BOOL GetAppliedSchedule(TalvoThreadSchedule* out) const;

    // The process-wide count of pulse holds; adding one wakes the thread so it pulses at once.
    void AddPulseClient();
    void RemovePulseClient();
    LONG GetPulseClientCount() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// One context's pulse holds on the thread: an EndPulse without a BeginPulse of the same context
// is ignored, so one unbalanced plug-in cannot stop the others' pulse; what is still held is
// given back when the context goes.
class CPulseHolds {
public:
    explicit CPulseHolds(CMfxInputPulseThread* thread) : m_thread(thread) {}
    ~CPulseHolds();
    CPulseHolds(const CPulseHolds&) = delete;
    CPulseHolds& operator=(const CPulseHolds&) = delete;

    void Begin();
    // FALSE (nothing done) when this context holds no pulse.
    BOOL End();
    LONG GetCount() const;

private:
    CMfxInputPulseThread* m_thread;
    std::atomic<LONG> m_holds{0};
};
