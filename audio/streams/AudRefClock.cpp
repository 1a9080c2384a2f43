#include "audio/streams/AudRefClock.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <new>

#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "foundation/DebugLog.h"
#include "platform/win/Sync.h"

namespace {

constexpr DWORD kExtrapolateMs = 20;
constexpr LONG kDefaultRate = 44100;

class COpenEngineClockView final : public IAudRefClockEngine {
public:
    DWORD Milliseconds() override { return DWORD(GetPerfMilliseconds()); }
    LONG SampleRate() override {
        CRenderEngineUse render;
        CAudDocument* document = nullptr;
        if (!render || render->GetDocument(&document) != S_OK || !document) return kDefaultRate;
        return document->GetSampleRate();
    }
    BOOL HasEngine() override {
        CRenderEngineUse render;
        return render ? TRUE : FALSE;
    }
    BOOL SamplePosition(LONGLONG* position) override {
        CRenderEngineUse render;
        return render && SUCCEEDED(render->GetDevicePosition(position)) ? TRUE : FALSE;
    }
    BOOL IsStreaming() override {
        CRenderEngineUse render;
        CAudDocument* document = nullptr;
        LONG state = CRenderEngine::kStopped;
        if (!render || render->GetDocument(&document) != S_OK || FAILED(render->GetState(&state))) return FALSE;
        return state == CRenderEngine::kRunning && render->IsIdle() == S_OK ? TRUE : FALSE;
    }
    // The engine keeps no count of loop passes for the clock: the fallback time adds none.
    LONG LoopPassCount() override { return 0; }
    LONGLONG LoopLength() override { return 0; }
};

COpenEngineClockView g_openEngineView;

// The process's clock: the pointer holds no reference; it is cleared by the clock going.
std::mutex g_clockLock;
CAudRefClock* g_clock = nullptr;
std::atomic<IAudRefTimeSource*> g_timeSource{nullptr};

}  // namespace

IAudRefClockEngine& OpenEngineClockView() { return g_openEngineView; }

LONGLONG SamplesToRefTimeRounded(LONGLONG samples, LONG rate) {
    if (rate < 1) return std::numeric_limits<LONGLONG>::max();
    return (samples * 10000000LL + rate / 2) / rate;
}

CAudRefClock* CAudRefClock::Create(IAudRefClockEngine& engine, const std::atomic<IAudRefTimeSource*>* source) {
    auto* clock = new (std::nothrow) CAudRefClock(engine, source);
    if (!clock) return nullptr;
    try {
        clock->m_thread = std::thread([clock] { clock->Serve(); });
    } catch (...) {
        delete clock;
        return nullptr;
    }
    return clock;
}

CAudRefClock::CAudRefClock(IAudRefClockEngine& engine, const std::atomic<IAudRefTimeSource*>* source)
    : m_engine(engine), m_source(source) {}

CAudRefClock::~CAudRefClock() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard<std::mutex> g(g_clockLock);
    if (g_clock == this) g_clock = nullptr;
}

STDMETHODIMP CAudRefClock::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IReferenceClock) {
        *object = static_cast<IReferenceClock*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CAudRefClock::AddRef() { return ++m_refs; }

STDMETHODIMP_(ULONG) CAudRefClock::Release() {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

bool CAudRefClock::TryAddRef() {
    ULONG n = m_refs.load();
    while (n != 0)
        if (m_refs.compare_exchange_weak(n, n + 1)) return true;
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
        const auto extrapolated = [&] { return last.time + LONGLONG(DWORD(now - last.ms)) * 10000; };
        if (now >= last.ms && now - last.ms <= kExtrapolateMs) return extrapolated();
        // One full reading at a time: a reader meeting another's runs on the stored values, no
        // further than the window (the engine may have stopped since).
        if (m_reading.test_and_set(std::memory_order_acquire))
            return now >= last.ms ? last.time + LONGLONG(kExtrapolateMs) * 10000 : last.time;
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

STDMETHODIMP CAudRefClock::GetTime(REFERENCE_TIME* time) {
    if (!time) return E_POINTER;
    // No never-backwards guard: after a relocation the clock follows the engine back at once.
    *time = GetPrivateTime();
    return S_OK;
}

void CAudRefClock::SetEngineSync(BOOL follow) {
    m_sync.store(follow ? TRUE : FALSE, std::memory_order_release);
    while (m_reading.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    Store({-1, 0, 0});
    m_reading.clear(std::memory_order_release);
}

// ---- Advises -----------------------------------------------------------------------------------

STDMETHODIMP CAudRefClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                                      DWORD_PTR* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    REFERENCE_TIME due = 0;
    if (!event || __builtin_add_overflow(baseTime, streamTime, &due) || due <= 0) return E_INVALIDARG;
    return Add(due, 0, event, cookie);
}

STDMETHODIMP CAudRefClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE semaphore,
                                          DWORD_PTR* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!semaphore || startTime < 0 || periodTime <= 0) return E_INVALIDARG;
    return Add(startTime, periodTime, semaphore, cookie);
}

STDMETHODIMP CAudRefClock::Unadvise(DWORD_PTR cookie) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = std::find_if(m_advises.begin(), m_advises.end(), [&](const Advise& a) { return a.cookie == cookie; });
    if (it == m_advises.end()) return S_FALSE;
    m_advises.erase(it);
    return S_OK;
}

HRESULT CAudRefClock::Add(REFERENCE_TIME due, REFERENCE_TIME period, DWORD_PTR handle, DWORD_PTR* cookie) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        try {
            m_advises.push_back({m_next, due, period, handle});
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        *cookie = m_next++;
    }
    m_wake.notify_all();
    return S_OK;
}

// The advise thread: it sleeps until an advise comes, or for the clock time left to the first
// one due (the clock keeps the engine's pace while it streams, and a stopped engine only makes
// it look again later); every change of the advises wakes it.
void CAudRefClock::Serve() {
    std::unique_lock<std::mutex> g(m_lock);
    while (!m_quit) {
        if (m_advises.empty()) {
            m_wake.wait(g);
            continue;
        }
        const REFERENCE_TIME now = GetPrivateTime();
        REFERENCE_TIME next = std::numeric_limits<REFERENCE_TIME>::max();
        for (size_t i = 0; i < m_advises.size();) {
            Advise& a = m_advises[i];
            if (a.due > now) {
                next = std::min(next, a.due);
                ++i;
                continue;
            }
            if (a.period == 0) {
                SetEvent(reinterpret_cast<HANDLE>(a.handle));
                m_advises.erase(m_advises.begin() + std::ptrdiff_t(i));
                continue;
            }
            ReleaseSemaphore(reinterpret_cast<HANDLE>(a.handle), 1, nullptr);
            // Periods missed while the clock jumped on are not made up one by one.
            a.due += std::max<REFERENCE_TIME>(1, (now - a.due) / a.period + 1) * a.period;
            next = std::min(next, a.due);
            ++i;
        }
        if (m_advises.empty()) continue;
        // At least a millisecond: the clock reads the engine no more often than that anyway.
        const LONGLONG wait = std::max<LONGLONG>(next - now, 10000);
        m_wake.wait_for(g, std::chrono::microseconds(std::min<LONGLONG>(wait / 10, 10LL * 1000 * 1000)));
    }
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
    CAudRefClock* made = CAudRefClock::Create(g_openEngineView, &g_timeSource);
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

void SetRefTimeSource(IAudRefTimeSource* source) { g_timeSource.store(source, std::memory_order_release); }
