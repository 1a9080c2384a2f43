// Test views for the program's frames: one view type (the piano roll's key, lockable, not single
// instance) whose state is one number, shown as a colour, in MDI child frames and floating frames.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "app/FloatingFrame.h"
#include "app/ProjectEngineObjects.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/MdiFrame.h"
#include "platform/mfc/View.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/Registry.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/BaseDocument.h"
#include "ui/framework/views/ChildFrame.h"

class CSeq;

namespace viewframes {

// Stands in for a project document with the least the frames ask of it: a real project, a template
// and a current track that is just a stored number.
class ViewFramesDoc : public CDocument, public CBaseDocument {
    DECLARE_DYNCREATE(ViewFramesDoc)
public:
    ViewFramesDoc();
    ~ViewFramesDoc() override;
    static CBaseDocTemplate* s_template;
    // Stays -1 until SetCurrentTrack, which stores what it is given without a range check.
    LONG current = -1;
    LONG GetCurrentTrack() override { return current; }
    void SetCurrentTrack(LONG id, BOOL) override { current = id; }
    // Ids and indexes are the same numbers here: index 3 is id 3, whether or not the project has
    // such a track.
    LONG TrackIndexToId(LONG index) override { return index; }
    LONG TrackIdToIndex(LONG id) override { return id; }
    CDocument* GetDocument() override { return this; }
    CSeq* GetSeq() override { return m_project; }
    CBaseDocTemplate* GetDocTemplate() override { return s_template; }

private:
    // Owned: made in the constructor and given to CSeq::Close in the destructor if not null.
    CSeq* m_project = nullptr;
};

// The number in value is all that is saved and loaded, so a test sets it, moves or reloads the
// view, and compares it or the painted colour.
class ViewFramesView : public CView, public CAppView {
    DECLARE_DYNCREATE(ViewFramesView)
public:
    ViewFramesView() : CAppView(32803) {}
    // Static, so it makes saving fail in all views of this type until it is cleared.
    static bool s_failSave;
    int value = 0;
    // Read at each call, so a test can change the answer while the view is live.
    bool wantsKeys = false;
    // Never reset by the view; compare counts from before and after a step.
    int nowHints = 0;  // hint 14 heard
    void OnUpdate(CView*, LPARAM hint, CObject*) override {
        if (hint == 14) ++nowHints;
    }
    BOOL WantsKeyboardInput() override { return wantsKeys; }
    // The colour the view fills its client area with.
    static COLORREF ColourOf(int value) { return RGB(40 + value, 200 - value, 90); }
    void OnDraw(CDC* dc) override;
    CBaseAppViewFactory* GetFactory() override;
    int GetViewCommandId() override { return 32803; }
    // Appends, so whatever title the caller passed in stays in front.
    void GetViewTitle(CString& t) override { t += u" - Test View"; }
    BOOL SaveState(CFile* file, int) override;
    BOOL LoadState(CFile* file, const GUID*, DWORD size, int) override;
};

class ViewFramesMdi : public CChildFrame {
    DECLARE_DYNCREATE(ViewFramesMdi)
public:
    ViewFramesMdi() : CChildFrame(TRUE, TRUE) {}
    // Static because the framework makes the frame and loads it at once, leaving a test no
    // instance to set it on.
    static bool s_refuse;
    BOOL IsLockable() override { return TRUE; }
    BOOL LoadFrame(UINT id, DWORD style, CWnd* parent, CCreateContext* ctx) override;
    void RehostView(const RECT* at, BOOL dock) override;
};

// Adds nothing but a runtime class of its own, which GetFrameClass returns for the floating host.
class ViewFramesFloating : public CFloatingFrame {
    DECLARE_DYNCREATE(ViewFramesFloating)
};

class ViewFramesFactory : public CBaseAppViewFactory {
public:
    void GetViewType(GUID* out) override { *out = GUID{0x803, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}; }
    CRuntimeClass* GetFrameClass(const GUID* host) override;
    CRuntimeClass* GetViewClass() override { return RUNTIME_CLASS(ViewFramesView); }
    void GetDefaultHost(GUID* out) override;
    // Lets a test call MakeView several times on one document and collect the results with
    // ViewsOf.
    BOOL IsSingleInstance() override { return FALSE; }
    // The resource library's icon 500, and a help id.
    UINT GetResourceId() override { return 500; }
    UINT GetAltResourceId() override { return 41234; }
};

class ViewFrames : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    static void Pump();
    ViewFramesDoc* NewDoc();
    ViewFramesView* MakeView(ViewFramesDoc* doc, const GUID* host);
    std::vector<ViewFramesView*> ViewsOf(CDocument* doc);
    // Needs the main window, so it may be called once SetUp has succeeded.
    HWND MdiClient() const { return main->m_hWndMDIClient; }
    HKEY AppKey();

    CProjectEngineObjects engine;
    ViewFramesFactory factory;
    // Declared after factory, whose address it is given, and so destroyed before it.
    CViewRegistry registry;
    // Made in SetUp and deleted in TearDown; null if SetUp failed before reaching it.
    CWinApp* app = nullptr;
    CMDIFrameWnd* main = nullptr;
    CBaseDocTemplate* tpl = nullptr;
    HINSTANCE savedResources = nullptr;
    // Null until a test first calls AppKey; TearDown closes it if it was opened.
    HKEY appKey = nullptr;
};

}  // namespace viewframes
