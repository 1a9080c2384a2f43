// The console strip of a MIDI track: the volume knob and pan slider bound to the track's
// controllers 7 and 10, the velocity-offset slider under the input selector, the channel, bank
// selector of row 4 (a click on the text steps the value, the arrow opens the list), the bank and
// patch pickers under it (a click opens the patch browser), the effects bin of the track's MIDI
// effects in row 5 and under it the sliders of the track's controller assignments (a slider's
// menu assigns its controller). The channel, bank, patch, name and
// a velocity drag are steps of the undo history; the level, pan and controller sliders write their
// parameters and mark the project, as every bound control of the console does.
#pragma once

#include <memory>
#include <vector>

#include "app/views/console/MixerFxBin.h"
#include "app/views/console/MixerTrackStrip.h"

class CMixerMidiTrackStrip : public CMixerTrackStrip {
public:
    CMixerMidiTrackStrip(CMixerBaseView* view, CFenwirthDoc* doc, int trackKey);
    ~CMixerMidiTrackStrip() override;

    BOOL IsAudioStrip() const override { return FALSE; }
    CMenu* GetStripMenu(CMenu* holder) override;
    void PrepareStripMenu(CMenu* menu, POINT client) override;
    void ApplyWidthState() override;
    void ApplyStyles() override;
    void OnConsoleHint(int hint) override;
    void OnControlCommand(CNWControl* control, UINT flags) override;
    void OnControlRefresh(CNWControl* control) override;
    void OnControlValueChanged(CNWControl* control) override;
    void OnControlContextMenu(CNWControl* control, UINT flags, CMenu* menu) override;
    void CreateControls() override;
    CMixerFxBin* GetFxBin() const override { return m_pFxBin.get(); }

    // The controller sliders brought in line with the track's assignments: a slider keeps its
    // binding while its kind, channel and number stay; sliders are never taken away.
    HRESULT RebuildControllerControls();
    // The controller sliders follow the loaded assignments first.
    HRESULT RebuildControls() override;
    // The controller of slider index chosen in the MIDI envelope dialog and stored with the
    // console; S_FALSE when the dialog was cancelled.
    HRESULT AssignController(size_t index);
    // The binding number of a controller on a channel: the channel (-1 as 0xFF) in the top byte.
    static DWORD ControllerBindingIndex(LONG channel, LONG number);

    // Steps of the selectors, clamped: channel -1..15, bank -1..16383, patch -1..127.
    void StepChannel(BOOL up);
    void StepBank(BOOL up);
    void StepPatch(BOOL up);
    void SetStripChannel(LONG channel);
    void SetStripBank(LONG bank);
    void SetStripPatch(LONG patch);
    // Bank and patch as one step of the history.
    void SetStripBankPatch(LONG bank, LONG patch);
    // The patch browser for the track's instrument; OK makes its choice the track's bank and
    // patch (one step), Cancel leaves them. FALSE when nothing changed.
    BOOL BrowsePatch();
    CString BankText() const;
    CString PatchText() const;

    CNWBitmapDropDownCtrl* GetChannelSelector() const { return m_pChannel; }
    CNWBitmapDropDownCtrl* GetBankSelector() const { return m_pBank; }
    CNWBitmapDropDownCtrl* GetPatchSelector() const { return m_pPatch; }
    const std::vector<CNWHorizGradientCtrl*>& GetControllerSliders() const { return m_sliders; }
    // How many times a controller slider was bound (a slider whose assignment is unchanged is
    // bound once).
    int GetControllerBindCount() const { return m_controllerBinds; }

protected:
    void AddBoundControlMenuItems(CNWControl* control, CMenu* menu) override;
    BOOL OnBoundControlMenuCommand(CNWControl* control, UINT command) override;
    HRESULT CreateKindControls() override;
    void LayoutKindRows(const RECT& inner) override;
    void ShowInputMenu(CMenu* menu) override;
    void ShowOutputMenu(CMenu* menu) override;
    CString InputText() const override;
    CString OutputText() const override;
    BOOL OnRowContextMenu(POINT client) override;
    void PaintRows(CDC* dc) override;

private:
    BOOL StepUpFromClick(CNWControl* control) const;
    // The index of a controller slider, -1 for another control.
    int SliderIndex(const CNWControl* control) const;

    CNWBitmapDropDownCtrl* m_pChannel = nullptr;
    CNWBitmapDropDownCtrl* m_pBank = nullptr;
    CNWBitmapDropDownCtrl* m_pPatch = nullptr;
    CNWBitmapEditControl* m_pKeyOffset = nullptr;
    std::vector<CNWHorizGradientCtrl*> m_sliders;
    int m_controllerBinds = 0;
    // The bin of the track's MIDI effects in row 5.
    std::unique_ptr<CMixerFxBin> m_pFxBin;
    CMixerBinDropTarget m_binDrop;
};
