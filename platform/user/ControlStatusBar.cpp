// "msctls_statusbar32": a bar along the bottom (CCS_TOP: the top) of its parent, cut into parts by
// right edges (-1: to the end), each with a text, or one simple text across the whole bar. The
// parent forwards its WM_SIZE, on which the bar takes the parent's width again. SBARS_SIZEGRIP adds
// a grip that sizes the top-level window.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/CommonControlProc.h"
#include "platform/user/ControlCommon.h"
#include "platform/user/Input.h"

namespace talvo::user {

namespace {

constexpr int kMaxParts = 256;
constexpr int kBorderV = 2;   // above and below the parts
constexpr int kSpacing = 2;   // between parts
constexpr int kTextMargin = 3;

struct Part {
    std::u16string text;
    UINT type = 0;  // SBT_* bits
    LPARAM data = 0;  // SBT_OWNERDRAW
    std::u16string tip;
};

struct Status {
    std::vector<int> edges = {-1};
    std::vector<Part> parts = std::vector<Part>(1);
    Part simple;
    bool simpleMode = false;
    HFONT font = nullptr;
    int minHeight = 0;
    COLORREF back = CLR_DEFAULT;
    bool placing = false;
    bool sizing = false;
    POINT sizeFrom = {};
    SIZE sizeStart = {};
};

DWORD styleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }

int barHeight(HWND hwnd, Status* s) {
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, ControlFont(s->font));
    int text = FontHeight(dc);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return std::max(text + 2, s->minHeight) + 2 * kBorderV + 2 * kSpacing;
}

bool hasGrip(HWND hwnd) {
    if (!(styleOf(hwnd) & SBARS_SIZEGRIP)) return false;
    HWND root = GetAncestor(hwnd, GA_ROOT);
    return root && !IsZoomed(root);
}

RECT gripRect(HWND hwnd) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    int size = std::min(rc.bottom - rc.top, GetSystemMetrics(SM_CXVSCROLL));
    return {rc.right - size, rc.bottom - size, rc.right, rc.bottom};
}

void place(HWND hwnd, Status* s) {
    DWORD style = styleOf(hwnd);
    HWND parent = GetParent(hwnd);
    if ((style & CCS_NORESIZE) || !parent || s->placing) return;
    RECT pc;
    GetClientRect(parent, &pc);
    int h = barHeight(hwnd, s);
    RECT me;
    GetWindowRect(hwnd, &me);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&me), 2);
    int y = (style & CCS_NOPARENTALIGN) ? me.top : ((style & CCS_TOP) == CCS_TOP && (style & CCS_BOTTOM) != CCS_BOTTOM
                                                         ? pc.top
                                                         : pc.bottom - h);
    s->placing = true;
    SetWindowPos(hwnd, nullptr, pc.left, y, pc.right - pc.left, h, SWP_NOZORDER | SWP_NOACTIVATE);
    s->placing = false;
    InvalidateRect(hwnd, nullptr, TRUE);
}

bool partRect(HWND hwnd, Status* s, int i, RECT* out) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    if (s->simpleMode) {
        *out = {0, kBorderV, rc.right, rc.bottom};
        return i == 0 || i == SB_SIMPLEID;
    }
    if (i < 0 || i >= static_cast<int>(s->edges.size())) return false;
    int left = i == 0 ? 0 : s->edges[static_cast<size_t>(i) - 1] + kSpacing;
    int right = s->edges[static_cast<size_t>(i)] < 0 ? rc.right : s->edges[static_cast<size_t>(i)];
    if (i > 0 && s->edges[static_cast<size_t>(i) - 1] < 0) left = rc.right;  // after a part that runs to the end
    if (hasGrip(hwnd)) right = std::min(right, std::max(left, static_cast<int>(gripRect(hwnd).left)));
    *out = {left, kBorderV, std::max(left, right), rc.bottom};
    return true;
}

void drawText(HDC dc, const std::u16string& text, RECT r, bool parseTabs) {
    InflateRect(&r, -kTextMargin, -1);
    // A tab starts the centred piece, a second one the right-aligned piece.
    std::u16string pieces[3];
    int piece = 0;
    for (char16_t c : text) {
        if (c == u'\t' && parseTabs && piece < 2) ++piece;
        else pieces[piece] += c;
    }
    static const UINT align[3] = {DT_LEFT, DT_CENTER, DT_RIGHT};
    for (int i = 0; i < 3; ++i)
        if (!pieces[i].empty())
            DrawTextW(dc, pieces[i].c_str(), static_cast<int>(pieces[i].size()), &r,
                      align[i] | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void drawPart(HWND hwnd, HDC dc, const Part& p, int index, RECT r) {
    if (!(p.type & SBT_NOBORDERS)) {
        RECT edge = r;
        DrawEdge(dc, &edge, (p.type & SBT_POPOUT) ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
    }
    if (p.type & SBT_OWNERDRAW) {
        DRAWITEMSTRUCT dis = {};
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        dis.itemID = static_cast<UINT>(index);
        dis.hwndItem = hwnd;
        dis.hDC = dc;
        dis.rcItem = r;
        InflateRect(&dis.rcItem, -1, -1);
        dis.itemData = static_cast<ULONG_PTR>(p.data);
        if (HWND parent = NotifyTarget(hwnd)) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        return;
    }
    drawText(dc, p.text, r, !(p.type & SBT_NOTABPARSING));
}

void paint(HWND hwnd, HDC dc) {
    Status* s = ControlData<Status>(hwnd);
    RECT rc;
    GetClientRect(hwnd, &rc);
    HBRUSH back = s->back == CLR_DEFAULT ? GetSysColorBrush(COLOR_BTNFACE) : CreateSolidBrush(s->back);
    FillRect(dc, &rc, back);
    if (s->back != CLR_DEFAULT) DeleteObject(back);
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(s->font));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    RECT r;
    if (s->simpleMode) {
        partRect(hwnd, s, SB_SIMPLEID, &r);
        drawPart(hwnd, dc, s->simple, SB_SIMPLEID, r);
    } else {
        for (size_t i = 0; i < s->parts.size(); ++i)
            if (partRect(hwnd, s, static_cast<int>(i), &r) && r.right > r.left) drawPart(hwnd, dc, s->parts[i], static_cast<int>(i), r);
    }
    if (hasGrip(hwnd)) {
        // Three pairs of diagonal lines, lit and shaded.
        RECT g = gripRect(hwnd);
        HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
        HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
        HGDIOBJ oldPen = SelectObject(dc, dark);
        for (int k = 0; k < 3; ++k) {
            int off = 4 + 4 * k;
            for (int j = 0; j < 2; ++j) {
                SelectObject(dc, j == 0 ? dark : light);
                MoveToEx(dc, g.right - off + j, g.bottom - 1, nullptr);
                LineTo(dc, g.right, g.bottom - off - 1 + j);
            }
        }
        SelectObject(dc, oldPen);
        DeleteObject(light);
        DeleteObject(dark);
    }
    SelectObject(dc, oldFont);
}

Part* partFor(Status* s, int index) {
    if (index == SB_SIMPLEID) return &s->simple;
    if (index < 0 || index >= static_cast<int>(s->parts.size())) return nullptr;
    return &s->parts[static_cast<size_t>(index)];
}

void invalidatePart(HWND hwnd, Status* s, int index) {
    RECT r;
    if (index == SB_SIMPLEID ? s->simpleMode : (!s->simpleMode && partRect(hwnd, s, index, &r)))
        InvalidateRect(hwnd, nullptr, FALSE);
}

LRESULT textResult(const Part& p) {
    if (p.type & SBT_OWNERDRAW) return p.data;
    return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(p.text.size()), static_cast<WORD>(p.type)));
}

// The state, with the creation text as the first part's.
void start(HWND hwnd, LPARAM lParam) {
    Status* made = AttachControlData<Status>(hwnd);
    auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) made->parts[0].text = cs->lpszName;
}

LRESULT CALLBACK statusProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) start(hwnd, lParam);
    LRESULT basic;
    if (ControlBasics<Status>(hwnd, message, wParam, lParam, paint, &basic)) return basic;
    Status* s = ControlData<Status>(hwnd);
    if (!s) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_CREATE: place(hwnd, s); return 0;
    case WM_SIZE: place(hwnd, s); return 0;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_SETTEXT:
        s->parts[0].text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
        s->parts[0].type &= ~static_cast<UINT>(SBT_OWNERDRAW);
        invalidatePart(hwnd, s, 0);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_NCHITTEST: {
        POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(hwnd, &pt);
        RECT g = gripRect(hwnd);
        if (hasGrip(hwnd) && PtInRect(&g, pt)) return HTBOTTOMRIGHT;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    case WM_NCLBUTTONDOWN: {
        HWND root = GetAncestor(hwnd, GA_ROOT);
        if (wParam != HTBOTTOMRIGHT || !root || !(GetWindowLongW(root, GWL_STYLE) & WS_THICKFRAME))
            return DefWindowProcW(hwnd, message, wParam, lParam);
        RECT r;
        GetWindowRect(root, &r);
        s->sizing = true;
        s->sizeFrom = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        s->sizeStart = {r.right - r.left, r.bottom - r.top};
        SetCapture(hwnd);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s->sizing) {
            POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ClientToScreen(hwnd, &pt);
            int w = std::max(GetSystemMetrics(SM_CXMINTRACK), s->sizeStart.cx + pt.x - s->sizeFrom.x);
            int h = std::max(GetSystemMetrics(SM_CYMINTRACK), s->sizeStart.cy + pt.y - s->sizeFrom.y);
            SetWindowPos(GetAncestor(hwnd, GA_ROOT), nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return 0;
    case WM_LBUTTONUP:
        if (s->sizing && GetCapture() == hwnd) ReleaseCapture();
        s->sizing = false;
        return 0;
    case WM_CAPTURECHANGED: s->sizing = false; return 0;
    case SB_SETTEXTW: {
        int index = static_cast<int>(wParam & 0xFF);
        Part* p = partFor(s, index);
        if (!p) return FALSE;
        p->type = static_cast<UINT>(wParam & 0xFF00);
        if (p->type & SBT_OWNERDRAW) {
            p->data = lParam;
            p->text.clear();
        } else {
            p->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
        }
        if (index == 0) DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(p->text.c_str()));
        invalidatePart(hwnd, s, index);
        return TRUE;
    }
    case SB_GETTEXTW:
    case SB_GETTEXTLENGTHW: {
        Part* p = partFor(s, static_cast<int>(wParam & 0xFF));
        if (!p) return 0;
        if (message == SB_GETTEXTW && lParam && !(p->type & SBT_OWNERDRAW)) {
            auto* out = reinterpret_cast<WCHAR*>(lParam);
            std::copy(p->text.begin(), p->text.end(), out);
            out[p->text.size()] = 0;
        }
        return textResult(*p);
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: return DefWindowProcW(hwnd, message, wParam, lParam);
    case SB_SETPARTS: {
        auto* edges = reinterpret_cast<const INT*>(lParam);
        int n = static_cast<int>(wParam);
        if (!edges || n <= 0 || n > kMaxParts) return FALSE;
        s->edges.assign(edges, edges + n);
        s->parts.resize(static_cast<size_t>(n));
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case SB_GETPARTS: {
        if (auto* out = reinterpret_cast<INT*>(lParam))
            std::copy_n(s->edges.begin(), std::min<size_t>(wParam, s->edges.size()), out);
        return static_cast<LRESULT>(s->edges.size());
    }
    case SB_GETBORDERS: {
        auto* out = reinterpret_cast<INT*>(lParam);
        if (!out) return FALSE;
        out[0] = 0;
        out[1] = kBorderV;
        out[2] = kSpacing;
        return TRUE;
    }
    case SB_SETMINHEIGHT: s->minHeight = std::max(0, static_cast<int>(wParam)); return 0;
    case SB_SIMPLE: {
        bool on = wParam != 0;
        if (on == s->simpleMode) return 0;
        s->simpleMode = on;
        InvalidateRect(hwnd, nullptr, TRUE);
        NMHDR nm = {};
        SendNotify(NotifyTarget(hwnd), hwnd, SBN_SIMPLEMODECHANGE, &nm);
        return 0;
    }
    case SB_ISSIMPLE: return s->simpleMode;
    case SB_GETRECT: {
        auto* out = reinterpret_cast<RECT*>(lParam);
        RECT r;
        if (!out || !partRect(hwnd, s, static_cast<int>(wParam), &r)) return FALSE;
        *out = r;
        return TRUE;
    }
    case SB_SETTIPTEXTW: {
        Part* p = partFor(s, static_cast<int>(wParam));
        if (p) p->tip = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
        return 0;
    }
    case SB_GETTIPTEXTW: {
        Part* p = partFor(s, LOWORD(wParam));
        auto* out = reinterpret_cast<WCHAR*>(lParam);
        int room = HIWORD(wParam);
        if (!p || !out || room <= 0) return 0;
        size_t n = std::min(p->tip.size(), static_cast<size_t>(room - 1));
        std::copy_n(p->tip.begin(), n, out);
        out[n] = 0;
        return 0;
    }
    case SB_SETBKCOLOR: {
        COLORREF old = s->back;
        s->back = static_cast<COLORREF>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return old;
    }
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterStatusBarClass() {
    RegisterControlClass(STATUSCLASSNAMEW, statusProc, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS,
                         LoadCursorW(nullptr, IDC_ARROW), -1);
}

}  // namespace talvo::user

HWND CreateStatusWindowW(LONG style, LPCWSTR text, HWND parent, UINT id) {
    return CreateWindowExW(0, STATUSCLASSNAMEW, text, static_cast<DWORD>(style), 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
}
