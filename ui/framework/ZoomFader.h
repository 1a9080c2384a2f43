// CZoomFader: the windowed fader of the views' zoom and size controls. A strip showing a value
// between two bounds as a bar, with optional step squares at both ends and a caption; dragging,
// stepping and keys change the value, and every change is posted to the parent as WM_COMMAND.
#pragma once

#include <memory>

#include "platform/mfc/String.h"
#include "platform/mfc/Wnd.h"
#include "ui/framework/Markings.h"

class CFaderPopup;
class CFont;
class CToolTipCtrl;

// The owner fills the markings; the popups draw them.
class CZoomFader : public CWnd, public CMarkings {
public:
    enum : UINT {
        kEndEdit = 0x8000,
        kChanged = 0x8001,
        kSteppedLeft = 0x8002,
        kRightUp = 0x8003,
        kSteppedRight = 0x8004,
        kMouseMoved = 0x8005,
        kCancelled = 0x8006,
        kRightDown = 0x0204,
        kTab = 0x80EA,
        kShiftTab = 0x80EB,
        kKeyChanged = 0x0100,
    };

    CZoomFader(float minimum, float maximum, float lowerLimit, float upperLimit, float value, float defaultValue,
               BOOL logarithmic, int orientation, LPCWSTR caption, LPCWSTR secondText, BOOL popupDrag,
               COLORREF popupColour, COLORREF fillColour, BOOL centred, BOOL crossedDrag, BOOL stepButtons,
               BOOL tooltips, float stepSize, int popupSide, BOOL focusOnRelease, COLORREF textColour,
               BOOL showCaption, COLORREF backgroundColour);
    ~CZoomFader() override;

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

    void SetPos(float value, BOOL notify);
    float GetPos() const { return m_value; }
    float GetNormalizedPos() const;
    float ValueFromNormalized(float t) const;
    BOOL LogMapped() const;
    void SetModifierCursors(LPCWSTR shiftCursor, LPCWSTR ctrlCursor);
    void SetTrackSize(int width, int height, BOOL redraw);
    BOOL HitIncrementButton(POINT pt) const;
    BOOL HitDecrementButton(POINT pt) const;
    const CString& SecondText() const { return m_secondText; }
    // A popup-drag press opens a CJogFader instead of a CZoomedFader.
    void SetJogPopup(BOOL jog) { m_jogPopup = jog; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The popup of a popup-drag press while it is open.
    CFaderPopup* Popup() const { return m_popup.get(); }
    // The fader's tooltip when tooltips were asked for.
    CToolTipCtrl* ToolTip() const { return m_toolTip.get(); }

private:
    friend class CFaderPopup;
    friend class CZoomedFader;
    friend class CJogFader;
    void OpenPopup();
    void PopupCommand(UINT code);
    BOOL DragAxisVertical() const { return (m_orientation == 0) != (m_crossedDrag != FALSE); }
    float Limited(float v) const;
    void Notify(UINT code);
    void LeftDown(UINT flags, POINT pt);
    void LeftUp();
    void RightUp();
    void Cancel();
    void StartStepping(POINT pt, BOOL right);
    void Step();
    void StopStepping();
    void MouseMove(UINT flags, POINT pt);
    void KeyDown(UINT vk);
    void Paint();

    float m_min, m_max, m_lower, m_upper, m_value, m_default, m_restore;
    BOOL m_log;
    int m_orientation;
    CString m_caption, m_secondText;
    BOOL m_popupDrag;
    COLORREF m_popupColour, m_fillColour;
    BOOL m_centred, m_crossedDrag, m_stepButtons, m_tooltips;
    float m_stepSize;
    int m_popupSide;
    BOOL m_focusOnRelease;
    COLORREF m_textColour;
    BOOL m_showCaption;
    COLORREF m_background;
    float m_scale = 1.0f;
    BOOL m_jogPopup = FALSE;
    BOOL m_painted = FALSE;

    float m_pressNormalized = 0.0f;
    POINT m_pressPoint{};
    BOOL m_dragging = FALSE;
    BOOL m_incPressed = FALSE, m_decPressed = FALSE;
    int m_trackLength = 0, m_trackThickness = 0;
    HCURSOR m_dragCursor = nullptr, m_shiftCursor = nullptr, m_ctrlCursor = nullptr;
    // Stepping while a step square is held.
    int m_stepDirection = 0;
    BOOL m_stepRight = FALSE;
    std::unique_ptr<CFaderPopup> m_popup;
    std::unique_ptr<CToolTipCtrl> m_toolTip;
};

// The views' zoom fader: the "Zoom" strip from its "Out" end to its "In" end, in the button face
// and text colours, with those two end labels.
std::unique_ptr<CZoomFader> MakeViewZoomFader(float out, float in, float value, int orientation);
