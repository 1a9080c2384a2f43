#include "platform/mfc/Dc.h"

#include <charconv>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/HandleMap.h"
#include "platform/mfc/Wnd.h"

IMPLEMENT_DYNCREATE(CDC, CObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)
IMPLEMENT_DYNAMIC(CClientDC, CDC)
IMPLEMENT_DYNAMIC(CWindowDC, CDC)

namespace {
CHandleMap<HDC, CDC>& Map() {
    thread_local CHandleMap<HDC, CDC> map([](CDC* o) {
        o->m_hDC = o->m_hAttribDC = nullptr;
        delete o;
    });
    return map;
}
HGDIOBJ handleOf(const CGdiObject* o) { return o ? o->m_hObject : nullptr; }
}  // namespace

CDC::~CDC() {
    if (m_hDC && m_ownsDC) DeleteDC();
    else if (m_hDC) Detach();
}

CDC* CDC::FromHandle(HDC h) {
    return Map().FromHandle(h, [](HDC dc) -> CDC* {
        CDC* o = new (std::nothrow) CDC;
        if (o) o->m_hDC = o->m_hAttribDC = dc;
        return o;
    });
}
void CDC::DeleteTempMap() { Map().DeleteTemp(); }
void CDC::RemoveTemporary(HDC h) {
    CDC* o = Map().LookupTemporary(h);
    if (!o) return;
    Map().RemoveHandle(h);
    o->m_hDC = o->m_hAttribDC = nullptr;
    delete o;
}

BOOL CDC::Attach(HDC h) {
    if (!Map().Attach(m_hDC, h, this)) return FALSE;
    m_hAttribDC = h;
    return TRUE;
}
HDC CDC::Detach() {
    m_hAttribDC = nullptr;
    m_ownsDC = false;
    return Map().Detach(m_hDC);
}
BOOL CDC::CreateCompatibleDC(CDC* pDC) {
    if (!Attach(::CreateCompatibleDC(pDC ? pDC->m_hDC : nullptr))) return FALSE;
    m_ownsDC = true;
    return TRUE;
}
BOOL CDC::DeleteDC() {
    if (!m_hDC) return FALSE;
    HDC h = Detach();
    return ::DeleteDC(h);
}
int CDC::SaveDC() { return ::SaveDC(m_hDC); }
BOOL CDC::RestoreDC(int n) { return ::RestoreDC(m_hDC, n); }
int CDC::GetDeviceCaps(int i) const { return ::GetDeviceCaps(m_hDC, i); }
CWnd* CDC::GetWindow() const { return CWnd::FromHandle(::WindowFromDC(m_hDC)); }

CGdiObject* CDC::SelectStockObject(int i) {
    HGDIOBJ obj = ::GetStockObject(i);
    return obj ? CGdiObject::FromHandle(::SelectObject(m_hDC, obj)) : nullptr;
}
CPen* CDC::SelectObject(CPen* p) { return CPen::FromHandle(reinterpret_cast<HPEN>(::SelectObject(m_hDC, handleOf(p)))); }
CBrush* CDC::SelectObject(CBrush* p) {
    return CBrush::FromHandle(reinterpret_cast<HBRUSH>(::SelectObject(m_hDC, handleOf(p))));
}
CFont* CDC::SelectObject(CFont* p) { return CFont::FromHandle(reinterpret_cast<HFONT>(::SelectObject(m_hDC, handleOf(p)))); }
CBitmap* CDC::SelectObject(CBitmap* p) {
    return CBitmap::FromHandle(reinterpret_cast<HBITMAP>(::SelectObject(m_hDC, handleOf(p))));
}
int CDC::SelectObject(CRgn* p) { return ::SelectClipRgn(m_hDC, p ? static_cast<HRGN>(*p) : nullptr); }
CGdiObject* CDC::SelectObject(CGdiObject* p) {
    if (!p) return nullptr;
    if (p->GetObjectType() == OBJ_REGION) {
        ::SelectClipRgn(m_hDC, reinterpret_cast<HRGN>(p->m_hObject));
        return nullptr;
    }
    return CGdiObject::FromHandle(::SelectObject(m_hDC, p->m_hObject));
}
CPalette* CDC::SelectPalette(CPalette* p, BOOL bg) {
    return CPalette::FromHandle(::SelectPalette(m_hDC, p ? static_cast<HPALETTE>(*p) : nullptr, bg));
}
UINT CDC::RealizePalette() { return ::RealizePalette(m_hDC); }
CPen* CDC::GetCurrentPen() const { return CPen::FromHandle(reinterpret_cast<HPEN>(::GetCurrentObject(m_hDC, OBJ_PEN))); }
CBrush* CDC::GetCurrentBrush() const {
    return CBrush::FromHandle(reinterpret_cast<HBRUSH>(::GetCurrentObject(m_hDC, OBJ_BRUSH)));
}
CFont* CDC::GetCurrentFont() const { return CFont::FromHandle(reinterpret_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT))); }
CBitmap* CDC::GetCurrentBitmap() const {
    return CBitmap::FromHandle(reinterpret_cast<HBITMAP>(::GetCurrentObject(m_hDC, OBJ_BITMAP)));
}

COLORREF CDC::SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
COLORREF CDC::GetTextColor() const { return ::GetTextColor(m_hDC); }
COLORREF CDC::SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
COLORREF CDC::GetBkColor() const { return ::GetBkColor(m_hDC); }
int CDC::SetBkMode(int m) { return ::SetBkMode(m_hDC, m); }
int CDC::GetBkMode() const { return ::GetBkMode(m_hDC); }
int CDC::SetROP2(int m) { return ::SetROP2(m_hDC, m); }
UINT CDC::SetTextAlign(UINT f) { return ::SetTextAlign(m_hDC, f); }
int CDC::SetMapMode(int m) { return ::SetMapMode(m_hDC, m); }
int CDC::GetMapMode() const { return ::GetMapMode(m_hDC); }
CPoint CDC::SetViewportOrg(int x, int y) {
    POINT old = {0, 0};
    ::SetViewportOrgEx(m_hDC, x, y, &old);
    return old;
}
CPoint CDC::SetWindowOrg(int x, int y) {
    POINT old = {0, 0};
    ::SetWindowOrgEx(m_hDC, x, y, &old);
    return old;
}
CPoint CDC::OffsetViewportOrg(int dx, int dy) {
    POINT old = {0, 0};
    ::OffsetViewportOrgEx(m_hDC, dx, dy, &old);
    return old;
}
CPoint CDC::GetViewportOrg() const {
    POINT p = {0, 0};
    ::GetViewportOrgEx(m_hDC, &p);
    return p;
}
void CDC::LPtoDP(LPPOINT p, int n) const { ::LPtoDP(m_hDC, p, n); }
void CDC::DPtoLP(LPPOINT p, int n) const { ::DPtoLP(m_hDC, p, n); }
void CDC::LPtoDP(LPRECT rc) const { ::LPtoDP(m_hDC, reinterpret_cast<LPPOINT>(rc), 2); }
void CDC::DPtoLP(LPRECT rc) const { ::DPtoLP(m_hDC, reinterpret_cast<LPPOINT>(rc), 2); }

int CDC::SelectClipRgn(CRgn* r) { return ::SelectClipRgn(m_hDC, r ? static_cast<HRGN>(*r) : nullptr); }
int CDC::IntersectClipRect(int x1, int y1, int x2, int y2) { return ::IntersectClipRect(m_hDC, x1, y1, x2, y2); }
int CDC::IntersectClipRect(LPCRECT rc) { return ::IntersectClipRect(m_hDC, rc->left, rc->top, rc->right, rc->bottom); }
int CDC::ExcludeClipRect(int x1, int y1, int x2, int y2) { return ::ExcludeClipRect(m_hDC, x1, y1, x2, y2); }
int CDC::ExcludeClipRect(LPCRECT rc) { return ::ExcludeClipRect(m_hDC, rc->left, rc->top, rc->right, rc->bottom); }
int CDC::GetClipBox(LPRECT rc) const { return ::GetClipBox(m_hDC, rc); }
BOOL CDC::PtVisible(int x, int y) const { return ::PtVisible(m_hDC, x, y); }
BOOL CDC::RectVisible(LPCRECT rc) const { return ::RectVisible(m_hDC, rc); }

CPoint CDC::MoveTo(int x, int y) {
    POINT old = {0, 0};
    ::MoveToEx(m_hDC, x, y, &old);
    return old;
}
BOOL CDC::LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
CPoint CDC::GetCurrentPosition() const {
    POINT p = {0, 0};
    ::GetCurrentPositionEx(m_hDC, &p);
    return p;
}
BOOL CDC::Polyline(const POINT* p, int n) { return ::Polyline(m_hDC, p, n); }
BOOL CDC::Polygon(const POINT* p, int n) { return ::Polygon(m_hDC, p, n); }
BOOL CDC::Rectangle(int x1, int y1, int x2, int y2) { return ::Rectangle(m_hDC, x1, y1, x2, y2); }
BOOL CDC::Rectangle(LPCRECT rc) { return ::Rectangle(m_hDC, rc->left, rc->top, rc->right, rc->bottom); }
BOOL CDC::RoundRect(int x1, int y1, int x2, int y2, int x3, int y3) { return ::RoundRect(m_hDC, x1, y1, x2, y2, x3, y3); }
BOOL CDC::Ellipse(int x1, int y1, int x2, int y2) { return ::Ellipse(m_hDC, x1, y1, x2, y2); }
BOOL CDC::Ellipse(LPCRECT rc) { return ::Ellipse(m_hDC, rc->left, rc->top, rc->right, rc->bottom); }
COLORREF CDC::SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
COLORREF CDC::GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
void CDC::FillRect(LPCRECT rc, CBrush* b) { ::FillRect(m_hDC, rc, b ? static_cast<HBRUSH>(*b) : nullptr); }
void CDC::FrameRect(LPCRECT rc, CBrush* b) { ::FrameRect(m_hDC, rc, b ? static_cast<HBRUSH>(*b) : nullptr); }
void CDC::InvertRect(LPCRECT rc) { ::InvertRect(m_hDC, rc); }
void CDC::FillSolidRect(LPCRECT rc, COLORREF clr) {
    // The background colour paints the rectangle (and stays set), as the framework does.
    ::SetBkColor(m_hDC, clr);
    ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, rc, nullptr, 0, nullptr);
}
void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF clr) {
    RECT rc = {x, y, x + cx, y + cy};
    FillSolidRect(&rc, clr);
}
void CDC::Draw3dRect(LPCRECT rc, COLORREF tl, COLORREF br) {
    Draw3dRect(rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top, tl, br);
}
void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF tl, COLORREF br) {
    FillSolidRect(x, y, cx - 1, 1, tl);
    FillSolidRect(x, y, 1, cy - 1, tl);
    FillSolidRect(x + cx, y, -1, cy, br);
    FillSolidRect(x, y + cy, cx, -1, br);
}
void CDC::DrawFocusRect(LPCRECT rc) { ::DrawFocusRect(m_hDC, rc); }
BOOL CDC::DrawEdge(LPRECT rc, UINT edge, UINT flags) { return ::DrawEdge(m_hDC, rc, edge, flags); }
BOOL CDC::FillRgn(CRgn* r, CBrush* b) { return r && b ? ::FillRgn(m_hDC, *r, *b) : FALSE; }
BOOL CDC::FrameRgn(CRgn* r, CBrush* b, int w, int h) { return r && b ? ::FrameRgn(m_hDC, *r, *b, w, h) : FALSE; }
BOOL CDC::PatBlt(int x, int y, int w, int h, DWORD rop) { return ::PatBlt(m_hDC, x, y, w, h, rop); }
BOOL CDC::BitBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, DWORD rop) {
    return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, rop);
}
BOOL CDC::StretchBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, int ws, int hs, DWORD rop) {
    return ::StretchBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, ws, hs, rop);
}

BOOL CDC::TextOut(int x, int y, LPCWSTR s, int n) { return ::TextOutW(m_hDC, x, y, s, n); }
BOOL CDC::TextOut(int x, int y, const CString& s) { return ::TextOutW(m_hDC, x, y, s.GetString(), s.GetLength()); }
BOOL CDC::ExtTextOut(int x, int y, UINT o, LPCRECT rc, LPCWSTR s, UINT n, const INT* dx) {
    return ::ExtTextOutW(m_hDC, x, y, o, rc, s, n, dx);
}
int CDC::DrawText(LPCWSTR s, int n, LPRECT rc, UINT f) {
    if (m_textLog && rc && s) LogText(s, n < 0 ? static_cast<int>(std::char_traits<char16_t>::length(s)) : n, *rc, f);
    return ::DrawTextW(m_hDC, s, n, rc, f);
}
int CDC::DrawText(const CString& s, LPRECT rc, UINT f) { return DrawText(s.GetString(), s.GetLength(), rc, f); }

void CDC::LogText(LPCWSTR s, int n, const RECT& rc, UINT f) {
    SIZE size{};
    ::GetTextExtentPoint32W(m_hDC, s, n, &size);
    // Written straight into the log: every text a kept paint draws comes through here.
    const long long fields[] = {rc.left, rc.top, rc.right, rc.bottom, static_cast<long long>(f), size.cx, size.cy,
                                static_cast<long long>(::GetTextColor(m_hDC) & 0xFFFFFF)};
    m_textLog->append(u"text ");
    for (long long v : fields) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
        m_textLog->append(digits, end);
        m_textLog->push_back(u' ');
    }
    m_textLog->append(s, static_cast<size_t>(n));
    m_textLog->push_back(u'\n');
}
CSize CDC::GetTextExtent(LPCWSTR s, int n) const {
    SIZE sz = {0, 0};
    ::GetTextExtentPoint32W(m_hDC, s, n, &sz);
    return sz;
}
CSize CDC::GetTextExtent(const CString& s) const { return GetTextExtent(s.GetString(), s.GetLength()); }
BOOL CDC::GetTextMetrics(TEXTMETRICW* tm) const { return ::GetTextMetricsW(m_hDC, tm); }

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr) {
    if (!Attach(::BeginPaint(m_hWnd, &m_ps))) m_hWnd = nullptr;
}
CPaintDC::~CPaintDC() {
    if (m_hWnd) {
        Detach();
        ::EndPaint(m_hWnd, &m_ps);
    }
}
CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr) {
    if (!Attach(::GetDC(m_hWnd))) m_hWnd = nullptr;
}
CClientDC::~CClientDC() {
    if (m_hDC) ::ReleaseDC(m_hWnd, Detach());
}
CWindowDC::CWindowDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr) {
    if (!Attach(::GetWindowDC(m_hWnd))) m_hWnd = nullptr;
}
CWindowDC::~CWindowDC() {
    if (m_hDC) ::ReleaseDC(m_hWnd, Detach());
}
