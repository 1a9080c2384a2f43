#include "audio/streams/AudRefClock.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "foundation/DebugLog.h"
#include "platform/win/Sync.h"

namespace {

constexpr DWORD kExtrapolateMs = 20;
constexpr LONG kDefaultRate = 44100;

CEngineClockView g_openEngineView(EngineRootRenderGate());

// The process's clock: the pointer holds no reference; it is cleared by the clock going.
std::mutex g_clockLock;
CAudRefClock* g_clock = nullptr;

}  // namespace

DWORD CEngineClockView::Milliseconds() { return DWORD(GetPerfMilliseconds()); }

LONG CEngineClockView::SampleRate() {
    CRenderEngineRef render(m_gate);
    CAudDocument* document = nullptr;
    if (!render || render->GetDocument(&document) != S_OK || !document) return kDefaultRate;
    return document->GetSampleRate();
}

BOOL CEngineClockView::HasEngine() { return CRenderEngineRef(m_gate) ? TRUE : FALSE; }

BOOL CEngineClockView::SamplePosition(LONGLONG* position) {
    CRenderEngineRef render(m_gate);
    return render && SUCCEEDED(render->GetDevicePosition(position)) ? TRUE : FALSE;
}

BOOL CEngineClockView::IsStreaming() {
    CRenderEngineRef render(m_gate);
    CAudDocument* document = nullptr;
    LONG state = CRenderEngine::kStopped;
    if (!render || render->GetDocument(&document) != S_OK || FAILED(render->GetState(&state))) return FALSE;
    return state == CRenderEngine::kRunning && render->IsIdle() == S_OK ? TRUE : FALSE;
}

LONG CEngineClockView::LoopPassCount() {
    CRenderEngineRef render(m_gate);
    IEngineRecorder* recorder = render ? render->GetRecorder() : nullptr;
    return recorder ? recorder->GetLoopPassCount() : 0;
}

LONGLONG CEngineClockView::LoopLength() {
    CRenderEngineRef render(m_gate);
    CAudDocument* document = nullptr;
    if (!render || render->GetDocument(&document) != S_OK || !document) return 0;
    LONG start = -1, end = -1;
    document->GetLoopRange(&start, &end);
    return start >= 0 && end > start ? LONGLONG(end) - start : 0;
}

IAudRefClockEngine& OpenEngineClockView() { return g_openEngineView; }

LONGLONG SamplesToRefTimeRounded(LONGLONG samples, LONG rate) {
    if (rate < 1) return std::numeric_limits<LONGLONG>::max();
    return (samples * 10000000LL + rate / 2) / rate;
}

CAudRefClock* CAudRefClock::Create(IAudRefClockEngine& engine, const std::atomic<IAudRefTimeSource*>* source) {
    HRESULT hr = S_OK;
    auto* clock = new (std::nothrow) CAudRefClock(engine, source, &hr);
    if (!clock) return nullptr;
    if (FAILED(hr)) {
        delete clock;
        return nullptr;
    }
    clock->NonDelegatingAddRef();
    return clock;
}

CAudRefClock::CAudRefClock(IAudRefClockEngine& engine, const std::atomic<IAudRefTimeSource*>* source, HRESULT* hr)
    : CBaseReferenceClock("CAudRefClock", nullptr, hr), m_engine(engine), m_source(source) {}

CAudRefClock::~CAudRefClock() {
    StopAdviseThread();
    std::lock_guard<std::mutex> g(g_clockLock);
    if (g_clock == this) g_clock = nullptr;
}

STDMETHODIMP_(ULONG) CAudRefClock::NonDelegatingRelease() {
    const LONG left = m_ref.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return ULONG(left < 0 ? 0 : left);
}

bool CAudRefClock::TryAddRef() {
    LONG n = m_ref.load();
    while (n > 0)
        if (m_ref.compare_exchange_weak(n, n + 1)) return true;
    return false;
}

// ---- Time -------------------------------------------------------------------------------------

CAudRefClock::Stored CAudRefClock::Load() const {
    for (;;) {
        const ULONGLONG before = m_seq.load(std::memory_order_acquire);
        if (before & 1) continue;  // a writer is between its three stores
        Stored s{m_position.load(std::memory_order_relaxed), m_ms.load(std::memory_order_relaxed),
                 m_time.load(std::memory_order_relaxed)};
        std::atomic_thread_fence(std::memory_order_acquire);
        if (m_seq.load(std::memory_order_relaxed) == before) return s;
    }
}

void CAudRefClock::Store(const Stored& s) {
    const ULONGLONG seq = m_seq.load(std::memory_order_relaxed);
    m_seq.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    m_position.store(s.position, std::memory_order_relaxed);
    m_ms.store(s.ms, std::memory_order_relaxed);
    m_time.store(s.time, std::memory_order_relaxed);
    m_seq.store(seq + 2, std::memory_order_release);
}

REFERENCE_TIME CAudRefClock::GetPrivateTime() {
    const LONG rate = m_engine.SampleRate();
    if (m_sync.load(std::memory_order_acquire) && m_engine.HasEngine()) {
        const DWORD now = m_engine.Milliseconds();
        const Stored last = Load();
        // The counter wraps every 49.7 days: readings are ordered by their signed difference,
        // never by comparing the counts themselves.
        const LONG since = LONG(now - last.ms);
        const auto extrapolated = [&] { return last.time + LONGLONG(DWORD(now - last.ms)) * 10000; };
        if (since >= 0 && since <= LONG(kExtrapolateMs)) return extrapolated();
        // One full reading at a time: a reader meeting another's runs on the stored values, no
        // further than the window (the engine may have stopped since).
        if (m_reading.test_and_set(std::memory_order_acquire))
            return since >= 0 ? last.time + LONGLONG(kExtrapolateMs) * 10000 : last.time;
        const BOOL hold = m_hold.load(std::memory_order_acquire);
        LONGLONG position = last.position;
        // A position that cannot be read is no position: the clock runs on from the last
        // reading and keeps it, instead of jumping to the start.
        const bool read = hold || m_engine.SamplePosition(&position);
        REFERENCE_TIME result = 0;
        if (!read || (!hold && position == last.position && m_engine.IsStreaming())) {
            // Streaming, but the device has not moved on yet: keep running from the last reading.
            result = extrapolated();
        } else {
            result = SamplesToRefTimeRounded(position, rate);
            Store({position, now, result});
        }
        m_reading.clear(std::memory_order_release);
        return result;
    }
    IAudRefTimeSource* source = m_source ? m_source->load(std::memory_order_acquire) : nullptr;
    if (!source) return 0;
    REFERENCE_TIME result = LONGLONG(source->GetTimeMs()) * 10000;
    const LONG passes = m_engine.LoopPassCount();
    if (passes > 1) result += SamplesToRefTimeRounded(m_engine.LoopLength() * LONGLONG(passes - 1), rate);
    return result;
}

void CAudRefClock::SetEngineSync(BOOL follow) {
    m_sync.store(follow ? TRUE : FALSE, std::memory_order_release);
    while (m_reading.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    Store({-1, 0, 0});
    m_reading.clear(std::memory_order_release);
}

// ---- The process's clock ------------------------------------------------------------------------

HRESULT GetEngineReferenceClock(IReferenceClock** clock) {
    if (!clock) return EngineFail(E_INVALIDARG);
    std::lock_guard<std::mutex> g(g_clockLock);
    if (g_clock && g_clock->TryAddRef()) {
        *clock = g_clock;
        return S_OK;
    }
    // A clock whose count reached 0 is on its way out: a new one takes its place.
    // No millisecond source reaches the process's clock yet: without the engine it reads 0.
    CAudRefClock* made = CAudRefClock::Create(g_openEngineView, nullptr);
    if (!made) return EngineFail(E_OUTOFMEMORY);
    g_clock = made;
    *clock = made;
    return S_OK;
}

namespace {

template <class F>
HRESULT WithClock(F f) {
    CAudRefClock* clock = nullptr;
    {
        std::lock_guard<std::mutex> g(g_clockLock);
        if (!g_clock || !g_clock->TryAddRef()) return S_FALSE;
        clock = g_clock;
    }
    f(*clock);
    clock->Release();  // outside the lock: the clock's going takes it
    return S_OK;
}

}  // namespace

HRESULT SetRefClockEngineSync(BOOL follow) {
    return WithClock([follow](CAudRefClock& c) { c.SetEngineSync(follow); });
}

HRESULT SetRefClockHold(BOOL hold) {
    return WithClock([hold](CAudRefClock& c) { c.SetHold(hold); });
}

HRESULT SetRefClockParameter(LONG) { return S_FALSE; }
