// The horizontal value bar of the strips: a short label at the left, a bar filled with a vertical
// two-colour gradient in proportion to the value, and the value's text at the right. Dragged
// relatively (the pointer hidden and held on the press point, so a drag has no end stop), stepped
// by keys, typed into, and reset by a double click. The kinds of bars (TVValueBars.h) set range,
// default, steps, colours, text and typed entry; the bar itself knows nothing of parameters.
#pragma once

#include <functional>

#include "app/views/strips/controls/TVControl.h"

class CTVHorizGradient : public CTVControl {
public:
    enum FillStyle : int { FillFromLeft = 0, FillMarker = 1, FillFromCentre = 2 };
    static constexpr int kTabWidth = 6;

    CTVHorizGradient(CNWControlSite* site, CTVStripBase* strip, int fillStyle);
    ~CTVHorizGradient() override;

    // ---- What the kinds replace ----
    BOOL HitTest(const POINT* pt) const override;
    // Writes the value's text into the control's value text and returns a copy.
    virtual CString FormatValue(CString* out, double value);
    // The value change of a move to the point: the whole range over 510 pixels.
    virtual double GetDragDelta(const POINT* pt);
    // Opens the typed entry over the control; FALSE while pressed or when no editor could open.
    // The value changes when the user ends the entry with a number the kind accepts.
    virtual BOOL EditValueText();
    // The kinds' colours, from the screen colour table.
    virtual void UpdateColors() {}

    // ---- The control's face ----
    void Draw(CDC* dc) override;
    void DescribeFace(std::u16string* out) const override;
    void OnLButtonDown(UINT flags, const POINT* pt) override;
    void OnLButtonUp(UINT flags, const POINT* pt) override;
    void OnRButtonDown(UINT flags, const POINT* pt) override;
    void OnLButtonDblClk(UINT flags, const POINT* pt) override;
    void OnMouseMove(UINT flags, const POINT* pt) override;
    BOOL OnAction(int code) override;
    void OnLayout() override;

protected:
    BOOL FilesValueUndo() const override { return TRUE; }

public:
    void ClearPressed() override;
    void Enable(BOOL enable) override;
    const RECT& GetActiveRect() const { return m_barRect; }

    void SetBarColour(COLORREF colour, double darkening);
    COLORREF GetBarColour() const { return m_barColour; }
    COLORREF GetDarkColour() const { return m_darkColour; }
    int GetFillStyle() const { return m_fillStyle; }
    void SetDrawBackground(BOOL on) { m_drawBackground = on; }
    BOOL GetDrawBackground() const { return m_drawBackground; }
    const RECT& GetLabelRect() const { return m_labelRect; }
    const RECT& GetTabRect() const { return m_tabRect; }
    void SetLabel(const CString& label);
    const CString& GetLabel() const { return m_label; }
    int GetKindA() const { return m_kindA; }
    int GetKindB() const { return m_kindB; }
    void SetKindArguments(int a, int b) {
        m_kindA = a;
        m_kindB = b;
    }
    // While a drag holds the pointer hidden.
    BOOL IsPointerHidden() const { return m_pointerHidden; }

    // ---- Display units (absolute mode, and the offset mode of the connection) ----
    void SetDisplayRange(double lo, double hi) {
        m_displayLo = lo;
        m_displayHi = hi;
    }
    void SetOffsetDisplayRange(double lo, double hi) {
        m_offsetLo = lo;
        m_offsetHi = hi;
    }
    void GetActiveDisplayRange(double* lo, double* hi) const;
    double ValueToDisplay(double value) const;
    double DisplayToValue(double display) const;
    void SetSteps(double small, double large) {
        m_smallDivisor = small;
        m_largeDivisor = large;
    }
    void SetDefaults(double value, double offsetModeValue) {
        m_default = value;
        m_altDefault = offsetModeValue;
    }

    // The face of a labelled control: the value part in screen colour 73, the label part in 72,
    // then the split frame with its divider 5 characters in.
    static void DrawLabelledFace(CDC* dc, const RECT& rect);
    static void DrawSplitFrame(CDC* dc, const RECT& rect);
    // The same with the divider at x (a send row's follows its enable button).
    static void DrawLabelledFace(CDC* dc, const RECT& rect, int divider);
    static void DrawSplitFrame(CDC* dc, const RECT& rect, int divider);
    // Where the divider of a labelled face lies for a control starting at left.
    static int LabelRight(int left);
    // The divider of a labelled face at rect, as a part of the face no text may cover.
    static void DescribeDivider(const RECT& rect, std::u16string* out);

protected:
    // The rectangle of the control's fill inside b for the value; solidDark is set when a centred
    // value is drawn as a dark block.
    static RECT FillRect(int fillStyle, const RECT& b, double value, double minimum, double maximum,
                         bool* solidDark);
    // Ends a drag: the pointer shows again and the press is over.
    void EndDrag();
    // Opens the strip's editor with the text over the control; done takes the typed text.
    BOOL OpenEditor(const CString& text, std::function<void(const CString&)> done);

    int m_fillStyle;
    BOOL m_drawBackground = TRUE;
    COLORREF m_barColour = 0;
    COLORREF m_darkColour = 0;
    RECT m_labelRect{};
    RECT m_barRect{};
    RECT m_tabRect{};
    int m_kindA = 0, m_kindB = 0;
    CString m_label;
    double m_displayLo = 0.0, m_displayHi = 127.0;
    double m_offsetLo = -127.0, m_offsetHi = 127.0;
    BOOL m_pointerHidden = FALSE;

    friend struct ValueBarGeometry;
};

// The fill geometry as a pure function, for the strips that draw bars of their own.
struct ValueBarGeometry {
    static RECT Fill(int fillStyle, const RECT& b, double value, double minimum, double maximum, bool* solidDark) {
        return CTVHorizGradient::FillRect(fillStyle, b, value, minimum, maximum, solidDark);
    }
};

// A text colour of the screen colour table that stays readable on the strips' face.
COLORREF StripTextColour(int index);
// A control's label on the labelled face's ground: the scheme's colour, made lighter or darker
// where it would read below 4.5:1 there.
COLORREF StripLabelColour();
