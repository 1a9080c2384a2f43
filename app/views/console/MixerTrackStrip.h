// The console strip of one project track: what audio and MIDI tracks share. The volume control
// with its read-out, the pan slider, mute, solo, record arm and input echo, the input and output
// selectors, the kind's slider under the input selector and the name. The strip keeps only the
// track's key and asks the document for the track each time; a track that is gone leaves every
// handler without effect. Row 5 is kept free for the strip's effects bin.
#pragma once

#include <vector>

#include "app/documents/TrackPropsState.h"
#include "app/views/console/MixerBaseStrip.h"
#include "app/views/console/MixerManager.h"

class CNWBitmapButton;
class CNWBitmapDropDownCtrl;
class CNWBitmapEditControl;
class CNWBitmapKnob;
class CNWHorizGradientCtrl;
class CTrack;

class CMixerTrackStrip : public CMixerBaseStrip {
public:
    static constexpr int kWidths[3] = {55, 76, 92};
    // Hints the track strips send and follow.
    enum : int {
        kHintTrackName = 5, kHintTrackState = 6, kHintArm = 8, kHintRouting = 9, kHintBank = 10, kHintPatch = 11,
        kHintKeyOffset = 12, kHintCurrentTrack = 23, kHintRefresh = 25,
    };

    CMixerTrackStrip(CMixerBaseView* view, CFenwirthDoc* doc, int trackKey);
    ~CMixerTrackStrip() override;

    CTrack* GetTrack() const;
    // The controller rows a track strip is registered with: controllers 91, 93, 11 and 74.
    static std::vector<MixerStripItem> DefaultControllerItems();
    virtual BOOL IsAudioStrip() const = 0;
    int GetStripWidth(int widthMode) override;
    void GetContainerClass(GUID* out) override;
    int GetWidthState() const;
    // Built by the kind first (CreateKindControls), then the common controls.
    void CreateControls() override;
    void OnRecalcLayout() override;
    void OnConsoleHint(int hint) override;
    void OnControlCommand(CNWControl* control, UINT flags) override;
    void OnControlRefresh(CNWControl* control) override;
    void OnControlValueChanged(CNWControl* control) override;
    void OnControlBeginEdit(CNWControl* control) override;
    void OnControlEndEdit(CNWControl* control) override;
    void OnControlContextMenu(CNWControl* control, UINT flags, CMenu* menu) override;
    void PrepareStripMenu(CMenu* menu, POINT client) override;
    void OnStripCommand(UINT command) override;
    void OnStripDoubleClick(UINT flags, POINT client) override;
    void OnPaneRefresh() override;
    // The strip's track becomes the document's current track.
    void OnStripActivated() override { MakeCurrentTrack(); }
    int GetDefaultPictureType() const override { return IsAudioStrip() ? 0 : 1; }

    // The strip's skins for its width state (narrow set for 0, wide for 1 and 2), then its styles.
    virtual void ApplyWidthState();
    // The console's shared style records on the controls every track strip has; the kinds style
    // their own first and end here.
    void ApplyStyles() override;
    // The band of row 5 the effects bin takes (empty while the row is hidden).
    RECT GetFxBinRect() const;

    CNWBitmapButton* GetMuteButton() const;
    CNWBitmapButton* GetSoloButton() const { return m_pSolo; }
    CNWBitmapButton* GetArmButton() const { return m_pArm; }
    CNWBitmapButton* GetEchoButton() const { return m_pEcho; }
    CNWHorizGradientCtrl* GetPanSlider() const { return m_pPan; }
    CNWHorizGradientCtrl* GetKindSlider() const { return m_pKindSlider; }
    CNWBitmapDropDownCtrl* GetInputSelector() const { return m_pInput; }
    CNWBitmapEditControl* GetNameBox() const { return m_pName; }

protected:
    // The console's text styles for the track strips' roles, as records of the shared set.
    static constexpr int kButtonStyle = 2, kValueStyle = 3, kCompactValueStyle = 4, kNameStyle = 6,
                         kSelectorStyle = 8, kSmallBoxStyle = 9, kValueBoxStyle = 10;
    // The compact value style with the value shown as the pointer's tip.
    static CNWControlColors CompactValueTipStyle();
    // The name box's text in that screen colour; the name style leaves it so.
    void ApplyNameColour(int screenColour);

    virtual HRESULT CreateKindControls() = 0;
    // Rows 4 and 8 of the kind.
    virtual void LayoutKindRows(const RECT& inner) = 0;
    virtual void ShowInputMenu(CMenu* menu) = 0;
    virtual void ShowOutputMenu(CMenu* menu) = 0;
    virtual CString InputText() const = 0;
    virtual CString OutputText() const = 0;

    // One history step for a change to the track's settings (the name, the channel, offsets ...):
    // nothing is added when the change left the track as it was.
    BOOL ChangeTrackProps(UINT undoName, int hint, int hintKey, void (*set)(CTrack*, LONG), LONG value);
    BOOL IsTransportRunning() const;
    BOOL IsInputFocusTrack() const;
    // The track becomes the document's current track.
    void MakeCurrentTrack();
    UINT TrackPopupAt(CMenu* menu, CNWControl* control, BOOL bottomRight);

    CNWBitmapKnob* m_pVolume = nullptr;
    CNWBitmapEditControl* m_pVolumeBox = nullptr;
    CNWHorizGradientCtrl* m_pPan = nullptr;
    CNWBitmapButton* m_pArm = nullptr;
    CNWBitmapButton* m_pEcho = nullptr;
    CNWBitmapDropDownCtrl* m_pInput = nullptr;
    CNWBitmapButton* m_pSolo = nullptr;
    CNWHorizGradientCtrl* m_pKindSlider = nullptr;
    CNWBitmapDropDownCtrl* m_pOutput = nullptr;
    CNWBitmapEditControl* m_pName = nullptr;
    // The track's settings when a drag began, for the one step the drag makes.
    BOOL m_dragOpen = FALSE;
    TrackPropsState m_dragBefore;
    BOOL m_transportShown = FALSE;
};
