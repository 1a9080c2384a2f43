/*
 * Edits one time value between two limits, with the current form deciding how it is shown, typed,
 * stepped and exchanged as a variant. Operations that convert first call Bind, which moves the
 * value and both limits onto the host's current time server, so that ticks, samples and seconds
 * are all worked out on one converter. Text and step keys in the musical, sample and SMPTE forms
 * go to a short-lived property of a matching kind, whose result is written back; the seconds form
 * is handled here. Parse pulls typed input into the limits, while SetVariant refuses what lies
 * outside them.
 */
#include "model/PropXTime.h"

#include <climits>
#include <cmath>

#include "foundation/props/DisplaySettings.h"
#include "foundation/props/PropHelpers.h"
#include "foundation/props/PropInt.h"
#include "foundation/props/PropSamples.h"
#include "model/TimeInterfaces.h"
#include "platform/com/Variant.h"
#include "platform/win/Text.h"

namespace {

const double kDaySeconds = 86400.0;
// 0x7FFFFFFF ticks times 65536; the fixed-tick constructor takes exactly this number as a request
// for the 24-hour limit.
const LONGLONG kFixedMaxTicks = 0x7FFFFFFF0000LL;

ITimeConvert* TimeServerOf(ITimePropertyHostProvider* owner) {
    ITimePropertyHost* host = owner ? owner->GetTimePropertyHost() : nullptr;
    return host ? host->GetTimeServer() : nullptr;
}

// A limit kept as seconds on the value's converter; one that cannot be converted stays as given.
CXTime SecondsLimit(const CXTime& value, const CXTime* limit, double fallback) {
    CXTime out;
    out.SetConverter(limit && limit->PeekConverter() ? limit->PeekConverter() : value.PeekConverter());
    if (!limit) {
        out.SetSeconds(fallback);
        return out;
    }
    out = *limit;
    // Converted while the limit still has its own converter: swapping first would read a musical
    // limit through the value's converter, which may give other seconds.
    out.MakeSeconds();
    if (value.PeekConverter()) out.SetConverter(value.PeekConverter());
    return out;
}

CXTime Musical(ITimeConvert* converter, const LONGLONG* fixed, LONGLONG fallback) {
    return CXTime(converter, fixed ? *fixed : fallback);
}

}  // namespace

// Neither constructor pulls the value into the limits; SetRange does.
CPropXTime::CPropXTime(ITimePropertyHostProvider* owner, const CXTime& value, const CXTime* minimum,
                       const CXTime* maximum)
    : CPropNeedsTime(owner),
      m_value(value),
      m_minimum(SecondsLimit(value, minimum, 0.0)),
      m_maximum(SecondsLimit(value, maximum, kDaySeconds)),
      m_form(GetTimeDisplayFlag() ? kSmpte : kMusical) {}

CPropXTime::CPropXTime(ITimePropertyHostProvider* owner, const LONGLONG* value, const LONGLONG* minimum,
                       const LONGLONG* maximum)
    : CPropNeedsTime(owner),
      m_value(Musical(TimeServerOf(owner), value, 0)),
      m_minimum(Musical(TimeServerOf(owner), minimum, 0)),
      m_maximum(Musical(TimeServerOf(owner), maximum, kFixedMaxTicks)),
      m_form(kSamples) {
    // A null maximum arrives here too, as its fallback is the same number. SetSeconds leaves the
    // limit in seconds, so MakeMusical follows to return it to musical form.
    if (m_maximum.GetFixedTicks() == kFixedMaxTicks) {
        m_maximum.SetSeconds(kDaySeconds);
        m_maximum.MakeMusical();
    }
}

CPropXTime::~CPropXTime() = default;

CProperty* CPropXTime::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropXTime::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

// A non-null result promises a host, not a time server: without a server the three times keep the
// converters they had.
ITimePropertyHost* CPropXTime::Bind() const {
    ITimePropertyHost* host = GetHost();
    if (!host) return nullptr;
    if (ITimeConvert* server = host->GetTimeServer()) {
        m_value.SetConverter(server);
        m_minimum.SetConverter(server);
        m_maximum.SetConverter(server);
    }
    return host;
}

void CPropXTime::SetRange(const CXTime& minimum, const CXTime& maximum) {
    // Stored before Bind so that the new limits get the server's converter before the comparison.
    // A value pulled in becomes a copy of the limit.
    m_minimum = minimum;
    m_maximum = maximum;
    Bind();
    if (m_value.IsBeforeRounded(m_minimum))
        m_value = m_minimum;
    else if (m_value.IsAfter(m_maximum))
        m_value = m_maximum;
}

// NaN fails both comparisons and would come back unchanged, so Parse rejects non-finite input
// before calling this.
double CPropXTime::ClampSeconds(double seconds) const {
    double low = m_minimum.GetSeconds(), high = m_maximum.GetSeconds();
    return seconds < low ? low : seconds > high ? high : seconds;
}

void CPropXTime::SetFromSamples(LONGLONG samples) {
    // The value turns into seconds; keep whatever it was when there is no usable rate.
    m_value.SetSamples(samples);
}

// In the samples and SMPTE forms the VARIANT is not written, so the caller must have initialised
// it.
void CPropXTime::GetVariant(VARIANT* value) const {
    if (!value) return;
    Bind();
    if (m_form == kMusical)
        SetVariantI4(value, m_value.GetRoundedTicks());
    else if (m_form == kSeconds)
        SetVariantR8(value, m_value.GetSeconds());
}

BOOL CPropXTime::SetVariant(const VARIANT& value) {
    Bind();
    if (m_form == kMusical) {
        int32_t ticks;
        if (!VariantAsI4(value, &ticks)) return FALSE;
        if (ticks < m_minimum.GetRoundedTicks() || ticks > m_maximum.GetRoundedTicks()) return FALSE;
        m_value.FromTicks(ticks);
        return TRUE;
    }
    if (m_form == kSeconds) {
        double seconds;
        if (!VariantAsR8(value, &seconds) || !std::isfinite(seconds)) return FALSE;
        // With the default limits 90000 s returns FALSE and leaves the value alone, where Parse
        // would store 86400.
        if (seconds < m_minimum.GetSeconds() || seconds > m_maximum.GetSeconds()) return FALSE;
        m_value.SetSeconds(seconds);
        return TRUE;
    }
    return FALSE;
}

// Judges single characters, not the text's structure. The seconds form takes no sign or exponent
// letter, though the samples form lets through whatever is not NUL.
BOOL CPropXTime::IsValidChar(WCHAR ch) const {
    if (ch == 0) return FALSE;
    if (IsDecimalDigit(ch)) return TRUE;
    switch (m_form) {
        case kMusical:
        case kSmpte: return ch == u':' || ch == u' ' || ch == u'|' || ch == u'.';
        case kSamples: return TRUE;
        case kSeconds: return ch == u' ' || ch == u'.';
        default: return FALSE;
    }
}

void CPropXTime::FormatRaw(CString& text) const {
    Bind();
    text.Format(u"%d", m_value.GetRoundedTicks());
}

void CPropXTime::Format(CString& text) const {
    // Emptied first, so a missing host or an unknown form gives empty text.
    text.Empty();
    if (!Bind()) return;
    if (m_form == kSeconds) {
        text.Format(u"%4.6lf", m_value.GetSeconds());
        return;
    }
    LONG mode;
    switch (m_form) {
        case kMusical: mode = CPropSamples::kMusical; break;
        case kSamples: mode = CPropSamples::kSamples; break;
        case kSmpte: mode = CPropSamples::kSmpte; break;
        default: return;
    }
    // Even the musical form is shown from the sample position, not from the ticks. The limits
    // passed are wide open, not this property's own.
    CPropSamples shown(m_owner, m_value.GetSamples(), 0, LLONG_MAX);
    shown.SetDisplayMode(mode);
    shown.Format(text);
}

BOOL CPropXTime::Parse(LPCWSTR text) {
    if (!Bind() || !text) return FALSE;
    switch (m_form) {
        case kMusical: {
            // The helper reads against the full tick range; the property's own limits are applied
            // afterwards, in rounded ticks.
            LONG zero = 0, low = 0, high = INT32_MAX;
            CPropMBT work(m_owner, &zero, &low, &high);
            if (!work.Parse(text)) return FALSE;
            LONG ticks = work.GetTicks();
            LONG minimum = m_minimum.GetRoundedTicks(), maximum = m_maximum.GetRoundedTicks();
            if (ticks < minimum) ticks = minimum;
            if (ticks > maximum) ticks = maximum;
            m_value.FromTicks(ticks);
            return TRUE;
        }
        case kSamples:
        case kSmpte: {
            LONGLONG current = m_value.GetSamples();
            LONGLONG minimum = m_minimum.GetSamples(), maximum = m_maximum.GetSamples();
            // Only the samples form checks the current position, and it refuses before reading the
            // text.
            if (m_form == kSamples && (current < minimum || current >= 0x80000000LL)) return FALSE;
            CPropSamples work(m_owner, current, 0, LLONG_MAX);
            work.SetDisplayMode(m_form == kSamples ? CPropSamples::kSamples : CPropSamples::kSmpte);
            if (!work.Parse(text)) return FALSE;
            LONGLONG samples = work.GetSamples();
            // Held to the limits at both ends (and to what a sample position of the value can hold).
            if (samples > maximum) samples = maximum;
            // At 48000 Hz a 24-hour maximum is 4147200000 samples, so this cap takes over at about
            // 12 h 25 min. The minimum is applied last and wins over both.
            if (samples > INT32_MAX) samples = INT32_MAX;
            if (samples < minimum) samples = minimum;
            SetFromSamples(samples);
            return TRUE;
        }
        case kSeconds: {
            double seconds;
            if (!ReadDouble(text, &seconds) || !std::isfinite(seconds)) return FALSE;
            m_value.SetSeconds(ClampSeconds(seconds));
            return TRUE;
        }
        default: return FALSE;
    }
}

void CPropXTime::Step(WCHAR key) {
    if (!Bind()) return;
    switch (m_form) {
        case kMusical: {
            // Fixed ticks carry the fraction of a tick into the helper, which rounded ticks would
            // drop.
            LONGLONG value = m_value.GetFixedTicks(), low = m_minimum.GetFixedTicks(), high = m_maximum.GetFixedTicks();
            CPropMBT work(m_owner, &value, &low, &high);
            work.Step(key);
            m_value.SetFixedTicks(work.GetFixed());
            break;
        }
        case kSamples: {
            CPropSamples work(m_owner, m_value.GetSamples(), m_minimum.GetSamples(), m_maximum.GetSamples());
            work.SetDisplayMode(CPropSamples::kSamples);
            work.Step(key);
            SetFromSamples(work.GetSamples());
            break;
        }
        case kSmpte: {
            // This helper counts whole ticks, so a fraction is rounded away before the step; the
            // result is scaled back by 65536.
            CPropHMSF work(m_owner, m_value.GetRoundedTicks(), m_minimum.GetRoundedTicks(),
                           m_maximum.GetRoundedTicks(), FALSE);
            work.Step(key);
            // The value keeps its form: seconds stay seconds.
            CXTime stepped(m_value.PeekConverter(), static_cast<LONGLONG>(work.GetValue()) * xtime::kFixedPerTick);
            if (m_value.IsSeconds()) stepped.MakeSeconds();
            m_value = stepped;
            break;
        }
        case kSeconds: {
            double delta;
            switch (key) {
                case u'+': delta = 0.001; break;
                case u'-': delta = -0.001; break;
                case u']': delta = 1.0; break;
                case u'[': delta = -1.0; break;
                default: return;
            }
            // Near the end of the range a step shortens: 86399.5 s plus 1 s gives 86400.5, stored
            // as 86400 under the default maximum.
            m_value.SetSeconds(ClampSeconds(m_value.GetSeconds() + delta));
            break;
        }
        default: break;
    }
}
