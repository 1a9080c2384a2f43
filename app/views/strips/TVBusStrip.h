// The strips of the track window's bus row: one per bus of the project. The bus strip has what
// every bus has (its name, mute and solo, the output it plays to, its effects bin and its level
// meter); the audio bus strip adds the level controls its widget list places (volume, pan, input
// gain and pan, the mono/stereo switch). Every value is bound to the bus's automatable
// parameter, so an envelope or the console moves it too.
#pragma once

#include <memory>

#include "app/views/strips/StripSends.h"
#include "app/views/strips/TVFXChainControl.h"
#include "app/views/strips/TVStripBase.h"
#include "app/views/strips/controls/TVIoSelectors.h"
#include "app/views/strips/controls/TVStripButtons.h"
#include "app/views/strips/controls/TVSurroundCtrl.h"
#include "app/views/strips/controls/TVValueBars.h"

class CNWHorizBarVUMeter;
class CNWMeterCtrl;
class CNWVertBarVUMeter;
class CTopologyManager;
struct IVUMeter;

// The bus's output between mono (off) and stereo (on).
class CTVAudioBusInterleaveCtrl : public CTVButtonControl {
public:
    CTVAudioBusInterleaveCtrl(CNWControlSite* site, CTVStripBase* strip, LONG busId);
    void Toggle() override;
    void Refresh() override;
    void Draw(CDC* dc) override;
    void GetTooltipText(CString* out) const override;

private:
    LONG m_busId;
};

class CTVBusStrip : public CTVStripBase {
public:
    // The strip menu's popup of menu 690 and the commands the bus strip answers.
    static constexpr UINT kStripMenu = 690, kCmdHide = 33520, kCmdShowMeters = 33481, kCmdMarkBus = 34251,
                          kCmdInsertBus = 33826, kCmdInsertSurroundBus = 33907, kCmdDeleteBus = 33827;
    static constexpr int kStripSubMenu = 3;
    static constexpr int kRowHeight = 14, kRowGap = 2;

    CTVBusStrip(int busId, CTVBaseView* pane, CFenwirthDoc* doc, int kind);
    ~CTVBusStrip() override;

    CTopologyManager* Topology() const;
    BOOL IsBusMuted() const { return m_busMute.GetValue() >= 0.5; }
    CTVMSRButton& GetBusMuteButton() { return m_busMute; }
    CTVMSRButton& GetBusSoloButton() { return m_busSolo; }
    CTVAudioBusOutputCtrl& GetOutputSelector() { return m_output; }
    CTVFXChainControl* GetFxBin() const { return m_fxBin.get(); }
    CNWHorizBarVUMeter* GetMeter() const { return m_meter.get(); }
    CNWVertBarVUMeter* GetSideMeter() const { return m_sideMeter.get(); }
    // The meter the strip shows: down its side or along its foot, as the pane puts its meters.
    CNWMeterCtrl* GetActiveMeter() const;
    // The rows of the bus's sends, rebuilt on hints 9, 21 and 22; as wide as the output selector.
    const CTVStripSendRows& GetSendRows() const { return m_sends.Rows(); }
    HRESULT RebuildSendRows();
    static int SelectorWidth();

    // Binds mute and solo; stops at the first that fails.
    HRESULT ConnectStripParameters();
    // Every remote-control assignment of the strip's parameters removed at once: mute, solo and
    // the send rows' controls here, the subclasses' own controls first.
    virtual void ApplyParameterCommand();
    void OnUpdateHint(int hint) override;
    void LayoutTitleBand() override;
    void OnControlValueChanged(CNWControl* control) override;
    void ApplyNameColors();

    // ---- Meter ----
    void SetMetersActive(BOOL connect) override;
    BOOL HasMeters() const override { return TRUE; }
    // Both meters take the strip's range, option bits and mode word.
    void ApplyMeterSettings() override;
    // While the bus row shows peak labels the bus is metered, its meter shown or not.
    void SetPeakLabelShown(BOOL on);
    // The highest peak of the bus's output since the meter's last reset, in dB; FALSE when none
    // was measured.
    BOOL GetHighestPeak(float* db) const;
    void RefreshMeters() override;
    void DrawMeterSamples() override;
    void ResetMeters() override;
    RECT GetMeterRect() const;

    // ---- Status area ----
    // The bus's picture left of the name while the track window shows icons: bitmap 753 for an
    // audio bus, 2284 for a surround bus, 16 pixels square, light grey clear. Empty otherwise.
    const RECT& GetPictureRect() const { return m_picture; }
    void DrawBackground(CDC* dc) override;
    // The title band: skin 2438 tiled across it, 2355 over the number box (its first 35 pixels),
    // a separator right of the name when the mute button leaves room, then the status area.
    // Over the number box, skin 2437 (magenta clear) while the bus is in the document's set.
    void DrawHeader(CDC* dc);
    static constexpr int kNumberBoxWidth = 35;
    // The number box's lower-left corner is zone 5 (its press selects the bus); the rest of the
    // box is the band's move area, zone 1.
    static constexpr int kZoneNumberCorner = 5;
    int HitTestZone(int x, int y) override;
    RECT GetNumberBox() const;
    void DrawStatusArea(CDC* dc);

    // The strip menu (menu 690's bus popup) and its commands.
    void ShowStripMenu(CPoint client);
    BOOL OnStripCommand(UINT id);

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnRButtonUp(UINT flags, CPoint point);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);

protected:
    DECLARE_MESSAGE_MAP()

protected:
    CTVMSRButton m_busMute;
    CTVMSRButton m_busSolo;
    CTVAudioBusOutputCtrl m_output;
    std::unique_ptr<CTVFXChainControl> m_fxBin;
    CTVFxBinDropTarget m_fxDrop;
    std::unique_ptr<CNWHorizBarVUMeter> m_meter;
    std::unique_ptr<CNWVertBarVUMeter> m_sideMeter;
    // The active meter in the meter rectangle; the other takes no room.
    void PlaceMeters(const std::vector<CNWControl*>& placed);
    IVUMeter* m_meterClient = nullptr;  // one reference
    // The graph refused the meter while an edit held it: asked again when the edit ends.
    BOOL m_meterRetry = FALSE;
    // Changed under the pane's strip lock, which the meter refresh holds.
    BOOL m_peakLabel = FALSE;
    RECT m_picture{0, 0, 0, 0};
    CTVStripSends m_sends;
};

class CTVAudioBusStrip : public CTVBusStrip {
public:
    // A surround bus takes its widgets from "Surround Widgets" (kind kStripSurroundBus).
    CTVAudioBusStrip(int busId, CTVBaseView* pane, CFenwirthDoc* doc, BOOL surround);
    ~CTVAudioBusStrip() override;

    CNWControl* CreateControl(const GUID& kind, CNWControlSite* site, int parameterNumber) override;
    void DestroyControl(CNWControl* control) override { delete control; }
    void LoadWidgetList() override;
    void RecalcLayout() override;
    void LoadStripState(CFile* file, CTVStateManager* manager) override;
    BOOL SaveStripState(CFile* file, CTVStateManager* manager) override;

    // The control a widget id places (null when the strip has none for it).
    CNWControl* ControlOfWidget(int widget);
    CTVVolumeControl* GetVolumeControl() const { return m_volume.get(); }
    CTVTrackPanControl* GetPanControl() const { return m_pan.get(); }
    CTVBusInputGainControl* GetInputGainControl() const { return m_inputGain.get(); }
    CTVBusInputPanControl* GetInputPanControl() const { return m_inputPan.get(); }
    CTVAudioBusInterleaveCtrl* GetInterleaveControl() const { return m_interleave.get(); }
    // While the bus's output plays into a surround bus the pan bar gives way to a surround panner
    // and an LFE bar beside it; back on a stereo destination the pan bar returns.
    CTVSurroundCtrl* GetSurroundPanner() const { return m_surround.get(); }
    CTVLfeControl* GetLfeControl() const { return m_lfe.get(); }
    HRESULT UpdateOutputPanControls();
    void OnUpdateHint(int hint) override;
    void ApplyParameterCommand() override;

    int OnCreate(LPCREATESTRUCT lpcs);

protected:
    DECLARE_MESSAGE_MAP()

private:
    std::unique_ptr<CTVBusInputGainControl> m_inputGain;
    std::unique_ptr<CTVBusInputPanControl> m_inputPan;
    std::unique_ptr<CTVVolumeControl> m_volume;
    std::unique_ptr<CTVTrackPanControl> m_pan;
    std::unique_ptr<CTVAudioBusInterleaveCtrl> m_interleave;
    std::unique_ptr<CTVSurroundCtrl> m_surround;
    std::unique_ptr<CTVLfeControl> m_lfe;
};
