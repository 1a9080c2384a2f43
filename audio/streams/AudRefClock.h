// The engine reference clock: one per process, shared by reference count, whose time is the
// audio engine's play position, so that the meters (and every graph given it) keep the time
// being heard. Between readings of the engine it runs on the millisecond counter for up to
// 20 ms; without the engine (or with engine sync off) it falls back on the time source it was
// given, 0 without one. The clock base's advise thread serves AdviseTime and
// AdvisePeriodic against this time.
//
// Any thread may read it, the audio thread too: a reading takes no lock and allocates nothing.
// The three stored values of the last full reading are published together (a sequence word),
// and one full reading runs at a time (the others extrapolate meanwhile).
#pragma once

#include <atomic>

#include "platform/dshow/BaseReferenceClock.h"

// The sequencer's millisecond clock, read through the slot a clock is made with while the
// sequencer runs.
struct IAudRefTimeSource {
    virtual LONG GetTimeMs() = 0;

protected:
    ~IAudRefTimeSource() = default;
};

// What the clock reads of the engine; the default reads the open engine.
struct IAudRefClockEngine {
    virtual DWORD Milliseconds() = 0;
    // The played document's rate, 44100 without a document.
    virtual LONG SampleRate() = 0;
    // The engine's device interface and its render engine exist.
    virtual BOOL HasEngine() = 0;
    // FALSE when the position cannot be read (nothing stored through position).
    virtual BOOL SamplePosition(LONGLONG* position) = 0;
    // The render engine runs and the engine streams.
    virtual BOOL IsStreaming() = 0;
    // Loop passes played (0 without an engine) and the loop's length in samples.
    virtual LONG LoopPassCount() = 0;
    virtual LONGLONG LoopLength() = 0;

protected:
    ~IAudRefClockEngine() = default;
};

class CRenderGate;

// The clock's view of the engine whose render engine a gate publishes: no engine, no document and
// no loop while nothing is published (and without a gate). Read on any thread: no lock, no
// allocation.
class CEngineClockView final : public IAudRefClockEngine {
public:
    explicit CEngineClockView(const CRenderGate* gate) : m_gate(gate) {}
    DWORD Milliseconds() override;
    LONG SampleRate() override;
    BOOL HasEngine() override;
    BOOL SamplePosition(LONGLONG* position) override;
    BOOL IsStreaming() override;
    // The passes the engine's inputs wrapped through the loop (the recorder counts them).
    LONG LoopPassCount() override;
    // The played document's loop (0 without one).
    LONGLONG LoopLength() override;

private:
    const CRenderGate* m_gate;
};

// The view the process's one clock reads: the engine root's own.
IAudRefClockEngine& OpenEngineClockView();

// (samples x 10^7 + rate / 2) / rate; the largest time for a rate below 1.
LONGLONG SamplesToRefTimeRounded(LONGLONG samples, LONG rate);

class CAudRefClock final : public CBaseReferenceClock {
public:
    // A clock of its own over the given engine view, one reference (the process's one is made by
    // GetEngineReferenceClock). source: the slot its fallback reads (null: it reads 0). Null
    // when its advise thread cannot start.
    static CAudRefClock* Create(IAudRefClockEngine& engine, const std::atomic<IAudRefTimeSource*>* source);

    // The count stays at 0 once it got there, so that TryAddRef refuses a clock on its way out.
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;
    REFERENCE_TIME GetPrivateTime() override;
    void SetEngineSync(BOOL follow);
    void SetHold(BOOL hold) { m_hold.store(hold ? TRUE : FALSE, std::memory_order_release); }
    // A reference added unless the count already reached 0 (the clock is going).
    bool TryAddRef();

private:
    CAudRefClock(IAudRefClockEngine& engine, const std::atomic<IAudRefTimeSource*>* source, HRESULT* hr);
    ~CAudRefClock() override;
    struct Stored {
        LONGLONG position;
        DWORD ms;
        REFERENCE_TIME time;
    };
    Stored Load() const;
    void Store(const Stored& s);

    IAudRefClockEngine& m_engine;
    const std::atomic<IAudRefTimeSource*>* m_source;
    std::atomic<BOOL> m_sync{TRUE};
    std::atomic<BOOL> m_hold{FALSE};
    // Last full reading, under the sequence word (odd while written).
    std::atomic<ULONGLONG> m_seq{0};
    std::atomic<LONGLONG> m_position{-1};
    std::atomic<DWORD> m_ms{0};
    std::atomic<LONGLONG> m_time{0};
    std::atomic_flag m_reading = ATOMIC_FLAG_INIT;
};

// The process's clock, made on first request: one reference added for the caller.
// E_INVALIDARG for a null out (recorded as the engine's last error).
HRESULT GetEngineReferenceClock(IReferenceClock** clock);
// S_FALSE when no clock exists; else S_OK.
HRESULT SetRefClockEngineSync(BOOL follow);
HRESULT SetRefClockHold(BOOL hold);
HRESULT SetRefClockParameter(LONG value);
