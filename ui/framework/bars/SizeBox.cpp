/*
 * Paints the size box without the scroll bar's own drawing: erasing is suppressed, and OnPaint
 * fills the client area and plots the dots that ForEachSizeBoxDot works out.
 */
#include "ui/framework/bars/SizeBox.h"

#include "platform/mfc/Dc.h"
#include "platform/mfc/MessageMap.h"

BEGIN_MESSAGE_MAP(CSizeBox, CScrollBar)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
END_MESSAGE_MAP()

CSizeBox::CSizeBox() : m_background(GetSysColor(COLOR_BTNFACE)) {}

BOOL CSizeBox::OnEraseBkgnd(CDC*) { return TRUE; }

void ForEachSizeBoxDot(const RECT& client, void (*dot)(int x, int y, void* context), void* context) {
    const RECT r{client.left + 2, client.top + 2, client.right - 2, client.bottom - 2};
    // In a client of 10 by 10, r runs from 2 to 8: x = 2 gets y = 7, x = 4 gets 7 and 5, x = 6
    // gets 7, 5 and 3, a triangle towards the bottom right.
    for (int k = 1, x = r.left; x < r.right; ++k, x += 2)
        for (int j = 0, y = r.bottom - 1; j < k && y >= r.top; ++j, y -= 2) dot(x, y, context);
}

void CSizeBox::OnPaint() {
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, m_background);
    if (!IsWindowEnabled()) return;
    ForEachSizeBoxDot(
        client, [](int x, int y, void* c) { static_cast<CDC*>(c)->SetPixel(x, y, RGB(0, 0, 0)); }, &dc);
}
