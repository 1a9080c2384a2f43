// A wide horizontal fader that opens just below a strip control while the mouse button is held,
// for fine moves: the control's value follows the mouse over a track longer than the control's
// own, and the release closes it and goes on to the control. A ready part: nothing in the strips
// opens it yet.
#pragma once

#include "platform/mfc/Wnd.h"

class CTVControl;

class CTVZoomedFader : public CWnd {
public:
    static constexpr int kWidth = 280, kHeight = 32, kTrackStart = 27, kTrackLength = kWidth - 80;

    // owner: the window the control draws in, for its coordinates.
    explicit CTVZoomedFader(CWnd* owner);
    ~CTVZoomedFader() override;

    // The hidden popup, made once.
    BOOL CreatePopup();
    // Shown below the control, holding the mouse, the cursor on the control's value.
    BOOL Show(CTVControl* control);
    BOOL IsActive() const { return m_active; }

    int ValueToX(double value) const;
    double XToValue(int x) const;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();
    void End();

    CWnd* m_owner;
    CTVControl* m_control = nullptr;
    double m_minimum = 0.0, m_maximum = 1.0;
    BOOL m_active = FALSE;
    POINT m_thumb{0, 0};
};
