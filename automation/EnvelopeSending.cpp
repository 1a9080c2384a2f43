// The group's envelope sending: preparing a render, one window per engine period with the loop
// cut at sample accuracy, sending again to a member that joined late, and ending.
//
// The clocked send runs on the render thread. It takes the notify lock (and, after a membership
// change, the group lock) only by try-lock, answering E_PENDING when another thread holds it, so
// the renderer keeps the window and sends it with the next one. Membership, the envelope member,
// the enable flag and the render fields change only under the notify lock, so while the send holds
// it they stand still and the members are called without the group lock and without copying them.
#include <cstring>
#include <mutex>
#include <new>

#include "automation/ConnectionGroup.h"
#include "automation/ConnectionGroups.h"
#include "automation/RendererInterfaces.h"

namespace fwauto {

namespace {
// This is a success code, so FAILED() lets it through. A caller that must tell a missing envelope
// from a found value has to compare with it by name, as the PREROLL branch of SendEnvelopeEx does.
constexpr HRESULT kEnvelopeAbsent = 2;  // GetAutomationValueAt: the group has no envelope

HRESULT ContainerOf(IParamConnection* conn, GUID* container) {
    int number = kAnyContainer;
    GUID guid = GUID_NULL;
    return conn->GetContainerAttributes(container, &number, &guid);
}

// A point without length: start and end share one time and one value, so it sets a level at that
// instant. It goes in front of the ordinary segments to establish the value they start from.
_MP_ENVELOPE_SEGMENT JumpSegment(LONGLONG at, double value) {
    _MP_ENVELOPE_SEGMENT s{};
    s.rtStart = s.rtEnd = at;
    s.valStart = s.valEnd = static_cast<float>(value);
    s.iCurve = MP_CURVE_JUMP;
    s.flags = 0;
    return s;
}
}  // namespace

// Both conversions multiply before dividing, to keep precision, and truncate. With the ratio
// 441/100000, one second of 10000000 units gives 10000000 * 441 / 100000 = 44100 samples. Neither
// term may be zero, since each is the divisor in one direction.
LONGLONG CConnectionGroup::RefTimeToSamples(LONGLONG rt) const { return rt * sampleNum_ / sampleDen_; }
LONGLONG CConnectionGroup::SamplesToRefTime(LONGLONG samples) const { return samples * sampleDen_ / sampleNum_; }

// The value of the segment's curve at rt, with t as the fraction of the segment passed. Halfway
// from 0 to 1, linear gives 0.5, square 0.25 and inverse square 1 - 0.25 = 0.75. An unknown curve
// holds the start value, as a jump does.
double CConnectionGroup::EvaluateSegment(const _MP_ENVELOPE_SEGMENT& s, LONGLONG rt) {
    const double span = static_cast<double>(s.rtEnd - s.rtStart) * 1e-7;
    // A segment without length would divide by zero here; t stays 0 instead, which yields the
    // start value for every curve.
    const double t = span != 0.0 ? (static_cast<double>(rt - s.rtStart) * 1e-7) / span : 0.0;
    const double d = static_cast<double>(s.valEnd) - s.valStart;
    switch (s.iCurve) {
        case MP_CURVE_JUMP: return s.valStart;
        case MP_CURVE_LINEAR: return s.valStart + d * t;
        case MP_CURVE_SQUARE: return s.valStart + d * t * t;
        case MP_CURVE_INVSQUARE: return s.valEnd - d * (t - 1) * (t - 1);
        default: return s.valStart;
    }
}

// Works in place: segments that cross a loop boundary are cut first, then everything moves by the
// offset. The order matters, because the loop bounds are in the envelope's own time and would not
// line up with shifted segments.
HRESULT CConnectionGroup::ClipAndShiftSegments(DWORD count, _MP_ENVELOPE_SEGMENT* segments, LONGLONG offset,
                                               bool clip) {
    if (offset == 0 && !loopFlag_) return S_OK;
    for (DWORD i = 0; i < count; ++i) {
        _MP_ENVELOPE_SEGMENT& seg = segments[i];
        if (clip) {
            // Both positions are taken before either cut changes the segment. One that ends
            // exactly on the loop end is cut as well, so that its final value falls inside the
            // loop.
            const LONGLONG s = RefTimeToSamples(seg.rtStart), e = RefTimeToSamples(seg.rtEnd);
            if (s < loopEndSamples_ && loopEndSamples_ <= e) {
                // The cut lands on the last sample inside the loop. With a loop end of 44100
                // samples and the ratio 441/100000, sample 44099 becomes time 9999773. The value
                // is worked out before rtEnd changes, because the curve depends on the full span.
                const LONGLONG at = SamplesToRefTime(loopEndSamples_ - 1);
                const float v = static_cast<float>(EvaluateSegment(seg, at));
                seg.rtEnd = at;
                seg.valEnd = v;
            }
            if (s < loopStartSamples_ && loopStartSamples_ < e) {
                // A segment that began before the loop enters it with the value its curve has
                // reached. A linear one from 0 to 1 over two seconds, with the loop starting at
                // one second, becomes 0.5 to 1 over the second half.
                const LONGLONG at = SamplesToRefTime(loopStartSamples_);
                const float v = static_cast<float>(EvaluateSegment(seg, at));
                seg.rtStart = at;
                seg.valStart = v;
            }
        }
        seg.rtStart += offset;
        seg.rtEnd += offset;
    }
    return S_OK;
}

// Decides whether the level must be set again on returning to the loop start, and keeps that level
// in loopStartValue_. S_FALSE asks for a jump, and so does S_OK with a time other than the loop
// start. A failure or an absent envelope asks for none.
void CConnectionGroup::UpdateLoopJump(IParamConnectionEnvelope* envelope) {
    LONGLONG t = loopStart_;
    const HRESULT hr = EnvelopeValueAt(envelope, &t, &loopStartValue_);
    loopJumpNeeded_ = false;
    if (hr == S_FALSE) {
        loopJumpNeeded_ = true;
    } else if (hr == S_OK && t != loopStart_) {
        loopJumpNeeded_ = true;
        LONGLONG t2 = loopEnd_;
        double v = 0.0;
        // If the lookup at the loop end is answered with the same time as the one at the loop
        // start, the jump is called off again.
        if (EnvelopeValueAt(envelope, &t2, &v) == S_OK && t2 == t) loopJumpNeeded_ = false;
    }
}

namespace {
struct RenderSettings {
    LONGLONG num = 441, den = 100000;
    AUTOMATION_RENDERMODE mode = AUTOMATION_RENDERMODE_NONE;
    int32_t loop = FALSE;
    LONGLONG loopStart = 0, loopEnd = 0;
};

HRESULT ReadRenderSettings(IAutomationDoc* doc, RenderSettings* out) {
    ComPtr<ITimeConvert> ts;
    HRESULT hr = doc->GetTimeServer(&ts);
    if (FAILED(hr)) return hr;
    if (!ts) return E_UNEXPECTED;
    // Reduces the rate against 10000000 time units per second, which keeps the products in the
    // conversions small. 48000 goes through 4800/1000000 and 480/100000 to 48/10000.
    LONGLONG num = ts->GetSampleRate(), den = 10000000;
    while (num > 0 && num % 10 == 0) num /= 10, den /= 10;
    // A rate of zero or less leaves the default ratio in place, so the conversions still have
    // usable divisors.
    if (num > 0 && den > 0) out->num = num, out->den = den;
    if (FAILED(hr = doc->GetRenderMode(&out->mode))) return hr;
    return doc->GetLoopProperties(&out->loop, &out->loopStart, &out->loopEnd);
}
}  // namespace

// Readies the group for sending. S_FALSE means it takes no part: it is disabled, has no envelope
// or is ruled out by the render mode. Only the S_OK exit sets renderState_ to 1, which
// SendEnvelopeEx requires.
STDMETHODIMP CConnectionGroup::InitRender() {
    // The document's settings are read before the group's locks: the renderer starts a group
    // holding the document's render lock, which these reads take as well.
    ComPtr<IAutomationDoc> doc;
    // The result is kept and looked at later, so that a disabled group or one without an envelope
    // still answers S_FALSE when the document could not be read.
    HRESULT read = OwnerDoc(doc);
    RenderSettings settings;
    if (SUCCEEDED(read)) read = ReadRenderSettings(doc.Get(), &settings);
    Guard n(notifyLock_);
    ComPtr<IParamConnectionEnvelope> envelope;
    {
        Guard g(lock_);
        if (!enabled_) return S_FALSE;
        if (renderState_ != 0) return E_UNEXPECTED;
        if (!envelope_) return S_FALSE;
        envelope = envelope_;
    }
    if (FAILED(read)) return read;
    HRESULT hr;
    const LONGLONG num = settings.num, den = settings.den;
    const AUTOMATION_RENDERMODE mode = settings.mode;
    {
        // Done before the mode is examined, so a group that the mode leaves out ends up with
        // envelopeActive_ false.
        Guard g(lock_);
        sampleNum_ = num;
        sampleDen_ = den;
        envelopeActive_ = false;
    }
    if (mode != AUTOMATION_RENDERMODE_ALL) {
        GUID container = GUID_NULL;
        if (FAILED(hr = ContainerOf(envelope.Get(), &container))) return hr;
        const bool takesPart = ((mode & AUTOMATION_RENDERMODE_CLIP) && container == CONTAINER_CLIP) ||
                               ((mode & AUTOMATION_RENDERMODE_TRACK) && container == CONTAINER_TRACK) ||
                               ((mode & AUTOMATION_RENDERMODE_BUS) && container == CONTAINER_BUS);
        if (!takesPart) return S_FALSE;
        const int both = AUTOMATION_RENDERMODE_EFFECTS | AUTOMATION_RENDERMODE_MIXER;
        // With both bits set no category can fail the test below, so the members need not be
        // asked. Otherwise a single audio parameter that the mode does not cover takes the whole
        // group out.
        if ((mode & both) != both) {
            for (const auto& [id, conn] : members_) {
                GUID type = GUID_NULL, category = GUID_NULL, clsid = GUID_NULL;
                if (FAILED(hr = conn->GetConnectionType(&type))) return hr;
                if (type != CONNTYPE_AUDIO_PARAM) continue;
                if (FAILED(hr = conn->GetCategoryAttributes(&category, &clsid))) return hr;
                // A mixer parameter is let in by the mixer, clip or track bit, any other category
                // by the effects bit alone. A mode of bus and effects therefore refuses a group
                // with a mixer parameter.
                const int needs = category == CATEGORY_MIXER ? AUTOMATION_RENDERMODE_MIXER | AUTOMATION_RENDERMODE_CLIP |
                                                                   AUTOMATION_RENDERMODE_TRACK
                                                             : AUTOMATION_RENDERMODE_EFFECTS;
                if (!(mode & needs)) return S_FALSE;
            }
        }
    }
    Guard g(lock_);
    envelopeActive_ = true;
    loopFlag_ = settings.loop != 0;
    loopStart_ = settings.loopStart;
    loopEnd_ = settings.loopEnd;
    loopJumpNeeded_ = false;
    // The sample positions need the ratio stored above, and UpdateLoopJump needs the loop times,
    // so this comes after both.
    if (loopFlag_) {
        loopStartSamples_ = RefTimeToSamples(loopStart_);
        loopEndSamples_ = RefTimeToSamples(loopEnd_);
        UpdateLoopJump(envelope.Get());
    }
    renderState_ = 1;
    return S_OK;
}

// With the clock equal to the start the offset is zero, and the segments keep the envelope's own
// times.
STDMETHODIMP CConnectionGroup::SendEnvelope(LONGLONG start, LONGLONG end, DWORD* pcPoints,
                                            _MP_ENVELOPE_SEGMENT** ppEnvelope, SEND_TYPE eSendType) {
    return SendEnvelopeEx(start, end, start, pcPoints, ppEnvelope, eSendType);
}

// On entry *pcPoints is the room in the buffer, on success the number of segments in it. A PREROLL
// or LOOP send may open with a jump point, the envelope adds the window's segments behind it, and
// the result is cut, shifted and handed to the render targets.
HRESULT CConnectionGroup::SendEnvelopeEx(LONGLONG start, LONGLONG end, LONGLONG clock, DWORD* pcPoints,
                                         _MP_ENVELOPE_SEGMENT** ppEnvelope, SEND_TYPE eSendType) {
    if (!pcPoints || !ppEnvelope) return E_POINTER;
    std::unique_lock<Lock> n(notifyLock_, std::try_to_lock);
    if (!n.owns_lock()) return E_PENDING;
    // What is read here changes only under the notify lock; the group lock is wanted only to
    // read the member map's attribute entries again.
    if (renderState_ != 1) return E_UNEXPECTED;
    if (!enabled_) return S_FALSE;
    if (eSendType == LOOP && !loopFlag_) return E_UNEXPECTED;
    IParamConnectionEnvelope* const envelope = envelope_.Get();
    if (!envelope) {
        lastSentEnd_ = end;
        return S_FALSE;
    }
    // Tested on each send, because RefreshRenderTargets leaves the flag set when memory runs out.
    if (renderTargetsStale_) {
        std::unique_lock<Lock> g(lock_, std::try_to_lock);
        if (!g.owns_lock()) return E_PENDING;
        RefreshRenderTargets();
    }
    // The envelope member and the targets stay while the notify lock is held.
    GUID container = GUID_NULL;
    HRESULT hr = ContainerOf(envelope, &container);
    if (FAILED(hr)) return hr;
    // Clip envelopes keep their times; the others move from the window's time to the clock's. A
    // window starting at 20000000 and sent for clock 50000000 shifts by 30000000.
    const LONGLONG offset = container == CONTAINER_CLIP ? 0 : clock - start;
    const DWORD capacity = *pcPoints;
    DWORD used = 0;
    if (eSendType == PREROLL) {
        LONGLONG t = start;
        double v = 0.0;
        hr = EnvelopeValueAt(envelope, &t, &v);
        if (FAILED(hr)) return hr;
        if (hr != kEnvelopeAbsent && capacity > 0) {
            (*ppEnvelope)[0] = JumpSegment(hr == S_FALSE ? start : t, v);
            used = 1;
        }
    } else if (eSendType == LOOP) {
        // Worked out anew for each loop send, since the envelope may have been edited after
        // InitRender.
        UpdateLoopJump(envelope);
        if (loopJumpNeeded_ && capacity > 0) {
            (*ppEnvelope)[0] = JumpSegment(loopStart_, loopStartValue_);
            used = 1;
        }
    }
    DWORD count = capacity;
    if (FAILED(hr = envelope->GetEnvelope(start, end, &count, ppEnvelope, used))) return hr;
    // Read again after the call, which was given the address of the pointer and may have changed
    // it.
    _MP_ENVELOPE_SEGMENT* segs = *ppEnvelope;
    // A jump point later than the first real segment would break the time order, so it is dropped
    // and the rest move down one place.
    if (used && count >= 2 && segs[0].rtStart > segs[1].rtStart) {
        std::memmove(segs, segs + 1, (count - 1) * sizeof *segs);
        --count;
    }
    ClipAndShiftSegments(count, segs, offset, loopFlag_ && eSendType != PREROLL);
    *pcPoints = count;
    if (count)
        for (IParamConnection* target : renderTargets_) target->OnAddEnvelope(count, segs, start + offset, end + offset);
    // ResendEnvelope reads these two to learn how far the members have been served. A pending or
    // failed send returns before this point, so the same window can be sent again.
    lastSentEnd_ = end;
    lastClock_ = clock;
    return S_OK;
}

// Makes room ahead of time, so that the render thread can normally fill the list without
// allocating. The flag is set first and therefore holds even if the reservation fails.
void CConnectionGroup::MembersAdded() {
    renderTargetsStale_ = true;
    try {
        renderTargets_.reserve(members_.size());
    } catch (const std::bad_alloc&) {
        // The render thread then makes the room itself.
    }
}

// The list holds bare pointers whose references belong to members_, so it is usable only while the
// membership stands still. Envelope connections are left out, because they are the source of the
// data and not its receivers.
void CConnectionGroup::RefreshRenderTargets() {
    renderTargets_.clear();
    try {
        for (const auto& [id, conn] : members_) {
            const auto e = entries_.find(id);
            if (e != entries_.end() && IndexToGuid(e->second.connectionType) == CONNTYPE_ENVELOPE) continue;
            renderTargets_.push_back(conn.Get());
        }
    } catch (const std::bad_alloc&) {
        renderTargets_.clear();  // nothing fanned out this time; tried again with the next send
        return;
    }
    renderTargetsStale_ = false;
}

void CConnectionGroup::FanOutEnvelope(const GUID& except, DWORD cPoints, _MP_ENVELOPE_SEGMENT* pEnvelope,
                                      LONGLONG start, LONGLONG end) {
    for (const auto& [id, conn] : members_)
        if (IsNullGuid(except) || id != except) conn->OnAddEnvelope(cPoints, pEnvelope, start, end);
}

// Passes segments from one member to the others; a null pConn reaches every member. The group lock
// is let go before the members are called, while the notify lock keeps the member map unchanged
// during the walk.
STDMETHODIMP CConnectionGroup::AddEnvelope(IParamConnection* pConn, DWORD cPoints, _MP_ENVELOPE_SEGMENT* pEnvelope,
                                           LONGLONG refTimeStart, LONGLONG refTimeEnd) {
    Guard n(notifyLock_);
    {
        Guard g(lock_);
        if (!enabled_) return S_FALSE;
    }
    if (cPoints == 0) return S_OK;
    GUID source = GUID_NULL;
    if (pConn && FAILED(pConn->GetID(&source))) return E_FAIL;
    FanOutEnvelope(source, cPoints, pEnvelope, refTimeStart, refTimeEnd);
    return S_OK;
}

STDMETHODIMP CConnectionGroup::FlushEnvelope(IParamConnection* pConn, LONGLONG refTimeStart, LONGLONG refTimeEnd) {
    Guard n(notifyLock_);
    {
        Guard g(lock_);
        if (!enabled_) return S_FALSE;
    }
    GUID source = GUID_NULL;
    if (pConn && FAILED(pConn->GetID(&source))) return E_FAIL;
    for (const auto& [id, conn] : members_)
        if (IsNullGuid(source) || id != source) conn->OnFlushEnvelope(refTimeStart, refTimeEnd);
    return S_OK;
}

// Reads the envelope again up to the end of the last sent window and gives it to pConn, or to
// every member when pConn is null. It answers S_FALSE when nothing is being rendered, so there is
// nothing to catch up with.
STDMETHODIMP CConnectionGroup::ResendEnvelope(IParamConnection* pConn, LONGLONG refTimeStart) {
    Guard n(notifyLock_);
    LONGLONG delta;
    int state;
    {
        Guard g(lock_);
        delta = lastClock_ - refTimeStart;
        if (!envelope_) return S_FALSE;
        state = renderState_;
    }
    ComPtr<IAutomationDoc> doc;
    HRESULT hr = OwnerDoc(doc);
    if (FAILED(hr)) return hr;
    ComPtr<IAutomationRenderer> renderer;
    if (FAILED(hr = doc->QueryInterface(IID_IAutomationRenderer, reinterpret_cast<void**>(&renderer)))) return hr;
    if (renderer->IsRendering() != S_OK) return S_FALSE;
    if (state != 1 && renderer->IsRenderingGroup(this) != S_OK) return S_FALSE;

    // The resend buffer and the envelope member stay while the notify lock is held.
    IParamConnectionEnvelope* envelope;
    LONGLONG t = refTimeStart, end;
    bool loop;
    {
        Guard g(lock_);
        envelope = envelope_.Get();
        if (!envelope) return S_FALSE;
        loop = loopFlag_;
        // In a loop the read begins no later than the loop start, so that the part played again on
        // the next pass is included.
        if (loop && loopStart_ < t) t = loopStart_;
        end = lastSentEnd_;
    }
    if (FAILED(hr = envelope->GetEnvelope(t, end, &resendCount_, &resendBuffer_, 0))) return hr;
    LONGLONG t2 = t;
    double v = 0.0;
    if (FAILED(hr = EnvelopeValueAt(envelope, &t2, &v))) return hr;
    if (hr == S_FALSE) {
        // The jump point goes in front of the segments; it never takes the place of the first.
        auto* grown = static_cast<_MP_ENVELOPE_SEGMENT*>(
            CoTaskMemRealloc(resendBuffer_, (resendCount_ + 1) * sizeof(_MP_ENVELOPE_SEGMENT)));
        if (!grown) return E_OUTOFMEMORY;
        resendBuffer_ = grown;
        std::memmove(grown + 1, grown, resendCount_ * sizeof *grown);
        grown[0] = JumpSegment(refTimeStart, v);
        ++resendCount_;
    }
    if (FAILED(hr = ClipAndShiftSegments(resendCount_, resendBuffer_, delta, loop))) return hr;
    if (pConn) return pConn->OnAddEnvelope(resendCount_, resendBuffer_, refTimeStart, end);
    // AddEnvelope takes the notify lock again on this thread, so that lock has to allow re-entry
    // by its holder.
    return AddEnvelope(nullptr, resendCount_, resendBuffer_, refTimeStart, end);
}

// Clears the loop and window state, then records the group's present value with its time. State 2
// marks the time in between: SendEnvelopeEx and InitRender both refuse it, and the final 0 lets a
// new render begin.
STDMETHODIMP CConnectionGroup::EndRender() {
    Guard n(notifyLock_);
    {
        Guard g(lock_);
        loopStartValue_ = 0.0;
        envelopeActive_ = true;
        renderState_ = 2;
        loopFlag_ = false;
        loopStart_ = loopEnd_ = 0;
        loopStartSamples_ = loopEndSamples_ = 0;
        loopJumpNeeded_ = false;
        lastSentEnd_ = 0;
    }
    ComPtr<ITimeConvert> ts;
    HRESULT hr = TimeServer(ts);
    if (FAILED(hr)) return hr;
    double value = 0.0;
    // Called with the group lock released and after the render state is cleared, so the value is
    // read for a group that no longer sends.
    if (FAILED(hr = GetValue(&value))) return hr;
    LONGLONG now = 0;
    if (FAILED(hr = ts->GetMidiRefTime(&now))) return hr;
    Guard g(lock_);
    lastValue_ = value;
    lastValueTime_ = now;
    valueState_ = 2;
    renderState_ = 0;
    return S_OK;
}

}  // namespace fwauto
