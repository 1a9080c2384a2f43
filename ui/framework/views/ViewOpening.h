// Opening a view by its view-type key: reusing a single-instance view or an unlocked one, making
// a new one (locked when asked for a fresh instance), starting it from its type's default state,
// and showing it.
#pragma once

#include "platform/win/Registry.h"

class CAppView;
class CBaseAppFrame;
class CBaseAppView;
class CBaseAppViewFactory;
class CBaseDocument;
class CViewRegistry;

// The frames and windows around the views: the main frame and its MDI client in the program,
// test frames in tests.
class IViewOpeningHost {
public:
    // A new view of the factory's type for the project, in its preferred host. Null on failure.
    virtual CBaseAppView* CreateView(CBaseAppViewFactory* factory, CBaseDocument* doc) = 0;
    // The first of the project's views of the type whose frame is not locked; null.
    virtual CBaseAppView* FindUnlockedView(CBaseDocument* doc, int key) = 0;
    // Another open view of the factory's type, top-most first; null.
    virtual CBaseAppView* FindOtherViewOfType(CBaseAppViewFactory* factory, CBaseAppView* except) = 0;
    virtual BOOL IsActiveChildMaximized() = 0;
    // 1 restore and activate, 2 minimised and activate, 3 restore then maximise, else activate.
    virtual void ShowView(CBaseAppView* view, int how) = 0;
    // A floating frame that sits in a dock bar.
    virtual BOOL IsDockedFloatingFrame(CBaseAppFrame* frame) = 0;
    // Posts "UWM_MDI_VIEWSCHANGED_-..." with the view-type key to the main window.
    virtual void PostViewsChanged(int key) = 0;
    virtual void FreezeDrawing(BOOL freeze) = 0;

protected:
    ~IViewOpeningHost() = default;
};

CAppView* OpenView(CBaseDocument* doc, int key, BOOL reuse, const CViewRegistry& registry, IViewOpeningHost* host,
                   HKEY appKey);

// FALSE only while Ctrl is down and Shift is not: a fresh, locked instance is wanted.
BOOL ReuseFlagFromKeys(BOOL ctrlDown, BOOL shiftDown);
