// The built-in channel EQ of a console strip: the response plot over a frequency and gain grid,
// value bars for band parameters, band enable buttons and the filter-type selector. Band
// controls mark the plot for a new curve when their values change and reload their values when
// the plot says the parameters changed.
#pragma once

#include <vector>

#include "ui/controls/NWButtons.h"
#include "ui/controls/NWEdit.h"
#include "ui/controls/NWGradient.h"

class INWScreenColors;

// What the plot reads of an EQ. The effects bins own the EQ; the strip showing it adapts the
// EQ's parameter face to this.
class IEqPlotSource {
public:
    virtual ~IEqPlotSource() = default;
    // count gains in dB, evenly spread over the plot, and the largest gain's magnitude.
    virtual HRESULT GetResponse(float* gains, int count, float* peak) = 0;
    virtual BOOL IsCurveCurrent(void* client) = 0;
    virtual BOOL IsBypassed() = 0;
    virtual HRESULT GetParam(int index, float* value) = 0;
};

// The strip's state of the EQ view: the range mode 0 automatic, 1 6 dB, 2 12 dB, 3 18 dB.
struct EqViewState {
    int rangeMode = 0;
};

constexpr int kEqPoints = 80;
constexpr UINT kEqFace = 1307, kEqBypassedFace = 1301;

class CNWEqPlotCtrl : public CNWControl {
public:
    CNWEqPlotCtrl(CNWControlSite* site, IEqPlotSource* eq, EqViewState* view, INWScreenColors* colours);
    ~CNWEqPlotCtrl() override;

    virtual int UpdateCurve();

    void Draw(CDC* dc) override;
    void MoveTo(const POINT& at, BOOL redraw) override;
    void OnRButtonUp(UINT flags, const POINT* pt) override;
    void OnLButtonDblClk(UINT flags, const POINT* pt) override;
    BOOL OnAction(int code) override;

    int FreqToX(double f) const;
    int GainToY(double g) const;
    // The automatic range for a peak: the multiple of 6 dB at or above it (with a tenth of a step
    // of slack), at most 24 and at least 6.
    static float AutoRange(float peak);
    float GetGainRange() const { return m_gainRange; }
    const RECT& GetPlotRect() const { return m_plot; }
    void MarkDirty() { m_curveDirty = m_paramsChanged = TRUE; }
    BOOL IsCurveDirty() const { return m_curveDirty; }
    BOOL TakeParamsChanged();
    BOOL AreParamsChanged() const { return m_paramsChanged; }
    IEqPlotSource* GetEq() const { return m_eq; }
    COLORREF GridColour() const;
    COLORREF CurveColour(BOOL bypassed) const;

private:
    void Layout();
    double m_gainScale = 1.0;
    double m_freqScale = 1.0;
    int m_middleWidth = 0, m_capWidth = 4;
    int m_bitmapWidth = 0, m_bitmapHeight = 0;
    RECT m_plot{};
    float m_topFreq = 20000.0f, m_bottomFreq = 20.0f;
    float m_gainRange = 12.0f;
    double m_logFactor;
    double m_logOffset;
    BOOL m_curveDirty = TRUE;
    BOOL m_paramsChanged = TRUE;
    std::vector<float> m_response = std::vector<float>(kEqPoints, 0.0f);
    IEqPlotSource* m_eq;
    EqViewState* m_view;
    INWScreenColors* m_colours;
};

class CNWEqHorizGradient : public CNWHorizGradientCtrl {
public:
    CNWEqHorizGradient(CNWControlSite* site, UINT bitmap, int capWidth, int barStyle, CNWEqPlotCtrl* plot,
                       int paramIndex);
    void SetValue(double value, BOOL notify) override;
    virtual void Reload();

private:
    CNWEqPlotCtrl* m_plot;
    int m_paramIndex;
};

class CNWEqBandEnableButton : public CNWBitmapButton {
public:
    CNWEqBandEnableButton(CNWControlSite* site, UINT up, UINT down, CNWEqPlotCtrl* plot);
    void SetValue(double value, BOOL notify) override;

private:
    CNWEqPlotCtrl* m_plot;
};

// The strip that owns the EQ controls: it marks its plot and makes its band controls reload.
class IEqControlsOwner {
public:
    virtual ~IEqControlsOwner() = default;
    virtual CNWControlSite* GetEqSite() = 0;
    virtual void RefreshEqControls() = 0;
};

class CNWEqFilterTypeCtrl : public CNWBitmapDropDownCtrl {
public:
    CNWEqFilterTypeCtrl(IEqControlsOwner* strip, UINT face, int capWidth, BOOL notify);
    void SetValue(double value, BOOL notify) override;
    BOOL OnAction(int code) override;
    // How many types the band offers: a step moves to the next of them (the value is the type's
    // place among them, 0 to 1).
    void SetTypeCount(size_t count) { m_types = count; }

private:
    IEqControlsOwner* m_strip;
    BOOL m_notify;
    size_t m_types = 5;
};
