// CNWFxControl: one entry of a strip's effects bin: the plug-in's name, optionally a state box
// at its left that shows and switches the plug-in's state, a dotted frame and triangle marks
// along its bottom edge. Every gesture goes to the bin that owns the entry.
#pragma once

#include "ui/controls/NWButtons.h"

class INWScreenColors;
class CNWFxControl;

// The bin's side (the console's effects bin implements it).
class IFxBinControlSite {
public:
    virtual ~IFxBinControlSite() = default;
    virtual void SelectControl(CNWFxControl* control) = 0;
    virtual void OnBoxClicked(CNWFxControl* control) = 0;
    virtual void OpenControl(CNWFxControl* control) = 0;
    virtual void DeleteControl(CNWFxControl* control) = 0;
    // 1: the press goes on to the entry (no drag started).
    virtual int DragControl(CNWFxControl* control, UINT flags) = 0;
};

constexpr int kFxMarkPairs = 0x40;

class CNWFxControl : public CNWToggleControl {
public:
    CNWFxControl(CNWControlSite* site, IFxBinControlSite* bin, BOOL hasBox, INWScreenColors* colours);
    ~CNWFxControl() override;

    void Draw(CDC* dc) override;
    void OnLButtonDown(UINT flags, const POINT* pt) override;
    void OnLButtonUp(UINT flags, const POINT* pt) override;
    void OnLButtonDblClk(UINT flags, const POINT* pt) override;
    BOOL OnAction(int code) override;
    void OnLayout() override;

    const RECT& GetBox() const { return m_box; }
    // The x of mark i (the first row).
    int MarkX(UINT i) const;

    BOOL m_frameShown = FALSE;
    UINT m_markCount = 0;
    int m_markMode = 0;

private:
    BOOL InBox(const POINT* pt) const;
    IFxBinControlSite* m_bin;
    BOOL m_hasBox;
    POINT m_mark[3]{};
    RECT m_box{};
    INWScreenColors* m_colours;
};
