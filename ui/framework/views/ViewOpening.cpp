/*
 * Finds or makes the view for a view-type key, settles which state it starts from, and shows it.
 * The registry gives the factory, the host does the window work, and the default state stored
 * under appKey carries settings from one view to the next.
 */
#include "ui/framework/views/ViewOpening.h"

#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/BaseAppFrame.h"
#include "ui/framework/views/ViewDefaults.h"

CAppView* OpenView(CBaseDocument* doc, int key, BOOL reuse, const CViewRegistry& registry, IViewOpeningHost* host,
                   HKEY appKey) {
    CBaseAppViewFactory* factory = nullptr;
    if (!doc || !registry.Find(key, &factory)) return nullptr;
    // Both answers are taken before a view is made, since a new child frame would change them.
    const BOOL maximized = host->IsActiveChildMaximized();
    const BOOL hadView = factory->HasInstance(doc);
    CBaseAppView* view = nullptr;
    bool created = false;
    if (!factory->IsSingleInstance()) {
        if (reuse) view = host->FindUnlockedView(doc, key);
        if (!view) {
            view = host->CreateView(factory, doc);
            created = view != nullptr;
            if (view && !reuse && view->GetHostFrame()) view->GetHostFrame()->SetLocked(TRUE);
        }
    } else if (!factory->LookupInstance(doc, &view)) {
        view = host->CreateView(factory, doc);
        created = view != nullptr;
    }
    CAppView* app = dynamic_cast<CAppView*>(view);
    // Leaves before drawing is frozen; from the freeze to its release there is no other return.
    if (!app) return nullptr;

    host->FreezeDrawing(TRUE);
    // A new view starts with the settings of the open view of its type, or the last saved ones
    // (a new view with no other open leaves those alone rather than saving its blank state).
    CBaseAppView* source = created ? nullptr : view;
    if (created && !hadView) source = host->FindOtherViewOfType(factory, view);
    // Saving comes before loading, so a new view picks up what its source has just stored.
    if (source) SaveDefaultState(source, appKey);
    if (created) LoadDefaultState(view, appKey);

    CBaseAppFrame* frame = view->GetHostFrame();
    if (frame && host->IsDockedFloatingFrame(frame)) {
        if (!created) host->PostViewsChanged(key);
    } else {
        // A maximised active child makes the opened view maximised too (3), unless its frame
        // floats; then it is 1.
        host->ShowView(view, maximized && !(frame && frame->IsFloating()) ? 3 : 1);
    }
    host->FreezeDrawing(FALSE);
    return app;
}

BOOL ReuseFlagFromKeys(BOOL ctrlDown, BOOL shiftDown) { return ctrlDown && !shiftDown ? FALSE : TRUE; }
