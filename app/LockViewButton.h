// The lock button drawn in the caption of a frame whose view can be locked, left of the caption's
// standard buttons.
#pragma once

#include "platform/win/Types.h"

class CWnd;

// The padlock face: closed and pressed in when locked.
void DrawLockFace(HDC dc, const RECT& r, BOOL locked);

// The hit-test code of the caption's lock button.
constexpr LRESULT kLockButtonHit = 20000;

class CLockViewButton {
public:
    // position: the button's place counted in caption buttons from the right edge.
    CLockViewButton(CWnd* owner, int position);
    // Through the owner's window DC, pressed (locked) or raised.
    void Draw(BOOL down);
    // Screen coordinates.
    void GetRect(RECT* out) const;
    // The platform's hit code for a screen point, or kLockButtonHit over the button in the caption.
    LRESULT HitTest(LRESULT platformHit, POINT screen) const;
    // A press on the button: the owner takes the mouse and the button shows down while the cursor
    // stays over it. Release tells whether the press ended over the button (the lock toggles).
    void Press();
    BOOL IsPressed() const { return m_pressed; }
    void TrackCursor();
    BOOL Release(POINT screen);
    // The button's size.
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    CWnd* m_owner;
    int m_position;
    int m_height;
    int m_width;
    BOOL m_pressed = FALSE;
};
