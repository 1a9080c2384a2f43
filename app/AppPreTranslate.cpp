#include "app/AppPreTranslate.h"

#include "app/FloatingFrame.h"
#include "app/views/plugins/EffectPropsView.h"
#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/MdiFrame.h"
#include "platform/mfc/View.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "ui/framework/GenDialog.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/ChildFrame.h"
#include "ui/framework/views/ViewHosting.h"

namespace {

bool PreTranslateIsModifier(WPARAM key) { return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU; }

// A text field with the focus moves its caret with these (Shift and Ctrl only widen or lengthen the
// move), so no accelerator or binding of the program may take them from it.
bool IsCaretKeyInTextField(const MSG& msg, HWND focus) {
    if (msg.message != WM_KEYDOWN || !focus) return false;
    switch (msg.wParam) {
    case VK_HOME: case VK_END: case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: case VK_DELETE: break;
    default: return false;
    }
    if ((GetKeyState(VK_MENU) & 0x8000) != 0) return false;
    WCHAR cls[16] = {};
    GetClassNameW(focus, cls, 16);
    return CString(cls) == u"Edit";
}

// The frame around a view's window: its parent frame (the view itself when it is a frame).
CWnd* PreTranslateViewFrame(CBaseAppView* view) {
    CWnd* wnd = AppViewWnd(view);
    if (!wnd) return nullptr;
    if (dynamic_cast<CFrameWnd*>(wnd)) {
        if (CWnd* parent = wnd->GetParentFrame(); parent && dynamic_cast<CMDIChildWnd*>(parent)) return parent;
        return wnd;
    }
    return wnd->GetParentFrame();
}

bool PreTranslateFocusWithin(HWND focus, HWND wnd) {
    for (HWND w = focus; w; w = GetAncestor(w, GA_PARENT))
        if (w == wnd) return true;
    return false;
}

}  // namespace

CBaseAppView* GetFocusedAppView() {
    for (HWND w = GetFocus(); w; w = GetAncestor(w, GA_PARENT)) {
        CWnd* wnd = CWnd::FromHandlePermanent(w);
        if (auto* view = dynamic_cast<CBaseAppView*>(wnd)) return view;
        // A pane of a view's frame that is no view of its own (the media browser's folders)
        // has the keys of the frame's view.
        if (dynamic_cast<CMDIChildWnd*>(wnd) || dynamic_cast<CFloatingFrame*>(wnd)) {
            CView* active = static_cast<CFrameWnd*>(wnd)->GetActiveView();
            if (auto* view = dynamic_cast<CBaseAppView*>(active)) return view;
            CDocument* doc = active ? active->GetDocument() : nullptr;
            for (POSITION p = doc ? doc->GetFirstViewPosition() : nullptr; p;) {
                CView* other = doc->GetNextView(p);
                if (other && other->GetParentFrame() == wnd)
                    if (auto* view = dynamic_cast<CBaseAppView*>(other)) return view;
            }
            return nullptr;
        }
    }
    return nullptr;
}

std::vector<HWND> CollectViewFrames(CWinApp* app) {
    std::vector<CycleEntry> entries;
    if (!app) return {};
    for (POSITION tp = app->GetFirstDocTemplatePosition(); tp;) {
        CDocTemplate* tpl = app->GetNextDocTemplate(tp);
        for (POSITION dp = tpl->GetFirstDocPosition(); dp;) {
            CDocument* doc = tpl->GetNextDoc(dp);
            for (POSITION vp = doc->GetFirstViewPosition(); vp;) {
                CView* view = doc->GetNextView(vp);
                CWnd* frame = view ? view->GetParentFrame() : nullptr;
                if (!frame) continue;
                CycleEntry e;
                e.frame = frame->GetSafeHwnd();
                auto* floating = dynamic_cast<CFloatingFrame*>(frame);
                e.dockedFloating = floating && floating->IsDocked();
                entries.push_back(e);
            }
        }
    }
    return CollectCycleFrames(entries);
}

BOOL CycleAppViewWindow(CBaseAppView* view, const MSG& msg, CWinApp* app, CWnd* mainWnd) {
    if (!view) return FALSE;
    CWnd* wnd = AppViewWnd(view);
    CWnd* frame = wnd ? wnd->GetParentFrame() : nullptr;
    if (!frame || (!dynamic_cast<CMDIChildWnd*>(frame) && !dynamic_cast<CFloatingFrame*>(frame))) return FALSE;
    const std::vector<HWND> cycle = CollectViewFrames(app);
    return CycleViewWindow(msg, cycle, frame->GetSafeHwnd(), [&](HWND target) {
        CWnd* next = CWnd::FromHandlePermanent(target);
        if (auto* child = dynamic_cast<CMDIChildWnd*>(next)) {
            child->MDIActivate();
            if (CView* v = child->GetActiveView()) v->SetFocus();
        } else if (auto* floating = dynamic_cast<CFloatingFrame*>(next)) {
            if (floating->IsDocked()) {
                if (mainWnd) mainWnd->PostMessage(ViewsChangedMessage(), WPARAM(target), 0);
            } else {
                floating->ShowFrame();
                if (CView* v = floating->GetActiveView()) v->SetFocus();
            }
        } else if (next) {
            ::SetActiveWindow(target);
            ::SetFocus(target);
        }
    });
}

PreTranslateOutcome PreTranslateAppMessage(MSG* msg, IAppPreTranslateHost& host) {
    CWnd* main = host.GetMainWnd();
    const HWND mainHwnd = main ? main->GetSafeHwnd() : nullptr;
    // 1. No closing from the system menu while the transport runs.
    if (msg->message == WM_SYSCOMMAND && (msg->wParam & 0xFFF0) == SC_CLOSE && msg->hwnd && msg->hwnd == mainHwnd &&
        host.IsTransportRunning())
        return PreTranslateOutcome::Handled;
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return PreTranslateOutcome::Framework;
    if (IsCaretKeyInTextField(*msg, GetFocus())) return PreTranslateOutcome::LeaveToDispatch;

    CBaseAppView* view = GetFocusedAppView();
    CDocument* doc = host.GetActiveDocument();
    IKeyBindings* bindings = host.GetKeyBindings();
    const HWND focus = GetFocus();
    KeyRouteState state;
    state.projectOrNoDocument = !doc || host.IsProjectDocument(doc);

    const BOOL inPlugIn = FindPlugInPropertyFrame(focus, nullptr);
    if (!view) {
        // A plug-in's window and help windows take their own keys.
        if (inPlugIn || IsFocusInHtmlHelp(focus)) return PreTranslateOutcome::LeaveToDispatch;
    } else {
        // In a plug-in's property window its view routes the keys first: its page's text and
        // controls, then the program's accelerators.
        if (inPlugIn && state.projectOrNoDocument && !PreTranslateIsModifier(msg->wParam)) {
            if (CWnd* wnd = AppViewWnd(view); wnd && wnd->PreTranslateMessage(msg)) return PreTranslateOutcome::Handled;
            WCHAR cls[64] = {};
            if (focus) GetClassNameW(focus, cls, 64);
            const CString name(cls);
            if (msg->wParam == VK_F5 && (name == u"SysTreeView32" || name == u"#32770")) return PreTranslateOutcome::LeaveToDispatch;
        }
        if (bindings && doc && host.IsProjectDocument(doc) && !PreTranslateIsModifier(msg->wParam)) {
            state.viewContext = UINT(view->GetViewKey());
            CWnd* frame = PreTranslateViewFrame(view);
            state.viewFrame = frame ? frame->GetSafeHwnd() : nullptr;
            if (RouteKeyToBindings(*bindings, *msg, state)) return PreTranslateOutcome::Handled;
        }
        // 8. The accelerators, for keys the view does not take itself.
        if (!view->WantsKeyboardInput() && host.GetAccelerators() && mainHwnd) {
            CWnd* wnd = AppViewWnd(view);
            CWnd* frame = PreTranslateViewFrame(view);
            if (wnd &&
                (PreTranslateFocusWithin(focus, wnd->GetSafeHwnd()) ||
                 (frame && PreTranslateFocusWithin(focus, frame->GetSafeHwnd()))) &&
                TranslateAcceleratorW(mainHwnd, host.GetAccelerators(), msg))
                return PreTranslateOutcome::Handled;
        }
        // 9.
        if (CycleAppViewWindow(view, *msg, AfxGetApp(), main)) return PreTranslateOutcome::Handled;
        // 10. A view in a floating frame: the view, then the frame; a floating or docked frame's
        // keys are then left to normal dispatch.
        CWnd* wnd = AppViewWnd(view);
        if (auto* floating = wnd ? dynamic_cast<CFloatingFrame*>(wnd->GetParentFrame()) : nullptr) {
            if (wnd->PreTranslateMessage(msg)) return PreTranslateOutcome::Handled;
            if (floating->PreTranslateMessage(msg)) return PreTranslateOutcome::Handled;
            if ((floating->IsFloating() || floating->IsDocked()) && g_modalDialogDepth <= 0)
                return PreTranslateOutcome::LeaveToDispatch;
        }
    }
    // 11. The global bindings, when nothing above took the key.
    if (bindings && !view) {
        state.viewContext = 0;
        if (RouteKeyToBindings(*bindings, *msg, state)) return PreTranslateOutcome::Handled;
    }
    return PreTranslateOutcome::Framework;
}
