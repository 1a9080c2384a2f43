/*
 * Reads levels from a meter client and keeps the state from which derived meters draw. Sample
 * copies the client's levels into a staging record and TakeSample moves them into the current
 * readings, so the two steps may run on different threads; an atomic state decides who owns the
 * record. TakeSample then updates the fractions, invalidates the changed area and passes a new
 * highest peak to the read-out. Derived classes supply the length and the layout, from which
 * BuildScale makes the ticks that DrawScaleLabels prints.
 */
#include "ui/meters/NWMeterCtrl.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/Wnd.h"
#include "platform/mm/WaveFormat.h"
#include "ui/controls/NWControlSite.h"
#include "ui/meters/NWMeterTextDisplay.h"

namespace {
// The position here is the range index. RangeIndexFromDb and the switch in BuildScale rely on the
// same order.
const float kFloors[] = {-90.0f, -78.0f, -60.0f, -42.0f, -24.0f, -12.0f};

// Tenths of a dB, rounded half away from zero.
int Tenths(float db) {
    // -3.04 becomes -30 and -3.06 becomes -31, so TakeSample can ignore a rise that stays within
    // one tenth.
    const double x = 10.0 * static_cast<double>(db);
    return static_cast<int>(x >= 0.0 ? x + 0.5 : x - 0.5);
}

// A client that hands out NaN must not light the meter nor look changed on every tick.
void Sanitize(VUReading* r) {
    if (std::isnan(r->peak)) r->peak = kMeterMinusInfinityDb;
    if (std::isnan(r->rms)) r->rms = kMeterMinusInfinityDb;
    if (std::isnan(r->hold)) r->hold = kMeterMinusInfinityDb;
}
}  // namespace

CNWMeterCtrl::CNWMeterCtrl(CNWControlSite* site) : CNWControl(site) {
    for (int i = 0; i < kNWMeterChannels; ++i) {
        m_current[i] = m_previous[i] = VUReading{kNWMeterStartDb, kNWMeterStartDb, kNWMeterStartDb};
        m_held[i] = m_previousHeld[i] = VUReading{kNWMeterStartDb, kNWMeterStartDb, kNWMeterStartDb};
        m_stagedCurrent[i] = m_stagedHeld[i] = m_current[i];
    }
    // DrawScaleLabels does nothing while this style is clear, so a meter starts without labels.
    SetStyleField(NWS_NAME, 0);
    m_colors.text = 0xc5b8b3;
}

CNWMeterCtrl::~CNWMeterCtrl() {
    if (m_meter) m_meter->Release();
}

int CNWMeterCtrl::RangeIndexFromDb(int rangeDb) {
    // A value between two ranges takes the smaller one: 85 gives index 1, which is 78 dB. Anything
    // under 12, including negative values, falls back to index 2, the same 60 dB that
    // RangeDbFromIndex gives for a bad index.
    if (rangeDb >= 90) return 0;
    if (rangeDb >= 78) return 1;
    if (rangeDb >= 60) return 2;
    if (rangeDb >= 42) return 3;
    if (rangeDb >= 24) return 4;
    if (rangeDb >= 12) return 5;
    return 2;
}

int CNWMeterCtrl::RangeDbFromIndex(int rangeIndex) {
    return rangeIndex >= 0 && rangeIndex <= 5 ? static_cast<int>(-kFloors[rangeIndex]) : 60;
}

float CNWMeterCtrl::FloorOfIndex(int rangeIndex) { return -static_cast<float>(RangeDbFromIndex(rangeIndex)); }

float CNWMeterCtrl::Fraction(float db, float floor) {
    if (!(db > floor)) return 0.0f;  // also NaN
    if (db >= 0.0f) return 1.0f;
    // The floor must be negative. With a floor of -60, a level of -15 gives (-60 + 15) / -60 =
    // 0.75.
    return (floor - db) / floor;
}

void CNWMeterCtrl::SetMeter(IVUMeter* meter) {
    // Setting the same client again changes nothing, neither its reference count nor the readings.
    if (meter == m_meter) return;
    if (m_meter) m_meter->Release();
    m_meter = meter;
    // What the last client read is not this one's: the meter starts from silence, drawn at once
    // (a client that never reads, such as a silent input's, would otherwise leave it lit).
    for (int i = 0; i < kNWMeterChannels; ++i) {
        m_current[i] = m_previous[i] = m_stagedCurrent[i] = VUReading{kNWMeterStartDb, kNWMeterStartDb, kNWMeterStartDb};
        m_peakFraction[i] = m_rmsFraction[i] = m_holdFraction[i] = 0.0f;
    }
    m_fullRedraw = TRUE;
    if (m_site && IsVisible()) m_site->InvalidateControl(this, &m_rect);
    if (!m_meter) return;
    // The control holds a reference of its own, released when the client is replaced or the
    // control is destroyed.
    m_meter->AddRef();
    m_meter->SetMode(m_mode);
    WAVEFORMATEX format{};
    // If the format cannot be read, the channel count of the previous client stays in force.
    if (SUCCEEDED(m_meter->GetFormat(&format))) {
        const int n = format.nChannels < kNWMeterChannels ? format.nChannels : kNWMeterChannels;
        if (n == 0) return;
        SetChannelCount(n);
    }
    m_fullRedraw = TRUE;
}

HRESULT CNWMeterCtrl::SetMeterMode(DWORD mode) {
    m_mode = mode;
    // Without a client the mode is just stored; SetMeter hands it to the next one.
    if (!m_meter) return S_FALSE;
    m_fullRedraw = TRUE;
    return m_meter->SetMode(mode);
}

void CNWMeterCtrl::SetDisplayOptions(DWORD options) { m_options = options; }

void CNWMeterCtrl::SetRange(int rangeIndex) {
    if (rangeIndex == m_rangeIndex) return;
    m_rangeIndex = rangeIndex;
    // The index must be stored first, because the layout rebuilds the scale from it.
    OnLayout();
    if (m_site) m_site->InvalidateControl(this, nullptr);
    m_fullRedraw = TRUE;
}

void CNWMeterCtrl::SetChannelCount(int count) {
    for (int i = 0; i < kNWMeterChannels; ++i) m_peakFraction[i] = m_rmsFraction[i] = m_holdFraction[i] = 0.0f;
    // The count is not checked here. It must lie between 1 and kNWMeterChannels, the size of the
    // arrays; SetMeter and Sample clamp it and turn away zero.
    m_channels = count;
}

const RECT* CNWMeterCtrl::GetDirtyRect() { return &m_rect; }

BOOL CNWMeterCtrl::TakeFullRedraw() {
    const BOOL was = m_fullRedraw;
    m_fullRedraw = FALSE;
    return was;
}

void CNWMeterCtrl::Show(BOOL show) {
    // Visibility is tested before the base class changes it, so the client is reset just on the
    // step from hidden to shown.
    if (show && !IsVisible() && m_meter) m_meter->ResetLevels();
    CNWControl::Show(show);
}

void CNWMeterCtrl::OnLButtonDown(UINT flags, const POINT*) {
    ResetPeaks();
    if (m_site) m_site->OnControlClicked(this, flags);
}

void CNWMeterCtrl::OnRButtonUp(UINT flags, const POINT*) {
    CMenu menu;
    menu.CreatePopupMenu();
    // The site gets an empty menu to fill and must be done with it on return, as it is destroyed
    // below.
    if (m_site) m_site->OnControlContextMenu(this, flags, &menu);
    ClearPressed();
    menu.DestroyMenu();
}

BOOL CNWMeterCtrl::OnAction(int code) {
    // This takes in each code from NWA_STEPDOWN to NWA_COMMAND, so it depends on the numeric order
    // of those constants.
    if (code >= NWA_STEPDOWN && code <= NWA_COMMAND) {
        ResetPeaks();
        return TRUE;
    }
    if (code == NWA_MENU) {
        OnRButtonUp(0, nullptr);
        return TRUE;
    }
    return CNWControl::OnAction(code);
}

void CNWMeterCtrl::ComputePositions() {
    const float f = GetFloor();
    for (int i = 0; i < m_channels; ++i) {
        // A quantity that is switched off keeps its last fraction.
        if (m_mode & kVUMeterPeak) m_peakFraction[i] = Fraction(m_current[i].peak, f);
        if (m_mode & kVUMeterRms) m_rmsFraction[i] = Fraction(m_current[i].rms, f);
        if (m_options & kNWMeterShowHold) m_holdFraction[i] = Fraction(m_current[i].hold, f);
    }
}

BOOL CNWMeterCtrl::HasChanged() {
    for (int i = 0; i < m_channels; ++i) {
        // The held peak is compared in every mode, because the read-out follows it whatever the
        // bars show.
        if (m_held[i].peak != m_previousHeld[i].peak) return TRUE;
        if ((m_mode & kVUMeterPeak) && m_current[i].peak != m_previous[i].peak) return TRUE;
        if ((m_mode & kVUMeterHold) && m_current[i].hold != m_previous[i].hold) return TRUE;
        if ((m_mode & kVUMeterRms) && m_current[i].rms != m_previous[i].rms) return TRUE;
    }
    return FALSE;
}

void CNWMeterCtrl::Sample() {
    if (!m_meter) return;
    WAVEFORMATEX format{};
    if (FAILED(m_meter->GetFormat(&format))) return;
    const int n = format.nChannels < kNWMeterChannels ? format.nChannels : kNWMeterChannels;
    if (n == 0) return;
    // A full record not yet taken is replaced by the newer reading; one being taken is left.
    int state = m_stageState.load(std::memory_order_acquire);
    do {
        // The record is in use, so this reading is dropped rather than waited for. A failed
        // exchange reloads state, and the test then runs again on the fresh value.
        if (state == kStageReading || state == kStageWriting) return;
    } while (!m_stageState.compare_exchange_weak(state, kStageWriting, std::memory_order_acquire));
    // A client too busy to answer leaves the last reading in place.
    m_meter->GetLevels(n, m_stagedCurrent);
    m_meter->GetAccumulatedLevels(n, m_stagedHeld);
    for (int i = 0; i < n; ++i) {
        Sanitize(&m_stagedCurrent[i]);
        Sanitize(&m_stagedHeld[i]);
    }
    m_stagedChannels = n;
    // The release store pairs with the acquire in TakeSample, so the levels are visible there
    // before the state reads as full.
    m_stageState.store(kStageFull, std::memory_order_release);
}

BOOL CNWMeterCtrl::TakeSample() {
    int full = kStageFull;
    // FALSE means that no finished record was waiting.
    if (!m_stageState.compare_exchange_strong(full, kStageReading, std::memory_order_acquire)) return FALSE;
    const int n = m_stagedChannels;
    if (n != m_channels) SetChannelCount(n);
    for (int i = 0; i < n; ++i) {
        m_current[i] = m_stagedCurrent[i];
        m_held[i] = m_stagedHeld[i];
    }
    // The record is handed back only after the copy; a store any earlier would let Sample
    // overwrite it midway.
    m_stageState.store(kStageEmpty, std::memory_order_release);
    // TRUE says a record was taken, not that anything changed.
    if (!HasChanged()) return TRUE;
    if (IsVisible()) {
        ComputePositions();
        // The area is invalidated before the previous readings are replaced below, because
        // GetDirtyRect may compare the two sets.
        if (m_site)
            if (CWnd* wnd = m_site->GetWnd())
                if (wnd->GetSafeHwnd()) wnd->InvalidateRect(GetDirtyRect(), TRUE);
    }
    float m = kNWMeterLowestPeak;
    for (int i = 0; i < m_channels; ++i) {
        m_previous[i] = m_current[i];
        m_previousHeld[i] = m_held[i];
        if (m_held[i].peak > m) m = m_held[i].peak;
    }
    // The read-out can only rise here; ResetPeaks is what brings it down.
    if (Tenths(m) > Tenths(m_highest)) {
        if (m_readout) {
            // -1 is passed on when there is no client or it supplies no time.
            LONGLONG position = -1;
            if (m_meter) m_meter->GetPeakTime(&position);
            m_readout->SetReading(m, position);
        }
        m_highest = m;
    }
    return TRUE;
}

void CNWMeterCtrl::Update() {
    Sample();
    TakeSample();
}

void CNWMeterCtrl::ResetPeaks() {
    // Back at the lowest value, the next peak above it counts as a new highest and reaches the
    // read-out again.
    m_highest = kNWMeterLowestPeak;
    if (m_readout) m_readout->Reset();
    if (m_meter) m_meter->ResetAccumulated();
    m_fullRedraw = TRUE;
    if (m_site) m_site->InvalidateControl(this, &m_rect);
}

void CNWMeterCtrl::BuildScale() {
    m_ticks.clear();
    const int length = GetLength();
    // Under 12 pixels the meter has no ticks at all.
    if (length < 12) return;
    const float f = GetFloor();
    float s = -3.0f, d = 3.0f;
    switch (m_rangeIndex) {
    case 0:
    case 1: s = -6.0f; d = 12.0f; break;
    case 2: s = -6.0f; d = 6.0f; break;
    case 5: s = -2.0f; d = 2.0f; break;
    default: break;
    }
    // Short meters get wider steps. A 60 dB range goes from 6 to 12 dB when the length is below 72
    // and to 24 when it is below 30.
    if (length < 30) d *= 4.0f;
    else if (length < 72) d *= 2.0f;
    // Ticks run from the loud end down and leave out the floor itself. At length 200 on a -60
    // floor, -6 lands on pixel 180 and -54 on pixel 20.
    for (float v = s; v > f; v -= d)
        m_ticks.push_back(NWMeterTick{static_cast<int>((f - v) / f * static_cast<float>(length) + 0.5f), v});
}

float CNWMeterCtrl::BarFraction(int channel) const {
    // RMS wins when both are enabled. HeldForClip prefers the peak instead.
    return (m_mode & kVUMeterRms) ? m_rmsFraction[channel] : m_peakFraction[channel];
}

float CNWMeterCtrl::HeldForClip(int channel) const {
    return (m_mode & kVUMeterPeak) ? m_held[channel].peak : m_held[channel].rms;
}

BOOL CNWMeterCtrl::IsClipped(int channel) const {
    if (!(m_mode & (kVUMeterPeak | kVUMeterRms))) return FALSE;
    // The held maximum is tested, not the current level, so the indicator stays lit after the
    // level falls. A value equal to the threshold does not count.
    return HeldForClip(channel) > m_clipThreshold;
}

BOOL CNWMeterCtrl::WasClipped(int channel) const {
    if (!(m_mode & (kVUMeterPeak | kVUMeterRms))) return FALSE;
    // This must choose the same quantity as HeldForClip, since the two results are compared to
    // detect a change.
    const float v = (m_mode & kVUMeterPeak) ? m_previousHeld[channel].peak : m_previousHeld[channel].rms;
    return v > m_clipThreshold;
}

const SIZE& CNWMeterCtrl::LabelExtent(CDC* dc) {
    // Measured once and then kept. The label font must already be selected into dc.
    if (m_labelExtent.cx == 0 && m_labelExtent.cy == 0) {
        m_label = u"-88";
        const CSize e = dc->GetTextExtent(m_label);
        m_labelExtent = SIZE{e.cx, e.cy};
    }
    return m_labelExtent;
}

void CNWMeterCtrl::DrawScaleLabels(CDC* dc, BOOL vertical, int origin, int x, BOOL fromRight, COLORREF background) {
    if (!StyleField(NWS_NAME)) return;
    // The font goes in before measuring and is restored at the end even when the strip is not
    // visible.
    CFont* oldFont = dc->SelectObject(SmallFont());
    const SIZE e = LabelExtent(dc);
    const RECT& R = m_rect;
    // The x that was passed in is ignored in this case.
    if (fromRight) x = R.right - e.cx - 2;
    const RECT strip = vertical ? RECT{x, R.top, R.right, R.bottom} : RECT{R.left, R.bottom - e.cy, R.right, R.bottom};
    if (dc->RectVisible(&strip)) {
        // 0 means that nothing is painted behind the labels, so black cannot be asked for as a
        // background.
        if (background != 0) {
            const COLORREF oldBk = dc->SetBkColor(background);
            dc->ExtTextOut(0, 0, ETO_OPAQUE, &strip, u"", 0, nullptr);
            dc->SetBkColor(oldBk);
        }
        const int oldMode = dc->SetBkMode(TRANSPARENT);
        const COLORREF oldText = dc->SetTextColor(m_colors.text);
        // A label that would run into the one drawn before it is left out: on a short meter the
        // ticks come closer than the font's height.
        int last = INT_MIN / 2;
        const int room = vertical ? e.cy : e.cx + 2;
        for (const NWMeterTick& t : m_ticks) {
            // With ticks 20 pixels apart and a room of 24, every second label is dropped: -6 at
            // 180 is drawn, -12 at 160 is not, -18 at 140 is. The ticks come loudest first, so the
            // loudest label is kept.
            if (std::abs(t.pixel - last) < room) continue;
            last = t.pixel;
            m_label.Format(u"%d", static_cast<int>(t.db));
            if (vertical) dc->TextOut(x, origin - t.pixel - e.cy / 2, m_label);
            else dc->TextOut(origin + t.pixel - e.cx / 2, R.bottom - e.cy, m_label);
        }
        dc->SetTextColor(oldText);
        dc->SetBkMode(oldMode);
    }
    dc->SelectObject(oldFont);
}
