// The drop-downs of the MIDI strip's inline piano roll. The grid: the note length the row's grid
// shows and a double click there draws, chosen from the plain, dotted and triplet lengths. The
// controller: the kind of value the row's controller band shows (velocity, or a kind the track's
// events use, or any other named in a dialog). The lanes switch: shows or hides the band, its
// arrow chooses the band's kind as the controller drop-down does.
#pragma once

#include <vector>

#include "app/views/strips/controls/TVComboControl.h"
#include "app/views/strips/controls/TVStripButtons.h"

struct StripInfo;

class CTVPrvGridCombo : public CTVComboControl {
public:
    struct Choice {
        LONG ticks;
        CString text;
    };
    CTVPrvGridCombo(CNWControlSite* site, CTVStripBase* strip);

    // The lengths offered, shortest first.
    static const std::vector<Choice>& Choices();
    // A length's text: its entry's, or the ticks as a number when no entry has them.
    static CString TextOf(LONG ticks);

    const CString& GetDisplayText() const override;
    void FillMenu(CMenu* menu) override;
    void OnMenuCommand(UINT id) override;
    void SelectNext() override;
    void SelectPrevious() override;

private:
    StripInfo* Info() const;
    // Stores the length, repaints the row and marks the project changed (also when it is the
    // same length: the user chose it).
    void SetTicks(LONG ticks);
    mutable CString m_text;
};

class CTVPrvControllerCombo : public CTVComboControl {
public:
    CTVPrvControllerCombo(CNWControlSite* site, CTVStripBase* strip);
    const CString& GetDisplayText() const override;
    // The kind menu at the control's bottom left; a choice goes to the strip's record, repaints
    // the row and changes the project.
    void DropDown() override;

private:
    mutable CString m_text;
};

class CTVPrvLanesButton : public CTVButtonControl {
public:
    CTVPrvLanesButton(CNWControlSite* site, CTVStripBase* strip);
    // The band shown or hidden, the project changed and the row repainted.
    void Toggle() override;
    void Refresh() override;
    void Draw(CDC* dc) override;
    void GetTooltipText(CString* out) const override;
    // A press on the arrow opens the kind menu instead of switching.
    void OnLButtonDown(UINT flags, const POINT* pt) override;
    BOOL LanesShown() const;
};
