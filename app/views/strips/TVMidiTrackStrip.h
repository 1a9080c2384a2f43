// The strip of a MIDI track: below the track strip's title band, the rows of its widget list
// (volume, pan, velocity trim, channel, bank, patch, key and time offsets, chorus and reverb), the
// bars bound to the track's MIDI controllers and velocity offset, the selectors and offset boxes
// writing the track's settings as steps of the undo history, and the bin of the track's MIDI
// effects, three effects high, in its place of the list.
#pragma once

#include <memory>

#include "app/views/strips/MidiStripBlock.h"
#include "app/views/strips/TVTrackStrip.h"

class CTVMidiVolumeControl;
class CTVVelocityTrimControl;
class CTVTrackPanControl;
class CTVGenericMidiControl;
class CTVKeyEditBox;
class CTVTimeEditBox;
class CTVChannelControl;
class CTVBankControl;
class CTVPatchControl;
class CTVMidiPortCtrl;
class CTVMidiSourceCtrl;
class CTVPSnapEnableButton;
class CTVPSnapScaleCtrl;
class CTVPSnapRootCtrl;
class CTVFXChainControl;
class CTVPrvGridCombo;
class CTVPrvControllerCombo;
class CTVPrvLanesButton;

class CTVMidiTrackStrip : public CTVTrackStrip {
public:
    static constexpr int kRowHeight = 14, kRowGap = 2;

    CTVMidiTrackStrip(int trackId, CTVBaseView* pane, CFenwirthDoc* doc);
    ~CTVMidiTrackStrip() override;

    // The control of a parameter kind (and MIDI controller number), bound where the kind is a
    // parameter; null for a kind the MIDI strip does not show.
    CNWControl* CreateControl(const GUID& kind, CNWControlSite* site, int parameterNumber) override;
    void DestroyControl(CNWControl* control) override { delete control; }
    void RecalcLayout() override;
    void OnUpdateHint(int hint) override;
    // The strip's own block (the inline piano roll's settings), then the strip base's; a strip
    // whose own block is missing still reads the base's.
    void LoadStripState(CFile* file, CTVStateManager* manager) override;
    BOOL SaveStripState(CFile* file, CTVStateManager* manager) override;
    const MidiPrvSettings& GetPrvSettings() const { return m_prv; }
    CNWControl* GetBandButton() override;
    int GetInlineRollControlsHeight() override;
    // The control a widget id places (null for a widget the strip has not).
    CNWControl* ControlOfWidget(int widget);
    static int BarWidth();
    static int SelectorWidth();
    CTVPSnapEnableButton* GetSnapEnableButton() const { return m_snapEnable.get(); }
    CTVPSnapScaleCtrl* GetSnapScaleSelector() const { return m_snapScale.get(); }
    CTVPSnapRootCtrl* GetSnapRootSelector() const { return m_snapRoot.get(); }
    CTVFXChainControl* GetFxBin() const { return m_fxBin.get(); }
    CTVPrvGridCombo* GetPrvGrid() const { return m_prvGrid.get(); }
    CTVPrvControllerCombo* GetPrvController() const { return m_prvController.get(); }
    CTVPrvLanesButton* GetPrvLanes() const { return m_prvLanes.get(); }

    // The snap-to-scale group's frame: from the enable button's left to the scale selector's
    // right, the scale's top to the root's bottom; empty while the group is not all shown.
    RECT GetSnapFrame() const;
    static constexpr UINT kTrackIcon = 754, kTrackIconFrozen = 2370, kTrackIconFrozenOther = 2371, kSnapIcon = 2520;

    int OnCreate(LPCREATESTRUCT lpcs);
    // A right press on the bank or patch selector opens the patch browser.
    void OnRButtonDown(UINT flags, CPoint point);
    // A right click on the effects bin opens the bin's menu; elsewhere the track strip's.
    void OnRButtonUp(UINT flags, CPoint point);

protected:
    // The track icon by the freeze state, unless the track has a picture of its own.
    void DrawStatusArea(CDC* dc) override;
    void DrawBackground(CDC* dc) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    DECLARE_MESSAGE_MAP()

private:
    void DrawSnapFrame(CDC* dc);

    int m_rollControlsBottom = 0;  // under the roll's drop-downs at the last layout, 0 without them
    BOOL m_counted = FALSE;  // holds one of the process's MIDI strip counts (and bitmap 2520)
    MidiPrvSettings m_prv;
    std::unique_ptr<CTVMidiVolumeControl> m_volume;
    std::unique_ptr<CTVVelocityTrimControl> m_trim;
    std::unique_ptr<CTVTrackPanControl> m_pan;
    std::unique_ptr<CTVGenericMidiControl> m_chorus;
    std::unique_ptr<CTVGenericMidiControl> m_reverb;
    std::unique_ptr<CTVKeyEditBox> m_key;
    std::unique_ptr<CTVTimeEditBox> m_time;
    std::unique_ptr<CTVChannelControl> m_channel;
    std::unique_ptr<CTVBankControl> m_bank;
    std::unique_ptr<CTVPatchControl> m_patch;
    std::unique_ptr<CTVMidiSourceCtrl> m_input;
    std::unique_ptr<CTVMidiPortCtrl> m_output;
    std::unique_ptr<CTVPSnapRootCtrl> m_snapRoot;
    std::unique_ptr<CTVPSnapScaleCtrl> m_snapScale;
    std::unique_ptr<CTVPSnapEnableButton> m_snapEnable;
    std::unique_ptr<CTVPrvButton> m_prvButton;
    std::unique_ptr<CTVPrvGridCombo> m_prvGrid;
    std::unique_ptr<CTVPrvControllerCombo> m_prvController;
    std::unique_ptr<CTVPrvLanesButton> m_prvLanes;
    std::unique_ptr<CTVFXChainControl> m_fxBin;
};
