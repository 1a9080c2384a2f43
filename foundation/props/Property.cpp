/*
 * Supplies the defaults a kind inherits: it can spin, has no limits, is not text, needs neither
 * time nor MIDI, and its raw text equals its formatted text. The three step functions share one
 * template and differ in value type and in the type used for the bound tests. ReturnLimits serves
 * kinds that do have limits.
 */
#include "foundation/props/Property.h"

CProperty::~CProperty() = default;

BOOL CProperty::CanSpin() const { return TRUE; }

BOOL CProperty::GetLimits(CProperty** minimum, CProperty** maximum) const {
    if (minimum) *minimum = nullptr;
    if (maximum) *maximum = nullptr;
    return FALSE;
}

BOOL CProperty::NeedsTime() const { return FALSE; }

BOOL CProperty::IsText() const { return FALSE; }

BOOL CProperty::NeedsMIDI() const { return FALSE; }

void CProperty::FormatRaw(CString& text) const { Format(text); }

namespace {

// One rule for every width: T is the value type, W a type wide enough for the bound tests.
template <class T, class W>
void StepValue(WCHAR key, T* value, T minimum, T maximum, T small, T large) {
    T step;
    bool up;
    switch (key) {
        case u'+': step = small, up = true; break;
        case u'-': step = small, up = false; break;
        case u']': step = large, up = true; break;
        case u'[': step = large, up = false; break;
        default: return;
    }
    W v = static_cast<W>(*value);
    // With step 10 and maximum 127, stepping 125 up tests 125 <= 117, which fails, so the result
    // is 127. A NaN fails either test and lands on the limit in the step's direction.
    if (up)
        *value = v <= static_cast<W>(maximum) - static_cast<W>(step) ? static_cast<T>(v + static_cast<W>(step)) : maximum;
    else
        *value = static_cast<W>(minimum) + static_cast<W>(step) <= v ? static_cast<T>(v - static_cast<W>(step)) : minimum;
}

}  // namespace

void StepIntValue(WCHAR key, int32_t* value, int32_t minimum, int32_t maximum, int32_t small, int32_t large) {
    StepValue<int32_t, int64_t>(key, value, minimum, maximum, small, large);
}

void StepDoubleValue(WCHAR key, double* value, double minimum, double maximum, double small, double large) {
    StepValue<double, double>(key, value, minimum, maximum, small, large);
}

void StepInt64Value(WCHAR key, int64_t* value, int64_t minimum, int64_t maximum, int64_t small, int64_t large) {
    StepValue<int64_t, __int128>(key, value, minimum, maximum, small, large);
}

BOOL ReturnLimits(CProperty* low, CProperty* high, CProperty** minimum, CProperty** maximum) {
    if (minimum) *minimum = nullptr;
    if (maximum) *maximum = nullptr;
    if (!low || !high || !minimum || !maximum) {
        // Ownership of both objects passes in even on failure; deleting a null one is harmless, so
        // a half-made pair does not leak.
        delete low;
        delete high;
        return FALSE;
    }
    *minimum = low;
    *maximum = high;
    return TRUE;
}
