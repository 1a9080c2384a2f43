// The MIDI strip's snap-to-scale group: an enable button, a scale selector and a root selector
// that show and change the track's pitch snapper. Each change is one step of the undo history.
#pragma once

#include <vector>

#include "app/views/strips/controls/TVComboControl.h"
#include "app/views/strips/controls/TVStripButtons.h"

class CFenwirthDoc;
class CPitchSnapper;
class CTrack;

// The track's snapper changed through set as one step of the document's undo history; FALSE when
// nothing changed. The caller tells the views.
BOOL RecordPitchSnapperChange(CFenwirthDoc* doc, CTrack* track, void (*set)(CPitchSnapper*, LONG), LONG value);
// The same over several tracks as one step; tracks without a snapper are skipped.
BOOL RecordPitchSnapperChanges(CFenwirthDoc* doc, const std::vector<CTrack*>& tracks,
                               void (*set)(CPitchSnapper*, LONG), LONG value);
// The same for the strip's track, its views told.
BOOL ChangeTrackPitchSnapper(CTVStripBase* strip, void (*set)(CPitchSnapper*, LONG), LONG value);

class CTVPSnapEnableButton : public CTVButtonControl {
public:
    CTVPSnapEnableButton(CNWControlSite* site, CTVStripBase* strip);
    void Draw(CDC* dc) override;
    void Refresh() override;
    void SetValue(double v, BOOL notify) override;
    void GetTooltipText(CString* out) const override;
    // Not while the transport records.
    void Toggle() override;
};

// The track's scale, chosen from the scale library's menu, which also opens the scale dialogs.
class CTVPSnapScaleCtrl : public CTVComboControl {
public:
    CTVPSnapScaleCtrl(CNWControlSite* site, CTVStripBase* strip);
    const CString& GetDisplayText() const override;
    void FillMenu(CMenu* menu) override;
    void OnMenuCommand(UINT id) override;
    void GetTooltipText(CString* out) const override;

private:
    mutable CString m_text;
};

class CTVPSnapRootCtrl : public CTVComboControl {
public:
    CTVPSnapRootCtrl(CNWControlSite* site, CTVStripBase* strip);
    const CString& GetDisplayText() const override;
    void FillMenu(CMenu* menu) override;
    void OnMenuCommand(UINT id) override;
    void GetTooltipText(CString* out) const override;
    // The root is not stepped by keys.
    void SelectNext() override {}
    void SelectPrevious() override {}

private:
    std::vector<CString> m_roots;
    mutable CString m_text;
};
