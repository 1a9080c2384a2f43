// The strip of an audio track: below the track strip's title band, the rows of its widget list
// (volume, pan, input trim, input and output selectors), each value bound to the track's
// parameter of its kind.
#pragma once

#include <map>
#include <vector>

#include <memory>

#include "app/views/strips/AudioStripBlock.h"
#include "app/views/strips/StripSends.h"
#include "app/views/strips/TVFXChainControl.h"
#include "app/views/strips/TVTrackStrip.h"
#include "app/views/strips/controls/TVBusSendButtons.h"
#include "app/views/strips/controls/TVIoSelectors.h"
#include "app/views/strips/controls/TVSurroundCtrl.h"
#include "app/views/strips/controls/TVValueBars.h"

class CNWHorizBarVUMeter;
class CNWVertBarVUMeter;
class CNWHorizBitmapVUMeter;
class CNWVertBitmapVUMeter;
class CNWMeterCtrl;
class CNWMeterTextDisplay;
struct IVUMeter;

class CTVAudioTrackStrip : public CTVTrackStrip {
public:
    // Rows of the body: their height and the gap between them.
    static constexpr int kRowHeight = 14, kRowGap = 2;

    CTVAudioTrackStrip(int trackId, CTVBaseView* pane, CFenwirthDoc* doc);
    ~CTVAudioTrackStrip() override;

    // The control of a parameter kind, bound to this track's parameter; null for a kind the
    // audio strip does not show.
    CNWControl* CreateControl(const GUID& kind, CNWControlSite* site, int parameterNumber) override;
    void DestroyControl(CNWControl* control) override { delete control; }
    void RecalcLayout() override;
    void OnUpdateHint(int hint) override;
    // The strip's own block (the input meters' settings), then the strip base's; a strip whose own
    // block is missing still reads the base's.
    void LoadStripState(CFile* file, CTVStateManager* manager) override;
    BOOL SaveStripState(CFile* file, CTVStateManager* manager) override;
    const AudioInputMeterSettings& GetInputMeterSettings() const { return m_inputMeters; }

    // ---- Meters ----
    // The output tap of an audio strip's meters.
    static constexpr int kOutputMeterTap = 2;
    // The meter at the strip's foot reads the track's output, or its input while the track is
    // armed (and input meters are shown); connect FALSE lets the meter client go.
    void SetMetersActive(BOOL connect) override;
    BOOL HasMeters() const override { return TRUE; }
    // The input's meters shown while the track is armed.
    void ShowInputMeters(BOOL shown);
    void SetArmedState(int armed, BOOL updateButton) override;
    // The periodic refresh (on the pane's schedule thread, under the pane's strip lock) reads the
    // meter; the UI thread draws the reading.
    void RefreshMeters() override;
    void DrawMeterSamples() override;
    int GetMeterThickness() const;
    RECT GetMeterRect() const;
    // The tap the meter reads now, -1 while it has no client.
    int GetMeterTapInUse() const { return m_meterTapInUse; }
    BOOL IsMeteringInput() const { return m_meteringInput; }
    // The four meters: bars or segmented (the application's option), along the bottom or down the
    // right side (the strip's meter side). The bottom and side meters of the style in use read
    // the client; the others are hidden and read nothing.
    CNWMeterCtrl* GetBottomMeter() const;
    CNWMeterCtrl* GetSideMeter() const;
    CNWMeterCtrl* GetMeter() const { return m_verticalMeter ? GetSideMeter() : GetBottomMeter(); }
    CNWHorizBitmapVUMeter* GetHorizBitmapMeter() const { return m_hBitmap.get(); }
    CNWVertBitmapVUMeter* GetVertBitmapMeter() const { return m_vBitmap.get(); }
    // The segmented meters' skin for a channel count: bitmaps and row bands by the count.
    struct MeterSkin {
        UINT vertical, horizontal;
        int firstRow, lastRow;
    };
    static MeterSkin SkinForChannels(int channels);
    // The channels the meter reads (the output's destination when the tap is the output) and the
    // skins for them; then the meter in use is placed and shown, the others hidden.
    void ConfigureMeters(BOOL unused);
    int GetMeterChannelCount() const;
    // The peak read-out in the title band: the highest peak since the last reset, shown while the
    // strip's record meters are on. A double click resets it with the meters' holds.
    CNWMeterTextDisplay* GetPeakReadout() const { return m_peak.get(); }
    static int PeakReadoutWidth();
    // The meter takes the settings of what it reads: the input meters' (options, range, mode)
    // while the track is armed, else the strip's own (options, range, setting E).
    void ApplyMeterSettings() override;
    // The input meters' range index 0..5; the meter takes it while it reads the input.
    void SetInputMeterRange(int index);
    // The input meters' option bits and mode word, taken as the range is.
    void SetInputMeterOptions(DWORD options);
    void SetInputMeterMode(DWORD mode);
    // The meter's menu of ranges ("12 dB" to "90 dB", the range in use checked): the choice is
    // the range of what the meter reads now. The menu's command, 0 when dismissed.
    UINT OpenMeterRangeMenu();
    int GetMinWidth() const override;
    int GetMinHeight() const override;
    void ResetMeters() override;

    // ---- Sends ----
    // The rows follow the track's sends (hints 9, 21 and 22).
    const CTVStripSendRows& GetSendRows() const { return m_sends.Rows(); }
    HRESULT RebuildSendRows();
    static constexpr UINT kInsertSendFirst = CTVStripSends::kInsertSendFirst;

    CTVVolumeControl* GetVolumeControl() const { return m_volume.get(); }
    CTVVolumeTrimControl* GetTrimControl() const { return m_trim.get(); }
    CTVTrackPanControl* GetPanControl() const { return m_pan.get(); }
    // While the output plays into a surround bus the pan bar gives way to a surround panner and
    // an LFE bar beside it; back on a stereo destination the pan bar returns.
    CTVSurroundCtrl* GetSurroundPanner() const { return m_surround.get(); }
    CTVLfeControl* GetLfeControl() const { return m_lfe.get(); }
    HRESULT UpdatePanControls();
    CTVPhaseButton* GetPhaseButton() const { return m_phase.get(); }
    CTVInterleaveButton* GetInterleaveButton() const { return m_interleave.get(); }
    CTVAudioSourceCtrl& GetInputSelector() { return m_input; }
    CTVAudioBusOutputCtrl& GetOutputSelector() { return m_output; }
    // The control a widget id places (null when the strip has none for it).
    CNWControl* ControlOfWidget(int widget);
    // Widths of the bars and the selectors.
    static int BarWidth();
    static int SelectorWidth();

    CTVFXChainControl* GetFxBin() const { return m_fxBin.get(); }
    // A track fed by the synth rack shows the waveform-preview button where others have the arm.
    CNWControl* GetArmStandIn() override;

    int OnCreate(LPCREATESTRUCT lpcs);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnPaint();
    void OnRButtonUp(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    // The track's highest peak in dB since the read-out's last reset; FALSE before any.
    BOOL GetHighestPeak(double* db) const;
    void OnControlValueChanged(CNWControl* control) override;

protected:
    DECLARE_MESSAGE_MAP()

private:
    void ConnectStreamButtons();

    std::unique_ptr<CTVVolumeControl> m_volume;
    std::unique_ptr<CTVWaveformPreviewButton> m_wavePreview;
    std::unique_ptr<CTVVolumeTrimControl> m_trim;
    std::unique_ptr<CTVTrackPanControl> m_pan;
    std::unique_ptr<CTVSurroundCtrl> m_surround;
    std::unique_ptr<CTVLfeControl> m_lfe;
    std::unique_ptr<CTVPhaseButton> m_phase;
    std::unique_ptr<CTVInterleaveButton> m_interleave;
    CTVAudioSourceCtrl m_input;
    CTVAudioBusOutputCtrl m_output;
    AudioInputMeterSettings m_inputMeters;
    std::unique_ptr<CNWHorizBarVUMeter> m_hBar;
    std::unique_ptr<CNWVertBarVUMeter> m_vBar;
    std::unique_ptr<CNWHorizBitmapVUMeter> m_hBitmap;
    std::unique_ptr<CNWVertBitmapVUMeter> m_vBitmap;
    // Every meter, for what all four take alike.
    std::vector<CNWMeterCtrl*> AllMeters() const;
    BOOL IsMeterControl(const CNWControl* c) const;
    std::unique_ptr<CNWMeterTextDisplay> m_peak;
    IVUMeter* m_meterClient = nullptr;  // one reference
    int m_meterTapInUse = -1;
    BOOL m_meteringInput = FALSE;
    BOOL m_meterRetry = FALSE;
    CTVStripSends m_sends;
    std::unique_ptr<CTVFXChainControl> m_fxBin;
    CTVFxBinDropTarget m_fxDrop;

    // The strip's menu gains the insert-send popup; a destination chosen there gets a send.
    void AddStripMenuItems(HMENU popup) override;
    BOOL OnStripMenuItem(UINT id) override;
    // A send's pan or LFE bar offers "Send Pan Follows Track Pan".
    void AddControlMenuItems(CTVControl* control, HMENU popup) override;
    BOOL OnControlMenuItem(CTVControl* control, UINT id) override;
    // The read-out's menu: its one item moves the now time to the peak's time.
    void OpenPeakMenu();
    // The menu of the output's panner (sendStream -1) or of a send's: the large panner on it,
    // automation arming and snapshot of its five parameters together, its speakers, and for a
    // send whether its pan follows the track's.
};
