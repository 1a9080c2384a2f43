// The flat size box where a splitter's two scroll bars meet: filled in the splitter's colour and,
// while enabled (its splitter's frame can be sized), marked with a triangle of black dots.
#pragma once

#include "platform/mfc/Controls.h"

class CSizeBox : public CScrollBar {
public:
    CSizeBox();
    // The background starts as the system's button face.
    void SetBackground(COLORREF colour) { m_background = colour; }
    COLORREF GetBackground() const { return m_background; }

    BOOL OnEraseBkgnd(CDC* pDC);
    void OnPaint();

protected:
    DECLARE_MESSAGE_MAP()

private:
    COLORREF m_background;
};

// The dots of the size box's grip inside `client`: column k from the left (k = 1, 2, ..., two
// pixels apart) has k dots two pixels apart from the bottom, all within the client deflated by 2.
void ForEachSizeBoxDot(const RECT& client, void (*dot)(int x, int y, void* context), void* context);
