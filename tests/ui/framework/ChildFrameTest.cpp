// The MDI child frame of the views in a real MDI frame on the headless display: its system-menu
// items float, dock and lock its view; a view moves to another host only when the new frame is up.
#include <gtest/gtest.h>

#include "platform/mfc/Document.h"
#include "platform/mfc/MemFile.h"
#include "platform/mfc/MdiFrame.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/View.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Menu.h"
#include "platform/user/Message.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Module.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/BaseDocument.h"
#include "ui/framework/views/ChildFrame.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewHosting.h"
#include "ui/framework/views/WindowLayout.h"

namespace {

// Runs the queue until it is empty. A WM_QUIT is removed like any other message, so one posted
// while a main frame goes down cannot reach the next test.
void ChildFramePump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// A document that is also the views' base document. Track ids and indexes are the same number
// here, so a track read back from a layout can be compared directly.
class ChildFrameTestDoc : public CDocument, public CBaseDocument {
    DECLARE_DYNCREATE(ChildFrameTestDoc)
public:
    // Static because the template creates documents through their runtime class, with no way to
    // pass an argument. SetUp fills it before a document is opened.
    static CBaseDocTemplate* s_template;
    // Starts at -1, so a test can tell whether loading a layout has set a track.
    LONG current = -1;
    LONG GetCurrentTrack() override { return current; }
    void SetCurrentTrack(LONG id, BOOL) override { current = id; }
    LONG TrackIndexToId(LONG index) override { return index; }
    LONG TrackIdToIndex(LONG id) override { return id; }
    CDocument* GetDocument() override { return this; }
    CSeq* GetSeq() override { return nullptr; }
    CBaseDocTemplate* GetDocTemplate() override { return s_template; }
};
IMPLEMENT_DYNCREATE(ChildFrameTestDoc, CDocument)
CBaseDocTemplate* ChildFrameTestDoc::s_template = nullptr;

class ChildFrameTestFactory;
// Views and frames are also created without arguments, so they reach the running fixture's factory
// through this pointer.
ChildFrameTestFactory* g_childFrameFactory = nullptr;

// A view with a two-byte state, enough to show that a layout hands back the bytes it saved.
class ChildFrameTestView : public CView, public CAppView {
    DECLARE_DYNCREATE(ChildFrameTestView)
public:
    ChildFrameTestView() : CAppView(32803) {}
    static bool s_stays;
    // Copied when the view is constructed. Changing s_stays later does not affect existing views,
    // so a test can set it, create one view and reset it.
    bool stays = s_stays;
    BOOL CanCloseForLayout() override { return stays ? FALSE : TRUE; }
    void OnDraw(CDC*) override {}
    CBaseAppViewFactory* GetFactory() override;
    int GetViewCommandId() override { return 32803; }
    void GetViewTitle(CString& t) override { t = u"Piano Roll"; }
    BOOL SaveState(CFile* file, int) override { return file->Write(u8"pr", 2); }
    BOOL LoadState(CFile* file, const GUID*, DWORD size, int) override {
        char b[2];
        // The size is tested first, so a block of another length is rejected without reading from
        // the file.
        return size == 2 && file->Read(b, 2) == 2 && b[0] == 'p' && b[1] == 'r';
    }
};
IMPLEMENT_DYNCREATE(ChildFrameTestView, CView)
bool ChildFrameTestView::s_stays = false;

// A lockable frame that floats its view through the factory.
class ChildFrameTestMdi : public CChildFrame {
    DECLARE_DYNCREATE(ChildFrameTestMdi)
public:
    ChildFrameTestMdi() : CChildFrame(TRUE, TRUE) {}
    BOOL IsLockable() override { return TRUE; }
    // Defined below the factory, because the call there needs the factory's complete type.
    void RehostView(const RECT* at, BOOL dock) override;
};
IMPLEMENT_DYNCREATE(ChildFrameTestMdi, CChildFrame)

class ChildFrameTestFixed : public CChildFrame {
    DECLARE_DYNCREATE(ChildFrameTestFixed)
public:
    // With both arguments FALSE the frame offers neither float nor dock, while IsLockable alone
    // keeps the lock item.
    ChildFrameTestFixed() : CChildFrame(FALSE, FALSE) {}
    BOOL IsLockable() override { return TRUE; }
};
IMPLEMENT_DYNCREATE(ChildFrameTestFixed, CChildFrame)

// Stands in for the floating frame: a top-level frame window.
class ChildFrameTestFloating : public CFrameWnd {
    DECLARE_DYNCREATE(ChildFrameTestFloating)
public:
    static int s_made;
    static bool s_refuse;
    // On refusal the frame deletes itself before returning FALSE, so the caller must not touch the
    // pointer afterwards. s_made counts the calls that get past the refusal, before the base class
    // has tried to build the window.
    BOOL LoadFrame(UINT id, DWORD style, CWnd* parent, CCreateContext* ctx) override {
        if (s_refuse) {
            delete this;  // as a frame that fails to be made
            return FALSE;
        }
        ++s_made;
        return CFrameWnd::LoadFrame(id, style, parent, ctx);
    }
};
IMPLEMENT_DYNCREATE(ChildFrameTestFloating, CFrameWnd)
int ChildFrameTestFloating::s_made = 0;
bool ChildFrameTestFloating::s_refuse = false;

class ChildFrameTestFactory : public CBaseAppViewFactory {
public:
    void GetViewType(GUID* out) override { *out = GUID{0x803, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}; }
    // Any host but the floating one, and also a null host, gives the MDI child frame.
    CRuntimeClass* GetFrameClass(const GUID* host) override {
        return host && *host == layout::kFloatingHost ? RUNTIME_CLASS(ChildFrameTestFloating)
                                                      : RUNTIME_CLASS(ChildFrameTestMdi);
    }
    CRuntimeClass* GetViewClass() override { return RUNTIME_CLASS(ChildFrameTestView); }
    void GetDefaultHost(GUID* out) override { *out = layout::kMdiHost; }
    BOOL IsSingleInstance() override { return FALSE; }
};

// Placed after the factory class because converting its pointer to the base class needs the
// complete type.
CBaseAppViewFactory* ChildFrameTestView::GetFactory() { return g_childFrameFactory; }

// Float and dock requests both aim at the floating host; only the dock flag tells them apart.
void ChildFrameTestMdi::RehostView(const RECT* at, BOOL dock) {
    MoveViewToHost(g_childFrameFactory, at, &layout::kFloatingHost, dock, nullptr);
}

// Builds an application with a visible MDI frame and one document template, so that opening a
// document gives a real child frame with a view in it.
class ChildFrames : public ::testing::Test {
protected:
    void SetUp() override {
        // The menu texts come from the resource library.
        savedResources = AfxGetResourceHandle();
        HMODULE library = LoadLibraryW(u"ZIZIZU14.dll");
        ASSERT_NE(library, nullptr);
        AfxSetResourceHandle(library);
        g_childFrameFactory = &factory;
        app = new CWinApp(u"Frames");
        frame = new CMDIFrameWnd;
        ASSERT_TRUE(frame->Create(nullptr, u"Frames", WS_OVERLAPPEDWINDOW, RECT{0, 0, 800, 600}));
        // MDI child frames find their parent through the application's main window, so this must
        // be set before a document is opened.
        app->m_pMainWnd = frame;
        frame->ShowWindow(SW_SHOW);
        tpl = new CBaseDocTemplate(0x7F05, RUNTIME_CLASS(ChildFrameTestDoc), RUNTIME_CLASS(ChildFrameTestMdi),
                                   RUNTIME_CLASS(ChildFrameTestView));
        ChildFrameTestDoc::s_template = tpl;
        // The application takes the template over; TearDown deletes only the application.
        app->AddDocTemplate(tpl);
        // Statics outlive a test, so what an earlier one left behind is reset here.
        ChildFrameTestFloating::s_made = 0;
        ChildFrameTestFloating::s_refuse = false;
    }
    // Floating frames go first, because they are top-level windows that a test registered itself.
    // The main frame follows with its children, and the queue is emptied while the application
    // still exists.
    void TearDown() override {
        for (CWnd* w : floating)
            if (::IsWindow(w->GetSafeHwnd())) w->DestroyWindow();
        if (app->m_pMainWnd) app->m_pMainWnd->DestroyWindow();
        ChildFramePump();
        delete app;
        CWnd::DeleteTempMap();
        AfxSetResourceHandle(savedResources);
    }
    // Looks only at the document's first view. The result is null if there is no view or if its
    // parent is another kind of frame, such as the floating one.
    CChildFrame* ChildOf(CDocument* d) {
        POSITION pos = d->GetFirstViewPosition();
        CView* v = d->GetNextView(pos);
        return v ? dynamic_cast<CChildFrame*>(v->GetParentFrame()) : nullptr;
    }
    // A missing item is reported as -1. Zero is a valid state, that of an enabled and unchecked
    // item, so it must not be read as absent.
    static bool HasItem(HMENU menu, UINT id) { return ::GetMenuState(menu, id, MF_BYCOMMAND) != UINT(-1); }

    ChildFrameTestFactory factory;
    // Members are initialised in order of declaration, so factory must stay above registry. The
    // key 32803 is the one the test view passes to CAppView.
    CViewRegistry registry = [this] {
        CViewRegistry r;
        r.Register(32803, &factory);
        return r;
    }();
    CWinApp* app = nullptr;
    CMDIFrameWnd* frame = nullptr;
    CBaseDocTemplate* tpl = nullptr;
    // A test adds each floating frame it leaves open, for TearDown to destroy.
    std::vector<CWnd*> floating;
    HINSTANCE savedResources = nullptr;
};

TEST_F(ChildFrames, SystemMenuItemsFloatDockAndLock) {
    CDocument* doc = tpl->OpenDocumentFile(nullptr);
    ASSERT_NE(doc, nullptr);
    CChildFrame* child = ChildOf(doc);
    ASSERT_NE(child, nullptr);
    // FALSE asks for the window's own menu as it stands; TRUE would reset it to the default and
    // drop the added items.
    HMENU sys = ::GetSystemMenu(child->m_hWnd, FALSE);
    ASSERT_NE(sys, nullptr);
    EXPECT_TRUE(HasItem(sys, kSysFloatView));
    EXPECT_TRUE(HasItem(sys, kSysDockView));
    EXPECT_TRUE(HasItem(sys, kSysLockView));
    WCHAR text[64] = {};
    ::GetMenuStringW(sys, kSysFloatView, text, 64, MF_BYCOMMAND);
    EXPECT_TRUE(CString(text) == CString(u"Float"));

    // 480 toggles the lock between 0 and 1 with its check mark.
    child->SendMessage(WM_SYSCOMMAND, kSysLockView, 0);
    EXPECT_EQ(child->GetLockState(), 1);
    EXPECT_TRUE(::GetMenuState(sys, kSysLockView, MF_BYCOMMAND) & MF_CHECKED);
    // 480 | 3 is 483, which is 480 again once the low four bits are cleared, so this toggles the
    // lock back off.
    child->SendMessage(WM_SYSCOMMAND, kSysLockView | 0x3, 0);  // the low four bits do not count
    EXPECT_EQ(child->GetLockState(), 0);
    EXPECT_FALSE(::GetMenuState(sys, kSysLockView, MF_BYCOMMAND) & MF_CHECKED);

    // The app view is found from the frame (among its children) and from the view.
    CBaseAppView* fromFrame = AppViewFromWnd(child);
    ASSERT_NE(fromFrame, nullptr);
    EXPECT_EQ(fromFrame->GetViewKey(), 32803);

    // 464 moves the view into a floating frame and the type now opens floating.
    HWND oldChild = child->m_hWnd;
    child->SendMessage(WM_SYSCOMMAND, kSysFloatView, 0);
    ChildFramePump();
    EXPECT_EQ(ChildFrameTestFloating::s_made, 1);
    // Checked through the saved handle, because the child object may be gone along with its
    // window.
    EXPECT_FALSE(::IsWindow(oldChild));
    EXPECT_EQ(factory.GetPreferredHost(), layout::kFloatingHost);
    POSITION pos = doc->GetFirstViewPosition();
    // The view is looked up again through the document, which shows that it is still attached
    // there after the move.
    CView* moved = doc->GetNextView(pos);
    ASSERT_NE(moved, nullptr);
    CWnd* host = moved->GetParentFrame();
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->IsKindOf(RUNTIME_CLASS(ChildFrameTestFloating)));
    floating.push_back(host);
}

TEST_F(ChildFrames, AFrameThatCannotBeMadeKeepsTheViewWhereItWas) {
    CDocument* doc = tpl->OpenDocumentFile(nullptr);
    CChildFrame* child = ChildOf(doc);
    ASSERT_NE(child, nullptr);
    ChildFrameTestFloating::s_refuse = true;
    HWND oldChild = child->m_hWnd;
    child->SendMessage(WM_SYSCOMMAND, kSysDockView, 0);
    ChildFramePump();
    EXPECT_TRUE(::IsWindow(oldChild));
    EXPECT_EQ(ChildOf(doc), child);
    // The preferred host is still the empty GUID, so a failed move must not record a preference.
    EXPECT_EQ(factory.GetPreferredHost(), GUID{});
}

TEST_F(ChildFrames, AFrameThatCannotFloatShowsOnlyTheLockItem) {
    CRuntimeClass *oldFrame = nullptr, *oldView = nullptr;
    // The template builds this one document with the fixed frame class. The second swap puts the
    // usual classes back, so the change does not outlast the opening.
    tpl->SwapFrameAndViewClass(RUNTIME_CLASS(ChildFrameTestFixed), RUNTIME_CLASS(ChildFrameTestView), &oldFrame,
                               &oldView);
    CDocument* doc = tpl->OpenDocumentFile(nullptr);
    tpl->SwapFrameAndViewClass(oldFrame, oldView, &oldFrame, &oldView);
    CChildFrame* child = ChildOf(doc);
    ASSERT_NE(child, nullptr);
    HMENU sys = ::GetSystemMenu(child->m_hWnd, FALSE);
    EXPECT_FALSE(HasItem(sys, kSysFloatView));
    EXPECT_FALSE(HasItem(sys, kSysDockView));
    EXPECT_TRUE(HasItem(sys, kSysLockView));
    // The message is sent directly, since a command can arrive even when the menu has no such
    // item.
    child->SendMessage(WM_SYSCOMMAND, kSysFloatView, 0);  // not offered: nothing moves
    EXPECT_EQ(ChildOf(doc), child);
}

TEST_F(ChildFrames, ALayoutOfRealChildFramesComesBackWithItsLocks) {
    // Creates the document alone, without a frame or a view, so the two views below are its only
    // ones.
    CDocument* document = tpl->CreateNewDocument();
    auto* doc = dynamic_cast<ChildFrameTestDoc*>(document);
    ASSERT_NE(doc, nullptr);
    // Otherwise the document would delete itself when its last view closes, and the test still
    // needs it for reading the layout back.
    doc->m_bAutoDelete = FALSE;
    CBaseAppView* first = CreateFactoryView(&factory, doc, &layout::kMdiHost);
    CBaseAppView* second = CreateFactoryView(&factory, doc, &layout::kMdiHost);
    ASSERT_TRUE(first && second);
    ASSERT_NE(first->GetHostFrame(), nullptr);
    EXPECT_EQ(first->GetHostFrame()->GetHostGuid(), layout::kMdiHost);
    EXPECT_EQ(GetViewChildFrame(first), dynamic_cast<CMDIChildWnd*>(first->GetHostFrame()));
    // Only the second view is locked, so a lost lock or a swapped order would show in the list of
    // locks.
    second->GetHostFrame()->SetLocked(1);
    std::vector<BYTE> bytes;
    ASSERT_TRUE(WriteLayoutBytes(2, {first, second}, 0, &bytes));
    // 16 + 24 once, 40 + 22 + 24 = 86 for each of the two views, and 20 at the end: 232 bytes.
    EXPECT_EQ(bytes.size(), 16u + 24 + 2 * (40 + 22 + 24) + 20);
    first->GetHostFrame()->CloseFrame();
    second->GetHostFrame()->CloseFrame();
    ChildFramePump();
    // No child frame is left, so the views found later can only come from the layout.
    EXPECT_EQ(frame->MDIGetActive(), nullptr);

    CFrameworkLayoutHost host(doc, 3, TRUE);
    // The file reads from the vector's own buffer, so bytes must stay alive and unchanged while it
    // is in use.
    CMemFile file(bytes.data(), UINT(bytes.size()));
    CLayoutReadReport report;
    const BOOL ok = ReadWindowLayout(&file, 0, registry, &host, &report);
    EXPECT_TRUE(ok);
    EXPECT_EQ(report.restored, 2);
    EXPECT_EQ(doc->current, 2);
    EXPECT_EQ(doc->GetRestoredFrameCount(), 2u);
    std::vector<int> locks;
    POSITION pos = doc->GetFirstViewPosition();
    while (pos) {
        // GetNextView moves pos on and sets it to null after the last view, which ends the loop.
        CBaseAppView* v = AppViewFromWnd(doc->GetNextView(pos));
        ASSERT_NE(v, nullptr);
        ASSERT_NE(v->GetHostFrame(), nullptr);
        locks.push_back(v->GetHostFrame()->GetLockState());
    }
    // The views come back in the order in which they were written, each with its own lock.
    EXPECT_EQ(locks, (std::vector<int>{0, 1}));

    // A new layout closes the views that may close; one that stays (as the track view) is kept.
    ChildFrameTestView::s_stays = true;
    // Created while s_stays is true, so this view alone refuses to close; the two restored ones
    // were built with false.
    CBaseAppView* stays = CreateFactoryView(&factory, doc, &layout::kMdiHost);
    ChildFrameTestView::s_stays = false;
    ASSERT_NE(stays, nullptr);
    // A null document must be tolerated; the call with the real one does the closing.
    CloseViewsForLayout(nullptr);
    CloseViewsForLayout(doc);
    ChildFramePump();
    pos = doc->GetFirstViewPosition();
    EXPECT_EQ(AppViewFromWnd(doc->GetNextView(pos)), stays);
    // A null position after the first view means that exactly one view is left.
    EXPECT_EQ(pos, nullptr);
    // With automatic deletion back on, closing the document also frees it, so doc must not be used
    // after the next call.
    doc->m_bAutoDelete = TRUE;
    doc->OnCloseDocument();
}

}  // namespace

namespace {

TEST(ChildFrameScreen, APlacementOffEveryMonitorComesBackOntoTheNearestWorkArea) {
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the size is filled in first.
    info.cbSize = sizeof info;
    const RECT probe{0, 0, 10, 10};
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromRect(&probe, MONITOR_DEFAULTTOPRIMARY), &info));
    const RECT work = info.rcWork;
    const RECT inside{work.left + 10, work.top + 10, work.left + 410, work.top + 210};
    const RECT kept = BringOntoMonitor(inside);
    EXPECT_EQ(kept.left, inside.left);
    EXPECT_EQ(kept.bottom, inside.bottom);
    // The same 400 x 200 size as inside, but 5000 pixels beyond the work area. With a work area of
    // 0, 0, 1920, 1040 it would be 6920, 6040, 7320, 6240 and come back as 0, 0, 400, 200: moved
    // to the corner, not resized.
    const RECT far{work.right + 5000, work.bottom + 5000, work.right + 5400, work.bottom + 5200};
    const RECT back = BringOntoMonitor(far);
    EXPECT_EQ(back.left, work.left);
    EXPECT_EQ(back.top, work.top);
    EXPECT_EQ(back.right - back.left, 400);
    EXPECT_EQ(back.bottom - back.top, 200);
}

}  // namespace
