/*
 * Gives envelope tests a clock, an envelope and a receiving member they can steer. Advance moves
 * the clock and fires the timers that SetTimer stored; GetEnvelope and GetValueAt answer from the
 * segments a test filled in; OnAddEnvelope logs what arrives, and Received and Windows return
 * copies of that log. The timers and the log are each guarded by a mutex, but the envelope's
 * segments are read without one and must not change during a call.
 */
#include "tests/automation/EnvelopeFakes.h"

#include <cstring>

#include "automation/ConnectionGroup.h"

namespace fwauto::test {

STDMETHODIMP VirtualTimeServer::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_ITimeConvert) return E_NOINTERFACE;
    *ppv = static_cast<ITimeConvert*>(this);
    return S_OK;
}

// One timer exists per callback and cookie pair: setting it again replaces the due time, and a
// negative timeout only cancels. Set at 500 ms with a timeout of 750, it is due at 1250. The map
// owns one reference per entry.
STDMETHODIMP VirtualTimeServer::SetTimer(ITimerCallback* pCallback, void* vpCookie, int nTimeoutMilisecs) {
    if (!pCallback) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    const auto key = std::make_pair(pCallback, vpCookie);
    const auto it = timers_.find(key);
    if (it != timers_.end()) {
        timers_.erase(it);
        pCallback->Release();
    }
    if (nTimeoutMilisecs < 0) return S_OK;
    pCallback->AddRef();
    lastCallback = pCallback;
    timers_[key] = nowMs.load() + nTimeoutMilisecs;
    return S_OK;
}

void VirtualTimeServer::Advance(LONGLONG ms) {
    for (LONGLONG i = 0; i < ms; ++i) {
        ++nowMs;
        // Searches from the start after each callback, since a callback may set or cancel timers
        // itself.
        for (;;) {
            std::pair<ITimerCallback*, void*> due{nullptr, nullptr};
            {
                std::lock_guard<std::mutex> g(lock_);
                for (auto it = timers_.begin(); it != timers_.end(); ++it)
                    if (it->second <= nowMs.load()) {
                        due = it->first;
                        // The entry's reference passes to this loop, which releases it after the
                        // call.
                        timers_.erase(it);
                        break;
                    }
            }
            if (!due.first) break;
            due.first->TimeExpired(due.second);  // called outside the lock, as a timer thread would
            due.first->Release();
        }
    }
}

size_t VirtualTimeServer::PendingTimers() {
    std::lock_guard<std::mutex> g(lock_);
    return timers_.size();
}

VirtualTimeServer::~VirtualTimeServer() {
    for (auto& [key, due] : timers_) key.first->Release();
}

SegmentEnvelope* SegmentEnvelope::Create(const Attributes& a) {
    auto* c = new SegmentEnvelope();
    c->attrs = a;
    CoCreateGuid(&c->id);
    return c;
}

// Appends to the dwCount segments already in the buffer. *pcPoints comes in as the capacity and
// goes out as the total. For a window 1000 to 2000, a segment ending at 1000 is included and one
// starting at 2000 is not.
STDMETHODIMP SegmentEnvelope::GetEnvelope(LONGLONG start, LONGLONG end, DWORD* pcPoints,
                                          _MP_ENVELOPE_SEGMENT** ppEnvelope, DWORD dwCount) {
    ++getEnvelopeCalls;
    if (FAILED(getEnvelopeResult)) return getEnvelopeResult;
    DWORD n = dwCount;
    size_t wanted = dwCount;
    for (const auto& s : segments)
        if (s.rtEnd >= start && s.rtStart < end) ++wanted;
    if (wanted > *pcPoints || !*ppEnvelope) {
        // The extra byte keeps the size above 0 when the buffer is null and no segment is wanted.
        auto* grown = static_cast<_MP_ENVELOPE_SEGMENT*>(CoTaskMemRealloc(*ppEnvelope, wanted * sizeof(_MP_ENVELOPE_SEGMENT) + 1));
        if (!grown) return E_OUTOFMEMORY;
        *ppEnvelope = grown;
    }
    for (const auto& s : segments)
        if (s.rtEnd >= start && s.rtStart < end) (*ppEnvelope)[n++] = s;
    *pcPoints = n;
    return S_OK;
}

STDMETHODIMP SegmentEnvelope::GetValueAt(LONGLONG* prt, double* pd) {
    if (segments.empty()) return 2;
    const LONGLONG t = *prt;
    if (t < segments.front().rtStart) {
        *prt = segments.front().rtStart;
        *pd = segments.front().valStart;
        return S_OK;
    }
    for (const auto& s : segments)
        if (t >= s.rtStart && t <= s.rtEnd) {
            *pd = CConnectionGroup::EvaluateSegment(s, t);
            return S_OK;
        }
    // Relies on segments sorted by time. *prt moves back to the node whose value is held.
    for (size_t i = 0; i + 1 < segments.size(); ++i)
        if (t > segments[i].rtEnd && t < segments[i + 1].rtStart) {
            *prt = segments[i].rtEnd;
            *pd = segments[i].valEnd;
            return S_FALSE;  // between nodes: the value held since the last one
        }
    *prt = segments.back().rtEnd;
    *pd = segments.back().valEnd;
    return S_FALSE;
}

EnvelopeSink* EnvelopeSink::Create(const Attributes& a, size_t reserve) {
    auto* c = new EnvelopeSink();
    c->attrs = a;
    CoCreateGuid(&c->id);
    c->received.reserve(reserve);
    c->windows.reserve(reserve);
    return c;
}

STDMETHODIMP EnvelopeSink::OnAddEnvelope(DWORD cPoints, _MP_ENVELOPE_SEGMENT* pEnvelope, LONGLONG start,
                                         LONGLONG end) {
    std::lock_guard<std::mutex> g(logLock);
    // A block that does not fit is dropped whole, still with S_OK, so the vectors never reallocate
    // here. With room for 4096 and 4000 kept, a block of 100 is lost.
    if (received.size() + cPoints > received.capacity() || windows.size() == windows.capacity()) return S_OK;
    // Logged before the insert, while received.size() is still the index of the block's first
    // segment.
    windows.push_back({start, end, static_cast<DWORD>(received.size()), cPoints});
    received.insert(received.end(), pEnvelope, pEnvelope + cPoints);
    return S_OK;
}

std::vector<_MP_ENVELOPE_SEGMENT> EnvelopeSink::Received() {
    std::lock_guard<std::mutex> g(logLock);
    return received;
}

std::vector<SentWindow> EnvelopeSink::Windows() {
    std::lock_guard<std::mutex> g(logLock);
    return windows;
}

_MP_ENVELOPE_SEGMENT Segment(LONGLONG start, LONGLONG end, float v0, float v1, _MP_CURVE_TYPE curve) {
    _MP_ENVELOPE_SEGMENT s{};
    s.rtStart = start;
    s.rtEnd = end;
    s.valStart = v0;
    s.valEnd = v1;
    s.iCurve = curve;
    return s;
}

}  // namespace fwauto::test
