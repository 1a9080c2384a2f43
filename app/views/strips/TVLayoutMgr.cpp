#include "app/views/strips/TVLayoutMgr.h"

#include <algorithm>

#include "platform/mfc/GdiObject.h"
#include "platform/mfc/WinApp.h"
#include "ui/controls/NWControl.h"
#include "ui/framework/BaseApp.h"

namespace {
int g_packHeader = -1;

int Width(const CNWControl* c) { return int(c->GetRect().right - c->GetRect().left); }
int Height(const CNWControl* c) { return int(c->GetRect().bottom - c->GetRect().top); }
BOOL Inside(const RECT& r, const POINT& p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }
}  // namespace

CTVLayoutMgr::CTVLayoutMgr() {
    if (g_packHeader < 0) {
        auto* app = dynamic_cast<CBaseApp*>(AfxGetApp());
        g_packHeader = app && app->GetIniInt(u"TVWidgetsStickInHeader", 0) ? 1 : 0;
    }
}

BOOL CTVLayoutMgr::PacksHeader() { return g_packHeader > 0; }

int CTVLayoutMgr::UnitWidth() { return std::max(1, CNWControl::CharsToPixels(8)); }

int CTVLayoutMgr::FontHeight() {
    LOGFONTW lf{};
    CFont* font = CNWControl::NormalFont();
    if (font && font->GetLogFont(&lf) && lf.lfHeight != 0) return lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
    return 14;
}

int CTVLayoutMgr::UnitsThatFit(int width, int parity, int unit) {
    const int g = kGap;
    if (parity == 2) {
        if (width <= -g) return -1;
        int n = 0;
        while ((n + 1) * unit + n * g < width) ++n;
        return n;
    }
    if (parity == 1) {
        if (width <= unit) return -1;
        int n = 1;
        while ((n + 2) * unit + (n + 1) * g < width) n += 2;
        return n;
    }
    if (width <= -g) return -2;
    int n = 0;
    while ((n + 2) * unit + (n + 1) * g < width) n += 2;
    return n;
}

BOOL CTVLayoutMgr::FitsVertically(const CNWControl* c, const RECT& r) { return c->GetRect().bottom - 3 <= r.bottom; }

void CTVLayoutMgr::NewLine(int height, int advance, POINT* pen, RECT* body) {
    if (pen->y >= body->top) pen->y += height + advance;
    else pen->y = body->top + advance;
    body->top = pen->y;
    pen->x = body->left + kMargin;
}

BOOL CTVLayoutMgr::BodyTakesRow(const RECT* body, int fontHeight) { return body->bottom - body->top >= fontHeight; }

int CTVLayoutMgr::GroupWidth(const std::vector<CNWControl*>& controls, int gap, BOOL all) {
    int w = 0;
    bool any = false;
    for (const CNWControl* c : controls) {
        if (!all && !c->IsVisible()) continue;
        w += Width(c) + gap;
        any = true;
    }
    return any ? w - gap : 0;
}

void CTVLayoutMgr::FlowControls(POINT* pen, RECT* header, RECT* body, const std::vector<CNWControl*>& controls,
                                int gap, int advance, BOOL stretchFirst, BOOL noWrap) {
    const BOOL skipHeader = !PacksHeader() && BodyTakesRow(body);
    BOOL inHeader = TRUE, first = TRUE;
    CNWControl* last = nullptr;
    for (CNWControl* c : controls) {
        if (!noWrap && pen->x != kMargin) {
            const int w = first && stretchFirst ? GroupWidth(controls, gap, TRUE) : Width(c);
            if (inHeader) {
                const BOOL rightEdge = (stretchFirst && !first) || pen->x + w < header->right + 3;
                if (!(header->right - header->left > w && Inside(*header, *pen) && !skipHeader && rightEdge))
                    inHeader = FALSE;
            }
            if (!inHeader) {
                header->left = header->right;
                const BOOL stay = (!Inside(*header, *pen) && pen->x + w < body->right + 3 && Inside(*body, *pen)) ||
                                  (stretchFirst && !first);
                if (!stay) NewLine(Height(c), advance, pen, body);
            }
        }
        c->MoveTo(*pen, FALSE);
        if (Inside(*header, *pen)) {
            c->Show(TRUE);
            header->left = c->GetRect().right;
        } else {
            c->Show(FitsVertically(c, *body));
        }
        pen->x = c->GetRect().right + gap;
        first = FALSE;
        last = c;
    }
    if (last) pen->x = last->GetRect().right + gap;
}
