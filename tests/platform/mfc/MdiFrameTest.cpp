// Multiple-document frames: the client's active child and maximised flag, arranging, the
// Window menu's list of children, titles and command routing through the active child (for the
// frame's bars too, which find the frame's own commands after the child's).
#include <gtest/gtest.h>

#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/MdiFrame.h"
#include "platform/mfc/ToolBar.h"
#include "platform/mfc/View.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "tests/support/MessageBoxScript.h"
#include "tests/platform/mfc/FrameworkFixture.h"

namespace {

class PadDoc : public CDocument {
    DECLARE_DYNCREATE(PadDoc)
public:
    int saves = 0;
    void OnCount() { ++saves; }
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(PadDoc, CDocument)
BEGIN_MESSAGE_MAP(PadDoc, CDocument)
    ON_COMMAND(0xE125, &PadDoc::OnCount)
END_MESSAGE_MAP()

class PadView : public CView {
    DECLARE_DYNCREATE(PadView)
public:
    int initial = 0;
    void OnDraw(CDC*) override {}
    void OnInitialUpdate() override { ++initial; }
};
IMPLEMENT_DYNCREATE(PadView, CView)

// A frame with a command of its own.
constexpr UINT kFrameCommand = 0xE126, kNobodysCommand = 0xE127;
class PadFrame : public CMDIFrameWnd {
public:
    void OnOwn() {}
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(PadFrame, CMDIFrameWnd)
    ON_COMMAND(kFrameCommand, &PadFrame::OnOwn)
END_MESSAGE_MAP()

class MdiFrameTest : public talvotest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        app = new CWinApp(u"Pad");
        menu = CreateMenu();
        window = CreatePopupMenu();
        AppendMenuW(window, MF_STRING, ID_WINDOW_CASCADE, u"&Cascade");
        AppendMenuW(window, MF_STRING, ID_WINDOW_TILE_VERT, u"&Tile");
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(window), u"&Window");
        frame = new PadFrame;
        ASSERT_TRUE(frame->Create(nullptr, u"Pad", WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, RECT{0, 0, 600, 400}));
        ::SetMenu(frame->m_hWnd, menu);
        frame->MDISetMenu(menu, window);
        app->m_pMainWnd = frame;
        frame->ShowWindow(SW_SHOW);
        tpl = new CMultiDocTemplate(0x7F03, RUNTIME_CLASS(PadDoc), RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(PadView));
        app->AddDocTemplate(tpl);
    }
    void TearDown() override {
        if (app->m_pMainWnd) app->m_pMainWnd->DestroyWindow();
        delete app;
        FrameworkTest::TearDown();
    }
    CMDIChildWnd* childOf(CDocument* d) {
        POSITION pos = d->GetFirstViewPosition();
        return static_cast<CMDIChildWnd*>(d->GetNextView(pos)->GetParentFrame());
    }
    CWinApp* app = nullptr;
    CMDIFrameWnd* frame = nullptr;
    CMultiDocTemplate* tpl = nullptr;
    HMENU menu = nullptr, window = nullptr;
};

TEST_F(MdiFrameTest, ActiveChildMaximiseRestoreAndDestroy) {
    CDocument* a = tpl->OpenDocumentFile(nullptr);
    CDocument* b = tpl->OpenDocumentFile(nullptr);
    ASSERT_TRUE(a && b);
    CMDIChildWnd* ca = childOf(a);
    CMDIChildWnd* cb = childOf(b);
    EXPECT_EQ(static_cast<PadView*>(cb->GetActiveView())->initial, 1);
    BOOL max = TRUE;
    EXPECT_EQ(frame->MDIGetActive(&max), cb);
    EXPECT_FALSE(max);
    EXPECT_EQ(frame->GetActiveDocument(), b);

    // The maximised state moves with activation.
    frame->MDIMaximize(ca);
    EXPECT_EQ(frame->MDIGetActive(&max), ca);
    EXPECT_TRUE(max);
    EXPECT_TRUE(ca->IsZoomed());
    frame->MDIActivate(cb);
    EXPECT_TRUE(cb->IsZoomed());
    EXPECT_FALSE(ca->IsZoomed());
    frame->MDIRestore(cb);
    frame->MDIGetActive(&max);
    EXPECT_FALSE(max);

    // Titles: the child shows its document, the frame "<title> - <document>".
    frame->SendMessage(WM_IDLEUPDATECMDUI);
    CString t;
    cb->GetWindowText(t);
    EXPECT_EQ(t, CString(u"Untitled2"));
    cb->OnUpdateFrameTitle(TRUE);
    frame->GetWindowText(t);
    EXPECT_EQ(t, CString(u"Pad - Untitled2"));

    // Commands reach the active child's document.
    frame->SendMessage(WM_COMMAND, 0xE125);
    EXPECT_EQ(static_cast<PadDoc*>(b)->saves, 1);

    // Destroying the active child activates another and closes its document.
    ::SendMessageW(frame->m_hWndMDIClient, WM_MDIDESTROY, reinterpret_cast<WPARAM>(cb->m_hWnd), 0);
    EXPECT_EQ(frame->MDIGetActive(), ca);
    EXPECT_EQ(app->GetOpenDocumentCount(), 1);
}

TEST_F(MdiFrameTest, WindowMenuListsChildrenAndTileFillsTheClient) {
    CDocument* a = tpl->OpenDocumentFile(nullptr);
    CDocument* b = tpl->OpenDocumentFile(nullptr);
    for (CDocument* d : {a, b}) childOf(d)->OnUpdateFrameTitle(TRUE);
    // Cascade, Tile, separator, "&1 Untitled1", "&2 Untitled2" (the active one checked).
    ASSERT_EQ(GetMenuItemCount(window), 5);
    EXPECT_EQ(GetMenuItemID(window, 3), static_cast<UINT>(AFX_IDM_FIRST_MDICHILD));
    WCHAR text[64] = {};
    GetMenuStringW(window, AFX_IDM_FIRST_MDICHILD + 1, text, 64, MF_BYCOMMAND);
    EXPECT_EQ(std::u16string(text), u"&2 Untitled2");
    EXPECT_TRUE(GetMenuState(window, AFX_IDM_FIRST_MDICHILD + 1, MF_BYCOMMAND) & MF_CHECKED);

    // Picking the first entry activates it.
    frame->SendMessage(WM_COMMAND, AFX_IDM_FIRST_MDICHILD);
    EXPECT_EQ(frame->GetActiveDocument(), a);

    // Tiled vertically: two columns that together cover the client.
    frame->SendMessage(WM_COMMAND, ID_WINDOW_TILE_VERT);
    RECT client, ra, rb;
    ::GetClientRect(frame->m_hWndMDIClient, &client);
    ::GetWindowRect(childOf(b)->m_hWnd, &rb);
    ::GetWindowRect(frame->MDIGetActive()->m_hWnd, &ra);
    EXPECT_EQ((ra.right - ra.left) + (rb.right - rb.left), client.right);
    EXPECT_EQ(ra.bottom - ra.top, client.bottom);
}

// The main frame shows no document itself: closing it still asks for every changed one, the
// active child's included, and Cancel keeps the frame and the documents.
TEST_F(MdiFrameTest, ClosingTheMainFrameAsksForEveryChangedDocument) {
    CDocument* a = tpl->OpenDocumentFile(nullptr);
    CDocument* b = tpl->OpenDocumentFile(nullptr);
    ASSERT_TRUE(a && b);
    a->SetModifiedFlag();
    b->SetModifiedFlag();
    ASSERT_EQ(frame->GetActiveDocument(), b);
    const HWND main = frame->m_hWnd;
    MessageBoxClearLog();
    MessageBoxScriptAnswer(IDCANCEL);
    frame->SendMessage(WM_CLOSE);
    EXPECT_EQ(MessageBoxLog().size(), 1u);
    EXPECT_TRUE(::IsWindow(main));
    EXPECT_EQ(app->GetOpenDocumentCount(), 2);

    MessageBoxClearLog();
    MessageBoxScriptAnswer(IDNO);
    MessageBoxScriptAnswer(IDNO);
    frame->SendMessage(WM_CLOSE);
    EXPECT_EQ(MessageBoxLog().size(), 2u);
    EXPECT_FALSE(::IsWindow(main));
    EXPECT_EQ(app->GetOpenDocumentCount(), 0);
    MessageBoxClearScript();
    talvotest::pumpMessages();
}

// A click on a child's caption, or in its view, makes it the active child with the keyboard in
// its view, also when it was active already but the keyboard had gone to another child.
TEST_F(MdiFrameTest, AClickOnAChildsCaptionOrViewActivatesItAndGivesItTheKeyboard) {
    CDocument* a = tpl->OpenDocumentFile(nullptr);
    CDocument* b = tpl->OpenDocumentFile(nullptr);
    ASSERT_TRUE(a && b);
    CMDIChildWnd* ca = childOf(a);
    CMDIChildWnd* cb = childOf(b);
    ASSERT_EQ(frame->MDIGetActive(), cb);
    // The cascade leaves the top of the older child's caption in sight above the newer one.
    RECT ra, rb;
    ca->GetWindowRect(&ra);
    cb->GetWindowRect(&rb);
    const POINT caption{(ra.left + ra.right) / 2, ra.top + GetSystemMetrics(SM_CYFRAME) + 2};
    ASSERT_LT(caption.y, rb.top);
    ASSERT_EQ(ca->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(caption.x, caption.y)), HTCAPTION);
    ASSERT_TRUE(DisplayClick(MouseButton::Left, caption.x, caption.y));
    EXPECT_EQ(frame->MDIGetActive(), ca);
    EXPECT_EQ(::GetFocus(), ca->GetActiveView()->m_hWnd);

    // In the other's view: that one is active, with the keyboard.
    RECT view;
    cb->GetActiveView()->GetWindowRect(&view);
    ASSERT_TRUE(DisplayClick(MouseButton::Left, view.right - 10, view.bottom - 10));
    EXPECT_EQ(frame->MDIGetActive(), cb);
    EXPECT_EQ(::GetFocus(), cb->GetActiveView()->m_hWnd);

    // The keyboard moved to the other child's view without an activation: the caption brings it back.
    ASSERT_TRUE(DisplayClick(MouseButton::Left, caption.x, caption.y));
    ASSERT_EQ(frame->MDIGetActive(), ca);
    cb->GetActiveView()->SetFocus();
    ASSERT_EQ(frame->MDIGetActive(), ca);
    ASSERT_TRUE(DisplayClick(MouseButton::Left, caption.x, caption.y));
    EXPECT_EQ(frame->MDIGetActive(), ca);
    EXPECT_EQ(::GetFocus(), ca->GetActiveView()->m_hWnd);
}

}  // namespace

namespace {

TEST_F(MdiFrameTest, TheFramesBarsOfferTheActiveDocumentsCommandsAndTheFramesOwn) {
    ASSERT_TRUE(tpl->OpenDocumentFile(nullptr));
    CToolBar bar;
    ASSERT_TRUE(bar.Create(frame, WS_CHILD | WS_VISIBLE | CBRS_TOP));
    const UINT ids[] = {0xE125, kFrameCommand, kNobodysCommand};
    bar.SetButtons(ids, 3);
    frame->RecalcLayout();
    bar.SendMessage(WM_IDLEUPDATECMDUI, TRUE);
    EXPECT_FALSE(bar.GetButtonStyle(0) & TBBS_DISABLED) << "the document's";
    EXPECT_FALSE(bar.GetButtonStyle(1) & TBBS_DISABLED) << "the frame's own";
    EXPECT_TRUE(bar.GetButtonStyle(2) & TBBS_DISABLED) << "nobody's";
    bar.DestroyWindow();
}

}  // namespace
