/*
 * Carries what an automation group sends (values, envelopes, flushes, punches) to one indexed
 * parameter of a target object, turning 0..1 values into the parameter's own range on the way. The
 * target pointer is changed and counted under m_familyLock, while the index, last value, offset
 * and envelope flag are atomics read without it. The plug-in family can resample curves into a
 * batch of jump points before PassEnvelope maps and delivers them. The factories at the end fill a
 * connection's attributes between Lock(TRUE) and Lock(FALSE) and give it a target only after that.
 */
#include "audio/fx/automation/AudioParamConnection.h"

#include <cmath>
#include <cstring>

#include "audio/engine/EngineError.h"
#include "audio/fx/automation/ConnectionLinks.h"
#include "audio/fx/automation/MediaParamsCalls.h"
#include "model/ParamConnectionImpl.h"

// Segments() casts one record type to the other without copying, so a difference in size would
// make every element after the first read from the wrong place.
static_assert(sizeof(_MP_ENVELOPE_SEGMENT) == sizeof(AutoEnvelopeSegment));
static_assert(offsetof(_MP_ENVELOPE_SEGMENT, iCurve) == offsetof(AutoEnvelopeSegment, iCurve));
static_assert(sizeof(_MP_PARAMINFO) == sizeof(AutoParamInfo));

namespace {

// The media-parameter face's identifier, which a connection answers with its target.
constexpr IID kIidMediaParams = {0x6D6CBB61, 0xA223, 0x44AA, {0x84, 0x2F, 0xA2, 0xF0, 0x67, 0x50, 0xBE, 0x6E}};
// GetParamInfo reports a parameter of this type as MPT_BOOL; other types are MPT_FLOAT.
constexpr GUID kParamTypeMute = {0xb7bdd951, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
// Members of a container of this type go back to neutral when their group's pair breaks up.
constexpr GUID kContainerResetsPair = {0x6fa5c1cc, 0x1c8d, 0x11d4, {0x85, 0x4e, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};

// The result is the caller's own array under another type, so the in-place mapping in PassEnvelope
// also changes what the caller holds.
AutoEnvelopeSegment* Segments(_MP_ENVELOPE_SEGMENT* s) { return reinterpret_cast<AutoEnvelopeSegment*>(s); }

// Holds the lock for a scope, so early returns release it too. Scopes may nest on one thread, as
// when a punch calls the flush, because the lock is recursive.
class Locked {
public:
    explicit Locked(CCritSec& lock) : m_lock(lock) { m_lock.Lock(); }
    ~Locked() { m_lock.Unlock(); }

private:
    CCritSec& m_lock;
};

bool IsDbType(const GUID& type) {
    return type == PARAM_TYPE_VOLUME || type == PARAM_TYPE_OFFSETABLE_2 || type == PARAM_TYPE_OFFSETABLE_4;
}

// capacity includes the terminator and must be at least 1, since to[i] = 0 is written even for a
// null source. With a capacity of 32, at most 31 characters are copied and longer text is cut.
void CopyText(WCHAR* to, LPCWSTR from, size_t capacity) {
    size_t i = 0;
    if (from)
        for (; i + 1 < capacity && from[i]; ++i) to[i] = from[i];
    to[i] = 0;
}

// A jump has no length: start and end share one time and one value, so a reader of either end gets
// the same answer.
AutoEnvelopeSegment JumpPoint(LONGLONG time, float value, DWORD flags) {
    AutoEnvelopeSegment p{};
    p.rtStart = p.rtEnd = time;
    p.valStart = p.valEnd = value;
    p.iCurve = autoparam::kCurveJump;
    p.flags = flags;
    return p;
}

}  // namespace

double NormalizedToParamValue(double v, const AutoParamInfo& info) {
    // Must come before the clamp: comparisons with a NaN are false, so the clamp would let it
    // through to the target.
    if (std::isnan(v)) v = 1.0;
    v = v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
    // For a range of -96 to 0, v = 0.5 gives -96 + 0.5 * 96 = -48.
    return double(info.mpdMinValue) + v * (double(info.mpdMaxValue) - double(info.mpdMinValue));
}

// ---- CAudioParamConnection ----

CAudioParamConnection::CAudioParamConnection() { m_familyLock.Create(); }

CAudioParamConnection::~CAudioParamConnection() {
    // An uncounted target was never given a reference here, so releasing it would take one that
    // belongs to somebody else.
    if (m_target && m_targetCounted) m_target->Release();
    m_target = nullptr;
}

namespace {

// The creation sequence of both families: made, counted, aggregated when asked, registered.
template <class Family>
HRESULT MakeFamily(Family** out, IUnknown* document, IUnknown* outer, Family* (*make)()) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!document) return E_POINTER;
    Family* c = make();
    if (!c) return E_OUTOFMEMORY;
    // This is the reference the caller ends up owning. Taking it before the setup steps also lets
    // the failure path below dispose of the object with a single Release.
    c->AddRef();
    // An object that is not usable is reported as out of memory, and none of the later steps run
    // on it. Each step after this needs the one before to have succeeded.
    HRESULT hr = c->IsUsable() ? c->SetOuter(outer) : E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) hr = c->Initialize(GUID_NULL, document);
    if (SUCCEEDED(hr)) hr = c->InitializeFamily();
    if (FAILED(hr)) {
        c->Release();
        return hr;
    }
    *out = c;
    return S_OK;
}

}  // namespace

HRESULT CAudioParamConnection::CreateInstance(CAudioParamConnection** out, IUnknown* document, IUnknown* outer) {
    return MakeFamily<CAudioParamConnection>(out, document, outer,
                                             [] { return new (std::nothrow) CAudioParamConnection; });
}

// The media-parameter face is answered with the target object rather than this one, and the
// reference GetTarget took passes to the caller. Without a target that face is refused and *object
// is null; other identifiers go to the base class.
STDMETHODIMP CAudioParamConnection::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == kIidMediaParams) {
        *object = nullptr;
        IUnknown* target = GetTarget();
        if (!target) return E_NOINTERFACE;
        *object = target;
        return S_OK;
    }
    return CParamConnection<IParamConnection>::QueryInterface(riid, object);
}

void CAudioParamConnection::SetTarget(IUnknown* target, BOOL counted) {
    Locked l(m_familyLock);
    // The new target is counted before the old one is released, so setting the same target again
    // cannot drop its last reference in between.
    if (target && counted) target->AddRef();
    IUnknown* old = m_target;
    const BOOL oldCounted = m_targetCounted;
    m_target = target;
    // Stays FALSE for a null target, so a later call or the destructor has nothing to release.
    m_targetCounted = target && counted;
    if (old && oldCounted) old->Release();
}

// The reference is added under the lock. Otherwise SetTarget on another thread could release the
// target between reading the pointer and counting it.
IUnknown* CAudioParamConnection::GetTarget() {
    Locked l(m_familyLock);
    if (m_target) m_target->AddRef();
    return m_target;
}

BOOL CAudioParamConnection::IsAimedAt(IUnknown* target) {
    Locked l(m_familyLock);
    return m_target == target;
}

IUnknown* CAudioParamConnection::GetCapture() {
    IUnknown* target = GetTarget();
    IUnknown* capture = nullptr;
    if (target) {
        MpQueryCapture(target, &capture);
        target->Release();
    }
    return capture;
}

BOOL CAudioParamConnection::CachedOffset(double* offset) const {
    // The acquire pairs with the release store of the flag in RefreshGroupOffset and OnNotify: a
    // reader that sees TRUE also sees the offset stored before it. When this returns FALSE,
    // *offset is left untouched.
    if (!m_hasOffset.load(std::memory_order_acquire)) return FALSE;
    *offset = m_offset.load(std::memory_order_relaxed);
    return TRUE;
}

void CAudioParamConnection::RefreshGroupOffset() {
    IParamConnectionGroup* group = nullptr;
    double offset = 0.0;
    BOOL has = FALSE;
    if (SUCCEEDED(GetConnectionGroup(&group)) && group) {
        // Compared with S_OK rather than tested with SUCCEEDED, so another success code such as
        // S_FALSE counts as having no offset.
        has = group->GetOffsetValue(&offset) == S_OK;
        group->Release();
    }
    // The value goes first and the flag second; the other order would let CachedOffset pair a
    // fresh flag with an old value. Without a group, 0 and FALSE are stored.
    m_offset.store(offset, std::memory_order_relaxed);
    m_hasOffset.store(has, std::memory_order_release);
}

void CAudioParamConnection::UpdateEnvelopeFlag() {
    IParamConnectionGroup* group = nullptr;
    BOOL has = FALSE;
    if (SUCCEEDED(GetConnectionGroup(&group)) && group) {
        has = group->HasEnvelope() == S_OK;
        group->Release();
    }
    m_hasEnvelope.store(has, std::memory_order_release);
}

BOOL CAudioParamConnection::ReadTargetInfo(IUnknown* target, AutoParamInfo* info) {
    // An engine collection gives its range without the label, whose copy would allocate on the
    // thread that sends the envelopes.
    if (LinkCollectionRange(target, GetParamIndex(), info)) return TRUE;
    return target && SUCCEEDED(MpGetParamInfo(target, GetParamIndex(), info));
}

// Describes the connection's own 0..1 scale, not the target's range; the target's range is read
// through ReadTargetInfo. The result is that of GetName, and the other fields are filled even when
// the name cannot be had.
STDMETHODIMP CAudioParamConnection::GetParamInfo(_MP_PARAMINFO* info) {
    if (!info) return E_INVALIDARG;
    GUID type = GUID_NULL;
    DWORD number = 0;
    GetParameterAttributes(&type, &number);
    double neutral = 0.0;
    GetNeutralValue(&neutral);
    // Clearing the whole record first leaves the label an empty string when there is no name.
    std::memset(info, 0, sizeof(*info));
    info->mpType = type == kParamTypeMute ? MPT_BOOL : MPT_FLOAT;
    info->mopCaps = 0;
    info->mpdMinValue = 0.0f;
    info->mpdMaxValue = 1.0f;
    info->mpdNeutralValue = float(neutral);
    CopyText(info->szUnitText, IsDbType(type) ? u"dB" : u"%", 32);
    LPWSTR name = nullptr;
    const HRESULT hr = GetName(&name);
    if (name) {
        CopyText(info->szLabel, name, 32);
        CoTaskMemFree(name);
    }
    return hr;
}

STDMETHODIMP CAudioParamConnection::OnAdvise(IParamConnection*) {
    UpdateEnvelopeFlag();
    RefreshGroupOffset();
    return S_OK;
}

STDMETHODIMP CAudioParamConnection::OnUnadvise(IParamConnection* member) {
    if (!member) return E_POINTER;
    IParamConnectionGroup* group = nullptr;
    if (FAILED(GetConnectionGroup(&group)) || !group) {
        // With no group left nothing can send an envelope, so the flag is cleared and the
        // parameter keeps its value.
        m_hasEnvelope.store(FALSE, std::memory_order_release);
        return S_OK;
    }
    m_hasEnvelope.store(group->HasEnvelope() == S_OK, std::memory_order_release);
    ULONG count = 0;
    group->GetConnectionCount(&count);
    group->Release();
    GUID containerId = GUID_NULL;
    member->GetContainerAttributes(&containerId, nullptr, nullptr);
    // The reset needs both a group count of exactly 2 at this moment and a leaving member from the
    // resetting container. With a count of 3, for example, the target is left alone.
    if (count != 2 || containerId != kContainerResetsPair) return S_OK;
    IUnknown* target = GetTarget();
    if (!target) return S_OK;
    AutoParamInfo info{};
    // The neutral value comes from the target's description and is already in the parameter's own
    // range, so it is sent without mapping. If it cannot be read, 0 is sent.
    const float neutral = ReadTargetInfo(target, &info) ? info.mpdNeutralValue : 0.0f;
    const HRESULT hr = MpSetParam(target, GetParamIndex(), neutral);
    target->Release();
    return hr;
}

STDMETHODIMP CAudioParamConnection::OnNotify(double value) {
    // Held through the call to the target, so SetTarget cannot swap or release m_target halfway.
    // That is why m_target is used here without a reference of its own.
    Locked l(m_familyLock);
    IParamConnectionGroup* group = nullptr;
    if (SUCCEEDED(GetConnectionGroup(&group)) && group) {
        int32_t offsetMode = 0;
        // In a non-zero notify mode the group's own value replaces the one passed in, provided
        // GetValue delivers one.
        if (SUCCEEDED(group->GetNotifyMode(&offsetMode)) && offsetMode) group->GetValue(&value);
        double offset = 0.0;
        const BOOL has = group->GetOffsetValue(&offset) == S_OK;
        m_offset.store(offset, std::memory_order_relaxed);
        m_hasOffset.store(has, std::memory_order_release);
        group->Release();
    }
    // The normalised value is kept, before mapping and even without a target, so LastValue stays
    // on the 0..1 scale.
    m_lastValue.store(value, std::memory_order_release);
    if (!m_target) return S_OK;
    AutoParamInfo info{};
    // When the target gives no range, the value goes on unmapped.
    const double mapped = ReadTargetInfo(m_target, &info) ? NormalizedToParamValue(value, info) : value;
    return MpSetParam(m_target, GetParamIndex(), float(mapped));
}

STDMETHODIMP CAudioParamConnection::OnModeChange(int32_t) {
    RefreshGroupOffset();
    return S_OK;
}

// Maps the segments where they lie, so the same array must not be passed twice: a second pass
// would map values that are already in the parameter's range. Without a target this succeeds and
// leaves the array as it was.
HRESULT CAudioParamConnection::PassEnvelope(DWORD count, AutoEnvelopeSegment* segments) {
    IUnknown* target = GetTarget();
    if (!target) return S_OK;
    AutoParamInfo info{};
    if (ReadTargetInfo(target, &info))
        for (DWORD i = 0; i < count; ++i) {
            segments[i].valStart = float(NormalizedToParamValue(segments[i].valStart, info));
            segments[i].valEnd = float(NormalizedToParamValue(segments[i].valEnd, info));
        }
    HRESULT hr;
    {
        // Only the delivery runs under the lock. The reference from GetTarget keeps the target
        // alive during the mapping and even if SetTarget replaces it meanwhile.
        Locked l(m_familyLock);
        hr = MpAddEnvelope(target, GetParamIndex(), count, segments);
    }
    target->Release();
    return hr;
}

STDMETHODIMP CAudioParamConnection::OnAddEnvelope(DWORD count, _MP_ENVELOPE_SEGMENT* segments, LONGLONG, LONGLONG) {
    if (count && !segments) return E_POINTER;
    // An envelope arriving moves the parameter, whatever the group said when this joined it.
    if (count) MarkEnvelope();
    return PassEnvelope(count, Segments(segments));
}

STDMETHODIMP CAudioParamConnection::OnFlushEnvelope(LONGLONG start, LONGLONG end) {
    Locked l(m_familyLock);
    if (!m_target) return S_OK;
    return MpFlushEnvelope(m_target, GetParamIndex(), start, end);
}

// A negative time stands for no bound, so the pair of calls clears both ends of a reference-time
// window. The calls are virtual and reach the plug-in family's overrides; their results are
// dropped.
STDMETHODIMP CAudioParamConnection::OnEndRecord() {
    OnPunchIn(-1, PUNCH_REFTIME);
    OnPunchOut(-1, PUNCH_REFTIME);
    return S_OK;
}

STDMETHODIMP CAudioParamConnection::OnPunchIn(LONGLONG start, PUNCH_TYPE punch) {
    Locked l(m_familyLock);
    IUnknown* capture = nullptr;
    if (m_target && SUCCEEDED(MpQueryCapture(m_target, &capture)) && capture) {
        const HRESULT hr = MpBeginCapture(capture, GetParamIndex(), start, DWORD(punch));
        capture->Release();
        // A capture that did not start ends the punch here, before the flush, so the envelope
        // already in the target survives.
        if (FAILED(hr)) return EngineFail(hr);
    }
    // Flushes the whole time line from 0 on, whether or not the target has a capture face. The
    // call takes m_familyLock a second time, which works only because it is recursive.
    return OnFlushEnvelope(0, 0x7FFFFFFFFFFFFFFFLL);
}

STDMETHODIMP CAudioParamConnection::OnPunchOut(LONGLONG end, PUNCH_TYPE punch) {
    HRESULT hr;
    {
        Locked l(m_familyLock);
        IUnknown* capture = nullptr;
        if (m_target && SUCCEEDED(MpQueryCapture(m_target, &capture)) && capture) {
            // The result is not looked at: the flush below runs either way, and its result decides
            // what is returned and whether the envelope is asked for again.
            MpEndCapture(capture, GetParamIndex(), end, DWORD(punch));
            capture->Release();
        }
        hr = OnFlushEnvelope(0, 0x7FFFFFFFFFFFFFFFLL);
    }
    // A group wraps every value change it passes on (not recording) in a punch at once: the
    // envelope the target played is asked for again from the punch out, else one move of a
    // fader would leave the parameter without its envelope until the transport starts again.
    // Outside our lock: the group's fan-outs take its locks before ours.
    if (SUCCEEDED(hr) && (DWORD(punch) & autoparam::kPunchNow)) {
        IParamConnectionGroup* group = nullptr;
        if (SUCCEEDED(GetConnectionGroup(&group)) && group) {
            if (group->HasEnvelope() == S_OK) group->ResendEnvelope(this, end);
            group->Release();
        }
    }
    return hr;
}

// ---- ZOvAudParamConnection ----

ZOvAudParamConnection::~ZOvAudParamConnection() {
    if (m_captureOwner) m_captureOwner->Release();
    m_captureOwner = nullptr;
}

HRESULT ZOvAudParamConnection::CreateInstance(ZOvAudParamConnection** out, IUnknown* document, IUnknown* outer) {
    return MakeFamily<ZOvAudParamConnection>(out, document, outer,
                                             [] { return new (std::nothrow) ZOvAudParamConnection; });
}

void ZOvAudParamConnection::SetCaptureOwner(IUnknown* owner) {
    Locked l(m_familyLock);
    // Counted before the old owner is released, as in SetTarget, so passing the same owner twice
    // is harmless.
    if (owner) owner->AddRef();
    IUnknown* old = m_captureOwner;
    m_captureOwner = owner;
    if (old) old->Release();
}

// Fills m_info, which DecimateEnvelope and EvaluateSegment read without asking the target again.
// It has to run after SetTarget, and once more if the target's description changes.
HRESULT ZOvAudParamConnection::LoadParamInfo() {
    IUnknown* target = GetTarget();
    if (!target) return E_UNEXPECTED;
    const HRESULT hr = MpGetParamInfo(target, GetParamIndex(), &m_info);
    target->Release();
    return hr;
}

HRESULT ZOvAudParamConnection::EvaluateSegment(LONGLONG time, const AutoEnvelopeSegment& s, double* value) const {
    *value = 0.0;
    // Both ends belong to the segment, so a time equal to rtStart or rtEnd is accepted.
    if (time < s.rtStart || time > s.rtEnd) return E_INVALIDARG;
    double v;
    // A segment without length takes this branch whatever its curve, which keeps the division
    // below from dividing by zero.
    if (s.iCurve == autoparam::kCurveJump || s.rtStart == s.rtEnd) {
        v = s.valStart;
    } else {
        const double x = double(time - s.rtStart) / double(s.rtEnd - s.rtStart);
        const double d = double(s.valEnd) - double(s.valStart);
        // Halfway from 0 to 1 (x = 0.5, d = 1), linear gives 0.5, square 0.25, inverse square 1 -
        // 0.25 = 0.75 and sine (0 + 1) / 2 = 0.5.
        switch (s.iCurve) {
            case autoparam::kCurveLinear: v = s.valStart + d * x; break;
            case autoparam::kCurveSquare: v = s.valStart + d * x * x; break;
            case autoparam::kCurveInvSquare: v = s.valEnd - d * (x - 1) * (x - 1); break;
            case autoparam::kCurveSine: v = s.valStart + d * (std::sin((2 * x - 1) * M_PI / 2) + 1) / 2; break;
            default: v = 0.0; break;
        }
    }
    // A two-state parameter gets only 0 or 1, with 0.5 counting as on. Neighbouring ticks then
    // often agree, and DecimateEnvelope drops the repeats.
    if (m_info.mpType == autoparam::kTypeBool) v = v >= 0.5 ? 1.0 : 0.0;
    *value = v;
    return S_OK;
}

// On entry m_batchCount is below kBatchSize, so the write stays inside the batch. The 256th point
// sends the block and empties it, which keeps that true for the next call.
HRESULT ZOvAudParamConnection::CommitBatchSegment(const AutoEnvelopeSegment& point) {
    m_batch[m_batchCount++] = point;
    if (m_batchCount < LONG(kBatchSize)) return S_OK;
    const HRESULT hr = PassEnvelope(kBatchSize, m_batch);
    // Only the first failure is kept. The loop in DecimateEnvelope ignores this return value and
    // goes on, and reads m_batchResult at the end.
    if (FAILED(hr) && SUCCEEDED(m_batchResult)) m_batchResult = hr;
    std::memset(m_batch, 0, sizeof(m_batch));
    m_batchCount = 0;
    return hr;
}

// Replaces each curve by jump points on a fixed time grid. With a step of 500000, a linear segment
// from 0 to 1 over times 0 to 2000000 becomes jumps to 0, 0.25, 0.5, 0.75 and 1, if the reference
// window covers it. The caller holds m_familyLock, which guards the batch.
HRESULT ZOvAudParamConnection::DecimateEnvelope(DWORD count, AutoEnvelopeSegment* env, LONGLONG refStart,
                                                LONGLONG refEnd) {
    // An interval of 0 or less could never step: such a parameter gets its curves as they are.
    if (m_info.mopCaps != autoparam::kCapsCurveJump || m_interval <= 0 || count == 0)
        return PassEnvelope(count, env);
    const LONGLONG first = env[0].rtStart;
    const LONGLONG last = env[count - 1].rtEnd;
    const LONGLONG from = first > refStart ? first : refStart;
    const LONGLONG step = m_interval;
    // The first grid time after from: with a step of 500000, 1200000 gives 1500000, and 1000000
    // also gives 1500000. The start itself is covered by the separate start point in the loop.
    LONGLONG tick = from - (from % step) + step;
    m_batchCount = 0;
    m_batchResult = S_OK;
    bool decimated = false;
    // Compares with the last point still in the batch. Just after a full block was sent the batch
    // is empty, so the next point is kept even if it repeats the value.
    auto previousIs = [&](float v) { return m_batchCount > 0 && m_batch[m_batchCount - 1].valStart == v; };
    for (DWORD i = 0; i < count; ++i) {
        const AutoEnvelopeSegment& s = env[i];
        if (s.iCurve == autoparam::kCurveJump) {
            if (!previousIs(s.valStart)) CommitBatchSegment(s);
            continue;
        }
        if (s.rtEnd < first || s.rtStart > last) continue;
        // Adds the curve's exact start when it falls before the next tick. It is skipped when the
        // previous segment ends at the same time.
        if (refStart <= s.rtStart && s.rtStart < tick && !(i > 0 && env[i - 1].rtEnd == s.rtStart)) {
            CommitBatchSegment(JumpPoint(s.rtStart, s.valStart, s.flags));
            decimated = true;
        }
        const LONGLONG until = s.rtEnd < refEnd ? s.rtEnd : refEnd;
        // tick carries over from one segment to the next, so the grid runs on across joined
        // segments. Ticks that fall in a gap before this segment are stepped over.
        for (; tick < until; tick += step) {
            if (tick < s.rtStart || tick >= s.rtEnd) continue;
            double v = 0.0;
            if (FAILED(EvaluateSegment(tick, s, &v)) || previousIs(float(v))) continue;
            CommitBatchSegment(JumpPoint(tick, float(v), s.flags));
            decimated = true;
        }
        // The exact end is added only when the next segment does not begin there.
        if (!(i + 1 < count && env[i + 1].rtStart == s.rtEnd)) {
            CommitBatchSegment(JumpPoint(s.rtEnd, s.valEnd, s.flags));
            decimated = true;
        }
    }
    HRESULT hr;
    if (!decimated) hr = PassEnvelope(count, env);
    else if (m_batchCount > 0) hr = PassEnvelope(DWORD(m_batchCount), m_batch);
    else hr = S_OK;
    // A block handed on during the loop that failed is the envelope's failure too.
    if (SUCCEEDED(hr) && FAILED(m_batchResult)) hr = m_batchResult;
    std::memset(m_batch, 0, sizeof(m_batch));
    m_batchCount = 0;
    return hr;
}

STDMETHODIMP ZOvAudParamConnection::OnAddEnvelope(DWORD count, _MP_ENVELOPE_SEGMENT* segments, LONGLONG start,
                                                  LONGLONG end) {
    if (count == 0) return S_OK;
    if (!segments) return E_POINTER;
    MarkEnvelope();
    Locked l(m_familyLock);
    // With a capture owner the envelope is always passed on; m_punchedIn matters only for a
    // plug-in without one.
    if (m_captureOwner || !m_punchedIn) return DecimateEnvelope(count, Segments(segments), start, end);
    return S_OK;  // punched in by hand: the plug-in's own value holds until the punch out
}

STDMETHODIMP ZOvAudParamConnection::OnPunchIn(LONGLONG start, PUNCH_TYPE punch) {
    if (m_captureOwner) return CAudioParamConnection::OnPunchIn(start, punch);
    // Without a capture owner there is no window to keep, so only an immediate punch is accepted.
    if (!(DWORD(punch) & autoparam::kPunchNow)) return E_INVALIDARG;
    Locked l(m_familyLock);
    if (m_target) MpFlushEnvelope(m_target, GetParamIndex(), start, autoparam::kDayRefTime);
    m_punchedIn = TRUE;
    return S_OK;
}

STDMETHODIMP ZOvAudParamConnection::OnPunchOut(LONGLONG end, PUNCH_TYPE punch) {
    if (m_captureOwner) return CAudioParamConnection::OnPunchOut(end, punch);
    if (!(DWORD(punch) & autoparam::kPunchNow)) return E_INVALIDARG;
    Locked l(m_familyLock);
    // A punch out with no punch in before it succeeds and asks for nothing again.
    if (!m_punchedIn) return S_OK;
    // Cleared before the resend, because OnAddEnvelope discards what arrives while this is TRUE.
    m_punchedIn = FALSE;
    IParamConnectionGroup* group = nullptr;
    if (SUCCEEDED(GetConnectionGroup(&group)) && group) {
        if (group->HasEnvelope() == S_OK) group->ResendEnvelope(this, end);
        group->Release();
    }
    return S_OK;
}

// ---- creation ----

namespace {

template <class Family>
HRESULT SetUp(Family* c, DWORD index, LPCWSTR name, double neutral, const AudioParamAttributes& a) {
    c->SetParamIndex(index);
    HRESULT hr = S_OK;
    if (name) {
        // The setter gets a local copy cut to 255 characters, so the caller's string is never
        // handed on.
        WCHAR copy[256];
        CopyText(copy, name, 256);
        hr = c->SetName(copy);
        if (FAILED(hr)) return hr;
    }
    hr = c->SetNeutralValue(neutral);
    if (FAILED(hr)) return hr;
    hr = c->Lock(TRUE);
    if (FAILED(hr)) return hr;
    GUID connectionType = *a.connectionType, containerId = *a.containerId;
    GUID containerGuid = a.containerGuid ? *a.containerGuid : GUID_NULL;
    GUID categoryId = *a.categoryId, clsid = a.categoryClsid ? *a.categoryClsid : GUID_NULL;
    GUID parameterType = *a.parameterType;
    hr = c->SetConnectionType(&connectionType);
    if (SUCCEEDED(hr)) hr = c->SetContainerAttributes(&containerId, a.containerNumber, &containerGuid);
    if (SUCCEEDED(hr)) hr = c->SetCategoryAttributes(&categoryId, &clsid);
    if (SUCCEEDED(hr)) hr = c->SetParameterAttributes(&parameterType, a.parameterNumber);
    // Runs even when a setter failed, so the connection is never left locked. The setter's failure
    // takes precedence over the result of the unlock.
    const HRESULT unlocked = c->Lock(FALSE);
    return FAILED(hr) ? hr : unlocked;
}

// Checks the pointers that SetUp dereferences without a test. The container GUID and the category
// class may be null and become GUID_NULL there.
bool Complete(IUnknown* document, const AudioParamAttributes& a) {
    return document && a.connectionType && a.containerId && a.categoryId && a.parameterType;
}

}  // namespace

HRESULT CreateAudioParamConnection(IUnknown* document, DWORD index, LPCWSTR name, double neutral,
                                   const AudioParamAttributes& attributes, LPCWSTR, IUnknown* target,
                                   CAudioParamConnection** out) {
    if (out) *out = nullptr;
    if (!out || !Complete(document, attributes)) return E_INVALIDARG;
    CAudioParamConnection* c = nullptr;
    HRESULT hr = CAudioParamConnection::CreateInstance(&c, document, nullptr);
    if (FAILED(hr)) return EngineFail(hr);
    hr = SetUp(c, index, name, neutral, attributes);
    if (FAILED(hr)) {
        // Drops the only reference, so the half-built connection goes away and *out stays null.
        c->Release();
        return hr;
    }
    if (target) c->SetTarget(target);
    *out = c;
    return S_OK;
}

HRESULT CreateFxAudParamConnection(IUnknown* document, DWORD index, LPCWSTR name, double neutral,
                                   const AudioParamAttributes& attributes, LPCWSTR, IUnknown* target,
                                   IUnknown* captureOwner, LONG decimationMsec, ZOvAudParamConnection** out) {
    if (out) *out = nullptr;
    if (!out || !target || !Complete(document, attributes)) return E_INVALIDARG;
    ZOvAudParamConnection* c = nullptr;
    HRESULT hr = ZOvAudParamConnection::CreateInstance(&c, document, nullptr);
    if (FAILED(hr)) return EngineFail(hr);
    c->SetDecimationMsec(decimationMsec);
    hr = SetUp(c, index, name, neutral, attributes);
    if (FAILED(hr)) {
        c->Release();
        return hr;
    }
    c->SetTarget(target);
    if (captureOwner) c->SetCaptureOwner(captureOwner);
    // Comes after SetTarget, since it fails without a target. Its result is not passed on: the
    // connection is returned even when the description could not be read.
    c->LoadParamInfo();
    *out = c;
    return S_OK;
}
