/*
 * Turns parameter, gain, MIDI and list values into the text shown for them. ParamValueText first
 * looks the type up in a table of the program's own parameters, whose kind picks the format; other
 * types are shown by the range and unit in their record. Gains pass through the fader taper and
 * then GainToDbText. The functions keep no state between calls, and results go to strings the
 * caller owns.
 */
#include "app/ValueText.h"

#include <cmath>

#include "foundation/AutomationTypeLib.h"
#include "foundation/props/FaderTaper.h"

namespace {

// How the value is read: Gain as a fader position, Pan with its centre at 0.5, Switch as on from
// 0.5, Percent as a share of 1, and Other as a point in the record's range.
enum class ParamKind { Gain, Pan, Switch, Percent, Other };

struct OwnParam {
    GUID type;
    ParamKind kind;
};

// The program's own automation parameters of tracks, buses and sends, by how they are shown.
constexpr OwnParam kOwnParams[] = {
    // Volume, input gain, send level, trim.
    {{0xB7BDD94F, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}}, ParamKind::Gain},
    {{0xF2E61C62, 0x284F, 0x11D4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}}, ParamKind::Gain},
    {{0x934C883C, 0x1D13, 0x11D4, {0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}}, ParamKind::Gain},
    {{0x54ED9816, 0xEF8E, 0x4A21, {0xA1, 0x38, 0x76, 0x8A, 0x2B, 0xC3, 0xFA, 0x9B}}, ParamKind::Gain},
    // Pan, input pan, send pan.
    {{0xB7BDD950, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}}, ParamKind::Pan},
    {{0xF70B12D4, 0x284F, 0x11D4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}}, ParamKind::Pan},
    {{0xE7C35994, 0x2A89, 0x11D4, {0x85, 0x52, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}}, ParamKind::Pan},
    // Bus mute, track mute, solo, surround switch.
    {{0xB7BDD951, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}}, ParamKind::Switch},
    {{0xD9549631, 0x7A75, 0x4C7A, {0x8F, 0x4B, 0xFE, 0x9F, 0xA6, 0xD5, 0x00, 0x7F}}, ParamKind::Switch},
    {{0xB7BDD952, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}}, ParamKind::Switch},
    {{0x0564EB7F, 0xC8BE, 0x43C9, {0x87, 0x21, 0x6B, 0xEB, 0xD8, 0xCF, 0x62, 0x1E}}, ParamKind::Switch},
    // Surround shares of a main output and of a send.
    {{0x825E90C9, 0x9F03, 0x4873, {0x85, 0xBF, 0x94, 0xAB, 0xCD, 0x6D, 0x06, 0xD2}}, ParamKind::Percent},
    {{0x3397148B, 0x64E8, 0x4F21, {0x83, 0x5E, 0xD1, 0xBC, 0x42, 0x8B, 0x65, 0x4E}}, ParamKind::Percent},
    {{0xF3F0D3B7, 0xF075, 0x4FFB, {0x8F, 0xB1, 0x18, 0xAE, 0x38, 0xE5, 0x3C, 0x0D}}, ParamKind::Percent},
    {{0xCFA692BD, 0x659F, 0x48D1, {0x8A, 0x4C, 0x71, 0x6B, 0x0B, 0x1E, 0x6A, 0x9B}}, ParamKind::Percent},
    {{0x638B2CDA, 0x96FB, 0x412B, {0x81, 0xE0, 0xCB, 0x98, 0x98, 0xB6, 0xAE, 0xBC}}, ParamKind::Percent},
    {{0x50EF9480, 0xCDBF, 0x4F40, {0xB2, 0x11, 0x9B, 0x22, 0x93, 0x8D, 0x6A, 0xDA}}, ParamKind::Percent},
    {{0x897B6960, 0x9F58, 0x46B0, {0xA7, 0x5E, 0xC5, 0x3E, 0xF4, 0x43, 0x9D, 0x0F}}, ParamKind::Percent},
    {{0xB49E23AE, 0x221F, 0x4531, {0x9A, 0x15, 0xDD, 0x63, 0x62, 0x11, 0xDF, 0x28}}, ParamKind::Percent},
    {{0x54F3B435, 0xDDE1, 0x40A7, {0xA2, 0x60, 0xCB, 0x91, 0xF1, 0xDE, 0xC5, 0x6F}}, ParamKind::Percent},
    // Surround angles of a main output and of a send.
    {{0x0FCDC3B1, 0x07F6, 0x4820, {0xBA, 0x83, 0xAF, 0xF8, 0x3E, 0xDC, 0xFC, 0x88}}, ParamKind::Other},
    {{0x33381FE0, 0x87FB, 0x4F44, {0x9C, 0x17, 0x3A, 0x60, 0x4E, 0x6E, 0x2A, 0x53}}, ParamKind::Other},
};

// The result points into the constant table and must not be freed. A null type finds nothing, so
// the caller falls back to the record.
const OwnParam* FindOwnParam(const GUID* type) {
    if (!type) return nullptr;
    for (const OwnParam& p : kOwnParams)
        if (IsEqualGUID(p.type, *type)) return &p;
    return nullptr;
}

// Exactly 0.5 already takes the first string.
void SwitchText(double value, CString* out) { out->LoadString(value >= 0.5 ? 18268 : 18269); }

// The record's unit text, bounded by its field.
CString UnitText(const fwauto::_MP_PARAMINFO& info) {
    int n = 0;
    // The capacity is in characters, not bytes. The scan stops there because a full field may have
    // no terminator.
    const int cap = static_cast<int>(sizeof info.szUnitText / sizeof info.szUnitText[0]);
    while (n < cap && info.szUnitText[n]) ++n;
    return CString(info.szUnitText, n);
}

// Maps 0 to 1 linearly onto the record's range: with limits -20 and 20, 0.75 gives 10. The cast
// makes the subtraction run in double.
double ScaledValue(double value, const fwauto::_MP_PARAMINFO& info) {
    return info.mpdMinValue + value * (static_cast<double>(info.mpdMaxValue) - info.mpdMinValue);
}

}  // namespace

void GainToDbText(CString* out, float gain) {
    if (!out) return;
    // Zero has no finite logarithm, so it gets a text of its own.
    if (gain == 0.0f) {
        out->LoadString(16229);
        return;
    }
    CString unit;
    unit.LoadString(16228);
    const double db = 20.0 * std::log10(static_cast<double>(gain));
    // Close to unity a plain 0 is shown: a gain of 0.9995 is about -0.004 dB and would otherwise
    // print as "-0.0". A gain of 0.5 prints as -6.0.
    if (db > -0.01 && db < 0.01)
        out->Format(u"%d %s", 0, unit.GetString());
    else
        out->Format(u"%.1f %s", db, unit.GetString());
}

void ParamValueText(double value, const fwauto::_MP_PARAMINFO* info, const GUID* paramType, CString* out) {
    if (!out) return;
    // Emptied first, so the returns for a null record leave an empty text and not an old one.
    out->Empty();
    if (const OwnParam* own = FindOwnParam(paramType)) {
        switch (own->kind) {
        case ParamKind::Gain:
            GainToDbText(out, FaderPositionToGain(static_cast<float>(value)));
            return;
        case ParamKind::Pan: {
            if (value == 0.5) {
                out->LoadString(18267);
                return;
            }
            // Each side spans 0.5, so the factor 200 makes its end 100 percent: 0.25 and 0.75 both
            // give 50, and the format chosen below tells the sides apart.
            const int percent = static_cast<int>(std::floor(std::fabs(value - 0.5) * 200.0 + 0.5));
            CString format;
            // Both strings serve as formats for a single int, so a translation must keep exactly
            // one integer field.
            format.LoadString(value < 0.5 ? 18265 : 18266);
            out->Format(format.GetString(), percent);
            return;
        }
        case ParamKind::Switch:
            SwitchText(value, out);
            return;
        case ParamKind::Percent:
            out->Format(u"%.0f%%", value * 100.0);
            return;
        case ParamKind::Other:
            if (!info) return;
            out->Format(u"%.1f %s", ScaledValue(value, *info), UnitText(*info).GetString());
            // With an empty unit the format leaves a space at the end, which goes here.
            out->TrimRight();
            return;
        }
    }
    if (!info) return;
    // Tested on the raw value, before any scaling to the record's range.
    if (info->mpType == fwauto::MPT_BOOL) {
        SwitchText(value, out);
        return;
    }
    out->Format(u"%.1f %s", ScaledValue(value, *info), UnitText(*info).GetString());
}

void MidiValueText(double value, CString* out) {
    // Adding 0.5 before the cast rounds to nearest: 0.5 gives 64 and 1.0 gives 127.
    if (out) out->Format(u"%d", static_cast<int>(value * 127.0 + 0.5));
}

BOOL ListEntryText(double index, const WCHAR* list, size_t listChars, CString* out, CString* first) {
    if (out) out->Empty();
    if (first) first->Empty();
    if (!list || !std::isfinite(index)) return FALSE;
    const double rounded = std::floor(index + 0.5);
    // -2 is the lowest index because two entries come before index 0. The upper bound keeps the
    // cast to long in range.
    if (rounded < -2.0 || rounded > 1e6) return FALSE;
    // In a list of A, B, C, D, index 0 gives C, index -1 gives B, and first receives B.
    const long want = static_cast<long>(rounded) + 2;
    long at = 0;
    BOOL found = FALSE;
    size_t i = 0;
    // An empty entry ends the list, as does listChars. The loop runs on after a match, since first
    // may come later: index -2 matches entry 0, before entry 1 is read.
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

// n counts the terminator and the result does not: copying "Hello" with n = 4 stores "Hel" and
// returns 3. A null source gives an empty string; a null destination or n below 1 writes nothing.
int SafeCopyString(WCHAR* destination, const WCHAR* source, int n) {
    if (!destination || n <= 0) return 0;
    int i = 0;
    if (source)
        for (; i < n - 1 && source[i]; ++i) destination[i] = source[i];
    destination[i] = 0;
    return i;
}

// Zero gives minus infinity and a negative value NaN, so a caller that formats the result must
// handle these first.
double FloatLog10(float value) { return std::log10(static_cast<double>(value)); }
