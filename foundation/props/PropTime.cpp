/*
 * Keeps times as ticks or frames and shows them as beats, measures or timecode, using the host
 * that the owner supplies for the conversions. Without a host, Format leaves the text empty, Parse
 * fails and Step changes nothing. Limits are held in the stored unit, so typed text is converted
 * first and then tested, and a failure leaves the old value. CPropTime and CPropTimeOfs hand most
 * of the work on: they build a temporary CPropMBT or CPropHMSF with their value, let it work, and
 * take the result back.
 */
#include "foundation/props/PropTime.h"

#include <climits>

#include "foundation/MathUtil.h"
#include "foundation/props/DisplaySettings.h"
#include "foundation/props/PropHelpers.h"
#include "foundation/props/PropInt.h"
#include "platform/com/Variant.h"
#include "platform/win/Text.h"

namespace {

// Stored ticks run at 960 to the quarter note, while durations and short offsets are shown in the
// host's timebase. At a timebase of 480, a typed 120 is stored as 240.
const LONG kTicksPerQuarter = 960;

// Callers pass 32-bit values (a tick count, a time base, a bounded offset).
LONG ScaleTrunc(int64_t a, int64_t b, int64_t c) {
    return MulDivTrunc(static_cast<LONG>(a), static_cast<LONG>(b), static_cast<LONG>(c));
}

// Holds to the 32-bit range instead of wrapping around.
LONG Saturate(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<LONG>(v); }

void FormatHmsf(ITimePropertyHost* host, LONG frames, CString& text) {
    LONG h = 0, m = 0, s = 0, f = 0;
    host->FramesToHmsf(frames, &h, &m, &s, &f);
    text.Format(u"%02u:%02u:%02u:%02u", static_cast<unsigned>(h), static_cast<unsigned>(m), static_cast<unsigned>(s),
                static_cast<unsigned>(f));
}

bool IsTimeChar(WCHAR ch) { return IsDecimalDigit(ch) || ch == u':' || ch == u' ' || ch == u'|' || ch == u'.'; }

}  // namespace

// Also false for null, so the parsers that call it need no null check of their own and do not send
// a text such as ":" to the host.
bool HasDigit(LPCWSTR text) {
    if (!text) return false;
    for (; *text; ++text)
        if (IsDecimalDigit(*text)) return true;
    return false;
}

// ---- CPropNeedsTime ------------------------------------------------------------------------

CPropNeedsTime::~CPropNeedsTime() = default;

BOOL CPropNeedsTime::NeedsTime() const { return TRUE; }

// Null when there is no owner or the owner gives no host, so callers must test it before use.
ITimePropertyHost* CPropNeedsTime::GetHost() const { return m_owner ? m_owner->GetTimePropertyHost() : nullptr; }

// ---- CPropDur ------------------------------------------------------------------------------

CPropDur::~CPropDur() = default;

CProperty* CPropDur::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropDur::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

void CPropDur::GetVariant(VARIANT* value) const { SetVariantI4(value, m_ticks); }

BOOL CPropDur::SetVariant(const VARIANT& value) { return VariantIntWithin(value, 0, INT32_MAX, &m_ticks); }

BOOL CPropDur::IsValidChar(WCHAR ch) const { return IsTimeChar(ch); }

void CPropDur::Format(CString& text) const {
    text.Empty();
    ITimePropertyHost* host = GetHost();
    if (!host) return;
    LONG ppq = host->GetTimebase();
    // At a timebase of 480, 1200 ticks are 1 beat and 240 ticks, shown as "1:120"; 240 ticks alone
    // show as "120".
    LONG beats = m_ticks / kTicksPerQuarter;
    if (beats < 1)
        text.Format(u"%u", static_cast<unsigned>(ScaleTrunc(m_ticks, ppq, kTicksPerQuarter)));
    else
        text.Format(u"%u:%03u", static_cast<unsigned>(beats),
                    static_cast<unsigned>(ScaleTrunc(m_ticks % kTicksPerQuarter, ppq, kTicksPerQuarter)));
}

BOOL CPropDur::Parse(LPCWSTR text) {
    ITimePropertyHost* host = GetHost();
    if (!host || !text) return FALSE;
    LONG ppq = host->GetTimebase();
    if (ppq <= 0) return FALSE;
    CString t(text);
    int separator = t.FindOneOf(u":|. ");
    int64_t ticks;
    if (separator < 0) {
        int64_t n;
        if (!ReadInteger(t, &n) || n < 0) return FALSE;
        // A number without a separator is a count of timebase ticks, not of beats.
        ticks = n * kTicksPerQuarter / ppq;
    } else {
        int64_t beats = 0, rest = 0;
        BOOL before = ReadInteger(t.Left(separator), &beats);
        BOOL after = ReadInteger(t.Mid(separator + 1), &rest);
        // One side may be missing: "2:" is 2 beats, or 1920 ticks, and ":120" at a timebase of 480
        // is 240.
        if (!before && !after) return FALSE;
        ticks = rest * kTicksPerQuarter / ppq + beats * kTicksPerQuarter;
    }
    // The sum is kept in 64 bits so that this test can catch a result too large for m_ticks.
    if (ticks < 0 || ticks > INT32_MAX) return FALSE;
    m_ticks = static_cast<int32_t>(ticks);
    return TRUE;
}

void CPropDur::Step(WCHAR key) {
    ITimePropertyHost* host = GetHost();
    if (!host) return;
    LONG ppq = host->GetTimebase();
    if (ppq <= 0) return;
    // One step is one timebase tick in stored ticks, 2 at a timebase of 480.
    int64_t s = kTicksPerQuarter / ppq;
    if (s < 1) s = 1;  // a timebase finer than ours still steps
    int64_t v = m_ticks;
    LONG current = m_ticks;
    LONG mark;
    switch (key) {
        case u'+': v += s; break;
        case u'-': v -= s; break;
        case u']':
            // The duration is treated as a position counted from the start. Before beat 2 of
            // measure 1 it grows by ten steps; a jump that would reach that beat goes to the next
            // beat instead. With that beat at 960 and s = 2, 900 becomes 920, but 950 moves to
            // what GetNextBeat gives.
            if (v + 10 * s < *host->MbtToTicks(&mark, 1, 2, 0)) {
                v += 10 * s;
            } else {
                LONG next = 0;
                host->GetNextBeat(&next, &current);
                v = next;
            }
            break;
        case u'[':
            // Going down, the switch to whole beats comes at beat 3 of measure 1; below it the
            // value drops by ten steps and may pass zero, which the last line of the method holds
            // at 0.
            if (v < *host->MbtToTicks(&mark, 1, 3, 0)) {
                v -= 10 * s;
            } else {
                LONG previous = 0;
                host->GetPreviousBeat(&previous, &current);
                v = previous;
            }
            break;
        default: return;
    }
    m_ticks = v < 0 ? 0 : Saturate(v);
}

// ---- CPropDurEx ----------------------------------------------------------------------------

CPropDurEx::~CPropDurEx() = default;

CProperty* CPropDurEx::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropDurEx::IsValidChar(WCHAR ch) const {
    return IsTimeChar(ch) || ch == u'%' || ch == u'+' || ch == u'-';
}

BOOL CPropDurEx::Parse(LPCWSTR text) {
    if (!text) return FALSE;
    CString plain(text);
    plain.Replace(u'%', u' ');
    return CPropDur::Parse(plain);
}

// ---- CPropMBT ------------------------------------------------------------------------------

CPropMBT::CPropMBT(ITimePropertyHostProvider* owner, const LONG* ticks, const LONG* minimum, const LONG* maximum)
    : CPropNeedsTime(owner),
      m_value(ticks ? static_cast<LONGLONG>(*ticks) * 65536 : 0),
      m_minimum(minimum ? static_cast<LONGLONG>(*minimum) * 65536 : 0),
      m_maximum(maximum ? static_cast<LONGLONG>(*maximum) * 65536 : static_cast<LONGLONG>(INT32_MAX) * 65536) {}

// Takes values that already have 16 fraction bits, where 65536 is one tick; the other constructor
// multiplies whole ticks up to this form. Null stands for 0, or for INT32_MAX ticks as the
// maximum.
CPropMBT::CPropMBT(ITimePropertyHostProvider* owner, const LONGLONG* fixed, const LONGLONG* minimum,
                   const LONGLONG* maximum)
    : CPropNeedsTime(owner),
      m_value(fixed ? *fixed : 0),
      m_minimum(minimum ? *minimum : 0),
      m_maximum(maximum ? *maximum : static_cast<LONGLONG>(INT32_MAX) * 65536) {}

CPropMBT::~CPropMBT() = default;

CProperty* CPropMBT::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropMBT::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

// Rounds to the nearest tick by adding the highest fraction bit: 98304 is 1.5 ticks, so 1 + 1
// gives 2.
LONG CPropMBT::RoundedTicks(LONGLONG fixed) { return Saturate((fixed >> 16) + ((fixed >> 15) & 1)); }

LONG CPropMBT::GetTicks() const { return RoundedTicks(m_value); }

void CPropMBT::SetTicks(LONG ticks) { m_value = static_cast<LONGLONG>(ticks) * 65536; }

void CPropMBT::GetLimitTicks(LONG* minimum, LONG* maximum) const {
    if (minimum) *minimum = RoundedTicks(m_minimum);
    if (maximum) *maximum = RoundedTicks(m_maximum);
}

void CPropMBT::GetVariant(VARIANT* value) const { SetVariantI4(value, GetTicks()); }

BOOL CPropMBT::SetVariant(const VARIANT& value) {
    int32_t ticks;
    if (!VariantAsI4(value, &ticks)) return FALSE;
    LONGLONG fixed = static_cast<LONGLONG>(ticks) * 65536;
    if (fixed < m_minimum || fixed > m_maximum) return FALSE;
    m_value = fixed;
    return TRUE;
}

BOOL CPropMBT::IsValidChar(WCHAR ch) const { return IsTimeChar(ch); }

void CPropMBT::Format(CString& text) const {
    text.Empty();
    ITimePropertyHost* host = GetHost();
    if (!host) return;
    LONG ticks = GetTicks();
    host->FormatMbt(&ticks, text, TRUE);
}

void CPropMBT::FormatRaw(CString& text) const { text.Format(u"%d", GetTicks()); }

BOOL CPropMBT::Parse(LPCWSTR text) {
    ITimePropertyHost* host = GetHost();
    if (!host || !HasDigit(text)) return FALSE;
    LONG measure = 0, beat = 0, tick = 0, ticks = 0;
    if (!host->ParseMbt(text, &measure, &beat, &tick)) return FALSE;
    host->MbtToTicks(&ticks, measure, beat, tick);
    LONGLONG fixed = static_cast<LONGLONG>(ticks) * 65536;
    if (fixed < m_minimum || fixed > m_maximum) return FALSE;
    m_value = fixed;
    return TRUE;
}

void CPropMBT::Step(WCHAR key) {
    ITimePropertyHost* host = GetHost();
    if (!host) return;
    LONG ticks = GetTicks();
    LONG beat = 0;
    switch (key) {
        case u'+':
        case u'-': {
            LONG ppq = host->GetTimebase();
            if (ppq <= 0) return;
            int64_t v = m_value;
            // The step keeps its fraction: at a timebase of 384 it is 163840, or 2.5 ticks, so two
            // steps add exactly 5. Whole ticks would drift.
            StepInt64Value(key, &v, m_minimum, m_maximum, static_cast<int64_t>(kTicksPerQuarter) * 65536 / ppq, 0);
            m_value = v;
            break;
        }
        case u'[':
            host->GetPreviousBeat(&beat, &ticks);
            m_value = static_cast<LONGLONG>(beat) * 65536;
            // A move down is held to the lower limit and a move up, below, to the upper one.
            if (m_value < m_minimum) m_value = m_minimum;
            break;
        case u']':
            host->GetNextBeat(&beat, &ticks);
            m_value = static_cast<LONGLONG>(beat) * 65536;
            if (m_value > m_maximum) m_value = m_maximum;
            break;
        default: break;
    }
}

// ---- CPropTimeRange ------------------------------------------------------------------------

CPropTimeRange::~CPropTimeRange() = default;

void CPropTimeRange::GetVariant(VARIANT* value) const { SetVariantI4(value, m_value); }

BOOL CPropTimeRange::SetVariant(const VARIANT& value) {
    return VariantIntWithin(value, m_minimum, m_maximum, &m_value);
}

BOOL CPropTimeRange::IsValidChar(WCHAR ch) const { return IsTimeChar(ch); }

// The present value is not brought within the new limits.
void CPropTimeRange::SetLimits(LONG minimum, LONG maximum) {
    m_minimum = minimum;
    m_maximum = maximum;
}

// ---- CPropHMSF -----------------------------------------------------------------------------

CPropHMSF::~CPropHMSF() = default;

// The clone gets FALSE for the flag, so it shows times without the frame offset taken off.
CProperty* CPropHMSF::Clone() const {
    return new (std::nothrow) CPropHMSF(m_owner, m_value, m_minimum, m_maximum, FALSE);
}

BOOL CPropHMSF::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

void CPropHMSF::Format(CString& text) const {
    text.Empty();
    ITimePropertyHost* host = GetHost();
    if (!host) return;
    LONG frames = host->TicksToFrames(&m_value);
    // With the flag set, the text leaves out the host's frame offset; Parse adds it back, so shown
    // text reads as the same time.
    if (m_flag) frames -= host->GetFrameOffset();
    FormatHmsf(host, frames, text);
}

void CPropHMSF::FormatRaw(CString& text) const { text.Format(u"%d", m_value); }

BOOL CPropHMSF::Parse(LPCWSTR text) {
    ITimePropertyHost* host = GetHost();
    if (!host || !HasDigit(text)) return FALSE;
    LONG h = 0, m = 0, s = 0, f = 0;
    if (!host->ParseHmsf(text, &h, &m, &s, &f)) return FALSE;
    LONG frames = host->HmsfToFrames(h, m, s, f, FALSE);
    if (m_flag) frames += host->GetFrameOffset();
    LONG ticks = 0;
    host->FramesToTicks(&ticks, frames);
    if (ticks < m_minimum || ticks > m_maximum) return FALSE;
    m_value = ticks;
    return TRUE;
}

void CPropHMSF::Step(WCHAR key) {
    ITimePropertyHost* host = GetHost();
    if (!host) return;
    // Stepping is done in frames, since the ticks that one frame covers need not be constant, and
    // the result is turned back into ticks.
    LONG frame = host->TicksToFrames(&m_value);
    LONG ticks = 0;
    LONG h = 0, m = 0, s = 0, f = 0;
    switch (key) {
        case u'+':
            host->FramesToTicks(&ticks, frame + 1);
            m_value = ticks > m_maximum ? m_maximum : ticks;
            break;
        case u'-':
            // The host's frame offset is the floor for this key, whether or not the flag is set.
            if (frame <= host->GetFrameOffset()) return;
            host->FramesToTicks(&ticks, frame - 1);
            m_value = ticks < m_minimum ? m_minimum : ticks;
            break;
        case u']':
            host->FramesToHmsf(frame, &h, &m, &s, &f);
            // Goes to the first frame of the next second: 00:00:01:12 becomes 00:00:02:00. Here s
            // + 1 can be 60, and the carry is left to HmsfToFrames.
            host->FramesToTicks(&ticks, host->HmsfToFrames(h, m, s + 1, 0, FALSE));
            m_value = ticks > m_maximum ? m_maximum : ticks;
            break;
        case u'[':
            host->FramesToHmsf(frame, &h, &m, &s, &f);
            // Goes to frame 0 of the second before, borrowing by hand so that no field turns
            // negative: 00:01:00:10 becomes 00:00:59:00. In the first second there is nothing to
            // borrow, and the result is tick 0 before the limit is applied.
            if (s >= 1)
                host->FramesToTicks(&ticks, host->HmsfToFrames(h, m, s - 1, 0, TRUE));
            else if (m > 0)
                host->FramesToTicks(&ticks, host->HmsfToFrames(h, m - 1, 59, 0, TRUE));
            else if (h > 0)
                host->FramesToTicks(&ticks, host->HmsfToFrames(h - 1, 59, 59, 0, TRUE));
            else
                ticks = 0;
            m_value = ticks < m_minimum ? m_minimum : ticks;
            break;
        default: break;
    }
}

// ---- CPropFrames ---------------------------------------------------------------------------

CPropFrames::~CPropFrames() = default;

CProperty* CPropFrames::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropFrames::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

BOOL CPropFrames::GetLimits(CProperty** minimum, CProperty** maximum) const {
    return ReturnLimits(new (std::nothrow) CPropFrames(m_owner, m_minimum, 0, INT32_MAX, FALSE),
                        new (std::nothrow) CPropFrames(m_owner, m_maximum, 0, INT32_MAX, FALSE), minimum, maximum);
}

void CPropFrames::Format(CString& text) const {
    text.Empty();
    if (ITimePropertyHost* host = GetHost()) FormatHmsf(host, m_value, text);
}

BOOL CPropFrames::Parse(LPCWSTR text) {
    ITimePropertyHost* host = GetHost();
    if (!host || !HasDigit(text)) return FALSE;
    LONG h = 0, m = 0, s = 0, f = 0;
    if (!host->ParseHmsf(text, &h, &m, &s, &f)) return FALSE;
    LONG frames = host->HmsfToFrames(h, m, s, f, m_flag ? FALSE : TRUE);
    if (frames < m_minimum || frames > m_maximum) return FALSE;
    m_value = frames;
    return TRUE;
}

void CPropFrames::Step(WCHAR key) {
    ITimePropertyHost* host = GetHost();
    if (!host) return;
    LONG h = 0, m = 0, s = 0, f = 0;
    switch (key) {
        case u'+':
            if (m_value < m_maximum) ++m_value;
            break;
        case u'-':
            if (m_value > m_minimum) --m_value;
            break;
        case u']': {
            host->FramesToHmsf(m_value, &h, &m, &s, &f);
            // The frame field is kept, unlike in CPropHMSF: 00:00:01:12 becomes 00:00:02:12.
            LONG frames = host->HmsfToFrames(h, m, s + 1, f, FALSE);
            m_value = frames > m_maximum ? m_maximum : frames;
            break;
        }
        case u'[': {
            host->FramesToHmsf(m_value, &h, &m, &s, &f);
            // The highest field that can go down does; the lower ones are not refilled.
            if (s >= 1)
                --s;
            else if (m >= 1)
                --m;
            else if (h > 0)
                --h;
            LONG frames = host->HmsfToFrames(h, m, s, f, FALSE);
            m_value = frames < m_minimum ? m_minimum : frames;
            break;
        }
        default: break;
    }
}

// ---- CPropTime -----------------------------------------------------------------------------

CPropTime::~CPropTime() = default;

CProperty* CPropTime::Clone() const {
    return new (std::nothrow) CPropTime(m_owner, m_value, m_minimum, m_maximum, FALSE);
}

BOOL CPropTime::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

void CPropTime::Format(CString& text) const {
    // The display flag is read at each call, so a change shows at the next Format; the stored
    // ticks stay the same.
    if (GetTimeDisplayFlag()) {
        CPropHMSF(m_owner, m_value, 0, INT32_MAX, m_flag).Format(text);
    } else {
        LONG low = 0, high = INT32_MAX;
        CPropMBT(m_owner, &m_value, &low, &high).Format(text);
    }
}

void CPropTime::FormatRaw(CString& text) const { text.Format(u"%d", m_value); }

BOOL CPropTime::Parse(LPCWSTR text) {
    if (GetTimeDisplayFlag()) {
        CPropHMSF work(m_owner, m_value, m_minimum, m_maximum, m_flag);
        // A failed parse leaves m_value alone, since the work object holds its own copy.
        if (!work.Parse(text)) return FALSE;
        m_value = work.GetValue();
    } else {
        CPropMBT work(m_owner, &m_value, &m_minimum, &m_maximum);
        if (!work.Parse(text)) return FALSE;
        m_value = work.GetTicks();
    }
    return TRUE;
}

void CPropTime::Step(WCHAR key) {
    if (GetTimeDisplayFlag()) {
        // CPropHMSF::Step does not look at the flag, so FALSE serves whatever m_flag is.
        CPropHMSF work(m_owner, m_value, m_minimum, m_maximum, FALSE);
        work.Step(key);
        m_value = work.GetValue();
    } else {
        CPropMBT work(m_owner, &m_value, &m_minimum, &m_maximum);
        work.Step(key);
        // Rounding to whole ticks drops the fraction between calls: at a timebase of 384, '+' on 0
        // reaches 2.5 and stores 3.
        m_value = work.GetTicks();
    }
}

// ---- CPropTimeOfs --------------------------------------------------------------------------

CPropTimeOfs::~CPropTimeOfs() = default;

CProperty* CPropTimeOfs::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropTimeOfs::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

BOOL CPropTimeOfs::IsValidChar(WCHAR ch) const { return IsTimeChar(ch) || ch == u'-' || ch == u'+'; }

void CPropTimeOfs::Format(CString& text) const {
    text.Empty();
    ITimePropertyHost* host = GetHost();
    if (!host) return;
    // Negative offsets and those up to 960 are shown as a signed count of timebase ticks, even in
    // the timecode form: at a timebase of 480, 480 reads "+240" and -480 "-240". Longer ones, or
    // any with the flag set, take the full form.
    if (m_value <= kTicksPerQuarter && !m_flag) {
        LONG display = ScaleTrunc(m_value, host->GetTimebase(), kTicksPerQuarter);
        text.Format(m_value < 1 ? u"%d" : u"+%d", display);
    } else if (!m_smpteForm) {
        LONG low = 0, high = INT32_MAX;
        CPropMBT(m_owner, &m_value, &low, &high).Format(text);
    } else {
        CPropHMSF(m_owner, m_value, 0, INT32_MAX, FALSE).Format(text);
    }
}

BOOL CPropTimeOfs::Parse(LPCWSTR text) {
    ITimePropertyHost* host = GetHost();
    if (!host || !text) return FALSE;
    // A minus anywhere is found before a plus is sought, and what stands before the sign is
    // ignored.
    LPCWSTR sign = wcschr(text, u'-');
    if (!sign) sign = wcschr(text, u'+');
    LPCWSTR number = sign ? sign + 1 : text;
    if (!HasDigit(number)) return FALSE;
    int64_t offset;
    if (!m_smpteForm) {
        // With the flag off, a sign means a count of timebase ticks, matching the short form that
        // Format writes; "+240" at a timebase of 480 is 480 ticks. Without a sign, or with the
        // flag set, the number is read as measures, beats and ticks.
        if (!m_flag && sign) {
            LONG ppq = host->GetTimebase();
            if (ppq <= 0) return FALSE;
            int64_t n = 0;
            ReadInteger(number, &n);
            if (n < 1) n = 0;
            // Tested here because ScaleTrunc narrows its arguments to 32 bits.
            if (n > INT32_MAX) return FALSE;
            offset = ScaleTrunc(n, kTicksPerQuarter, ppq);
        } else {
            LONG measure = 0, beat = 0, tick = 0, ticks = 0;
            if (!host->ParseMbt(number, &measure, &beat, &tick)) return FALSE;
            host->MbtToTicks(&ticks, measure, beat, tick);
            offset = ticks;
        }
    } else {
        CPropHMSF work(m_owner, m_value, m_minimum, m_maximum, FALSE);
        if (!work.Parse(number)) return FALSE;
        offset = work.GetValue();
    }
    // The number was read without its sign, so it is applied here, before the limits; 64 bits
    // leave room to negate.
    if (sign && *sign == u'-') offset = -offset;
    if (offset < m_minimum || offset > m_maximum) return FALSE;
    m_value = static_cast<LONG>(offset);
    return TRUE;
}

void CPropTimeOfs::Step(WCHAR key) {
    if (!m_smpteForm) {
        // The step follows the long form even when Format shows the short one.
        CPropMBT work(m_owner, &m_value, &m_minimum, &m_maximum);
        work.Step(key);
        m_value = work.GetTicks();
    } else {
        CPropHMSF work(m_owner, m_value, m_minimum, m_maximum, FALSE);
        work.Step(key);
        m_value = work.GetValue();
    }
}
