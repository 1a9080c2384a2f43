/*
 * Shows a level in dB as coloured text and keeps it with the position it arrived with. SetReading
 * drops or accepts each pushed level, then sets colour, text and value together and tells the
 * site; Reset takes them all back to the empty state. Update is a separate path that polls the
 * display's own meter and changes the value alone.
 */
#include "ui/meters/NWMeterTextDisplay.h"

#include <algorithm>

#include "ui/controls/NWControlSite.h"

namespace {
constexpr double kMinimum = -144.0;
constexpr double kMaximum = 18.0;
constexpr COLORREF kWhite = 0xffffff;
struct DefaultBand {
    float threshold;
    COLORREF colour;
};
// Highest threshold first, because the search stops at the first one below the level: in reverse
// order 3 dB would already match -6 and never get the 0 dB colour.
constexpr DefaultBand kDefaultBands[] = {{0.0f, 0x2040ff}, {-6.0f, 0x20ffff}};
}  // namespace

CNWMeterTextDisplay::CNWMeterTextDisplay(CNWControlSite* site, UINT up, UINT down, UINT disabled, BOOL releaseMode,
                                         int capWidth)
    : CNWBitmapButton(site, up, down, disabled, releaseMode, capWidth, FALSE) {
    for (MeterLevels& r : m_readings) r = MeterLevels{kMeterMinusInfinityDb, kMeterMinusInfinityDb, kMeterMinusInfinityDb};
    for (const DefaultBand& b : kDefaultBands) m_bands.push_back(Band{b.threshold, b.colour});
    CNWControl::SetRange(kMinimum, kMaximum);
    SetDefaultValue(kMinimum);
    m_value = kMinimum;
    m_colors.text = kWhite;
    SetStyleField(NWS_NAME, 0);
    SetStyleField(NWS_VALUETEXT, 1);
}

CNWMeterTextDisplay::~CNWMeterTextDisplay() {
    if (m_meter) m_meter->Release();
}

COLORREF CNWMeterTextDisplay::ColourFor(double db) const {
    for (const Band& b : m_bands)
        if (b.threshold < db) return b.colour;
    return kWhite;
}

COLORREF CNWMeterTextDisplay::DefaultColourFor(double db) {
    for (const DefaultBand& b : kDefaultBands)
        if (b.threshold < db) return b.colour;
    return kWhite;
}

void CNWMeterTextDisplay::SetReading(double db, LONGLONG position) {
    db = std::min(db, kMaximum);
    // Only a level that is no higher and has the same position is dropped. With -12 shown, -20 at
    // a new position replaces it.
    if (!(db > m_value) && position == m_position) return;
    m_position = position;
    m_colors.text = ColourFor(db);
    CString text;
    // Below -144 the text stays empty; -144 itself prints as "-144.0".
    if (db >= kMinimum) text.Format(u"%.1f", db);
    SetText(text);
    SetValue(db, FALSE);
    if (m_site) m_site->OnControlValueChanged(this);
}

void CNWMeterTextDisplay::Reset() {
    m_colors.text = kWhite;
    SetText(CString());
    SetValue(kMinimum, TRUE);
    m_position = -1;
    if (m_site) {
        m_site->OnControlValueChanged(this);
        m_site->InvalidateControl(this, nullptr);
    }
}

// The bands keep the given order and ColourFor takes the first match, so thresholds must come
// highest first. A count of 0 leaves every level white.
void CNWMeterTextDisplay::SetThresholdColors(const COLORREF* colours, const float* thresholds, int count) {
    m_bands.clear();
    for (int i = 0; i < count; ++i) m_bands.push_back(Band{thresholds[i], colours[i]});
}

HRESULT CNWMeterTextDisplay::GetReading(double* db, LONGLONG* position) const {
    if (db) *db = m_value;
    if (position) *position = m_position;
    return S_OK;
}

void CNWMeterTextDisplay::SetMeter(IVUMeter* meter) {
    // Without this return, passing the current meter again could destroy it in the Release below,
    // before the AddRef.
    if (meter == m_meter) return;
    if (m_meter) m_meter->Release();
    m_meter = meter;
    if (m_meter) {
        m_meter->AddRef();
        m_meter->SetMode(kVUMeterPeak);
    }
}

void CNWMeterTextDisplay::Update() {
    if (!m_meter) return;
    m_meter->GetLevels(2, m_readings);
    SetValue(std::max(m_readings[0].peak, m_readings[1].peak), FALSE);
}

void CNWMeterTextDisplay::OnLButtonDown(UINT flags, const POINT* pt) { CNWControl::OnLButtonDown(flags, pt); }

void CNWMeterTextDisplay::OnLButtonUp(UINT flags, const POINT* pt) { CNWControl::OnLButtonUp(flags, pt); }

BOOL CNWMeterTextDisplay::OnAction(int code) {
    if (code >= NWA_STEPDOWN && code <= NWA_COMMAND) {
        Reset();
        return TRUE;
    }
    return CNWBitmapButton::OnAction(code);
}
