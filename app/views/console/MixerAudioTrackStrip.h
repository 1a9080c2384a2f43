// The console strip of an audio track: the volume knob and its read-out, the stereo pan slider
// and the trim slider under the input selector, all bound to the track's parameters, the input
// and output selectors, the track's meter beside the knob with its peak read-out under it, and
// the channel EQ of the track's node in module rows 6 and 7.
#pragma once

#include <memory>

#include "app/views/console/MixerFxBin.h"
#include "app/views/console/MixerSendRows.h"
#include "app/views/console/MixerStripEq.h"
#include "app/views/console/MixerStripSurround.h"
#include "app/views/console/MixerTrackStrip.h"

class CNWVertBarVUMeter;
struct IVUMeter;

class CMixerAudioTrackStrip : public CMixerTrackStrip {
public:
    static constexpr int kMeterTap = 2;

    CMixerAudioTrackStrip(CMixerBaseView* view, CFenwirthDoc* doc, int trackKey);
    ~CMixerAudioTrackStrip() override;

    BOOL IsAudioStrip() const override { return TRUE; }
    CMenu* GetStripMenu(CMenu* holder) override;
    void OnControlValueChanged(CNWControl* control) override;
    void OnControlBeginEdit(CNWControl* control) override;
    void OnControlEndEdit(CNWControl* control) override;
    void OnControlRefresh(CNWControl* control) override;
    void OnScheduledTick() override;
    void OnMeterDraw() override;
    HRESULT OnEngineFlag(BOOL active) override;
    int OnEngineFlagAll() override;
    void OnConsoleHint(int hint) override;
    void ApplyStyles() override;
    void OnControlCommand(CNWControl* control, UINT flags) override;
    void OnControlContextMenu(CNWControl* control, UINT flags, CMenu* menu) override;
    void OnControlDoubleClick(CNWControl* control) override;
    void CreateControls() override;
    CMixerSendRows* GetSendRows() const override { return m_sends.get(); }
    CMixerStripEq* GetStripEq() const override { return m_eq.get(); }
    void OnPaneRefresh() override;

    // The track's meter client at the output tap, or none (connect FALSE).
    void SetMeterActive(BOOL connect);
    CNWVertBarVUMeter* GetMeter() const { return m_pMeter; }
    CMixerFxBin* GetFxBin() const override { return m_pFxBin.get(); }
    CMixerStripSurround* GetSurround() const { return m_surround.get(); }
    // The surround panner bound when the output plays to a surround bus, else the stereo pan.
    HRESULT BindPanControls();

protected:
    HRESULT CreateKindControls() override;
    void LayoutKindRows(const RECT& inner) override;
    void ShowInputMenu(CMenu* menu) override;
    void ShowOutputMenu(CMenu* menu) override;
    CString InputText() const override;
    CString OutputText() const override;
    BOOL OnRowContextMenu(POINT client) override;
    void PaintRows(CDC* dc) override;

private:
    CNWVertBarVUMeter* m_pMeter = nullptr;
    // The trim before a drag of the trim slider, while one is open.
    double m_trimBefore = 0.5;
    BOOL m_trimDragOpen = FALSE;
    IVUMeter* m_meterClient = nullptr;  // one reference
    int m_meterRange = -1;
    std::unique_ptr<CMixerSendRows> m_sends;
    // The track's effects bin in row 5.
    std::unique_ptr<CMixerFxBin> m_pFxBin;
    // The EQ lives in that bin, as a bus's does.
    std::unique_ptr<CMixerStripEq> m_eq;
    CMixerBinDropTarget m_binDrop;
    std::unique_ptr<CMixerStripSurround> m_surround;
};
