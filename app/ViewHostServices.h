// The program's side of opening and restoring views: the main MDI frame's children and floating
// frames as the view-opening host, and the places a docking frame goes back to.
#pragma once

#include "ui/framework/views/BaseAppFrame.h"
#include "ui/framework/views/ViewOpening.h"

class CMDIFrameWnd;

class CAppViewOpeningHost : public IViewOpeningHost {
public:
    explicit CAppViewOpeningHost(CMDIFrameWnd* main) : m_main(main) {}

    CBaseAppView* CreateView(CBaseAppViewFactory* factory, CBaseDocument* doc) override;
    CBaseAppView* FindUnlockedView(CBaseDocument* doc, int key) override;
    CBaseAppView* FindOtherViewOfType(CBaseAppViewFactory* factory, CBaseAppView* except) override;
    BOOL IsActiveChildMaximized() override;
    void ShowView(CBaseAppView* view, int how) override;
    BOOL IsDockedFloatingFrame(CBaseAppFrame* frame) override;
    void PostViewsChanged(int key) override;
    void FreezeDrawing(BOOL freeze) override;

private:
    CMDIFrameWnd* m_main;
    BOOL m_frozen = FALSE;
};

// The views of every project, the MDI children's top-most first, then the others in the live
// set's order.
std::vector<CBaseAppView*> ViewsInStackingOrder(CMDIFrameWnd* main);

class CAppDockingPlaces : public IDockingFramePlaces {
public:
    explicit CAppDockingPlaces(CMDIFrameWnd* main) : m_main(main) {}
    // The MDI area is the one host the program registers.
    BOOL IsRegisteredDockSite(const GUID& site) override;
    // The next step of the cascade over the MDI client.
    RECT GetDefaultFloatingRect() override;
    std::vector<RECT> GetWorkAreas() override;

private:
    CMDIFrameWnd* m_main;
    int m_cascade = 0;
};
