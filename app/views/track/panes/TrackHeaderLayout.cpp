/*
 * Fits a row of child windows into the bar's width and remembers for each whether it is shown.
 * Attach picks up the overflow button and its size, AddItem records the windows in left-to-right
 * order, and Layout places or hides them. Separators, the overflow menu and drop points read the
 * shown flags of the last Layout, so that must run first after a resize. The bitmaps are owned
 * here, the windows are not.
 */
#include "app/views/track/panes/TrackHeaderLayout.h"

#include "app/views/ViewColours.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/Wnd.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/ResourceImage.h"
#include "platform/win/Resource.h"
#include "ui/framework/bars/ColorMenu.h"

namespace {
constexpr UINT kHeaderArrowPicture = 881;
}

CTVHeaderLayoutMgr::CTVHeaderLayoutMgr(int leftMargin, int rightMargin)
    : m_leftMargin(leftMargin), m_rightMargin(rightMargin) {}

CTVHeaderLayoutMgr::~CTVHeaderLayoutMgr() {
    for (auto& item : m_items)
        if (item->image) DeleteObject(item->image);
    m_items.clear();
    if (m_sharedBitmap) DeleteObject(m_sharedBitmap);
}

BOOL CTVHeaderLayoutMgr::Attach(CWnd* parent) {
    m_parent = parent;
    m_overflowButton = parent ? parent->GetDlgItem(kOverflowId) : nullptr;
    // Without a button the default 19 by 22 stays, and Layout still reserves that width when
    // something does not fit.
    if (m_overflowButton) {
        RECT rc{};
        m_overflowButton->GetClientRect(&rc);
        m_overflowWidth = rc.right - rc.left;
        m_overflowHeight = rc.bottom - rc.top;
    }
    // A repeated Attach keeps the bitmap already loaded, so no handle is lost.
    if (!m_sharedBitmap)
        m_sharedBitmap = reinterpret_cast<HBITMAP>(
            LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kHeaderArrowPicture), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    m_attached = TRUE;
    return TRUE;
}

BOOL CTVHeaderLayoutMgr::AddItem(CWnd* window, int stringId, int leftInset, HBITMAP image, BOOL attachedToPrevious,
                                 BOOL separatorAfter) {
    if (!window) {
        // The image is taken over even on failure, so the caller must not delete it after a FALSE.
        if (image) DeleteObject(image);
        return FALSE;
    }
    auto item = std::make_unique<Item>();
    RECT rc{};
    // Measured once: Layout sets the window back to this size even if it was resized since.
    window->GetClientRect(&rc);
    item->id = window->GetDlgCtrlID();
    item->stringId = stringId;
    item->inset = leftInset;
    item->width = rc.right - rc.left;
    item->height = rc.bottom - rc.top;
    item->attached = attachedToPrevious ? TRUE : FALSE;
    item->separatorAfter = separatorAfter ? TRUE : FALSE;
    item->window = window;
    item->image = image;
    m_items.push_back(std::move(item));
    return TRUE;
}

// A tool counts together with the one attached after it, so it is not shown without room for both.
// Width 24 with inset 4 and a follower of 12 needs 40.
int CTVHeaderLayoutMgr::Need(size_t i) const {
    int need = m_items[i]->width + m_items[i]->inset;
    if (i + 1 < m_items.size() && m_items[i + 1]->attached) need += m_items[i + 1]->width + m_items[i + 1]->inset;
    return need;
}

int CTVHeaderLayoutMgr::Layout(int width, int height) {
    int limit = width - m_rightMargin;
    // Widening the bar may make everything fit again.
    m_allFit = TRUE;
    int x = m_leftMargin;
    for (size_t i = 0; i < m_items.size(); ++i) {
        // One misfit against the full width gives up the overflow button's share: 200 wide with
        // margin 4 and button 19 lowers the limit from 196 to 177.
        if (x + Need(i) >= limit) {
            limit -= m_overflowWidth;
            m_allFit = FALSE;
            break;
        }
        x += m_items[i]->inset + m_items[i]->width + (m_items[i]->separatorAfter ? kSeparatorWidth : 0);
    }
    int shown = 0;
    x = m_leftMargin;
    const int top = height / 2 - 10;
    for (size_t i = 0; i < m_items.size(); ++i) {
        Item& item = *m_items[i];
        if (x + Need(i) < limit) {
            if (item.window->GetSafeHwnd())
                item.window->SetWindowPos(nullptr, x + item.inset, top, item.width, item.height,
                                          SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
            item.shown = TRUE;
            ++shown;
        } else {
            if (item.window->GetSafeHwnd()) item.window->ShowWindow(SW_HIDE);
            item.shown = FALSE;
        }
        // x moves on past hidden items too, so no later item slips into the gap and the hidden
        // ones form the tail of the row.
        x += item.inset + item.width + (item.separatorAfter ? kSeparatorWidth : 0);
    }
    if (m_overflowButton && m_overflowButton->GetSafeHwnd()) {
        if (m_allFit)
            m_overflowButton->ShowWindow(SW_HIDE);
        else
            m_overflowButton->SetWindowPos(nullptr, width - m_rightMargin - m_overflowWidth, top, m_overflowWidth,
                                           m_overflowHeight, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
    return shown;
}

void CTVHeaderLayoutMgr::DrawSeparators(CDC* dc, int width, int height) {
    if (!dc) return;
    int x = m_leftMargin;
    const int limit = width - m_rightMargin - m_overflowWidth - m_separatorSlack;
    const int top = (height - 22) / 2;
    for (const auto& item : m_items) {
        // The hidden items are a tail, so nothing after the first one needs a line.
        if (!item->shown) break;
        x += item->inset + item->width;
        if (!item->separatorAfter) continue;
        // Ten dots, two pixels apart, inside the six-pixel gap: a bar 30 high gets them at y 4 to
        // 22.
        if (x + 5 < limit)
            for (int y = top; y < top + 20; y += 2) dc->SetPixel(x + 3, y, viewcolours::kBlack);
        x += kSeparatorWidth;
    }
}

BOOL CTVHeaderLayoutMgr::BuildOverflowMenu(CColorMenu* menu) {
    if (!menu) return FALSE;
    for (const auto& item : m_items) {
        if (item->shown) continue;
        CString text;
        text.LoadString(UINT(item->stringId));
        // The entry stands for the hidden control as it is: checked and greyed as it shows.
        const BOOL live = item->window->GetSafeHwnd() != nullptr;
        const BOOL checked = live && item->window->SendMessage(BM_GETCHECK) == BST_CHECKED;
        // Attached items share one picture. A failed entry ends the build with the earlier entries
        // still in the menu.
        if (!menu->AddBitmapItem(UINT(item->id), item->attached ? m_sharedBitmap : item->image, text, checked, 0))
            return FALSE;
        if (live && !item->window->IsWindowEnabled())
            menu->EnableMenuItem(UINT(item->id), MF_BYCOMMAND | MF_GRAYED);
    }
    return TRUE;
}

void CTVHeaderLayoutMgr::GetDropPoint(POINT* out, CWnd* window) {
    if (!out) return;
    *out = POINT{0, 0};
    CWnd* at = m_overflowButton;
    // A hidden or unregistered window falls back to the overflow button; without a live button the
    // point stays 0, 0.
    for (const auto& item : m_items)
        if (item->window == window && item->shown) at = window;
    if (!at || !at->GetSafeHwnd()) return;
    RECT rc{};
    at->GetWindowRect(&rc);
    *out = POINT{rc.right, rc.bottom};
}

BOOL CTVHeaderLayoutMgr::IsRegistered(const CWnd* window) const {
    for (const auto& item : m_items)
        if (item->window == window) return TRUE;
    return FALSE;
}
