// The strip pane's whole-pane height operations: the zoom buttons and faders of its row use them.
#include <algorithm>
#include <cmath>

#include "app/views/strips/TVStateManager.h"
#include "app/views/strips/panes/TVBaseView.h"

namespace {

enum class Resize { kGrow, kShrink, kMinimize, kMaximize, kScale };

// A pane without a window counts as 0 high. No strip is then below the pane's height, so growing
// changes nothing and CanGrowStrips answers FALSE.
int PaneHeight(CWnd* pane) {
    if (!pane->GetSafeHwnd()) return 0;
    RECT rc{};
    pane->GetClientRect(&rc);
    return rc.bottom - rc.top;
}

// Shown strips only (with only >= 0, that one strip); a size-locked strip keeps its height (the
// manager refuses it).
BOOL ResizeStrips(CTVStateManager* m, int kind, int pane, Resize how, double factor, int only = -1) {
    if (!m) return FALSE;
    const int least = CTVStateManager::GetMinStripHeight();
    BOOL any = FALSE;
    CTVStateManager::StripStateBatch batch(m);
    for (int i = 0; i < m->GetStripCount(kind); ++i) {
        if (only >= 0 && i != only) continue;
        StripState s;
        if (m->GetStripStateAt(kind, i, &s) != S_OK || s.flags) continue;
        int height = s.height;
        switch (how) {
        case Resize::kGrow:
            // The step is a truncated share of the present height, capped at the pane: a strip of
            // 100 with factor 0.25 in a pane of 110 would reach 125 and stops at 110. A strip
            // already as high as the pane is left alone, so growing never lowers it.
            if (s.height < pane) height = std::min(pane, s.height + int(std::trunc(s.height * factor)));
            break;
        case Resize::kShrink:
            if (s.height > least) height = s.height - int(std::trunc(s.height * factor));
            break;
        case Resize::kMinimize: height = least; break;
        case Resize::kMaximize: height = pane; break;
        // Here the factor multiplies the whole height instead of adding a share: 100 with factor
        // 0.25 becomes 25, then is raised to the least height if that is larger.
        case Resize::kScale: height = std::max(int(std::trunc(s.height * factor)), least); break;
        }
        // Strips that keep their height are not sent to the manager, so the result stays FALSE
        // when nothing moved.
        if (height == s.height) continue;
        if (m->SetStripSize(kind, i, height, 2, TRUE) == S_OK) any = TRUE;
    }
    return any;
}

// Skips the same strips as ResizeStrips, those with flags set, so a pane of nothing but locked
// strips can neither grow nor shrink. A null manager ends the loop before its first pass.
BOOL AnyStrip(CTVStateManager* m, int kind, int pane, BOOL taller) {
    const int least = CTVStateManager::GetMinStripHeight();
    for (int i = 0; m && i < m->GetStripCount(kind); ++i) {
        StripState s;
        if (m->GetStripStateAt(kind, i, &s) != S_OK || s.flags) continue;
        if (taller ? s.height < pane : s.height > least) return TRUE;
    }
    return FALSE;
}

}  // namespace

BOOL CTVBaseView::GrowStrips(double factor) {
    return ResizeStrips(m_stateManager, GetStripKind(), PaneHeight(this), Resize::kGrow, factor);
}

BOOL CTVBaseView::ShrinkStrips(double factor) {
    return ResizeStrips(m_stateManager, GetStripKind(), PaneHeight(this), Resize::kShrink, factor);
}

BOOL CTVBaseView::MinimizeStrips() {
    return ResizeStrips(m_stateManager, GetStripKind(), PaneHeight(this), Resize::kMinimize, 0.0);
}

BOOL CTVBaseView::MaximizeStrips() {
    return ResizeStrips(m_stateManager, GetStripKind(), PaneHeight(this), Resize::kMaximize, 0.0);
}

BOOL CTVBaseView::ScaleStripHeights(int index, double factor) {
    return ResizeStrips(m_stateManager, GetStripKind(), PaneHeight(this), Resize::kScale, factor, index);
}

BOOL CTVBaseView::CanGrowStrips() { return AnyStrip(m_stateManager, GetStripKind(), PaneHeight(this), TRUE); }

BOOL CTVBaseView::CanShrinkStrips() { return AnyStrip(m_stateManager, GetStripKind(), PaneHeight(this), FALSE); }
