// The engine's real-time thread: waits for the driver's buffer event, collects the completed
// buffers, pulls the current document's graph once per free output buffer, services the inputs
// and wakes the disk thread (through a relay, so that the cycle takes no lock). Nothing in a cycle
// allocates, logs, touches files or takes a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/engine/AudWorkerThread.h"
#include "platform/win/Errors.h"
#include "platform/win/Types.h"

namespace talvo::win {
class EventRelay;
}

// The graph's output source as the audio thread pulls it.
struct IAudioOutputPull {
    // The end mark: the source has nothing more to play.
    virtual BOOL HasEnded() = 0;
    // One pull for one device buffer (start 0, no end); the graph delivers to the devices.
    virtual HRESULT Deliver() = 0;
    // Track streams are fed from disk (the disk thread is then woken).
    virtual BOOL HasStreamsToFeed() = 0;

protected:
    ~IAudioOutputPull() = default;
};

// The render engine as the audio thread sees it; the engine root hands it in. The audio thread
// owns this interface: the render engine (and the tests' engine) implement it.
struct IAudioThreadHost {
    // S_OK with a current document, S_FALSE without one, or the failure.
    virtual HRESULT GetDocument() = 0;
    // The current document's output source, null without a graph.
    virtual IAudioOutputPull* GetGraphOutput() = 0;
    virtual BOOL CanRender() = 0;
    virtual BOOL IsRunning() = 0;
    // Asks for a device restart (after a driver resync); served off this thread, never waits.
    virtual void RequestDeviceRestart() = 0;
    // code 3 with E_FAIL: the devices failed while streaming.
    virtual void OnEngineEvent(LONG code, HRESULT hr) = 0;
    virtual void SetBreak() = 0;
    // The document's topology asks to stop when streaming breaks.
    virtual BOOL StopOnBreak() = 0;
    virtual void RequestStop() = 0;
    virtual int GetDiskThreadPriority() = 0;
    virtual void SetDiskThreadPriority(int priority) = 0;
    // The mix scheduler's thread table (nothing without a scheduler).
    virtual void RegisterRenderThread(DWORD threadId) = 0;
    // The recorder stops at the current device position when it is recording.
    virtual void StopRecorderAtDevicePosition() = 0;

protected:
    ~IAudioThreadHost() = default;
};

// The timing of one wait for the driver event, in milliseconds.
struct AudioThreadTiming {
    // frames / rate * 1000 + 0.5, truncated.
    static LONG PeriodMs(LONG frames, LONG rate);
    static LONG WaitLimit(LONG period, LONG lateness) { return period - lateness + 1; }
    // The excess of a wait over the period, at most one period.
    static LONG Lateness(LONG waited, LONG period);
};

class CWaveDevSet;
class CTimingRecord;

class CAudioThread : private IAudThreadClient {
public:
    // set: the devices it streams; renderTimer: what times each render pass (the processor
    // meter reads it). *hr: S_OK, or E_OUTOFMEMORY when the event or the thread could not be made.
    CAudioThread(IAudioThreadHost* host, CWaveDevSet& set, CTimingRecord& renderTimer, HRESULT* hr);
    ~CAudioThread();
    CAudioThread(const CAudioThread&) = delete;
    CAudioThread& operator=(const CAudioThread&) = delete;

    HRESULT Start();
    // Returns once a cycle in progress has finished (from any thread but its own).
    HRESULT Stop();
    void EndStreaming(BOOL notify);
    // S_OK when the device's current buffer is back, non-zero while it is with the driver,
    // E_FAIL without a stream.
    static HRESULT IsDeviceBufferDone(class CWaveDev* device);

    HANDLE GetDiskWakeEvent() const { return m_diskWake; }
    BOOL IsPaused() const;
    LONG GetLateness() const { return m_lateness.load(std::memory_order_acquire); }
    LONG GetCycleCount() const { return m_cycles.load(std::memory_order_acquire); }
    // Buffers the render loop counted (pulled or found queued) since construction.
    LONG GetRenderedCount() const { return m_rendered.load(std::memory_order_acquire); }
    DWORD GetThreadId() const { return m_threadId.load(std::memory_order_acquire); }
    // One cycle; with ASIO the driver's callback calls RunAsioCycle, which runs one only while
    // started (a stop waits for a cycle it let in) and answers whether it did.
    DWORD Run() override;
    BOOL RunAsioCycle();
    // Started in ASIO mode: the driver's buffer switch may run cycles.
    BOOL IsAsioActive() const { return m_asioActive.load(std::memory_order_acquire) != 0; }
    IAudioThreadHost* Host() const { return m_host; }

private:
    CAudWorkerThread m_worker;
    HANDLE m_diskWake = nullptr;
    std::unique_ptr<talvo::win::EventRelay> m_diskWakeRelay;
    std::atomic<LONG> m_stopping{0};
    std::atomic<LONG> m_paused{1};
    std::atomic<LONG> m_asioActive{0};
    std::atomic<LONG> m_cycles{0};
    std::atomic<LONG> m_lateness{0};
    std::atomic<LONG> m_rendered{0};
    std::atomic<DWORD> m_threadId{0};
    std::atomic<uint32_t> m_inRun{0};  // cycles in progress and their waiters; a futex word
    IAudioThreadHost* m_host;
    CWaveDevSet& m_set;
    CTimingRecord& m_renderTimer;

    void WaitForCycle();
    // From any thread: returns once no cycle is in progress.
    void WaitForCyclesToLeave();
};
