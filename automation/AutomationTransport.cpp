/*
 * Drives a document's renderer from a worker thread that sends time windows ahead of the time
 * server. Calls follow an order: SetDocument, Preroll to begin the pass and send the first
 * stretch, Start, repeated PumpData, then Stop, which ends the pass and lets the document go.
 * PumpData only judges whether the worker is needed and sets the wake event; PumpStep on the
 * worker does the sending. Both sides share one Core, whose lock guards positions and interfaces,
 * while its atomic state tells the worker what to do.
 */
#include "automation/AutomationTransport.h"

#include <atomic>
#include <mutex>
#include <new>

#include "platform/win/Sync.h"
#include "platform/win/Thread.h"

namespace fwauto {

namespace {
constexpr LONGLONG kPumpSlack = 20000;  // 2 ms
constexpr DWORD kAcknowledgeWaitMs = 1000;
enum State { kNoThread = 0, kIdle = 1, kPrerolled = 2, kRunning = 3 };
}  // namespace

struct CAutomationTransport::Core {
    ModuleLockHolder module;  // the server stays loaded while a worker may run
    Lock lock;                // the transport lock
    ComPtr<IAutomationDoc> doc;
    ComPtr<IAutomationRenderer> renderer;
    ComPtr<IAutomationRenderer2> renderer2;  // set when the renderer is this server's document
    ComPtr<ITimeConvert> timeServer;
    HANDLE wake = nullptr, acknowledge = nullptr, thread = nullptr;
    std::atomic<int> state{kNoThread};
    // position and clock move on with each pump step, sent or not; preroll and buffer are stored
    // by the Preroll that leaves idle and stay for the whole run.
    LONGLONG position = 0, preroll = 0, buffer = 0;
    // 0: windows go on normally. 1: the loop is short, and the window that reaches its end is the
    // last. 2: nothing more is pumped until the next Preroll sets 0 again.
    int loopState = 0;
    AUTOMATION_MODE mode = AUTOMATION_MODE_NONE;
    int32_t loop = FALSE;
    LONGLONG loopStart = 0, loopEnd = 0;
    // windowEnd is where the next window begins. clock is the time handed along with it, which
    // keeps running forward when the position jumps back in a loop.
    LONGLONG windowEnd = 0, clock = 0;

    ~Core() {
        if (wake) CloseHandle(wake);
        if (acknowledge) CloseHandle(acknowledge);
        if (thread) CloseHandle(thread);
    }
    // A renderer without the second interface gets no separate clock time.
    HRESULT SendWindow(LONGLONG begin, LONGLONG end, SEND_TYPE type) {
        if (renderer2) return renderer2->SendEx(begin, end, clock, type);
        return renderer->Send(begin, end, type);
    }
    HRESULT ReadLoop() { return doc->GetLoopProperties(&loop, &loopStart, &loopEnd); }
    HRESULT PumpStep();
    static DWORD WINAPI ThreadProc(LPVOID parameter);
};

DWORD WINAPI CAutomationTransport::Core::ThreadProc(LPVOID parameter) {
    // The worker's own reference to the block, dropped as it ends.
    std::unique_ptr<std::shared_ptr<Core>> held(static_cast<std::shared_ptr<Core>*>(parameter));
    Core& core = **held;
    while (core.state.load() != kNoThread) {
        WaitForSingleObject(core.wake, INFINITE);
        // Reset before the state is read. The other side writes the state first and sets the event
        // after, so a change that comes in between wakes the worker once more and is not missed.
        ResetEvent(core.wake);
        const int state = core.state.load();
        if (state == kRunning)
            core.PumpStep();
        else if (state == kIdle)
            SetEvent(core.acknowledge);
    }
    SetEvent(core.acknowledge);
    return 0;
}

HRESULT CAutomationTransport::Core::PumpStep() {
    Guard g(lock);
    if (loopState == 2) return S_OK;
    // Checked under the lock because this step may have waited for it while Stop went idle and
    // released the renderer and time server.
    if (state.load() != kRunning || !timeServer) return E_UNEXPECTED;
    LONGLONG now = 0, pump = 0;
    HRESULT hr = timeServer->GetMidiRefTime(&now);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = timeServer->GetMidiClockTimes(nullptr, &pump))) return hr;
    const LONGLONG drift = pump - clock;
    // With preroll 400, buffer 100, position 1000 and no drift, the limit is 1000 + 400 + 33 =
    // 1433: a window end of 1400 sends, one of 1500 does not. A time before position, or a drift
    // of three buffers or more, sends in any case.
    const bool send = now < position || windowEnd + drift <= position + preroll + buffer / 3 ||
                      drift - buffer >= 2 * buffer;
    if (!send) {
        // The period counts as passed though nothing was sent; windowEnd stays, so the lead
        // shrinks by one buffer.
        position += buffer;
        clock += buffer;
        return S_OK;
    }
    const LONGLONG oldEnd = windowEnd, newEnd = oldEnd + buffer;
    LONGLONG advance, nextEnd;
    if (loop && newEnd >= loopEnd) {
        hr = SendWindow(oldEnd, loopEnd, SEND);
        advance = loopEnd - oldEnd;
        if (loopState == 1) {
            nextEnd = loopEnd;
            // The loop end has been sent, and from now on both PumpStep and PumpData return at
            // once.
            loopState = 2;
        } else {
            nextEnd = loopStart + (buffer - advance);
        }
    } else {
        hr = SendWindow(oldEnd, newEnd, SEND);
        advance = buffer;
        nextEnd = newEnd;
    }
    clock += advance;
    if (loop && now < position)
        position = loopStart + advance;
    else
        position += advance;
    windowEnd = nextEnd;
    return hr;
}

HRESULT CAutomationTransport::Create(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* t = new (std::nothrow) CAutomationTransport();
    if (!t) return E_OUTOFMEMORY;
    ComPtr<CAutomationTransport> held;
    held.Attach(t);
    if (const HRESULT hr = t->marshal_.Create(static_cast<IAutomationTransport*>(t)); FAILED(hr)) return hr;
    try {
        t->core_ = std::make_shared<Core>();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    Core& core = *t->core_;
    core.wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    core.acknowledge = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!core.wake || !core.acknowledge) return E_FAIL;
    // The worker gets its own shared reference on the heap. ThreadProc deletes it; only when no
    // thread starts is it deleted here.
    auto* param = new (std::nothrow) std::shared_ptr<Core>(t->core_);
    if (!param) return E_OUTOFMEMORY;
    // Must come before the thread starts: a worker that still saw kNoThread would leave its loop
    // at once.
    core.state = kIdle;
    // The worker waits on the wake event until it is needed: that wait is its suspension.
    core.thread = CreateThread(nullptr, 0, &Core::ThreadProc, param, 0, nullptr);
    if (!core.thread) {
        core.state = kNoThread;
        delete param;
        return E_FAIL;
    }
    SetThreadPriority(core.thread, GetPriorityClass(GetCurrentProcess()) == REALTIME_PRIORITY_CLASS
                                       ? THREAD_PRIORITY_ABOVE_NORMAL
                                       : THREAD_PRIORITY_HIGHEST);
    // The caller's reference comes from this query. held drops the one from creation, so a refused
    // interface also destroys the object.
    return t->QueryInterface(riid, ppv);
}

// The worker is told to end and given a second to say so; one that does not keeps the block
// alive by its own reference and frees it when it ends.
CAutomationTransport::~CAutomationTransport() {
    if (!core_) return;
    Core& core = *core_;
    if (core.thread) {
        // The event is manual-reset and may still be set from an earlier Stop, which would end the
        // wait below too soon.
        ResetEvent(core.acknowledge);
        core.state = kNoThread;
        SetEvent(core.wake);
        if (WaitForSingleObject(core.acknowledge, kAcknowledgeWaitMs) == WAIT_OBJECT_0)
            WaitForSingleObject(core.thread, kAcknowledgeWaitMs);
    }
    // A worker that overran the waits may still be in a pump step, so the interfaces are dropped
    // only under the lock.
    Guard g(core.lock);
    core.doc = nullptr;
    core.renderer = nullptr;
    core.renderer2 = nullptr;
    core.timeServer = nullptr;
}

STDMETHODIMP CAutomationTransport::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IMarshal) return marshal_.Query(ppv);
    if (riid != IID_IUnknown && riid != IID_IAutomationTransport) return E_NOINTERFACE;
    *ppv = static_cast<IAutomationTransport*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP CAutomationTransport::SetDocument(IAutomationDoc* pAutomationDoc) {
    Core& core = *core_;
    Guard g(core.lock);
    // A prerolled or running transport keeps its document; Stop must come first.
    if (core.state.load() != kIdle) return E_UNEXPECTED;
    if (!pAutomationDoc) {
        core.doc = nullptr;
        core.renderer = nullptr;
        core.renderer2 = nullptr;
        core.timeServer = nullptr;
        return S_OK;
    }
    // Everything is fetched before anything is stored, so a document that is refused leaves the
    // former one in place.
    ComPtr<IAutomationRenderer> renderer;
    if (FAILED(pAutomationDoc->QueryInterface(IID_IAutomationRenderer, reinterpret_cast<void**>(&renderer))))
        return E_INVALIDARG;
    ComPtr<ITimeConvert> ts;
    if (FAILED(pAutomationDoc->GetTimeServer(&ts)) || !ts) return E_INVALIDARG;
    ComPtr<IAutomationRenderer2> renderer2;
    if (FAILED(renderer->QueryInterface(IID_IAutomationRenderer2, reinterpret_cast<void**>(&renderer2))))
        renderer2 = nullptr;
    core.doc = ComPtr<IAutomationDoc>(pAutomationDoc);
    core.renderer = renderer;
    core.renderer2 = renderer2;
    // Taken once, here: a time server set on the document later is not seen until the document is
    // set again.
    core.timeServer = ts;
    return S_OK;
}

STDMETHODIMP CAutomationTransport::GetDocument(IAutomationDoc** ppAutomationDoc) {
    if (!ppAutomationDoc) return E_POINTER;
    Guard g(core_->lock);
    *ppAutomationDoc = core_->doc.Get();
    if (!*ppAutomationDoc) return S_FALSE;  // no document set
    (*ppAutomationDoc)->AddRef();
    return S_OK;
}

STDMETHODIMP CAutomationTransport::Preroll(LONGLONG rtPosition, LONGLONG rtPreroll, LONGLONG rtBuffer) {
    Core& c = *core_;
    Guard g(c.lock);
    const int state = c.state.load();
    HRESULT hr;
    if (state == kIdle) {
        if (rtPreroll == 0) return E_INVALIDARG;
        if (!c.doc) return E_UNEXPECTED;  // a document is needed first
        c.preroll = rtPreroll;
        c.buffer = rtBuffer;
        c.position = c.clock = rtPosition;
        if (FAILED(hr = c.doc->GetAutomationMode(&c.mode))) return hr;
        if (FAILED(hr = c.ReadLoop())) return hr;
        if (FAILED(hr = c.renderer->Begin(c.position))) return hr;
        if (c.renderer2 && FAILED(hr = c.renderer2->BeginRecord(c.position))) return hr;
    } else if (state == kRunning) {
        if (FAILED(hr = c.ReadLoop())) return hr;
        // A jump to the loop start keeps the running clock and, with renderer2, begins without a
        // flush. Any other position is a seek: it takes the clock anew from the time server and
        // flushes.
        const bool loopJump = c.loop && rtPosition == c.loopStart;
        c.position = rtPosition;
        if (!loopJump) {
            LONGLONG clockTime = 0;
            if (FAILED(hr = c.timeServer->GetMidiClockTimes(&clockTime, nullptr))) return hr;
            c.clock = clockTime + rtBuffer;
        }
        hr = c.renderer2 ? c.renderer2->BeginEx(c.position, !loopJump) : c.renderer->Begin(c.position);
        if (FAILED(hr)) return hr;
    } else {
        return E_UNEXPECTED;
    }
    LONGLONG begin = c.position, end = c.position + c.preroll + c.buffer;
    c.loopState = 0;
    if (!c.loop) {
        if (FAILED(hr = c.SendWindow(begin, end, PREROLL))) return hr;
    } else {
        const LONGLONG start = (c.position < c.loopStart || state == kRunning) ? c.position : c.loopStart;
        const LONGLONG half = c.preroll / 2;
        // Loop 1000 to 2000, preroll 400, buffer 100, from idle at 1800: start is 1000, and 1000 +
        // 200 lies before 2000. The plain end of 2300 passes the loop end, so 1800 to 2000 goes
        // out as PREROLL, then 1000 to 1500 as LOOP. windowEnd becomes 1500 and position 1400.
        if (start + half < c.loopEnd) {
            if (c.loopEnd <= end) {
                if (FAILED(hr = c.SendWindow(begin, c.loopEnd, PREROLL))) return hr;
                // The wrapped window goes out after the part before the loop end, not over it.
                c.clock += c.loopEnd - begin;
                begin = c.loopStart;
                end = c.loopStart + c.buffer + c.preroll;
                if (FAILED(hr = c.SendWindow(begin, end, LOOP))) return hr;
            } else if (FAILED(hr = c.SendWindow(begin, end, begin == c.loopStart ? LOOP : PREROLL))) {
                return hr;
            }
        } else {
            begin = start;  // the clock moves by the window sent
            end = c.loopEnd;
            // Less than half a preroll is left before the loop end, so one window up to it is all
            // and the pump stays quiet.
            c.loopState = 2;
            if (FAILED(hr = c.SendWindow(begin, end, LOOP))) return hr;
        }
        // A loop no longer than half the preroll: the pump may run to its end once and then stops.
        if (c.loopState != 2 && c.loopStart + half >= c.loopEnd) c.loopState = 1;
    }
    c.windowEnd = end;
    if (state == kIdle) c.state = kPrerolled;
    c.clock += end - begin;
    // Without a loop, position 0, preroll 400 and buffer 100 send 0 to 500; clock becomes 500 and
    // position 400, one buffer behind the window end.
    c.position = end - c.buffer;
    return S_OK;
}

STDMETHODIMP CAutomationTransport::Start() {
    Guard g(core_->lock);
    if (core_->state.load() != kPrerolled) return E_UNEXPECTED;
    // Does not wake the worker; the first step comes with the next PumpData that finds one due.
    core_->state = kRunning;
    return S_OK;
}

STDMETHODIMP CAutomationTransport::Stop() {
    Core& c = *core_;
    Guard g(c.lock);
    const int state = c.state.load();
    if (state == kNoThread) return S_OK;
    if (state == kIdle) return S_FALSE;
    // Cleared before the state changes, so that the wait below sees the worker's answer to this
    // stop and not an older one.
    ResetEvent(c.acknowledge);
    c.state = kIdle;
    SetEvent(c.wake);
    // A worker inside a pump step waits for this lock and finishes the step after the wait.
    WaitForSingleObject(c.acknowledge, kAcknowledgeWaitMs);
    HRESULT hr = c.renderer2 ? c.renderer2->EndRecord() : S_OK;
    if (FAILED(hr)) return hr;
    hr = c.renderer->End();
    // The references go even when End failed. A new run therefore needs SetDocument again, as
    // Preroll refuses without a document.
    c.timeServer = nullptr;
    c.renderer = nullptr;
    c.renderer2 = nullptr;
    c.doc = nullptr;
    return hr;
}

STDMETHODIMP CAutomationTransport::PumpData() {
    Core& c = *core_;
    LONGLONG position, buffer, clock;
    ComPtr<ITimeConvert> ts;
    {
        // Only copies are taken under the lock. ts holds its own reference, so the time server
        // outlives a Stop that comes in while it is being asked.
        Guard g(c.lock);
        if (c.loopState == 2) return S_OK;
        if (c.state.load() != kRunning) return E_UNEXPECTED;
        position = c.position;
        buffer = c.buffer;
        clock = c.clock;
        ts = c.timeServer;
    }
    LONGLONG pump = 0, now = 0;
    HRESULT hr = ts->GetMidiClockTimes(nullptr, &pump);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = ts->GetMidiRefTime(&now))) return hr;
    // Wakes up to 2 ms early. With a buffer of 100000 the second test holds from 80000 past
    // position on. Repeated calls before the worker runs merge into one wake, as the event is
    // simply set already.
    if (pump - clock >= -kPumpSlack || now - position + kPumpSlack >= buffer) SetEvent(c.wake);
    return S_OK;
}

STDMETHODIMP CAutomationTransport::GetRecordedCount(int* pnRecordedCount) {
    if (!pnRecordedCount) return E_POINTER;
    Guard g(core_->lock);
    if (!core_->renderer2) {
        *pnRecordedCount = 0;
        return S_FALSE;
    }
    return core_->renderer2->GetRecordedCount(pnRecordedCount);
}

}  // namespace fwauto
