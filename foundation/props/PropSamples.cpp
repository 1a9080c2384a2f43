/*
 * Converts a stored sample count to the text of the chosen display mode and, for four of the
 * modes, back again. The time host supplies the rates and conversions, so without one Format
 * leaves the text empty, Parse fails and Step does nothing. Timecode and musical positions are
 * parsed and stepped as ticks by a short-lived CPropHMSF or CPropMBT, whereas feet and frames are
 * computed here from the film rates. The stored value stays in samples whatever the mode.
 */
#include "foundation/props/PropSamples.h"

#include <climits>
#include <cmath>

#include "foundation/props/PropHelpers.h"
#include "foundation/props/PropInt.h"
#include "platform/com/Variant.h"
#include "platform/win/Text.h"

namespace {

// A double to 64 bits, truncated; far values (and not a number) held to the range.
LONGLONG Truncate64(double v) {
    if (std::isnan(v)) return 0;
    // The bounds lie just inside the 64-bit range (about 9.22e18), because casting a double
    // outside it is undefined.
    if (v >= 9.2e18) return LLONG_MAX;
    if (v <= -9.2e18) return LLONG_MIN;
    return static_cast<LONGLONG>(v);
}

// The film counts need a rate, a frame rate and a foot length.
bool HasFilmRates(ITimePropertyHost* host) {
    // All three serve as divisors in the feet and frames code, so a zero has to be caught first.
    return host->GetSampleRate() > 0 && host->GetFrameRate() > 0.0 && host->GetFramesPerFoot() > 0;
}

LONGLONG TotalFrames(ITimePropertyHost* host, LONGLONG samples) {
    // At 48000 Hz and 24 frames a second, 200000 samples are 100 frames; a partly filled frame is
    // dropped.
    return Truncate64(host->GetFrameRate() * static_cast<double>(samples) / host->GetSampleRate());
}

LONGLONG SamplesOfFrames(ITimePropertyHost* host, LONGLONG frames) {
    return Truncate64(static_cast<double>(host->GetSampleRate()) * static_cast<double>(frames) /
                      host->GetFrameRate());
}

}  // namespace

CPropSamples::~CPropSamples() = default;

CProperty* CPropSamples::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropSamples::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

void CPropSamples::GetVariant(VARIANT* value) const { SetVariantR8(value, static_cast<double>(m_samples)); }

BOOL CPropSamples::SetVariant(const VARIANT& value) {
    double v;
    if (!VariantAsR8(value, &v)) return FALSE;
    // Written so that a value that is not a number fails too; a fraction is cut off afterwards.
    if (!(v >= static_cast<double>(m_minimum) && v <= static_cast<double>(m_maximum))) return FALSE;
    m_samples = Truncate64(v);
    return TRUE;
}

BOOL CPropSamples::IsValidChar(WCHAR ch) const {
    return IsDecimalDigit(ch) || ch == u':' || ch == u' ' || ch == u'|' || ch == u'.' || ch == u'+';
}

void CPropSamples::FormatRaw(CString& text) const { text.Format(u"%lld", m_samples); }

void CPropSamples::FormatSmpte(ITimePropertyHost* host, CString& text) const {
    LONG frames = host->SamplesToFrames(m_samples) + host->GetFrameOffset();
    LONG h = 0, m = 0, s = 0, f = 0;
    host->FramesToHmsf(frames, &h, &m, &s, &f);
    text.Format(u"%02d:%02d:%02d:%02d", h, m, s, f);
}

void CPropSamples::FormatMusical(ITimePropertyHost* host, CString& text) const {
    LONG ticks = 0, low = 0, high = INT32_MAX;
    host->SamplesToTicks(&ticks, m_samples, 0);
    // The temporary shares this property's owner and so the same host; its limits play no part in
    // formatting.
    CPropMBT(m_owner, &ticks, &low, &high).Format(text);
}

void CPropSamples::FormatFeet(ITimePropertyHost* host, CString& text) const {
    LONGLONG frames = TotalFrames(host, m_samples);
    LONGLONG perFoot = host->GetFramesPerFoot();
    // 100 frames at 16 to the foot are 6 feet and 4 frames, shown as "6+04".
    LONGLONG feet = frames / perFoot;
    text.Format(u"%I64d+%02d", feet, static_cast<int>(frames - feet * perFoot));
}

void CPropSamples::AppendSubFrames(ITimePropertyHost* host, CString& text) const {
    // Samples per frame are cut to a whole number. At 48000 Hz and 25 frames a second that is
    // 1920; sample 2000 lies 80 into its frame, which is sub-frame 3 (72 samples) with 8 left,
    // shown as ".03..08". Without usable rates both parts are zero.
    LONGLONG spf = host->GetFrameRate() > 0.0 ? Truncate64(host->GetSampleRate() / host->GetFrameRate()) : 0;
    LONGLONG within = spf > 0 ? m_samples % spf : 0;
    LONGLONG sub = spf > 0 ? within * 80 / spf : 0;
    text.AppendFormat(u".%02d..%02d", static_cast<int>(sub), static_cast<int>(within - sub * spf / 80));
}

void CPropSamples::Format(CString& text) const {
    text.Empty();
    ITimePropertyHost* host = GetHost();
    if (!host) return;
    switch (m_mode) {
        case kSmpte: FormatSmpte(host, text); break;
        case kSmpteSubFrames:
            FormatSmpte(host, text);
            AppendSubFrames(host, text);
            break;
        case kSamples: text.Format(u"%I64d", m_samples); break;
        case kMusical: FormatMusical(host, text); break;
        case kMusicalSamples: {
            FormatMusical(host, text);
            LONG t = 0;
            host->SamplesToTicks(&t, m_samples, 0);
            // If the tick found begins after the position, the samples are counted from the tick
            // before it, not back from a later point.
            if (host->TicksToSamples(&t, 0) > m_samples) --t;
            text.AppendFormat(u"..%03d", static_cast<int>(m_samples - host->TicksToSamples(&t, 0)));
            break;
        }
        case kFeetFrames:
            if (HasFilmRates(host)) FormatFeet(host, text);
            break;
        case kFeetFramesSubFrames:
            if (HasFilmRates(host)) {
                FormatFeet(host, text);
                AppendSubFrames(host, text);
            }
            break;
        default: break;
    }
}

BOOL CPropSamples::Parse(LPCWSTR text) {
    ITimePropertyHost* host = GetHost();
    if (!host || !text) return FALSE;
    switch (m_mode) {
        case kSmpte: {
            // The work object counts ticks, so it gets the full tick range and this property's own
            // limits are tested afterwards in samples.
            CPropHMSF work(m_owner, 0, 0, INT32_MAX, FALSE);
            if (!work.Parse(text)) return FALSE;
            LONG ticks = work.GetValue();
            LONGLONG samples = host->TicksToSamples(&ticks, 0);
            if (samples < m_minimum || samples > m_maximum) return FALSE;
            m_samples = samples;
            return TRUE;
        }
        case kSamples: {
            __int64 samples = 0;
            if (swscanf(text, u"%I64d", &samples) != 1) return FALSE;
            m_samples = samples;  // as typed, the limits are not applied
            return TRUE;
        }
        case kMusical: {
            LONG zero = 0, low = 0, high = INT32_MAX;
            CPropMBT work(m_owner, &zero, &low, &high);
            if (!work.Parse(text)) return FALSE;
            LONG ticks = work.GetTicks();
            LONGLONG samples = host->TicksToSamples(&ticks, 0);
            if (samples < m_minimum || samples > m_maximum) return FALSE;
            m_samples = samples;
            return TRUE;
        }
        case kFeetFrames: {
            if (!HasFilmRates(host)) return FALSE;
            __int64 feet = 0;
            int frames = 0;
            // A blank in the pattern matches no space as well as several, so "6+04" and "6 + 4"
            // both work; one number alone fails.
            if (swscanf(text, u"%I64d + %d", &feet, &frames) != 2) return FALSE;
            if (feet > INT32_MAX || feet < INT32_MIN) return FALSE;  // keeps the product in range
            m_samples = SamplesOfFrames(host, feet * host->GetFramesPerFoot() + frames);
            return TRUE;
        }
        default: return FALSE;
    }
}

void CPropSamples::Step(WCHAR key) {
    ITimePropertyHost* host = GetHost();
    if (!host) return;
    switch (m_mode) {
        case kSmpte: {
            LONG ticks = 0;
            host->SamplesToTicks(&ticks, m_samples, 0);
            CPropHMSF work(m_owner, ticks, 0, INT32_MAX, FALSE);
            work.Step(key);
            ticks = work.GetValue();
            m_samples = host->TicksToSamples(&ticks, 0);
            break;
        }
        case kSamples: {
            int64_t v = m_samples;
            // The small step is one sample and the large one a second. The copy is needed because
            // int64_t and LONGLONG may be different types.
            StepInt64Value(key, &v, m_minimum, m_maximum, 1, host->GetSampleRate());
            m_samples = v;
            break;
        }
        case kMusical: {
            LONG ticks = 0, low = 0, high = INT32_MAX;
            host->SamplesToTicks(&ticks, m_samples, 0);
            CPropMBT work(m_owner, &ticks, &low, &high);
            work.Step(key);
            ticks = work.GetTicks();
            m_samples = host->TicksToSamples(&ticks, 0);
            break;
        }
        case kFeetFrames: {
            if (!HasFilmRates(host)) return;
            LONGLONG frames = TotalFrames(host, m_samples);
            LONGLONG perFoot = host->GetFramesPerFoot();
            switch (key) {
                case u'+': ++frames; break;
                case u'-': --frames; break;
                case u']': frames += perFoot; break;
                case u'[': frames -= perFoot; break;
                default: return;
            }
            LONGLONG samples = SamplesOfFrames(host, frames);
            // The move is made in whole frames, and the limits, which are in samples, are applied
            // after converting back.
            m_samples = samples < m_minimum ? m_minimum : samples > m_maximum ? m_maximum : samples;
            break;
        }
        default: break;
    }
}
