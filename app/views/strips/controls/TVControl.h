// The windowless controls of the track-view strips: a control knows its strip and draws the
// strips' round frame and focus frame.
#pragma once

#include "ui/controls/NWControl.h"

class CTVStripBase;

class CTVControl : public CNWControl {
public:
    CTVControl(CNWControlSite* site, CTVStripBase* strip);

    CTVStripBase* GetStrip() const { return m_strip; }

    // A one-pixel frame with its corners cut, in the DC's pen colour.
    void DrawRoundFrame(CDC* dc, const RECT& rect);
    // A dotted frame inside the rectangle while the control has the focus.
    void DrawFocusFrame(CDC* dc);
    // Raised edges, light at the top left.
    static void DrawFrame3d(CDC* dc, const RECT& rect);

protected:
    CTVStripBase* m_strip;
};

// The program's screen colour of an index.
COLORREF StripScreenColor(int index);
