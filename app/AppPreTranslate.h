// The program's pre-translation of the user-interface thread's messages: which keys become key
// bindings, which go through the accelerator table, which go to the focused view's floating
// frame, and the Ctrl+Tab / Ctrl+F6 cycle over the open view windows.
#pragma once

#include <vector>

#include "app/KeyRouting.h"
#include "platform/user/Accel.h"

class CBaseAppView;
class CDocument;
class CWinApp;
class CWnd;

// What the pre-translation asks of the program around it.
class IAppPreTranslateHost {
public:
    virtual BOOL IsTransportRunning() = 0;
    // Null while there is no key-binding table.
    virtual IKeyBindings* GetKeyBindings() = 0;
    virtual HACCEL GetAccelerators() = 0;
    virtual CWnd* GetMainWnd() = 0;
    virtual CDocument* GetActiveDocument() = 0;
    virtual BOOL IsProjectDocument(CDocument* doc) = 0;

protected:
    ~IAppPreTranslateHost() = default;
};

enum class PreTranslateOutcome {
    Handled,          // not to be dispatched
    LeaveToDispatch,  // dispatched as it is, without the framework's pre-translation
    Framework,        // on to the framework's pre-translation
};

PreTranslateOutcome PreTranslateAppMessage(MSG* msg, IAppPreTranslateHost& host);

// The application view holding the keyboard focus (the focus window or a parent of it); null.
CBaseAppView* GetFocusedAppView();
// Every view frame of every document of the application, each once, docked floating frames left out.
std::vector<HWND> CollectViewFrames(CWinApp* app);
// Ctrl+Tab, Ctrl+Shift+Tab and Ctrl+F6 from a view in an MDI child or a floating frame: the next
// (previous) frame of the cycle is activated and its view focused. TRUE when one was found.
BOOL CycleAppViewWindow(CBaseAppView* view, const MSG& msg, CWinApp* app, CWnd* mainWnd);
