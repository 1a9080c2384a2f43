// The channel EQ of a console strip: module row 6 holds the band controls (every band, or the
// current one with a band selector), row 7 the response plot. The band controls are bound to
// the EQ's automatable parameters; the plot reads the EQ through this object.
#pragma once

#include <functional>
#include <vector>

#include "platform/mfc/String.h"
#include "ui/controls/NWEqPlot.h"

class CEffectsBin;
class CMixerBaseStrip;
class CNWBitmapButton;
class CNWBitmapDropDownCtrl;
#include "platform/com/Unknown.h"

struct MixerEqBand {
    CNWEqHorizGradient* pBar0 = nullptr;  // gain, parameter b
    CNWEqHorizGradient* pBar1 = nullptr;  // frequency, b + 4
    CNWEqHorizGradient* pBar2 = nullptr;  // Q, b + 8
    CNWEqBandEnableButton* pBandOn = nullptr;  // b + 16
    CNWEqFilterTypeCtrl* pFilterType = nullptr;  // b + 12
};

namespace mixerstripeq {
inline constexpr UINT kBarGain = 1176, kBarFrequency = 1175, kBarQ = 1174, kFilterTypeFace = 1177, kBandOnUp = 1179,
                      kBandOnDown = 1178, kEnableUp = 1002, kEnableDown = 1003, kBandSelFace = 1043;
inline constexpr UINT kBandText = 17628, kFilterTypeName = 17639, kBandOnName = 17640, kEnableOnText = 17649,
                      kEnableOffText = 17650;
inline constexpr UINT kEqMenu = 1322, kCmdModeBefore = 0x845E, kCmdModeAfter = 0x845F, kCmdProperties = 0x8460,
                      kCmdFlatten = 0x8461, kCmdEnable = 0x8462;
// The document hint of a changed EQ switch.
inline constexpr int kHintEqSwitched = 6;
// The menu text of a filter type (0 peak, 1 low shelf, 2 high shelf, 3 low pass, 4 high pass); 0
// for another number.
UINT FilterTypeTextId(LONG type);
}  // namespace mixerstripeq

class CMixerStripEq final : public IEqPlotSource, public IEqControlsOwner {
public:
    // bin finds the effects bin of the strip's node (null: none); it holds the EQ.
    CMixerStripEq(CMixerBaseStrip* strip, std::function<CEffectsBin*()> bin);
    ~CMixerStripEq() override;
    CMixerStripEq(const CMixerStripEq&) = delete;
    CMixerStripEq& operator=(const CMixerStripEq&) = delete;

    // Rows 6 and 7 in their states; the controls are made the first time either row shows.
    void Layout(int bandsState, int plotState, const RECT& client, int bandsTop, int plotTop);
    // Made (and styled) without a layout; FALSE when no band was made.
    BOOL CreateControls();
    // The shared looks; 1 when there are no bands, else 0.
    int ApplyStyles();
    // The bands and the plot follow the EQ's values (the control-refresh pass).
    void RefreshDisplay();
    // The EQ's controls unbound, taken off the strip and deleted.
    void Discard();

    BOOL Owns(const CNWControl* control) const;
    BOOL OnCommand(CNWControl* control);
    BOOL OnValueChanged(CNWControl* control);
    BOOL OnContextMenu(CNWControl* control);
    BOOL OnRefresh(CNWControl* control);
    // A band control's text of a normalised value; FALSE for another control or no text.
    BOOL ValueText(const CNWControl* control, double value, CString* text) const;
    // A typed value into a normalised one; FALSE when refused (low and high get the range's texts).
    BOOL ParseText(const CNWControl* control, const CString& typed, double* value, CString* low, CString* high) const;

    // The filter-type menu of band b's control; TRUE when control is a filter-type control.
    BOOL ShowFilterTypeMenu(CNWControl* control);
    // The EQ menu at the plot's bottom-right corner.
    void ShowEqMenu();
    // The menu's command, as chosen there.
    void RunEqCommand(UINT command);
    // The EQ's property view (its parameters' page), titled by the strip; FALSE without an EQ.
    BOOL OpenEqProperties();
    // The chosen filter type (one the band offers) set on band b; FALSE when refused.
    BOOL SetFilterType(int band, LONG type);
    // Every gain to 0 dB through the bound controls (a pass filter's band off); FALSE when flat already.
    BOOL Flatten();
    // The EQ on (not bypassed) or off, made when needed.
    HRESULT SetEqEnabled(BOOL on);
    BOOL IsEqEnabled() const;

    int GetCurrentBand() const;
    void SetCurrentBand(int band);
    const std::vector<MixerEqBand>& GetBands() const { return m_bands; }
    CNWEqPlotCtrl* GetPlot() const { return m_pPlot; }
    CNWBitmapButton* GetEnable() const { return m_pEnable; }
    CNWBitmapDropDownCtrl* GetBandSelector() const { return m_pBandSel; }
    // The EQ (its face for eqface calls) with a reference, or null.
    IUnknown* GetProxy() const;

    // ---- What the plot reads ----
    HRESULT GetResponse(float* gains, int count, float* peak) override;
    BOOL IsCurveCurrent(void* client) override;
    BOOL IsBypassed() override;
    HRESULT GetParam(int index, float* value) override;

    // ---- What the filter-type controls call ----
    CNWControlSite* GetEqSite() override;
    void RefreshEqControls() override;

private:
    // The band controls, once the bin has an EQ.
    void BuildBands();
    int BandOf(const CNWControl* control) const;
    int ParamIndexOf(const CNWControl* control) const;
    void BindBandControl(CNWControl* control, DWORD index, BOOL twoState, IUnknown* eq);
    void RefreshCaptions();
    void ReloadBands();
    void Changed(int hint);

    CMixerBaseStrip* m_strip;
    std::function<CEffectsBin*()> m_bin;
    std::vector<MixerEqBand> m_bands;
    CNWEqPlotCtrl* m_pPlot = nullptr;
    CNWBitmapButton* m_pEnable = nullptr;
    CNWBitmapDropDownCtrl* m_pBandSel = nullptr;
    EqViewState m_view;
    BOOL m_created = FALSE;
    BOOL m_bound = FALSE;  // made over an EQ (else disabled, made again once there is one)
    // What the EQ's parameters are automated under; kept while the bindings live.
    GUID m_container{}, m_instance{};
    LONG m_containerNumber = 0;
    // The normalised values the plot's curve was drawn from.
    std::vector<float> m_drawn;
};
