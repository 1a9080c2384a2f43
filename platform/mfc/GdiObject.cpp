#include "platform/mfc/GdiObject.h"

#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/HandleMap.h"
#include "platform/user/Window.h"
#include "platform/user/Dialog.h"
#include "platform/win/Errors.h"
#include "platform/win/Resource.h"

IMPLEMENT_DYNCREATE(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)
IMPLEMENT_DYNAMIC(CRgn, CGdiObject)
IMPLEMENT_DYNAMIC(CPalette, CGdiObject)

namespace {
CHandleMap<HGDIOBJ, CGdiObject>& Map() {
    thread_local CHandleMap<HGDIOBJ, CGdiObject> map([](CGdiObject* o) {
        o->m_hObject = nullptr;
        delete o;
    });
    return map;
}

template <class T>
T* typedFromHandle(HGDIOBJ h, const CRuntimeClass* cls) {
    CGdiObject* o = CGdiObject::FromHandle(h);
    return o && o->IsKindOf(cls) ? static_cast<T*>(o) : nullptr;
}
}  // namespace

CGdiObject::~CGdiObject() { DeleteObject(); }

CGdiObject* CGdiObject::MakeTemporary(HGDIOBJ h) {
    CGdiObject* o = nullptr;
    switch (::GetObjectType(h)) {
    case OBJ_PEN:
    case OBJ_EXTPEN: o = new (std::nothrow) CPen; break;
    case OBJ_BRUSH: o = new (std::nothrow) CBrush; break;
    case OBJ_FONT: o = new (std::nothrow) CFont; break;
    case OBJ_BITMAP: o = new (std::nothrow) CBitmap; break;
    case OBJ_REGION: o = new (std::nothrow) CRgn; break;
    case OBJ_PAL: o = new (std::nothrow) CPalette; break;
    default: return nullptr;  // not a drawing object
    }
    if (o) o->m_hObject = h;
    return o;
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ h) { return Map().FromHandle(h, &MakeTemporary); }
void CGdiObject::DeleteTempMap() { Map().DeleteTemp(); }

BOOL CGdiObject::Attach(HGDIOBJ h) { return Map().Attach(m_hObject, h, this); }
HGDIOBJ CGdiObject::Detach() { return Map().Detach(m_hObject); }

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject) return FALSE;
    HGDIOBJ h = Detach();
    return ::DeleteObject(h);
}

int CGdiObject::GetObject(int nCount, LPVOID lpObject) const { return ::GetObjectW(m_hObject, nCount, lpObject); }
UINT CGdiObject::GetObjectType() const { return static_cast<UINT>(::GetObjectType(m_hObject)); }
BOOL CGdiObject::CreateStockObject(int nIndex) { return Attach(::GetStockObject(nIndex)); }

CPen* CPen::FromHandle(HPEN h) { return typedFromHandle<CPen>(reinterpret_cast<HGDIOBJ>(h), RUNTIME_CLASS(CPen)); }
BOOL CPen::CreatePen(int style, int width, COLORREF color) {
    return Attach(reinterpret_cast<HGDIOBJ>(::CreatePen(style, width, color)));
}

CBrush* CBrush::FromHandle(HBRUSH h) { return typedFromHandle<CBrush>(reinterpret_cast<HGDIOBJ>(h), RUNTIME_CLASS(CBrush)); }
BOOL CBrush::CreateSolidBrush(COLORREF c) { return Attach(reinterpret_cast<HGDIOBJ>(::CreateSolidBrush(c))); }
BOOL CBrush::CreateHatchBrush(int i, COLORREF c) { return Attach(reinterpret_cast<HGDIOBJ>(::CreateHatchBrush(i, c))); }
BOOL CBrush::CreatePatternBrush(CBitmap* b) {
    return b ? Attach(reinterpret_cast<HGDIOBJ>(::CreatePatternBrush(static_cast<HBITMAP>(*b)))) : FALSE;
}
BOOL CBrush::CreateSysColorBrush(int i) { return Attach(reinterpret_cast<HGDIOBJ>(::GetSysColorBrush(i))); }

CFont* CFont::FromHandle(HFONT h) { return typedFromHandle<CFont>(reinterpret_cast<HGDIOBJ>(h), RUNTIME_CLASS(CFont)); }
BOOL CFont::CreateFontIndirect(const LOGFONTW* lf) {
    return lf ? Attach(reinterpret_cast<HGDIOBJ>(::CreateFontIndirectW(lf))) : FALSE;
}
BOOL CFont::CreateFont(int h, int w, int esc, int orient, int weight, BYTE italic, BYTE underline, BYTE strike,
                       BYTE charset, BYTE outPrec, BYTE clipPrec, BYTE quality, BYTE pitch, LPCWSTR face) {
    return Attach(reinterpret_cast<HGDIOBJ>(::CreateFontW(h, w, esc, orient, weight, italic, underline, strike, charset,
                                                          outPrec, clipPrec, quality, pitch, face)));
}
BOOL CFont::CreatePointFont(int nPointSize, LPCWSTR face, CDC* pDC) {
    LOGFONTW lf = {};
    HDC dc = pDC ? pDC->m_hDC : ::CreateCompatibleDC(nullptr);
    int dpi = ::GetDeviceCaps(dc, LOGPIXELSY);
    if (!pDC) ::DeleteDC(dc);
    lf.lfHeight = -MulDiv(nPointSize, dpi > 0 ? dpi : 96, 720);
    lf.lfCharSet = DEFAULT_CHARSET;
    for (int i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
    return CreateFontIndirect(&lf);
}
int CFont::GetLogFont(LOGFONTW* lf) const { return GetObject(sizeof(LOGFONTW), lf); }

CBitmap* CBitmap::FromHandle(HBITMAP h) { return typedFromHandle<CBitmap>(reinterpret_cast<HGDIOBJ>(h), RUNTIME_CLASS(CBitmap)); }
BOOL CBitmap::CreateBitmap(int w, int h, UINT planes, UINT bpp, const void* bits) {
    return Attach(reinterpret_cast<HGDIOBJ>(::CreateBitmap(w, h, planes, bpp, bits)));
}
BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int w, int h) {
    return pDC ? Attach(reinterpret_cast<HGDIOBJ>(::CreateCompatibleBitmap(pDC->m_hDC, w, h))) : FALSE;
}
BOOL CBitmap::LoadBitmap(UINT id) { return LoadBitmap(MAKEINTRESOURCEW(id)); }
// A bitmap resource is a packed DIB: the header, its colour table and the pixels. Anything that
// does not add up fails instead of being read past its end.
BOOL CBitmap::LoadBitmap(LPCWSTR name) {
    HINSTANCE module = AfxGetResourceHandle();
    HRSRC res = ::FindResourceW(module, name, RT_BITMAP);
    if (!res) return FALSE;
    DWORD size = ::SizeofResource(module, res);
    const BYTE* p = static_cast<const BYTE*>(::LockResource(::LoadResource(module, res)));
    if (!p || size < 40) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    auto u32 = [p](size_t o) { return static_cast<DWORD>(p[o] | p[o + 1] << 8 | p[o + 2] << 16 | static_cast<DWORD>(p[o + 3]) << 24); };
    auto u16 = [p](size_t o) { return static_cast<WORD>(p[o] | p[o + 1] << 8); };
    DWORD headerSize = u32(0);
    LONG width = static_cast<LONG>(u32(4)), height = static_cast<LONG>(u32(8));
    WORD bits = u16(14);
    DWORD compression = u32(16), used = u32(32);
    uint64_t absHeight = height < 0 ? -static_cast<int64_t>(height) : height;
    bool okBits = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    if (headerSize < 40 || headerSize > size || width <= 0 || absHeight == 0 || width > 32767 || absHeight > 32767 ||
        !okBits || (compression != 0 && compression != 3)) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    uint64_t colors = bits <= 8 ? (used ? used : (1u << bits)) : (compression == 3 ? 3 : used);
    if (colors > 256 && bits <= 8) colors = 256;
    uint64_t stride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
    uint64_t offset = headerSize + (compression == 3 && headerSize > 40 ? 0 : colors * 4);
    if (offset + stride * absHeight > size) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    HDC screen = ::GetDC(nullptr);
    const BITMAPINFO* info = reinterpret_cast<const BITMAPINFO*>(p);
    HBITMAP bm = ::CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT, p + offset, info, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    return Attach(reinterpret_cast<HGDIOBJ>(bm));
}
SIZE CBitmap::GetBitmapDimension() const {
    BITMAP bm = {};
    if (!GetBitmap(&bm)) return SIZE{0, 0};
    return SIZE{bm.bmWidth, bm.bmHeight};
}
int CBitmap::GetBitmap(BITMAP* bm) const { return GetObject(sizeof(BITMAP), bm); }

CRgn* CRgn::FromHandle(HRGN h) { return typedFromHandle<CRgn>(reinterpret_cast<HGDIOBJ>(h), RUNTIME_CLASS(CRgn)); }
BOOL CRgn::CreateRectRgn(int x1, int y1, int x2, int y2) { return Attach(reinterpret_cast<HGDIOBJ>(::CreateRectRgn(x1, y1, x2, y2))); }
BOOL CRgn::CreateRectRgnIndirect(const RECT* rc) { return rc ? CreateRectRgn(rc->left, rc->top, rc->right, rc->bottom) : FALSE; }
BOOL CRgn::CreateEllipticRgn(int x1, int y1, int x2, int y2) {
    return Attach(reinterpret_cast<HGDIOBJ>(::CreateEllipticRgn(x1, y1, x2, y2)));
}
BOOL CRgn::CreateRoundRectRgn(int x1, int y1, int x2, int y2, int x3, int y3) {
    return Attach(reinterpret_cast<HGDIOBJ>(::CreateRoundRectRgn(x1, y1, x2, y2, x3, y3)));
}
BOOL CRgn::CreatePolygonRgn(const POINT* pts, int n, int mode) {
    return Attach(reinterpret_cast<HGDIOBJ>(::CreatePolygonRgn(pts, n, mode)));
}
int CRgn::CombineRgn(const CRgn* a, const CRgn* b, int mode) {
    return ::CombineRgn(*this, a ? static_cast<HRGN>(*a) : nullptr, b ? static_cast<HRGN>(*b) : nullptr, mode);
}
int CRgn::CopyRgn(const CRgn* src) { return src ? ::CombineRgn(*this, *src, nullptr, RGN_COPY) : ERROR; }
BOOL CRgn::EqualRgn(const CRgn* o) const { return o ? ::EqualRgn(*this, *o) : FALSE; }
int CRgn::OffsetRgn(int x, int y) { return ::OffsetRgn(*this, x, y); }
int CRgn::GetRgnBox(LPRECT rc) const { return ::GetRgnBox(*this, rc); }
BOOL CRgn::PtInRegion(int x, int y) const { return ::PtInRegion(*this, x, y); }
BOOL CRgn::RectInRegion(const RECT* rc) const { return ::RectInRegion(*this, rc); }
void CRgn::SetRectRgn(int x1, int y1, int x2, int y2) { ::SetRectRgn(*this, x1, y1, x2, y2); }

CPalette* CPalette::FromHandle(HPALETTE h) { return typedFromHandle<CPalette>(reinterpret_cast<HGDIOBJ>(h), RUNTIME_CLASS(CPalette)); }
BOOL CPalette::CreatePalette(const LOGPALETTE* lp) { return lp ? Attach(reinterpret_cast<HGDIOBJ>(::CreatePalette(lp))) : FALSE; }
BOOL CPalette::CreateHalftonePalette(CDC* pDC) {
    return Attach(reinterpret_cast<HGDIOBJ>(::CreateHalftonePalette(pDC ? pDC->m_hDC : nullptr)));
}
UINT CPalette::GetPaletteEntries(UINT start, UINT n, PALETTEENTRY* out) const { return ::GetPaletteEntries(*this, start, n, out); }
UINT CPalette::SetPaletteEntries(UINT start, UINT n, const PALETTEENTRY* in) {
    return ::SetPaletteEntries(*this, start, n, in);
}
UINT CPalette::GetNearestPaletteIndex(COLORREF c) const { return ::GetNearestPaletteIndex(*this, c); }
int CPalette::GetEntryCount() const {
    WORD n = 0;
    return GetObject(sizeof n, &n) ? n : 0;
}
