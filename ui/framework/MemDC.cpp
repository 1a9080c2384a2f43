/*
 * Creates the memory context and its bitmap in the constructor and copies the picture to the
 * target in the destructor.
 */
#include "ui/framework/MemDC.h"

CMemDC::CMemDC(CDC* pDC, CBitmap* pBitmap) : m_pDC(pDC) {
    if (!pDC || !CreateCompatibleDC(pDC)) return;
    pDC->GetClipBox(&m_rect);
    if (!pBitmap) {
        if (m_bitmap.CreateCompatibleBitmap(pDC, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top))
            m_oldBitmap = SelectObject(&m_bitmap);
    } else {
        m_oldBitmap = SelectObject(pBitmap);
    }
    // Lets callers draw in the target's own coordinates: with a clip box starting at (30, 40),
    // that point lands on bitmap pixel (0, 0).
    SetWindowOrg(m_rect.left, m_rect.top);
}

CMemDC::~CMemDC() {
    if (!m_hDC) return;
    if (m_pDC)
        m_pDC->BitBlt(m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, this,
                      m_rect.left, m_rect.top, SRCCOPY);
    // A bitmap cannot be deleted while it is selected.
    if (m_oldBitmap) SelectObject(m_oldBitmap);
    m_bitmap.DeleteObject();
    DeleteDC();
}
