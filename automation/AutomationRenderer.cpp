/*
 * Runs render passes over the groups behind the document's envelopes. BeginEx begins those groups
 * and gathers them in a set ordered by pointer, SendEx offers each time window to the set, and End
 * ends the groups and flushes the collection. The set and the shared segment buffer are used under
 * the document's render lock. SendEx only tries that lock: if another thread has it, the window is
 * parked in the pending fields. A group that answers E_PENDING keeps its window in its own entry
 * for a later send.
 */
#include "automation/AutomationRenderer.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "automation/ConnectionGroup.h"
#include "automation/ConnectionGroups.h"
#include "automation/Connections.h"

namespace fwauto {

namespace {
constexpr LONGLONG kFlushAll = 0x7FFFFFFFFFFFFFFFll;
constexpr DWORD kInitialBytes = 1024;
constexpr size_t kInitialSet = 64;
}  // namespace

HRESULT CAutomationRenderer::Create(const AutomationRendererParts& parts, CAutomationRenderer** renderer) {
    if (!renderer) return E_POINTER;
    *renderer = nullptr;
    if (!parts.outer || !parts.doc || !parts.groups || !parts.connections || !parts.renderLock) return E_POINTER;
    auto* r = new (std::nothrow) CAutomationRenderer(parts);
    if (!r) return E_OUTOFMEMORY;
    r->buffer_ = static_cast<_MP_ENVELOPE_SEGMENT*>(CoTaskMemAlloc(kInitialBytes));
    if (!r->buffer_) {
        delete r;
        return E_OUTOFMEMORY;
    }
    // Capacity counts whole segments, not bytes; the division drops any rest.
    r->capacity_ = kInitialBytes / sizeof(_MP_ENVELOPE_SEGMENT);
    try {
        r->set_.reserve(kInitialSet);
    } catch (const std::bad_alloc&) {
        // Deleting is enough on each failure path: the destructor runs Close, which frees the
        // buffer and copes with a null one.
        delete r;
        return E_OUTOFMEMORY;
    }
    *renderer = r;
    return S_OK;
}

CAutomationRenderer::CAutomationRenderer(const AutomationRendererParts& parts)
    : parts_(parts), renderLock_(*parts.renderLock) {}

CAutomationRenderer::~CAutomationRenderer() {
    Close();
}

// May run twice, first by the document and then by the destructor; closed_ makes the second call
// do nothing. It takes the document's lock by reference, so that lock must outlive the renderer.
void CAutomationRenderer::Close() {
    Guard g(renderLock_);
    if (closed_) return;
    closed_ = true;
    // The state stays at 2 from here on, so SendEx and AddRenderGroup refuse, while BeginEx and
    // End refuse by closed_.
    state_ = 2;
    EndRenderSet();
    CoTaskMemFree(buffer_);
    buffer_ = nullptr;
    capacity_ = 0;
}

HRESULT CAutomationRenderer::BeginRenderSet() {
    HRESULT hr = parts_.connections->CollectEnvelopes(envelopes_);
    for (size_t i = 0; SUCCEEDED(hr) && i < envelopes_.size(); ++i) {
        IParamConnectionGroup* group = nullptr;
        // A failure ends the loop through its condition; an envelope without a group is merely
        // skipped.
        if (FAILED(hr = envelopes_[i]->GetConnectionGroup(&group)) || !group) continue;
        // Several envelopes can lead to the same group. One that is already begun refuses here,
        // and only the reference just taken is given back.
        if (group->InitRender() != S_OK) {
            group->Release();
            continue;
        }
        const auto it = std::lower_bound(set_.begin(), set_.end(), group,
                                         [](const Entry& e, IParamConnectionGroup* p) { return e.group < p; });
        if (it != set_.end() && it->group == group) {
            group->Release();
            continue;
        }
        try {
            // The entry takes over the reference from GetConnectionGroup; ClearSet releases it.
            // The cast gives null for a group of another class, which is then driven through its
            // interface alone.
            set_.insert(it, Entry{group, dynamic_cast<CConnectionGroup*>(group), false, {}});
        } catch (const std::bad_alloc&) {
            group->EndRender();
            group->Release();
            hr = E_OUTOFMEMORY;
        }
    }
    envelopes_.clear();
    if (FAILED(hr)) EndRenderSet();
    return hr;
}

void CAutomationRenderer::EndRenderSet() {
    for (auto& e : set_) {
        if (e.own) e.own->EndRender();
        else e.group->EndRender();
    }
    ClearSet();
}

void CAutomationRenderer::ClearSet() {
    for (auto& e : set_) e.group->Release();
    set_.clear();
}

void CAutomationRenderer::GrowCapacity(DWORD count) {
    // Capacity only grows: a send that reports fewer segments than there is room for must not
    // shrink it.
    if (count > capacity_) capacity_ = count;
}

STDMETHODIMP CAutomationRenderer::IsRendering() { return state_.load() == 1 ? S_OK : S_FALSE; }

STDMETHODIMP CAutomationRenderer::IsRenderingGroup(IParamConnectionGroup* pGroup) {
    Guard g(renderLock_);
    // The pointer is compared and never followed, so null or an unknown group simply gives
    // S_FALSE.
    const auto it = std::lower_bound(set_.begin(), set_.end(), pGroup,
                                     [](const Entry& e, IParamConnectionGroup* p) { return e.group < p; });
    return it != set_.end() && it->group == pGroup ? S_OK : S_FALSE;
}

void CAutomationRenderer::FlushAll() {
    parts_.groups->CollectGroups(groups_);
    for (auto& group : groups_) group->FlushEnvelope(nullptr, 0, kFlushAll);
}

STDMETHODIMP CAutomationRenderer::BeginEx(LONGLONG, int32_t bFlush) {
    Guard g(renderLock_);
    if (closed_) return E_UNEXPECTED;
    const int state = state_.load();
    // A begin during a running pass is allowed and goes on with the present set; from idle the set
    // must be empty.
    if (!(state == 1 || (state == 0 && set_.empty()))) return E_UNEXPECTED;
    AUTOMATION_MODE mode = AUTOMATION_MODE_NONE;
    HRESULT hr = parts_.doc->GetAutomationMode(&mode);
    if (FAILED(hr)) return hr;
    // From idle, a LIVE pass starts with an empty set and needs no time server. Its windows reach
    // only groups that AddRenderGroup brings in.
    if (mode == AUTOMATION_MODE_LIVE) {
        state_ = 1;
        return S_OK;
    }
    if (mode != AUTOMATION_MODE_READWRITE) return E_UNEXPECTED;
    if (!buffer_) return E_OUTOFMEMORY;
    ComPtr<ITimeConvert> ts;
    if (FAILED(hr = parts_.doc->GetTimeServer(&ts))) return hr;
    if (!ts) return E_UNEXPECTED;  // the pass needs the current time
    LONGLONG now = 0;
    if (FAILED(hr = ts->GetMidiRefTime(&now))) return hr;
    if (bFlush) FlushAll();
    // A new pass that cannot start leaves no group begun; no pass start keeps a group held.
    hr = state == 0 ? BeginRenderSet() : S_OK;
    if (SUCCEEDED(hr) && bFlush) {
        parts_.groups->CollectGroups(groups_);
        for (auto& group : groups_) group->SetNow(now, now);
    }
    // Drops the references to the groups but keeps the vector's storage for the next pass.
    groups_.clear();
    if (FAILED(hr)) return hr;
    last_ = Window{};
    hasPending_ = false;
    state_ = 1;
    // S_FALSE is still a begun pass, one with no group in it; callers that test with FAILED go on.
    return set_.empty() ? S_FALSE : S_OK;
}

HRESULT CAutomationRenderer::SendOne(Entry& entry, const Window& w) {
    DWORD count = capacity_;
    const HRESULT hr = entry.own ? entry.own->SendEnvelopeEx(w.begin, w.end, w.clock, &count, &buffer_, w.type)
                                 : entry.group->SendEnvelope(w.begin, w.end, &count, &buffer_, w.type);
    if (SUCCEEDED(hr)) GrowCapacity(count);
    return hr;
}

// A window that goes on from inside the kept one or from its end (windows are sent on past their
// slice, so each overlaps the one before).
bool CAutomationRenderer::Continues(const Window& kept, const Window& w) {
    return w.type == SEND && kept.begin <= w.begin && w.begin <= kept.end;
}

// A window that continues the kept one is joined to it; otherwise the later one replaces it.
void CAutomationRenderer::Keep(Window& kept, bool& has, const Window& w) {
    if (has && Continues(kept, w)) {
        kept.end = std::max(kept.end, w.end);
        return;
    }
    kept = w;
    has = true;
}

void CAutomationRenderer::Deliver(Entry& entry, const Window& w) {
    if (entry.hasMissed) {
        if (Continues(entry.missed, w)) {
            // Begin and clock stay those of the missed window and only the end moves. With 100 to
            // 200 missed and a SEND window of 150 to 250, the group gets 100 to 250 in one call.
            Window joined = entry.missed;
            joined.end = std::max(joined.end, w.end);
            if (SendOne(entry, joined) == E_PENDING) {
                entry.missed = joined;
                return;
            }
            // Any answer but E_PENDING settles the window, a failure included; it is not tried
            // again.
            entry.hasMissed = false;
            return;
        }
        if (SendOne(entry, entry.missed) == E_PENDING) {
            Keep(entry.missed, entry.hasMissed, w);
            return;
        }
        entry.hasMissed = false;
    }
    if (SendOne(entry, w) == E_PENDING) Keep(entry.missed, entry.hasMissed, w);
}

STDMETHODIMP CAutomationRenderer::SendEx(LONGLONG rtBegin, LONGLONG rtEnd, LONGLONG rtClock, SEND_TYPE eSendType) {
    const Window w{rtBegin, rtEnd, rtClock, eSendType};
    // Must stay a try: a plain lock would make the render thread wait for whoever changes the set
    // or the loop.
    std::unique_lock<Lock> g(renderLock_, std::try_to_lock);
    if (!g.owns_lock()) {
        if (state_.load() != 1) return E_UNEXPECTED;
        // Kept for the next send; the render thread does not wait for the holder.
        Window kept{pendingBegin_.load(), pendingEnd_.load(), pendingClock_.load(),
                    static_cast<SEND_TYPE>(pendingType_.load())};
        bool has = hasPending_.load();
        Keep(kept, has, w);
        pendingBegin_ = kept.begin;
        pendingEnd_ = kept.end;
        pendingClock_ = kept.clock;
        pendingType_ = kept.type;
        hasPending_ = true;
        return S_FALSE;
    }
    if (state_.load() != 1) return E_UNEXPECTED;
    // The parked window goes out before the new one, so groups receive time in order. Clearing the
    // flag in the same step keeps it from being sent twice.
    if (hasPending_.exchange(false)) {
        const Window pending{pendingBegin_.load(), pendingEnd_.load(), pendingClock_.load(),
                             static_cast<SEND_TYPE>(pendingType_.load())};
        for (auto& entry : set_) Deliver(entry, pending);
    }
    const size_t n = set_.size();
    for (size_t i = 0; i < n; ++i) {
        // Reaches ahead in the set, four entries for the group and one for its members, so their
        // data can be on the way before their turn; the bounds checks cover the last entries.
        if (i + 4 < n && set_[i + 4].own) set_[i + 4].own->PrefetchGroup();
        if (i + 1 < n && set_[i + 1].own) set_[i + 1].own->PrefetchMembers();
        Deliver(set_[i], w);
    }
    last_ = w;
    return S_OK;
}

STDMETHODIMP CAutomationRenderer::AddRenderGroup(IParamConnectionGroup* pGroup) {
    if (!pGroup) return E_POINTER;
    Guard g(renderLock_);
    if (state_.load() != 1) return E_UNEXPECTED;
    const auto it = std::lower_bound(set_.begin(), set_.end(), pGroup,
                                     [](const Entry& e, IParamConnectionGroup* p) { return e.group < p; });
    // A group already in the set is rendering: asked to start again it would refuse.
    if (it != set_.end() && it->group == pGroup) return S_FALSE;
    HRESULT hr = pGroup->InitRender();
    if (hr != S_OK) return hr;
    Entry entry{pGroup, dynamic_cast<CConnectionGroup*>(pGroup), false, {}};
    // The newcomer gets the window last sent, so it does not start a period late. E_PENDING counts
    // as a failure here: a busy group is ended again and does not join.
    if (SUCCEEDED(hr = SendOne(entry, last_))) {
        try {
            set_.insert(it, entry);
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
    }
    // A group that does not join is ended again: begun, it would refuse every later pass.
    if (FAILED(hr)) {
        pGroup->EndRender();
        return hr;
    }
    // The set's own reference, taken only once the entry is in; the failure paths above have none
    // to give back.
    pGroup->AddRef();
    return S_OK;
}

STDMETHODIMP CAutomationRenderer::End() {
    Guard g(renderLock_);
    if (closed_) return E_UNEXPECTED;
    // State 2 turns away a SendEx that finds the lock taken while the groups are being ended; it
    // would otherwise park a window for a pass that is over.
    state_ = 2;
    EndRenderSet();
    FlushAll();
    groups_.clear();
    state_ = 0;
    last_ = Window{};
    hasPending_ = false;
    return S_OK;
}

}  // namespace fwauto
