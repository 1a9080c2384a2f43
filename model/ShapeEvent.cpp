/*
 * Works out the level of an automation segment at a given time, and cuts, converts and stores that
 * segment. The arithmetic runs on plain seconds; the segment's own times may be musical or in
 * seconds, so ValueAt converts them first, and Trim relies on ValueAt for the level at the cut. A
 * jump counts as a point: its end is its start, whatever length is stored.
 */
#include "model/ShapeEvent.h"

#include <bit>
#include <cmath>
#include <new>

#include "foundation/persist/PersistArchive.h"
#include "model/TimeInterfaces.h"

namespace {

constexpr double kHalfPi = 1.5707963267948966;

double ClampUnit(double v) {
    if (!(v <= 1.0)) return 1.0;  // NaN too
    return v < 0.0 ? 0.0 : v;
}

// Only the seconds form holds a floating-point number, so only it can be NaN or infinite.
bool IsDamagedTime(ULONGLONG raw) { return xtime::IsSeconds(raw) && !std::isfinite(xtime::Seconds(raw)); }

// Zero in the value's own form.
ULONGLONG ZeroLike(ULONGLONG raw) { return xtime::IsMusical(raw) ? xtime::kMusicalZero : xtime::FromSeconds(0.0); }

}  // namespace

HRESULT EvaluateCurve(double* out, double t, LONG curve, double start, double length, double a, double b) {
    if (!out) return E_POINTER;
    if (t < start) {
        *out = 0.0;
        return E_FAIL;
    }
    if (start + length < t) {
        *out = b;
        return S_FALSE;
    }
    // The range checks come first, so a zero length gets here only with t equal to start.
    // Returning now also keeps the division below from dividing by zero.
    if (curve == MP_CURVE_JUMP || length <= 0.0) {
        *out = a;
        return S_OK;
    }
    // f runs from 0 at the start to 1 at the end. Halfway from a = 0 to b = 1, linear and sine
    // give 0.5, square 0.25 and inverse square 0.75.
    const double f = (t - start) / length;
    switch (curve) {
    case MP_CURVE_LINEAR:
        *out = a + (b - a) * f;
        break;
    case MP_CURVE_SQUARE:
        *out = a + (b - a) * f * f;
        break;
    case MP_CURVE_INVSQUARE:
        *out = b - (b - a) * (f - 1) * (f - 1);
        break;
    case MP_CURVE_SINE:
        // Halved, so that the curve runs from a to b as the automation server plays it.
        *out = a + (b - a) * (std::sin((2 * f - 1) * kHalfPi) + 1) / 2;
        break;
    default:
        *out = 0.0;
        break;
    }
    return S_OK;
}

CShapeEvent::CShapeEvent(ITimeConvert* conv) : m_start(conv, 0), m_length(conv, 0) {}

CShapeEvent* CShapeEvent::Create(ITimeConvert* conv) { return new (std::nothrow) CShapeEvent(conv); }

CShapeEvent* CShapeEvent::Clone() const { return new (std::nothrow) CShapeEvent(*this); }

void CShapeEvent::SetCurve(LONG curve) {
    // The stored length is really lost: going back to another curve later leaves a zero-length
    // segment until SetLength is called.
    if (curve == MP_CURVE_JUMP) m_length.SetRaw(ZeroLike(m_length.GetRaw()));
    m_curve = curve;
}

void CShapeEvent::GetLength(CXTime* out) const {
    if (!out) return;
    *out = m_length;
    // SetLength and a load can both leave a nonzero length on a jump, so zero is forced here as
    // well.
    if (m_curve == MP_CURVE_JUMP) out->SetRaw(ZeroLike(m_length.GetRaw()));
}

void CShapeEvent::GetEnd(CXTime* out) const {
    if (!out) return;
    if (m_curve == MP_CURVE_JUMP) {
        *out = m_start;
        return;
    }
    *out = m_start + m_length;
}

void CShapeEvent::SetLength(const CXTime* length) {
    if (!length) return;
    m_length = *length;
    if (m_length.IsNegative()) m_length.SetRaw(ZeroLike(m_length.GetRaw()));
}

void CShapeEvent::SetTimeConverter(ITimeConvert* conv) {
    m_start.SetConverter(conv);
    m_length.SetConverter(conv);
}

BOOL CShapeEvent::MakeForm(const CXTime* base, bool seconds) {
    // The length is measured from the start as it stands before the conversion.
    const CXTime lengthBase = base ? *base + m_start : m_start;
    BOOL a = seconds ? m_start.MakeSeconds(base) : m_start.MakeMusical(base);
    // Both conversions run before the results are combined; a short-circuit would leave the length
    // in the old form once the start had changed.
    BOOL b = seconds ? m_length.MakeSeconds(&lengthBase) : m_length.MakeMusical(&lengthBase);
    return (a || b) ? TRUE : FALSE;
}

BOOL CShapeEvent::MakeSeconds(const CXTime* base) { return MakeForm(base, true); }

BOOL CShapeEvent::MakeMusical(const CXTime* base) { return MakeForm(base, false); }

HRESULT CShapeEvent::ValueAt(double* out, const CXTime& t) const {
    if (!out) return E_POINTER;
    CXTime at(t);
    if (!at.PeekConverter()) at.SetConverter(m_start.PeekConverter());
    CXTime end;
    GetEnd(&end);
    const double start = m_start.GetSeconds();
    const bool jump = m_curve == MP_CURVE_JUMP;
    // Taken as end minus start because the duration of a musical length depends on the tempo where
    // it lies.
    const double length = jump ? 0.0 : end.GetSeconds() - start;
    // A jump passes its start value for both levels, so later times give that value too, with
    // S_FALSE; m_endValue plays no part.
    return EvaluateCurve(out, at.GetSeconds(), m_curve, start, length, m_startValue, jump ? m_startValue : m_endValue);
}

HRESULT CShapeEvent::Trim(const CXTime& newLength, BOOL keepEnd) {
    if (newLength.IsNegative()) return E_INVALIDARG;
    CXTime length;
    GetLength(&length);
    CXTime removed(length);
    removed -= newLength;
    CXTime cut(m_start);
    if (keepEnd)
        cut += removed;
    else
        cut += newLength;
    double v = 0.0;
    // Evaluated before anything changes, so a refusal leaves the segment intact. A newLength above
    // the current length puts the cut outside the segment and is refused. For a linear 0 to 1
    // segment at 10 s lasting 4 s, trimmed to 3 s, keepEnd cuts at 11 s and starts from 0.25;
    // otherwise the cut is at 13 s and the end value becomes 0.75.
    if (ValueAt(&v, cut) != S_OK) return E_INVALIDARG;
    if (keepEnd) {
        m_startValue = v;
        m_start += removed;
    } else {
        m_endValue = v;
    }
    SetLength(&newLength);
    return S_OK;
}

HRESULT CShapeEvent::Serialize(WORD version, CPersistArchive* archive) {
    if (!archive) return E_POINTER;
    if (version != 0) return S_OK;
    // The same calls serve both directions: the locals carry the members out when storing and
    // receive the data when loading. Members are assigned only after every field has been read and
    // the times checked, so a failed load changes nothing.
    ULONGLONG start = m_start.GetRaw();
    ULONGLONG length = m_length.GetRaw();
    ULONGLONG startValue = std::bit_cast<ULONGLONG>(m_startValue);
    ULONGLONG endValue = std::bit_cast<ULONGLONG>(m_endValue);
    DWORD spare = static_cast<DWORD>(m_spare);
    BYTE curve = static_cast<BYTE>(m_curve);
    HRESULT hr = archive->SerializeInt64(&start);
    if (SUCCEEDED(hr)) hr = archive->SerializeInt64(&length);
    if (SUCCEEDED(hr)) hr = archive->SerializeInt64(&startValue);
    if (SUCCEEDED(hr)) hr = archive->SerializeInt64(&endValue);
    if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&spare);
    if (SUCCEEDED(hr)) hr = archive->SerializeBytes(1, &curve);
    if (FAILED(hr)) return hr;
    if (!archive->IsStoring()) {
        // A time that is not a number cannot be placed: the segment is damaged.
        if (IsDamagedTime(start) || IsDamagedTime(length)) return STG_E_READFAULT;
        m_start.SetRaw(start);
        m_length.SetRaw(length);
        if (m_length.IsNegative()) m_length.SetRaw(ZeroLike(length));
        m_startValue = std::bit_cast<double>(startValue);
        m_endValue = std::bit_cast<double>(endValue);
        m_spare = static_cast<LONG>(spare);
        // Assigned directly rather than through SetCurve, so a jump keeps the length that was
        // stored with it.
        m_curve = curve;
    }
    // Reached after storing as well as loading, so either way the levels in memory end up within
    // 0..1: 1.5 becomes 1.0 and -0.2 becomes 0.0.
    m_startValue = ClampUnit(m_startValue);
    m_endValue = ClampUnit(m_endValue);
    return S_OK;
}
