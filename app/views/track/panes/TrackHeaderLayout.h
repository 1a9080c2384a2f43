// Places the tool windows of the track window's header bar left to right; what does not fit is
// hidden, and the overflow button at the right end offers the hidden ones as a menu.
#pragma once

#include <memory>
#include <vector>

#include "platform/win/Types.h"
#include "platform/user/Window.h"

class CColorMenu;
class CDC;
class CWnd;

class CTVHeaderLayoutMgr {
public:
    static constexpr int kOverflowId = 33287;
    // Room for a separator's dotted line after an item.
    static constexpr int kSeparatorWidth = 6;

    CTVHeaderLayoutMgr(int leftMargin, int rightMargin);
    ~CTVHeaderLayoutMgr();
    CTVHeaderLayoutMgr(const CTVHeaderLayoutMgr&) = delete;
    CTVHeaderLayoutMgr& operator=(const CTVHeaderLayoutMgr&) = delete;

    // Finds the overflow button among the bar's children and takes its size.
    BOOL Attach(CWnd* parent);
    // An item takes the window's client size now; the image is owned from here on.
    BOOL AddItem(CWnd* window, int stringId, int leftInset, HBITMAP image, BOOL attachedToPrevious, BOOL separatorAfter);
    // Shows what fits, hides the rest; the number of items shown.
    int Layout(int width, int height);
    void DrawSeparators(CDC* dc, int width, int height);
    // One entry per hidden item, in registration order, checked and greyed as its control is.
    BOOL BuildOverflowMenu(CColorMenu* menu);
    // The bottom-right corner (screen) of the item's window while shown, else of the overflow button.
    void GetDropPoint(POINT* out, CWnd* window);
    BOOL IsRegistered(const CWnd* window) const;
    BOOL AllFit() const { return m_allFit; }
    int GetItemCount() const { return static_cast<int>(m_items.size()); }

private:
    struct Item {
        int id = 0;
        int stringId = 0;
        int inset = 0;
        int width = 0, height = 0;
        BOOL attached = FALSE, separatorAfter = FALSE, shown = TRUE;
        CWnd* window = nullptr;
        HBITMAP image = nullptr;
    };
    // The item's width with its inset, and its attached follower's.
    int Need(size_t i) const;

    HBITMAP m_sharedBitmap = nullptr;
    int m_separatorSlack = 1;
    int m_overflowWidth = 19, m_overflowHeight = 22;
    CWnd* m_overflowButton = nullptr;
    BOOL m_allFit = TRUE;
    CWnd* m_parent = nullptr;
    BOOL m_attached = FALSE;
    int m_leftMargin, m_rightMargin;
    std::vector<std::unique_ptr<Item>> m_items;
};
