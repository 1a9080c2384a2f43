// The lock button drawn in the caption of a frame whose view can be locked, left of the caption's
// standard buttons.
#pragma once

#include "platform/win/Types.h"

class CWnd;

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

private:
    CWnd* m_owner;
    int m_position;
    int m_height;
    int m_width;
};
