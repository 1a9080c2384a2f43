// Views made in real frames: a factory's view created through the project's template with the
// factory's frame and view classes, shown and activated as the main frame's MDI client expects,
// and the layout reader's host over them.
#pragma once

#include "platform/com/Guid.h"
#include "platform/user/Window.h"
#include "ui/framework/views/WindowLayout.h"

class CBaseAppView;
class CBaseAppViewFactory;
class CBaseDocument;
class CMDIChildWnd;
class CWnd;

// The framework window of an application view (its CWnd face); null when it has none.
CWnd* AppViewWnd(CBaseAppView* view);
// The first MDI child frame up from the view's window (itself included); null when an MDI frame
// or the top comes first.
CMDIChildWnd* GetViewChildFrame(CBaseAppView* view);

// A saved placement given to the view's frame where the user can reach it: a normal rectangle
// that meets neither the virtual screen nor, for an MDI child frame, the MDI client's client area
// goes to the same size at the origin (a frame of its own is moved back by its own top-left).
// Nothing when apply is FALSE.
void RestoreWindowPlacement(CBaseAppView* view, BOOL apply, const WINDOWPLACEMENT* wp);

// A single-instance view already open for the project is activated (restored when minimised) and
// given back; else a new frame with a new view is made for the host (null: the preferred one).
CBaseAppView* CreateFactoryView(CBaseAppViewFactory* factory, CBaseDocument* doc, const GUID* host);
CBaseAppView* ActivateExistingView(CBaseAppView* view);
// how: 1 restore and activate, 2 minimised and activate, 3 restore then maximise, else activate.
void ShowAppView(CBaseAppView* view, int how);

// Closes the host frames of the project's views that may close for a layout, walking the live
// views from the last, so closed views can leave the set on the way. Null closes nothing.
void CloseViewsForLayout(CBaseDocument* doc);

// A rectangle off every monitor moves onto the nearest monitor's work area.
RECT BringOntoMonitor(const RECT& rect);

class CFrameworkLayoutHost : public ILayoutRestoreHost {
public:
    CFrameworkLayoutHost(CBaseDocument* doc, LONG trackCount, BOOL projectLayoutsLoaded)
        : m_doc(doc), m_trackCount(trackCount), m_projectLayouts(projectLayoutsLoaded) {}
    BOOL ProjectLayoutsLoaded() override { return m_projectLayouts; }
    LONG GetTrackCount() override { return m_trackCount; }
    void SetCurrentTrackIndex(LONG index) override;
    CBaseAppView* CreateView(CBaseAppViewFactory* factory, const GUID* host) override;
    void DiscardView(CBaseAppView* view) override;
    void ShowRestoredView(CBaseAppView* view) override;

private:
    CBaseDocument* m_doc;
    LONG m_trackCount;
    BOOL m_projectLayouts;
};
