// Off-screen painting: draw into a memory context sized to the target's clip box, and copy the
// finished picture to the target in one block when the object goes out of scope.
#pragma once

#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"

class CMemDC : public CDC {
public:
    // pBitmap, when given, is drawn into and stays the caller's.
    explicit CMemDC(CDC* pDC, CBitmap* pBitmap = nullptr);
    ~CMemDC() override;
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

    const RECT& Area() const { return m_rect; }

private:
    CBitmap m_bitmap;
    CBitmap* m_oldBitmap = nullptr;
    CDC* m_pDC = nullptr;
    RECT m_rect{};
};
