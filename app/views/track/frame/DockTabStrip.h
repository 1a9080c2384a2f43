// The tab strips of a track window: the docked views' in the bus row (tab 0 stands for the bus
// pane, each further tab for one docked view; a right click goes to the window) and the track
// tabs under the strip column. A change of tab goes to the track window.
#pragma once

#include "platform/mfc/CommonControls.h"
#include "platform/mfc/String.h"

class CTrackViewFrame;

// The registered message a right click on the strip sends its track window: lParam the screen
// point (x in the low 16 bits, both signed).
UINT DockTabContextMessage();

// A docked view's tab text: the view's title without the project's title and the separator
// before it, trimmed of spaces and hyphens.
CString DockTabLabel(const CString& viewTitle, const CString& projectTitle);

class CDockTabStrip : public CTabCtrl {
public:
    using Handler = void (CTrackViewFrame::*)();
    // The docked views' strip.
    explicit CDockTabStrip(CTrackViewFrame* frame);
    // A strip whose text starts with `title` and whose change of tab calls `onChange`.
    CDockTabStrip(CTrackViewFrame* frame, LPCWSTR title, Handler onChange, BOOL contextMenu)
        : m_frame(frame), m_title(title), m_onChange(onChange), m_contextMenu(contextMenu) {}
    // The tab's text, which also names the tab to tools reading the window.
    void SetTabText(int tab, const CString& text);
    CString GetTabText(int tab) const;
    // The strip's text lists its tabs (a line each), so the tabs can be found by name.
    void PublishTabs();
    // Width of the tabs from the strip's left edge to the last one's right.
    int TabsWidth() const;
    int HitTab(POINT client) const;

    void OnSelChange(NMHDR* nm, LRESULT* result);
    void OnRightClick(NMHDR* nm, LRESULT* result);

protected:
    DECLARE_MESSAGE_MAP()

private:
    CTrackViewFrame* m_frame;
    CString m_title;
    Handler m_onChange;
    BOOL m_contextMenu;
};
