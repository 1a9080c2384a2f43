// The console strip of a surround bus: the bus strip without its stereo pan, input pan and
// interleave. Its panning is the surround panner's, so the strip keeps volume, input gain, mute,
// solo, meters, effects bin and sends; the output shows as text in the console and is chosen
// from a drop-down only in the inspector, where the wave-preview switch shows too.
#pragma once

#include "app/views/console/MixerBusStrip.h"
#include "ui/controls/NWButtons.h"

class CMixerSurroundBusStrip : public CMixerBusStrip {
public:
    CMixerSurroundBusStrip(CMixerBaseView* view, CFenwirthDoc* doc, int busId);

    void CreateControls() override;
    void OnRecalcLayout() override;
    void OnControlRefresh(CNWControl* control) override;
    void OnMeterDraw() override;
    // The bus strip's styles, with the output shown as a name is, larger, and the name as the
    // bus strip's.
    void ApplyStyles() override;

    // The skins of the width state: narrow buttons and fader when narrow; wide ones otherwise,
    // with the narrow fader while a shown meter carries 6 or more than 7 channels.
    void ApplyWidthState();

    CNWBitmapButton* GetMuteButton() const { return static_cast<CNWBitmapButton*>(m_pMute); }
    CNWBitmapButton* GetSoloButton() const { return m_pSolo; }
    CNWBitmapButton* GetWavePreviewButton() const { return m_pWavePreview; }
    CNWBitmapEditControl* GetOutputText() const { return m_pOutputText; }

private:
    void LayoutMuteRow();

    CNWBitmapButton* m_pWavePreview = nullptr;
    CNWBitmapEditControl* m_pOutputText = nullptr;
    int m_meterChannels = 0;
};
