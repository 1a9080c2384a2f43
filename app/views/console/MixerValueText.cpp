/*
 * Turns normalized control values (0 to 1) into display text and typed text back into such values.
 * The parameter type picks one of three scales: dB through a fader position, pan, or percentage.
 * Display and parsing share the same level and pan tests and the same dB range, so a change to one
 * direction needs the matching change in the other. Display also has word pairs for interleave and
 * two-state parameters, which the typing side treats as percentages. Nothing is kept between
 * calls.
 */
#include "app/views/console/MixerValueText.h"

#include <cmath>

#include "foundation/props/PropHelpers.h"
#include "foundation/props/PropLevel.h"
#include "foundation/props/PropPan.h"
#include "model/AutomationIds.h"
#include "model/ParamConnectionTemplate.h"

namespace mixerparam {
const GUID kVolume = {0xB7BDD94F, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
const GUID kPan = {0xB7BDD950, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
const GUID kMute = {0xB7BDD951, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
const GUID kSolo = {0xB7BDD952, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
const GUID kInputGain = {0xF2E61C62, 0x284F, 0x11D4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
const GUID kInputPan = {0xF70B12D4, 0x284F, 0x11D4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
const GUID kInterleave = {0x4243FE6A, 0x92BB, 0x47A3, {0x89, 0xB5, 0x43, 0x59, 0x8B, 0xF0, 0x77, 0xFB}};
const GUID kWavePreview = PARAMTYPE_WavePreview;
const GUID kSendLevel = {0x934C883C, 0x1D13, 0x11D4, {0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
const GUID kSendPan = {0xE7C35994, 0x2A89, 0x11D4, {0x85, 0x52, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
const GUID kSurroundLevel = {0xF3F0D3B7, 0xF075, 0x4FFB, {0x8F, 0xB1, 0x18, 0xAE, 0x38, 0xE5, 0x3C, 0x0D}};
const GUID kSendLfe = {0x897B6960, 0x9F58, 0x46B0, {0xA7, 0x5E, 0xC5, 0x3E, 0xF4, 0x43, 0x9D, 0x0F}};
const GUID kOutputLeftLevel = {0x28B80E49, 0xCF8F, 0x4511, {0xA1, 0x08, 0x57, 0x2C, 0xC1, 0x6F, 0x24, 0x19}};
const GUID kOutputRightLevel = {0x57140374, 0xFA16, 0x48C5, {0x8B, 0x89, 0xA2, 0x75, 0x5F, 0x74, 0xCD, 0x93}};
const GUID kOutputLeftMute = {0xF29BD561, 0xFCBB, 0x47BA, {0x87, 0x33, 0x9F, 0x0F, 0x1C, 0xF2, 0x96, 0xE1}};
const GUID kOutputRightMute = {0x86F12E89, 0xD3E7, 0x46D7, {0xB4, 0x6E, 0x4A, 0x47, 0x91, 0xEE, 0xBB, 0xDF}};
}  // namespace mixerparam

namespace {

using namespace mixerparam;

// The upper limit is also spelled out as "6.0" in MixerEditLimits, so the two must change
// together.
constexpr double kLevelMinimum = -144.0, kLevelMaximum = 6.0;
constexpr UINT kStereoText = 0x474D, kMonoText = 0x474E, kOnText = 0x475C, kOffText = 0x475D;

bool IsLevel(const GUID& t) {
    return t == kVolume || t == kSendLevel || t == kInputGain || t == kSurroundLevel || t == kSendLfe ||
           t == kOutputLeftLevel || t == kOutputRightLevel;
}
constexpr DWORD kPanController = 10;

// The controller type alone does not decide: only with number 10 is it a pan, and other
// controllers fall through to the later cases. The number is ignored for the other types.
bool IsPan(const GUID& t, DWORD number) {
    return t == kPan || t == kSendPan || t == kInputPan || (t == PARAM_TYPE_CONTROLLER && number == kPanController);
}

double Unit(double v) {
    // The negated test catches NaN, for which a plain v < 0.0 would be false and let it through.
    if (!(v >= 0.0)) return 0.0;  // below, or not a number
    return v > 1.0 ? 1.0 : v;
}

// The fallback also covers a string resource that loads but is empty, so a label is never blank.
CString Loaded(UINT id, const char16_t* fallback) {
    CString text;
    if (!text.LoadString(id) || text.IsEmpty()) text = fallback;
    return text;
}

}  // namespace

CString MixerValueText(const GUID& type, DWORD number, BOOL twoState, double v) {
    v = Unit(v);
    CString text;
    if (IsLevel(type)) {
        CPropDBFine level(0.0, kLevelMinimum, kLevelMaximum);
        level.SetFaderPosition(v);
        level.Format(text);
    } else if (IsPan(type, number)) {
        // Maps 0 .. 1 onto -100 .. 100: 0.25 gives -50 and 0.5 gives the centre, 0.
        CPropPan pan(v * 200.0 - 100.0);
        // Interleave is tested before twoState, so it reads Stereo or Mono even when the caller
        // flags it as two-state.
        pan.Format(text);
    } else if (type == kInterleave) {
        text = v >= 0.5 ? Loaded(kStereoText, u"Stereo") : Loaded(kMonoText, u"Mono");
    } else if (twoState) {
        text = v >= 0.5 ? Loaded(kOnText, u"On") : Loaded(kOffText, u"Off");
    } else {
        // The cast truncates; the small addition only absorbs floating-point error. 0.29 * 100 can
        // land just under 29 and still shows 29%, while 0.996 shows 99%.
        text.Format(u"%d%%", int(v * 100.0 + 0.05));
    }
    return text;
}

MixerEditKind MixerEditKindOf(const GUID& type, DWORD number) {
    if (IsLevel(type)) return MixerEditKind::Level;
    if (IsPan(type, number)) return MixerEditKind::Pan;
    return MixerEditKind::Percent;
}

BOOL MixerParseValueText(const GUID& type, LPCWSTR text, double* v, DWORD number) {
    if (!text || !v) return FALSE;
    switch (MixerEditKindOf(type, number)) {
    case MixerEditKind::Level: {
        CPropDBFine level(0.0, kLevelMinimum, kLevelMaximum);
        if (!level.Parse(text)) return FALSE;
        *v = Unit(level.GetFaderPosition());
        return TRUE;
    }
    case MixerEditKind::Pan: {
        CPropPan pan(0.0);
        if (!pan.Parse(text)) return FALSE;
        *v = Unit((pan.GetValue() + 100.0) / 200.0);
        return TRUE;
    }
    case MixerEditKind::Percent: {
        CString t(text);
        t.Trim();
        t.TrimRight(u'%');
        double p = 0.0;
        // NaN needs its own test because both range comparisons are false for it. Out-of-range
        // percentages are refused, not clamped: "101%" fails.
        if (!ReadDouble(t.GetString(), &p) || std::isnan(p) || p < 0.0 || p > 100.0) return FALSE;
        *v = p / 100.0;
        return TRUE;
    }
    }
    return FALSE;
}

void MixerEditLimits(const GUID& type, CString* low, CString* high, DWORD number) {
    // Both outputs are required; if either is null, neither is written.
    if (!low || !high) return;
    switch (MixerEditKindOf(type, number)) {
    case MixerEditKind::Level: *low = u"-INF", *high = u"6.0"; break;
    case MixerEditKind::Pan: {
        // The limits go through the pan formatter, so the message uses the same notation as the
        // read-out.
        CPropPan l(-100.0), r(100.0);
        l.Format(*low);
        r.Format(*high);
        break;
    }
    case MixerEditKind::Percent: *low = u"0%", *high = u"100%"; break;
    }
}
