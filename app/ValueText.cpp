#include "app/ValueText.h"

#include <cmath>

void GainToDbText(CString* out, float gain) {
    if (!out) return;
    if (gain == 0.0f) {
        out->LoadString(16229);
        return;
    }
    CString unit;
    unit.LoadString(16228);
    const double db = 20.0 * std::log10(static_cast<double>(gain));
    if (db > -0.01 && db < 0.01)
        out->Format(u"%d %s", 0, unit.GetString());
    else
        out->Format(u"%.1f %s", db, unit.GetString());
}

void MidiValueText(double value, CString* out) {
    if (out) out->Format(u"%d", static_cast<int>(value * 127.0 + 0.5));
}

BOOL ListEntryText(double index, const WCHAR* list, size_t listChars, CString* out, CString* first) {
    if (out) out->Empty();
    if (first) first->Empty();
    if (!list || !std::isfinite(index)) return FALSE;
    const double rounded = std::floor(index + 0.5);
    if (rounded < -2.0 || rounded > 1e6) return FALSE;
    const long want = static_cast<long>(rounded) + 2;
    long at = 0;
    BOOL found = FALSE;
    size_t i = 0;
    while (i < listChars && list[i]) {
        size_t start = i;
        while (i < listChars && list[i]) ++i;
        if (i >= listChars) break;  // an entry without its terminator is not an entry
        CString entry(list + start, static_cast<int>(i - start));
        if (at == 1 && first) *first = entry;
        if (at == want) {
            if (out) *out = entry;
            found = TRUE;
        }
        ++at;
        ++i;
    }
    return found;
}

int SafeCopyString(WCHAR* destination, const WCHAR* source, int n) {
    if (!destination || n <= 0) return 0;
    int i = 0;
    if (source)
        for (; i < n - 1 && source[i]; ++i) destination[i] = source[i];
    destination[i] = 0;
    return i;
}

double FloatLog10(float value) { return std::log10(static_cast<double>(value)); }
