/*
 * Holds levels in two forms: a whole fader level from 0 to 127 that is converted to dB when read
 * or shown, and a dB value stored as a double. Both take their text through ParseDbText, where
 * "-INF" stands for the minimum. The level kind goes from level to gain to dB and searches that
 * same path to get back. The dB kind treats its minimum as silence, so a gain of 0 and the minimum
 * map to each other.
 */
#include "foundation/props/PropLevel.h"

#include <cmath>

#include "foundation/props/FaderTaper.h"
#include "foundation/props/PropHelpers.h"
#include "foundation/props/PropInt.h"
#include "platform/com/Variant.h"

namespace {

bool IsDbChar(WCHAR ch) {
    // Folds ASCII capitals so that "-INF" can be typed in either case.
    WCHAR lower = ch >= u'A' && ch <= u'Z' ? static_cast<WCHAR>(ch + 32) : ch;
    return IsDecimalDigit(ch) || ch == u'-' || lower == u'i' || lower == u'n' || lower == u'f' || ch == u'.';
}

}  // namespace

BOOL ParseDbText(LPCWSTR text, double minimum, double* db) {
    if (!text) return FALSE;
    CString t(text);
    t.Trim();
    // Tested before the number is read, so silence becomes the caller's finite minimum and not an
    // infinity.
    if (t.CompareNoCase(u"-INF") == 0) {
        *db = minimum;
        return TRUE;
    }
    double v;
    // Text after the number is ignored, so "-6 dB" gives -6. The "%lf" format can also read "nan",
    // hence the second test.
    if (!ReadDouble(text, &v) || std::isnan(v)) return FALSE;
    *db = v;
    return TRUE;
}

// ---- CPropDB -------------------------------------------------------------------------------

CPropDB::~CPropDB() = default;

CProperty* CPropDB::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropDB::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

BOOL CPropDB::GetLimits(CProperty** minimum, CProperty** maximum) const {
    // The limits are the ends of the level scale, 0 and 127, and not dB values.
    return ReturnLimits(new (std::nothrow) CPropDB(0, -144, 18), new (std::nothrow) CPropDB(127, -144, 18), minimum,
                        maximum);
}

double CPropDB::LevelToGain(double level) {
    // The factor is 1/127, which maps level 127 to position 1.
    return FaderPositionToGain(static_cast<float>(level) * 0.007874016f);
}

double CPropDB::LevelToDb(double level) {
    // The negated test sends not-a-number to 0 along with negative levels; levels above 127 become
    // 127.
    if (!(level > 0.0)) level = 0.0;
    if (level > 127.0) level = 127.0;
    return 20.0 * std::log10(LevelToGain(level));
}

// The level whose dB value lies nearest (the lower one on a tie). Levels above 0 are searched
// by whole numbers: a search over fractional levels, choosing between m and m + 1, lands one
// level low for most targets (0 dB would give level 100, -0.2 dB, instead of 101).
int32_t CPropDB::DbToLevel(double db) const {
    // Level 0 comes only from here: a target just above the minimum gives at least level 1.
    if (std::isnan(db) || db <= m_minimumDb) return 0;
    if (db >= m_maximumDb) return 127;
    int32_t low = 1, high = 127;  // first level whose dB is at or above the target
    while (low < high) {
        // The search relies on dB never falling as the level rises. The first probe is level 64,
        // and if no level reaches the target it ends at 127.
        int32_t m = low + (high - low) / 2;
        if (LevelToDb(m) >= db)
            high = m;
        else
            low = m + 1;
    }
    // The level below may be nearer. The test on low keeps level 0, which is silence, out of the
    // comparison.
    if (low > 1 && db - LevelToDb(low - 1) <= LevelToDb(low) - db) return low - 1;
    return low;
}

void CPropDB::GetVariant(VARIANT* value) const { SetVariantR4(value, static_cast<float>(LevelToDb(m_level))); }

BOOL CPropDB::SetVariant(const VARIANT& value) {
    float db;
    // Values outside the limits are refused here, whereas Parse lets DbToLevel bring them to an
    // end: with the default limits, 30 fails as a variant but gives level 127 as text.
    if (!VariantAsR4(value, &db) || !(db >= m_minimumDb && db <= m_maximumDb)) return FALSE;
    m_level = DbToLevel(db);
    return TRUE;
}

BOOL CPropDB::IsValidChar(WCHAR ch) const { return IsDbChar(ch); }

void CPropDB::Format(CString& text) const {
    if (m_level == 0)
        text = u"-INF";
    else
        text.Format(u"%.1f", LevelToDb(m_level));
}

BOOL CPropDB::Parse(LPCWSTR text) {
    double db;
    if (!ParseDbText(text, m_minimumDb, &db)) return FALSE;
    m_level = DbToLevel(db);
    return TRUE;
}

void CPropDB::Step(WCHAR key) { StepIntValue(key, &m_level, 0, 127, 2, 10); }

// ---- CPropDBFine ---------------------------------------------------------------------------

CPropDBFine::~CPropDBFine() = default;

CProperty* CPropDBFine::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropDBFine::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

BOOL CPropDBFine::GetLimits(CProperty** minimum, CProperty** maximum) const {
    return ReturnLimits(new (std::nothrow) CPropDBFine(m_minimum, -144.0, 18.0),
                        new (std::nothrow) CPropDBFine(m_maximum, -144.0, 18.0), minimum, maximum);
}

void CPropDBFine::GetVariant(VARIANT* value) const { SetVariantR8(value, m_value); }

BOOL CPropDBFine::SetVariant(const VARIANT& value) {
    return VariantDoubleWithin(value, m_minimum, m_maximum, &m_value);
}

BOOL CPropDBFine::IsValidChar(WCHAR ch) const { return IsDbChar(ch); }

void CPropDBFine::Format(CString& text) const {
    // An exact comparison is enough because "-INF" and gain 0 store the minimum itself. With a
    // minimum of -144, a value of -143.96 shows as "-144.0".
    if (m_value == m_minimum)
        text = u"-INF";
    else
        FormatTenths(text);
}

void CPropDBFine::FormatTenths(CString& text) const { text.Format(u"%.1f", m_value); }

BOOL CPropDBFine::Parse(LPCWSTR text) {
    double db;
    if (!ParseDbText(text, m_minimum, &db)) return FALSE;
    // A number outside the limits is refused and the old value stays.
    return SetDb(db);
}

void CPropDBFine::Step(WCHAR key) { StepDoubleValue(key, &m_value, m_minimum, m_maximum, 1.0, 10.0); }

BOOL CPropDBFine::SetDb(double db) {
    if (!(db >= m_minimum && db <= m_maximum)) return FALSE;
    m_value = db;
    return TRUE;
}

BOOL CPropDBFine::SetGain(double gain) {
    if (std::isnan(gain)) return FALSE;
    // Handled apart because log10(0) is minus infinity, which SetDb would refuse, although silence
    // is a valid gain.
    if (gain == 0.0) {
        m_value = m_minimum;
        return TRUE;
    }
    if (gain < 0.0) {  // no level; silence is the nearer end
        m_value = m_minimum;
        return FALSE;
    }
    // A gain of 0.5 gives about -6.02 dB. A gain of 10 gives 20 dB, so with a maximum of 18 the
    // value becomes 18 and the result is FALSE.
    double db = 20.0 * std::log10(gain);
    if (SetDb(db)) return TRUE;
    m_value = db < m_minimum ? m_minimum : m_maximum;
    return FALSE;
}

// The inverse of SetGain: -20 dB gives 0.1, and the minimum gives exactly 0, not the tiny gain its
// dB value would mean.
double CPropDBFine::GetGain(double db) const { return db == m_minimum ? 0.0 : std::pow(10.0, db * 0.05); }

BOOL CPropDBFine::SetFaderPosition(double position) {
    // Going through the gain applies the dB limits to the position as well.
    return SetGain(FaderPositionToGain(static_cast<float>(position)));
}

double CPropDBFine::GetFaderPosition() const {
    return GainToFaderPosition(static_cast<float>(GetGainOfValue()));
}
