// The MIDI track strip's channel, bank and patch selectors. Their lists and texts come from the
// instrument the project gives the track's output port and channel (numbers alone without one);
// each choice is written to the track as one step of the undo history and heard at once.
#pragma once

#include <vector>

#include "app/views/strips/controls/TVComboControl.h"

class CTrack;

// Menu ids: 1 is "none", a value v is v + 2.
class CTVMidiSelector : public CTVComboControl {
public:
    CTVMidiSelector(CNWControlSite* site, CTVStripBase* strip, UINT caption);
    const CString& GetDisplayText() const override;
    BOOL HasSpecialState() override { return m_otherPort; }
    // The text for the track as it is now (the other-port text while the port is another's).
    virtual CString ValueText() const = 0;
    void Refresh() override;
    // A press on the arrow and a double click open the menu of choices, as on every selector;
    // the command key types a number in place (DropDown).
    void OnLButtonDown(UINT flags, const POINT* pt) override;
    void OnLButtonDblClk(UINT flags, const POINT* pt) override;

protected:
    CTrack* Track() const;
    // The patch browser for the track's instrument (a right press on the bank or patch): its
    // pick becomes the track's bank and patch as one step of the history; Cancel changes nothing.
    void BrowsePatch();
    // The value typed in place over the control (shown as value + shownOffset), within the range.
    void EditNumber(LONG value, LONG low, LONG high, LONG shownOffset, void (*apply)(CTVMidiSelector*, LONG));
    mutable CString m_text;
};

class CTVChannelControl : public CTVMidiSelector {
public:
    CTVChannelControl(CNWControlSite* site, CTVStripBase* strip);
    CString ValueText() const override;
    void DropDown() override;
    void OnMenuCommand(UINT id) override;
    void FillMenu(CMenu* menu) override;
    void SelectNext() override;
    void SelectPrevious() override;
    void GetTooltipText(CString* out) const override;
    void SetChannel(LONG channel);
};

class CTVBankControl : public CTVMidiSelector {
public:
    CTVBankControl(CNWControlSite* site, CTVStripBase* strip);
    CString ValueText() const override;
    void DropDown() override;
    void OnMenuCommand(UINT id) override;
    void FillMenu(CMenu* menu) override;
    void SelectNext() override;
    void SelectPrevious() override;
    void GetTooltipText(CString* out) const override;
    void OnRButtonDown(UINT flags, const POINT* pt) override;
    void SetBank(LONG bank);
};

class CTVPatchControl : public CTVMidiSelector {
public:
    CTVPatchControl(CNWControlSite* site, CTVStripBase* strip);
    CString ValueText() const override;
    void DropDown() override;
    void OnMenuCommand(UINT id) override;
    void FillMenu(CMenu* menu) override;
    void SelectNext() override;
    void SelectPrevious() override;
    void GetTooltipText(CString* out) const override;
    void OnRButtonDown(UINT flags, const POINT* pt) override;
    void SetPatch(LONG patch);
};

// Items past every (screen height / menu item height) of a menu start a new column.
void BreakLongMenuIntoColumns(CMenu* menu);

// The track's MIDI output port: the project's output ports by number and name; a choice is one
// step of the history (the set-port command for this track).
class CTVMidiPortCtrl : public CTVComboControl {
public:
    CTVMidiPortCtrl(CNWControlSite* site, CTVStripBase* strip);
    const CString& GetDisplayText() const override;
    // The ports, the drum-map presets (each loaded into a new drum map that becomes the port),
    // and the drum map manager.
    void FillMenu(CMenu* menu) override;
    void OnMenuCommand(UINT id) override;
    void GetTooltipText(CString* out) const override;
    static constexpr UINT kDrumMapManagerItem = 33758;

private:
    void SetPort(LONG port);
    void LoadPresetAsOutput(const CString& name);

    mutable CString m_text;
    std::vector<CString> m_presets;
};

// What the MIDI track records from: none, every device, or one device on every or one channel.
// Locked while recording; a choice is one step of the history.
class CTVMidiSourceCtrl : public CTVComboControl {
public:
    CTVMidiSourceCtrl(CNWControlSite* site, CTVStripBase* strip);
    const CString& GetDisplayText() const override;
    void FillMenu(CMenu* menu) override;
    void OnMenuCommand(UINT id) override;
    void GetTooltipText(CString* out) const override;

private:
    mutable CString m_text;
};
