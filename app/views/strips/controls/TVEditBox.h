// Strip fields that show a value as text beside their name and a small edit button at the right
// edge: typed into in place (a click on the button, a double click, Enter or F2) and stepped with
// the keys. The key and time offset fields of a MIDI track strip are two of them.
#pragma once

#include "app/views/strips/controls/TVControl.h"

class CTVEditBox : public CTVControl {
public:
    CTVEditBox(CNWControlSite* site, CTVStripBase* strip);

    // Opens the field's editor; the base only clears the press.
    virtual void EditValue();
    virtual CString GetValueTextNow() = 0;
    virtual void StepUp(BOOL big) = 0;
    virtual void StepDown(BOOL big) = 0;

    void Draw(CDC* dc) override;
    void DescribeFace(std::u16string* out) const override;
    void OnLButtonDown(UINT flags, const POINT* pt) override;
    void OnLButtonDblClk(UINT flags, const POINT* pt) override;
    BOOL OnAction(int code) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    // Fields are not automation: they count no edits and punch nothing.
    int BeginEdit() override { return 0; }
    int EndEdit() override { return 0; }

    static constexpr int kButtonWidth = 9;
    // Where a press opens the editor: the button, widened by 2 pixels to the left.
    BOOL HitTestButton(const POINT* pt) const;

protected:
    BOOL m_hover = FALSE;
};

// The track's key offset in semitones, -127..127; steps of 1 and 12.
class CTVKeyEditBox : public CTVEditBox {
public:
    CTVKeyEditBox(CNWControlSite* site, CTVStripBase* strip);
    void EditValue() override;
    CString GetValueTextNow() override;
    void StepUp(BOOL big) override;
    void StepDown(BOOL big) override;
    void GetTooltipText(CString* out) const override;
    // The track takes the value as one step of the undo history.
    virtual void ApplyOffset(LONG value);
};

// The track's time offset in ticks, shown and stepped in the project's display timebase.
class CTVTimeEditBox : public CTVEditBox {
public:
    CTVTimeEditBox(CNWControlSite* site, CTVStripBase* strip);
    void EditValue() override;
    CString GetValueTextNow() override;
    void StepUp(BOOL big) override;
    void StepDown(BOOL big) override;
    void GetTooltipText(CString* out) const override;
    virtual void ApplyOffset(LONG value);
};
