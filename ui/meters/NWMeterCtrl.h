// CNWMeterCtrl: the common base of the windowless level meters. Bound to one meter client of a
// VU meter server, it reads the client on each refresh tick of its host, turns the readings into
// fractions of the meter length on a dB scale whose floor a range index picks, invalidates only
// what changed and pushes every new highest peak to a peak read-out. Drawing is the derived
// classes' (bar meters, segmented bitmap meters).
#pragma once

#include <atomic>
#include <vector>

#include "audio/graph/meters/MeterInterfaces.h"
#include "ui/controls/NWControl.h"

class CNWMeterTextDisplay;

typedef MeterLevels VUReading;

constexpr int kNWMeterChannels = 11;
constexpr float kNWMeterStartDb = -100.0f;
constexpr float kNWMeterLowestPeak = -144.0f;

// Display options.
enum : DWORD { kNWMeterShowHold = 1 };

struct NWMeterTick {
    int pixel;  // from the quiet end
    float db;
};

class CNWMeterCtrl : public CNWControl {
public:
    explicit CNWMeterCtrl(CNWControlSite* site);
    ~CNWMeterCtrl() override;

    // Sample then TakeSample, for a host that polls on its own thread.
    virtual void Update();
    // Any thread that may hold up no other (a meter tick): reads the client into a staging
    // record, with no window call, no allocation and no wait. A tick that finds the UI thread
    // taking the last reading skips.
    void Sample();
    // UI thread: a staged reading becomes the meter's: positions, the redraw of what changed and
    // the read-out. FALSE when nothing was staged since the last call.
    BOOL TakeSample();
    virtual void ResetPeaks();
    virtual HRESULT SetMeterMode(DWORD mode);
    virtual void SetDisplayOptions(DWORD options);
    virtual BOOL HasChanged();
    virtual void ComputePositions();
    virtual void BuildScale();
    virtual int GetLength() = 0;
    virtual const RECT* GetDirtyRect();
    virtual void SetChannelCount(int count);

    void Show(BOOL show) override;
    void OnLButtonDown(UINT flags, const POINT* pt) override;
    void OnRButtonUp(UINT flags, const POINT* pt) override;
    BOOL OnAction(int code) override;

    using CNWControl::SetRange;
    void SetMeter(IVUMeter* meter);
    void SetRange(int rangeIndex);
    void SetReadout(CNWMeterTextDisplay* readout) { m_readout = readout; }
    int GetChannelCount() const { return m_channels > 2 ? m_channels : 2; }
    int GetRangeIndex() const { return m_rangeIndex; }
    float GetFloor() const { return FloorOfIndex(m_rangeIndex); }
    DWORD GetMeterMode() const { return m_mode; }
    DWORD GetDisplayOptions() const { return m_options; }
    float GetClipThreshold() const { return m_clipThreshold; }
    void SetClipThreshold(float db) { m_clipThreshold = db; }
    float GetHighestPeak() const { return m_highest; }
    const std::vector<NWMeterTick>& GetTicks() const { return m_ticks; }
    float PeakFraction(int channel) const { return m_peakFraction[channel]; }
    float RmsFraction(int channel) const { return m_rmsFraction[channel]; }
    float HoldFraction(int channel) const { return m_holdFraction[channel]; }
    const VUReading& Reading(int channel) const { return m_current[channel]; }
    const VUReading& HeldMaximum(int channel) const { return m_held[channel]; }

    static int RangeIndexFromDb(int rangeDb);
    static int RangeDbFromIndex(int rangeIndex);
    // The floor in dB of a range index 0..5 (-60 for any other).
    static float FloorOfIndex(int rangeIndex);
    // (floor - v) / floor, limited to 0..1; a NaN is no signal.
    static float Fraction(float db, float floor);

protected:
    // The level a lit bar and a clip indicator follow: RMS when the mode shows only RMS.
    float BarFraction(int channel) const;
    float HeldForClip(int channel) const;
    BOOL IsClipped(int channel) const;
    // The same for the held maxima of the previous tick.
    BOOL WasClipped(int channel) const;
    // Measures "-88" in the small font once.
    const SIZE& LabelExtent(CDC* dc);
    // The dB labels of the ticks in the small font, when the style asks for names. Horizontal: a
    // strip along the bottom, label i centred on origin + tick pixel. Vertical: a column from x
    // (or, with fromRight, from the right edge less the label width and 2), centred on origin -
    // tick pixel. A background of 0 leaves the strip unfilled.
    void DrawScaleLabels(CDC* dc, BOOL vertical, int origin, int x, BOOL fromRight, COLORREF background);
    BOOL TakeFullRedraw();

    IVUMeter* m_meter = nullptr;
    VUReading m_current[kNWMeterChannels];
    VUReading m_previous[kNWMeterChannels];
    VUReading m_held[kNWMeterChannels];
    VUReading m_previousHeld[kNWMeterChannels];
    int m_rangeIndex = 4;
    DWORD m_options = kNWMeterShowHold;
    DWORD m_mode = kVUMeterPeak | kVUMeterHold;
    float m_peakFraction[kNWMeterChannels] = {};
    float m_rmsFraction[kNWMeterChannels] = {};
    float m_holdFraction[kNWMeterChannels] = {};
    CNWMeterTextDisplay* m_readout = nullptr;
    float m_highest = kNWMeterLowestPeak;
    int m_channels = 2;
    float m_clipThreshold = 0.0f;
    CString m_label;
    SIZE m_labelExtent{0, 0};
    std::vector<NWMeterTick> m_ticks;
    BOOL m_fullRedraw = TRUE;

private:
    // The staging record: written by Sample, read by TakeSample; the state word hands it over.
    enum : int { kStageEmpty, kStageWriting, kStageFull, kStageReading };
    std::atomic<int> m_stageState{kStageEmpty};
    int m_stagedChannels = 0;
    VUReading m_stagedCurrent[kNWMeterChannels];
    VUReading m_stagedHeld[kNWMeterChannels];
};
