// Composite controls (one control carrying several part values), the composite toggle drawn
// from four bitmaps, and the bitmap knob that shows one frame of a strip.
#pragma once

#include <map>
#include <vector>

#include "platform/win/Errors.h"
#include "ui/controls/NWButtons.h"

class CNWPolyControl;

class CNWOwnedControl : public CNWControl {
public:
    CNWOwnedControl(CNWControlSite* site, CNWPolyControl* owner);
    void Draw(CDC*) override {}
    BOOL SetSize(const SIZE&, BOOL) override { return FALSE; }
    void SetValue(double value, BOOL notify) override;
    void ShowIndicator(BOOL on) override;
    void SetIndicatorColor(COLORREF colour) override;
    void ShowHighlightFrame(BOOL on) override;
    void SetHighlightFrameThick(BOOL on) override;

private:
    CNWPolyControl* m_owner;
};

class CNWPolyControl : public CNWControl {
public:
    CNWPolyControl(CNWControlSite* site, int partCount);
    ~CNWPolyControl() override;

    virtual void OnPartChanged();

    // A part is any control; the display's own are CNWOwnedControls, a derived control may enter
    // controls of its own kind (SetPart).
    CNWControl* GetPart(int key) const;
    // The existing part when the key is present already.
    CNWControl* AddPart(int key);
    BOOL RemovePart(int key);
    BOOL RemoveAllParts();
    HRESULT GetPartKeys(std::vector<int>* keys) const;

    void MoveTo(const POINT& at, BOOL redraw) override;
    void OnLButtonDown(UINT flags, const POINT* pt) override;
    void OnLButtonUp(UINT flags, const POINT* pt) override;
    void OnLButtonDblClk(UINT flags, const POINT* pt) override;
    void ShowHighlightFrame(BOOL on) override;
    void Draw(CDC*) override {}

protected:
    // Enters part under key, owned from here on (a part there before is deleted); null enters nothing.
    void SetPart(int key, CNWControl* part);
    std::map<int, CNWControl*> m_parts;
};

class CNWPolyToggleControl : public CNWPolyControl {
public:
    CNWPolyToggleControl(CNWControlSite* site, BOOL releaseMode);
    virtual const CString& GetText() const { return m_valueText; }
    virtual void SetText(const CString& text);
    void SetChecked(BOOL checked, BOOL notify);
    BOOL IsChecked() const { return GetValue() >= 0.5; }
    void OnLButtonDown(UINT flags, const POINT* pt) override;
    void OnLButtonUp(UINT flags, const POINT* pt) override;
    void OnRButtonUp(UINT flags, const POINT* pt) override;
    BOOL OnAction(int code) override;

protected:
    BOOL m_releaseMode;
};

class CNWPolyBitmapButton : public CNWPolyToggleControl {
public:
    CNWPolyBitmapButton(CNWControlSite* site, UINT up, UINT down, UINT mixed, UINT disabled, BOOL releaseMode,
                        int capWidth);
    ~CNWPolyBitmapButton() override;
    void SetBitmaps(UINT up, UINT down, UINT mixed, UINT disabled);
    void SetAllParts(double value);
    BOOL AllPartsOn() const { return m_allOn; }
    UINT CurrentBitmap() const;
    void OnPartChanged() override;
    void Draw(CDC* dc) override;

private:
    UINT m_up, m_down, m_mixed, m_disabled;
    BOOL m_showDownPressed = FALSE;
    BOOL m_sunken = TRUE;
    BOOL m_updatingAll = FALSE;
    BOOL m_allOn = FALSE;
    int m_capWidth;
    int m_bitmapWidth = 0, m_bitmapHeight = 0, m_middleWidth = 0;
};

class CNWBitmapKnob : public CNWControl {
public:
    // A width or height of -1 follows the frame size.
    CNWBitmapKnob(CNWControlSite* site, UINT bitmap, int columns, int rows, int width, int height, BOOL keep);
    ~CNWBitmapKnob() override;

    virtual void SetBitmap(UINT bitmap, int columns, int rows);
    virtual UINT GetBitmap() const { return m_bitmap; }
    virtual double GetDragSensitivity() const { return 0.45; }
    void SetDragAxis(int axis) { m_axis = axis; }
    // The frame Draw shows for the current value (0 ... columns - 1).
    int FrameIndex() const;
    const RECT& FrameRect() const { return m_frameRect; }

    void Draw(CDC* dc) override;
    void OnLayout() override;
    void OnLButtonDown(UINT flags, const POINT* pt) override;
    void OnLButtonUp(UINT flags, const POINT* pt) override;
    void OnLButtonDblClk(UINT flags, const POINT* pt) override;
    void OnMouseMove(UINT flags, const POINT* pt) override;
    void OnRButtonUp(UINT flags, const POINT* pt) override;

private:
    UINT m_bitmap;
    int m_columns, m_rows;
    int m_frameHeight = 0, m_frameWidth = 0;
    double m_valueAtDown = -1.0;
    BOOL m_autoWidth, m_autoHeight;
    BOOL m_keep;
    int m_axis = 0;
    RECT m_frameRect{};
    RECT m_labelRect{};
};
