// The strip windows of a console pane as a rebuild test compares them: those the pane holds as
// children, listed or not, and those of the strips it lists.
#pragma once

#include <set>

#include "app/views/console/MixerBaseStrip.h"
#include "app/views/console/MixerBaseView.h"

namespace panetest {

inline std::multiset<HWND> ChildWindows(const CMixerBaseView& pane) {
    std::multiset<HWND> windows;
    for (HWND w = ::GetWindow(pane.GetSafeHwnd(), GW_CHILD); w; w = ::GetWindow(w, GW_HWNDNEXT)) windows.insert(w);
    return windows;
}

inline std::multiset<HWND> ListedWindows(const CMixerBaseView& pane) {
    std::multiset<HWND> windows;
    // A strip out of sight may have no window yet.
    for (CMixerBaseStrip* s : pane.GetStrips())
        if (s->GetSafeHwnd()) windows.insert(s->GetSafeHwnd());
    return windows;
}

}  // namespace panetest
