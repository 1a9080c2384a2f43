// Views of a project in MDI child frames and floating frames of the program: a project's layout
// kept in its bag across a save and a reopen (read back by an outside reader too), layout files
// and the layouts dialog, the floating frame's system menu, and opening views through the
// program's host.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/FloatingFrame.h"
#include "app/ViewHostServices.h"
#include "app/WindowLayouts.h"
#include "model/Seq.h"
#include "model/SeqBag.h"
#include "model/SeqBagSet.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/MemFile.h"
#include "platform/mfc/MdiFrame.h"
#include "platform/mfc/View.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/Message.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Module.h"
#include "platform/win/Registry.h"
#include "tests/app/ViewFramesFixture.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewHosting.h"
#include "ui/framework/views/WindowLayout.h"

namespace {

using namespace viewframes;

std::string ViewFramesPython(const std::vector<BYTE>& bytes, int* status) {
    talvotest::TempDir dir;
    const std::string path = dir.file("layout.bin");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string command =
        std::string("/usr/bin/python3 ") + TALVO_TEST_DATA + "/../ui/framework/layout_reader.py " + path;
    const talvotest::ToolRun run = talvotest::RunTool(command);
    *status = run.status;
    return run.out;
}

bool ViewFramesHavePython() { return talvotest::CheckPasses("/usr/bin/python3 -c 'import uuid'"); }

std::vector<BYTE> LayoutBag(CBaseDocument* doc) {
    CSeqBag* bag = nullptr;
    if (!doc->GetSeq()->GetBagSet()->Find(u"WindowInstanceData", &bag)) return {};
    return std::vector<BYTE>(bag->GetData(), bag->GetData() + bag->GetSize());
}

std::string PlacementText(const RECT& r) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%ld,%ld,%ld,%ld", long(r.left), long(r.top), long(r.right), long(r.bottom));
    return buf;
}

bool PostedLoadFile(HWND main) {
    MSG m;
    bool seen = false;
    while (PeekMessageW(&m, main, PostLoadFileMessage(), PostLoadFileMessage(), PM_REMOVE)) seen = true;
    return seen;
}

TEST_F(ViewFrames, AProjectLayoutKeepsMdiAndFloatingViewsAcrossSaveAndReopen) {
    TALVO_REQUIRE_TOOL(ViewFramesHavePython(), "python3 is not installed");
    ViewFramesDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    ViewFramesView* first = ViewsOf(doc).at(0);
    first->value = 11;
    first->GetHostFrame()->SetLocked(1);
    ViewFramesView* second = MakeView(doc, &layout::kMdiHost);
    ASSERT_NE(second, nullptr);
    second->value = 22;
    ViewFramesView* floating = MakeView(doc, &layout::kFloatingHost);
    ASSERT_NE(floating, nullptr);
    floating->value = 33;
    CWnd* floatFrame = AppViewWnd(floating)->GetParentFrame();
    ASSERT_TRUE(floatFrame && floatFrame->IsKindOf(RUNTIME_CLASS(ViewFramesFloating)));
    ShowAppView(floating, 1);
    floatFrame->SetWindowPos(nullptr, 300, 200, 400, 250, SWP_NOZORDER);
    Pump();
    RECT floatRect;
    floatFrame->GetWindowRect(&floatRect);
    WINDOWPLACEMENT live{};
    live.length = sizeof live;
    ::GetWindowPlacement(floatFrame->m_hWnd, &live);
    char minMax[64];
    std::snprintf(minMax, sizeof minMax, "%ld,%ld,%ld,%ld", long(live.ptMinPosition.x), long(live.ptMinPosition.y),
                  long(live.ptMaxPosition.x), long(live.ptMaxPosition.y));

    ASSERT_TRUE(SaveProjectLayout(doc, MdiClient()));
    const std::vector<BYTE> bytes = LayoutBag(doc);
    ASSERT_FALSE(bytes.empty());

    {
        int status = -1;
        const std::string printed = ViewFramesPython(bytes, &status);
        EXPECT_EQ(status, 0);
        // The bottom-most MDI child first (the first view, under the second), then the floating one.
        EXPECT_EQ(printed, "header\n"
                           "current-track -1\n"
                           "instance mdi\n"
                           "view {00000803-0001-0002-0304-05060708090A} 4\n"
                           "frame mdi version=1 lock=1\n"
                           "instance mdi\n"
                           "view {00000803-0001-0002-0304-05060708090A} 4\n"
                           "frame mdi version=1 lock=0\n"
                           "instance floating\n"
                           "view {00000803-0001-0002-0304-05060708090A} 4\n"
                           "frame docking version=2 floating=1 placement=44,0,1," + std::string(minMax) + "," +
                               PlacementText(floatRect) + " lock=0\n"
                           "terminator\n");
    }

    // A save whose layout cannot be written keeps the old bag.
    ViewFramesView::s_failSave = true;
    EXPECT_FALSE(SaveProjectLayout(doc, MdiClient()));
    ViewFramesView::s_failSave = false;
    EXPECT_EQ(LayoutBag(doc), bytes);

    // Reopening: the old views close, the three come back where they were.
    PostedLoadFile(main->m_hWnd);
    CLayoutReadReport report;
    EXPECT_TRUE(LoadProjectLayout(doc, registry, CWindowLayoutOptions{}, MdiClient(), main->m_hWnd, &report));
    EXPECT_TRUE(PostedLoadFile(main->m_hWnd));
    Pump();
    EXPECT_EQ(report.restored, 3);
    const std::vector<ViewFramesView*> views = ViewsOf(doc);
    ASSERT_EQ(views.size(), 3u);
    std::vector<int> values;
    for (ViewFramesView* v : views) values.push_back(v->value);
    EXPECT_EQ(values, (std::vector<int>{11, 22, 33}));
    EXPECT_EQ(views[0]->GetHostFrame()->GetLockState(), 1);
    EXPECT_EQ(views[1]->GetHostFrame()->GetLockState(), 0);
    CWnd* restoredFloat = AppViewWnd(views[2])->GetParentFrame();
    ASSERT_TRUE(restoredFloat && restoredFloat->IsKindOf(RUNTIME_CLASS(ViewFramesFloating)));
    RECT r;
    restoredFloat->GetWindowRect(&r);
    EXPECT_EQ(PlacementText(r), PlacementText(floatRect));
    EXPECT_EQ(doc->GetRestoredFrameCount(), 2u);

    // Written again, the reopened views give the same stream.
    ASSERT_TRUE(SaveProjectLayout(doc, MdiClient()));
    EXPECT_EQ(LayoutBag(doc), bytes);
}

TEST_F(ViewFrames, ProjectLayoutsHonourTheOptionsAndAnEmptyOrMissingBag) {
    ViewFramesDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    // No bag: nothing read, the open view stays.
    EXPECT_FALSE(ReadProjectLayout(doc, registry, TRUE));
    EXPECT_EQ(ViewsOf(doc).size(), 1u);
    ASSERT_TRUE(SaveProjectLayout(doc, MdiClient()));
    // With project layouts off the type restores nothing (its factory takes kinds 0 and 2 only),
    // which is still a clean read.
    CWindowLayoutOptions off;
    off.loadFromProjects = FALSE;
    CLayoutReadReport report;
    EXPECT_TRUE(LoadProjectLayout(doc, registry, off, MdiClient(), main->m_hWnd, &report));
    EXPECT_EQ(report.refusedHosts, 1);
    EXPECT_EQ(ViewsOf(doc).size(), 0u);
}

TEST_F(ViewFrames, WindowLayoutOptionsReadAndWrite) {
    HKEY key = AppKey();
    const CWindowLayoutOptions none = LoadWindowLayoutOptions(key);
    EXPECT_TRUE(none.loadFromProjects);
    EXPECT_TRUE(none.closeOldOnLoad);
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyExW(key, u"Window Layouts", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), 0);
    const DWORD zero = 0, seven = 7;
    RegSetValueExW(sub, u"LoadFromWrkFiles", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4);
    RegSetValueExW(sub, u"OnLoadCloseOld", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seven), 4);
    CWindowLayoutOptions read = LoadWindowLayoutOptions(key);
    EXPECT_FALSE(read.loadFromProjects);
    EXPECT_TRUE(read.closeOldOnLoad);  // any value but 0
    // A value of the wrong type counts as missing.
    RegSetValueExW(sub, u"OnLoadCloseOld", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"0"), 4);
    EXPECT_TRUE(LoadWindowLayoutOptions(key).closeOldOnLoad);
    RegCloseKey(sub);
    read.closeOldOnLoad = FALSE;
    ASSERT_TRUE(SaveWindowLayoutOptions(key, read));
    const CWindowLayoutOptions back = LoadWindowLayoutOptions(key);
    EXPECT_FALSE(back.loadFromProjects);
    EXPECT_FALSE(back.closeOldOnLoad);
}

TEST(ViewFramesPath, LayoutPathsAreJoinedAndLimited) {
    struct Case {
        const char16_t *folder, *name, *ext;
        bool ok;
        const char16_t* path;
    } cases[] = {
        {u"C:\\Layouts", u"Mix", u".layout", true, u"C:\\Layouts\\Mix.layout"},
        {u"C:\\Layouts\\", u"Mix", u"layout", true, u"C:\\Layouts\\Mix.layout"},
        {u"", u"Mix", u"", true, u"Mix."},
    };
    for (const Case& c : cases) {
        CString out = u"untouched";
        EXPECT_EQ(MakeLayoutPath(c.folder, c.name, c.ext, &out) != FALSE, c.ok);
        EXPECT_TRUE(out == CString(c.path)) << std::string(out.GetString(), out.GetString() + out.GetLength()).c_str();
    }
    // 259 characters fit, 260 do not (and the output is left alone).
    const CString folder(std::u16string(250, u'a').c_str());
    CString out = u"untouched";
    EXPECT_TRUE(MakeLayoutPath(folder, u"bcde", u".ext", &out));  // 250 + 1 + 4 + 4 = 259
    EXPECT_EQ(out.GetLength(), 259);
    out = u"untouched";
    EXPECT_FALSE(MakeLayoutPath(folder, u"bcdef", u".ext", &out));
    EXPECT_TRUE(out == CString(u"untouched"));
}

// The window-layouts dialog's answers, scripted.
class ViewFramesDialog : public IWindowLayoutsDialog {
public:
    BOOL ok = TRUE;
    CString name;
    int kind = 1;
    CString folder;
    int runs = 0;
    BOOL Run(CWindowLayoutOptions* options, CString* outName, int* outKind) override {
        ++runs;
        seenClose = options->closeOldOnLoad;
        *outName = name;
        *outKind = kind;
        return ok;
    }
    CString GetLayoutFolder(int) override { return folder; }
    BOOL seenClose = FALSE;
};

TEST_F(ViewFrames, LayoutFilesAndTheLayoutsDialog) {
    ViewFramesDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    ViewFramesView* floating = MakeView(doc, &layout::kFloatingHost);
    ASSERT_NE(floating, nullptr);
    floating->value = 5;
    talvotest::TempDir dir;
    const std::u16string folder(dir.path().begin(), dir.path().end());
    CString ext1, ext2;
    ext1.LoadString(16993);
    ext2.LoadString(17039);
    ASSERT_FALSE(ext1.IsEmpty());
    ASSERT_FALSE(ext1 == ext2);
    CString path1, path2;
    ASSERT_TRUE(MakeLayoutPath(folder.c_str(), u"Two", ext1, &path1));
    ASSERT_TRUE(MakeLayoutPath(folder.c_str(), u"Two", ext2, &path2));
    const std::vector<CBaseAppView*> views = CollectLayoutViews(doc, MdiClient());
    ASSERT_EQ(views.size(), 2u);
    ASSERT_TRUE(WriteLayoutFile(path1, -1, views, 1));
    ASSERT_TRUE(WriteLayoutFile(path2, -1, views, 1));

    // Kept old views: the file's two come on top of the two open.
    EXPECT_TRUE(LoadLayoutFile(doc, path1, TRUE, CWindowLayoutOptions{}, registry, main->m_hWnd));
    EXPECT_EQ(ViewsOf(doc).size(), 4u);
    // Not kept: the four go first.
    EXPECT_TRUE(LoadLayoutFile(doc, path1, FALSE, CWindowLayoutOptions{}, registry, main->m_hWnd));
    EXPECT_EQ(ViewsOf(doc).size(), 2u);
    EXPECT_FALSE(LoadLayoutFile(doc, (path1 + u"-missing").GetString(), FALSE, CWindowLayoutOptions{}, registry,
                                main->m_hWnd));
    EXPECT_EQ(ViewsOf(doc).size(), 2u);

    ViewFramesDialog dialog;
    dialog.folder = folder.c_str();
    dialog.name = u"Two";
    CWindowLayoutState state;
    state.currentLayoutName = u"Old";
    struct Case {
        BOOL ok;
        const char16_t* name;
        int kind;
        BOOL closeOld;
        BOOL result;
        size_t viewsAfter;
        const char16_t* currentName;
    } cases[] = {
        {FALSE, u"Two", 1, TRUE, FALSE, 2, u"Old"},     // Cancel
        {TRUE, u"", 1, TRUE, FALSE, 2, u"Old"},         // no name
        {TRUE, u"Two", 1, TRUE, TRUE, 2, u""},          // kind 1 closes the old views first
        {TRUE, u"Two", 2, TRUE, TRUE, 4, u"Two"},       // kind 2 keeps them and names the layout
        {TRUE, u"Two", 1, FALSE, TRUE, 6, u""},         // closing turned off
        {TRUE, u"Missing", 1, TRUE, FALSE, 6, u""},     // no such file: nothing closed
    };
    for (const Case& c : cases) {
        dialog.ok = c.ok;
        dialog.name = c.name;
        dialog.kind = c.kind;
        state.options.closeOldOnLoad = c.closeOld;
        EXPECT_EQ(RunWindowLayoutsDialog(doc, &dialog, &state, registry, main->m_hWnd), c.result) << c.kind;
        EXPECT_EQ(dialog.seenClose, c.closeOld);
        EXPECT_EQ(ViewsOf(doc).size(), c.viewsAfter) << c.kind;
        EXPECT_TRUE(state.currentLayoutName == CString(c.currentName)) << c.kind;
    }
    // A name whose path cannot be built reads nothing.
    dialog.name = CString(std::u16string(300, u'n').c_str());
    dialog.kind = 1;
    state.options.closeOldOnLoad = TRUE;
    EXPECT_FALSE(RunWindowLayoutsDialog(doc, &dialog, &state, registry, main->m_hWnd));
    EXPECT_EQ(ViewsOf(doc).size(), 6u);
}

TEST_F(ViewFrames, FramesTakeTheirViewFactorysIconAndHelpId) {
    ViewFramesDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    ViewFramesView* docked = ViewsOf(doc).at(0);
    ViewFramesView* floating = MakeView(doc, &layout::kFloatingHost);
    ASSERT_NE(floating, nullptr);
    for (ViewFramesView* v : {docked, floating}) {
        auto* frame = dynamic_cast<CFrameWnd*>(AppViewWnd(v)->GetParentFrame());
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->m_nIDHelp, 41234u) << (v == docked ? "MDI" : "floating");
        const LRESULT icon = frame->SendMessage(WM_GETICON, ICON_SMALL, 0);
        EXPECT_NE(icon, 0) << (v == docked ? "MDI" : "floating");
    }
}

TEST_F(ViewFrames, TheFloatingFramesSystemMenuDocksFloatsAndLocks) {
    ViewFramesDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    ViewFramesView* view = MakeView(doc, &layout::kFloatingHost);
    ASSERT_NE(view, nullptr);
    view->value = 77;
    auto* frame = dynamic_cast<CFloatingFrame*>(AppViewWnd(view)->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(::GetWindow(frame->m_hWnd, GW_OWNER), main->m_hWnd);
    EXPECT_TRUE(frame->GetStyle() & WS_POPUP);
    EXPECT_TRUE(frame->IsFloating());
    HMENU sys = ::GetSystemMenu(frame->m_hWnd, FALSE);
    ASSERT_NE(sys, nullptr);
    for (UINT id : {kSysFloatDockToMdi, kSysDockView, kSysLockView})
        EXPECT_NE(::GetMenuState(sys, id, MF_BYCOMMAND), UINT(-1)) << id;
    WCHAR text[64] = {};
    ::GetMenuStringW(sys, kSysLockView, text, 64, MF_BYCOMMAND);
    EXPECT_TRUE(CString(text) == CString(u"Lock Contents"));

    frame->SendMessage(WM_SYSCOMMAND, kSysLockView | 2, 0);
    EXPECT_EQ(frame->GetLockState(), 1);
    EXPECT_TRUE(::GetMenuState(sys, kSysLockView, MF_BYCOMMAND) & MF_CHECKED);
    frame->SendMessage(WM_SYSCOMMAND, kSysLockView, 0);
    EXPECT_FALSE(::GetMenuState(sys, kSysLockView, MF_BYCOMMAND) & MF_CHECKED);

    // Docking into the track-view host: there is no such window yet, so nothing happens.
    frame->SendMessage(WM_SYSCOMMAND, kSysDockView, 0);
    EXPECT_FALSE(frame->IsDocked());

    // An MDI frame that cannot be made keeps the view floating.
    ViewFramesMdi::s_refuse = true;
    HWND old = frame->m_hWnd;
    frame->SendMessage(WM_SYSCOMMAND, kSysFloatDockToMdi, 0);
    Pump();
    ViewFramesMdi::s_refuse = false;
    ASSERT_TRUE(::IsWindow(old));
    EXPECT_EQ(ViewsOf(doc).size(), 2u);

    // 448 moves the view into an MDI child with its state; the type now opens in the MDI area.
    frame->SendMessage(WM_SYSCOMMAND, kSysFloatDockToMdi, 0);
    Pump();
    EXPECT_FALSE(::IsWindow(old));
    EXPECT_EQ(factory.GetPreferredHost(), layout::kMdiHost);
    const std::vector<ViewFramesView*> views = ViewsOf(doc);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[1]->value, 77);
    EXPECT_NE(GetViewChildFrame(views[1]), nullptr);

    // And the MDI child's float item makes it float again, state and all.
    CMDIChildWnd* child = GetViewChildFrame(views[1]);
    child->SendMessage(WM_SYSCOMMAND, kSysFloatView, 0);
    Pump();
    const std::vector<ViewFramesView*> again = ViewsOf(doc);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1]->value, 77);
    EXPECT_TRUE(AppViewWnd(again[1])->GetParentFrame()->IsKindOf(RUNTIME_CLASS(ViewFramesFloating)));
}

TEST_F(ViewFrames, FloatingFramesComeBackOnScreenAndRectanglesClampToTheClient) {
    ViewFramesDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    ViewFramesView* view = MakeView(doc, &layout::kFloatingHost);
    ASSERT_NE(view, nullptr);
    auto* frame = dynamic_cast<CFloatingFrame*>(AppViewWnd(view)->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    wp.showCmd = SW_SHOWNORMAL;
    wp.rcNormalPosition = {-5000, -4000, -4700, -3800};  // on no monitor
    frame->CBaseAppDockingFrame::SetWindowPlacement(&wp);
    frame->RestorePosition();
    RECT r;
    frame->GetWindowRect(&r);
    EXPECT_EQ(PlacementText(r), "0,0,300,200");
    wp.rcNormalPosition = {40, 50, 240, 150};
    frame->CBaseAppDockingFrame::SetWindowPlacement(&wp);
    frame->RestorePosition();
    frame->GetWindowRect(&r);
    EXPECT_EQ(PlacementText(r), "40,50,240,150");

    RECT client;
    ::GetWindowRect(MdiClient(), &client);
    // Where the client area starts inside the client window (its edge).
    POINT origin{0, 0};
    ::ClientToScreen(MdiClient(), &origin);
    const LONG ex = origin.x - client.left, ey = origin.y - client.top;
    struct Case {
        RECT in;
        RECT out;  // client coordinates
    } cases[] = {
        // Top-left corner well inside: converted.
        {{client.left + 20, client.top + 30, client.left + 220, client.top + 130}, {20 - ex, 30 - ey, 220 - ex, 130 - ey}},
        // Top-left outside, top-right inside: still converted.
        {{client.left - 50, client.top + 10, client.left + 50, client.top + 60}, {-50 - ex, 10 - ey, 50 - ex, 60 - ey}},
        // Both top corners outside: (10, 10), same size.
        {{client.left - 500, client.top - 500, client.left - 400, client.top - 450}, {10, 10, 110, 60}},
        // The 6 by 6 square must lie wholly inside: 2 pixels from the edge is not enough.
        {{client.left + 2, client.top + 2, client.right + 100, client.top + 40}, {10, 10, 10 + client.right + 98 - client.left, 48}},
    };
    for (const Case& c : cases) EXPECT_EQ(PlacementText(ClampRectToMDIClient(c.in)), PlacementText(c.out));
}

TEST_F(ViewFrames, OpeningViewsThroughTheProgramsHost) {
    ViewFramesDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    CAppViewOpeningHost host(main);
    ViewFramesView* first = ViewsOf(doc).at(0);
    first->value = 9;
    // Reuse finds the unlocked view and brings it up; no new view.
    EXPECT_EQ(OpenView(doc, 32803, TRUE, registry, &host, AppKey()), static_cast<CAppView*>(first));
    EXPECT_EQ(ViewsOf(doc).size(), 1u);
    // A fresh instance (Ctrl) is locked and starts from the first one's state.
    CAppView* fresh = OpenView(doc, 32803, ReuseFlagFromKeys(TRUE, FALSE), registry, &host, AppKey());
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, static_cast<CAppView*>(first));
    EXPECT_EQ(static_cast<ViewFramesView*>(fresh)->value, 9);
    EXPECT_EQ(fresh->GetHostFrame()->GetLockState(), 1);
    // Reusing again skips the locked one and takes the first.
    first->GetHostFrame()->SetLocked(1);
    CAppView* third = OpenView(doc, 32803, TRUE, registry, &host, AppKey());
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(ViewsOf(doc).size(), 3u);
    EXPECT_EQ(host.FindOtherViewOfType(&factory, third) != nullptr, true);

    // The docking places: the MDI area is the one site, the cascade runs over the client.
    CAppDockingPlaces places(main);
    EXPECT_TRUE(places.IsRegisteredDockSite(kMdiHostSiteId));
    EXPECT_FALSE(places.IsRegisteredDockSite(layout::kFloatingHost));
    RECT client;
    ::GetWindowRect(MdiClient(), &client);
    const RECT a = places.GetDefaultFloatingRect(), b = places.GetDefaultFloatingRect();
    EXPECT_EQ(a.left, client.left);
    EXPECT_EQ(b.left - a.left, LONG(GetSystemMetrics(SM_CYCAPTION) * 1.5));
    ASSERT_FALSE(places.GetWorkAreas().empty());
}

TEST_F(ViewFrames, AFloatingFrameDocksIntoAHostWindowAndFloatsBack) {
    ViewFramesDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    ViewFramesView* view = MakeView(doc, &layout::kFloatingHost);
    ASSERT_NE(view, nullptr);
    auto* frame = dynamic_cast<CFloatingFrame*>(AppViewWnd(view)->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    ShowAppView(view, 1);
    frame->ModifyStyle(0, WS_MAXIMIZE);
    // A window standing in for the track view's host.
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, u"STATIC", u"host", WS_CHILD | WS_VISIBLE, RECT{0, 0, 400, 300}, main, 0x4321));
    MSG m;
    while (PeekMessageW(&m, main->m_hWnd, ViewsChangedMessage(), ViewsChangedMessage(), PM_REMOVE)) {
    }
    frame->DockIntoHost(&host, TRUE);
    EXPECT_TRUE(frame->IsDocked());
    EXPECT_FALSE(frame->IsFloating());
    const DWORD style = frame->GetStyle();
    EXPECT_TRUE(style & WS_CHILD);
    EXPECT_FALSE(style & (WS_POPUP | WS_CAPTION | WS_MAXIMIZE));
    EXPECT_EQ(::GetParent(frame->m_hWnd), host.m_hWnd);
    ASSERT_TRUE(PeekMessageW(&m, main->m_hWnd, ViewsChangedMessage(), ViewsChangedMessage(), PM_REMOVE));
    EXPECT_EQ(m.lParam, 1);
    // Docking twice changes nothing.
    frame->DockIntoHost(&host, TRUE);
    EXPECT_EQ(::GetParent(frame->m_hWnd), host.m_hWnd);
    // A docked frame leaves the view cycle's frames and floats back as a captioned pop-up.
    const RECT at{100, 120, 400, 320};
    frame->Float(&at);
    EXPECT_FALSE(frame->IsDocked());
    EXPECT_TRUE(frame->IsFloating());
    EXPECT_TRUE(frame->GetStyle() & WS_POPUP);
    EXPECT_TRUE(frame->GetStyle() & WS_CAPTION);
    RECT r;
    frame->GetWindowRect(&r);
    EXPECT_EQ(PlacementText(r), PlacementText(at));
    host.DestroyWindow();
}

TEST_F(ViewFrames, TheCaptionsLockButtonTurnsTheLockOver) {
    ViewFramesDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    ViewFramesView* view = MakeView(doc, &layout::kFloatingHost);
    ASSERT_NE(view, nullptr);
    auto* frame = dynamic_cast<CFloatingFrame*>(AppViewWnd(view)->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->IsLockable());
    frame->SetWindowPos(nullptr, 200, 150, 320, 200, SWP_NOZORDER | SWP_SHOWWINDOW);
    Pump();
    RECT b, w;
    frame->LockButton().GetRect(&b);
    frame->GetWindowRect(&w);
    // Left of the three standard caption buttons, inside the caption band.
    const int frameWidth = GetSystemMetrics(SM_CYFRAME);
    EXPECT_EQ(b.right, w.right - (3 * GetSystemMetrics(SM_CXSIZE) + frameWidth));
    EXPECT_EQ(b.right - b.left, GetSystemMetrics(SM_CXSIZE) - 2);
    EXPECT_EQ(b.bottom - b.top, GetSystemMetrics(SM_CYSIZE) - 4);
    auto at = [](LONG x, LONG y) { return LPARAM((x & 0xFFFF) | ((y & 0xFFFF) << 16)); };
    const LONG cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
    EXPECT_EQ(frame->SendMessage(WM_NCHITTEST, 0, at(cx, cy)), kLockButtonHit);
    EXPECT_EQ(frame->SendMessage(WM_NCHITTEST, 0, at(b.left - 20, cy)), LRESULT(HTCAPTION));

    // The button's edge: raised while unlocked, pressed while the mouse is down on it.
    HDC dc = ::GetWindowDC(frame->m_hWnd);
    auto corner = [&] { return GetPixel(dc, b.left - w.left, b.top - w.top); };
    EXPECT_EQ(corner(), GetSysColor(COLOR_3DLIGHT));
    frame->SendMessage(WM_NCLBUTTONDOWN, WPARAM(kLockButtonHit), at(cx, cy));
    EXPECT_EQ(::GetCapture(), frame->m_hWnd);
    EXPECT_EQ(corner(), GetSysColor(COLOR_3DSHADOW));
    frame->SendMessage(WM_NCLBUTTONUP, WPARAM(kLockButtonHit), at(cx, cy));
    EXPECT_EQ(frame->GetLockState(), 1);
    EXPECT_EQ(::GetCapture(), nullptr);
    HMENU sys = ::GetSystemMenu(frame->m_hWnd, FALSE);
    EXPECT_TRUE(::GetMenuState(sys, kSysLockView, MF_BYCOMMAND) & MF_CHECKED);
    Pump();
    EXPECT_EQ(corner(), GetSysColor(COLOR_3DSHADOW)) << "a locked frame shows the button pressed";

    // Released away from the button (in the client area): nothing changes.
    frame->SendMessage(WM_NCLBUTTONDOWN, WPARAM(kLockButtonHit), at(cx, cy));
    frame->SendMessage(WM_LBUTTONUP, 0, at(10, 10));
    EXPECT_EQ(frame->GetLockState(), 1);
    EXPECT_EQ(::GetCapture(), nullptr);
    ::ReleaseDC(frame->m_hWnd, dc);
}

TEST_F(ViewFrames, AFloatingFramesRecordSetsItsLockCheck) {
    ViewFramesDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    ViewFramesView* view = MakeView(doc, &layout::kFloatingHost);
    ASSERT_NE(view, nullptr);
    auto* frame = dynamic_cast<CFloatingFrame*>(AppViewWnd(view)->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    // A docking record with the lock set, written by a frame of the same kind.
    frame->CBaseAppDockingFrame::SetLocked(1);
    CMemFile file(1024);
    ASSERT_TRUE(frame->SaveState(&file));
    frame->CBaseAppDockingFrame::SetLocked(0);
    HMENU sys = ::GetSystemMenu(frame->m_hWnd, FALSE);
    EXPECT_FALSE(::GetMenuState(sys, kSysLockView, MF_BYCOMMAND) & MF_CHECKED);
    file.SeekToBegin();
    ASSERT_TRUE(frame->LoadState(&file));
    EXPECT_EQ(frame->GetLockState(), 1);
    EXPECT_TRUE(::GetMenuState(sys, kSysLockView, MF_BYCOMMAND) & MF_CHECKED);
    // A cut record leaves the frame as it was.
    file.SetLength(40);
    file.SeekToBegin();
    frame->SetLocked(0);
    EXPECT_FALSE(frame->LoadState(&file));
    EXPECT_EQ(frame->GetLockState(), 0);
    EXPECT_EQ(file.GetPosition(), 0u);
}

TEST_F(ViewFrames, ADamagedProjectBagRestoresWhatItCanAndReportsTheDamage) {
    ViewFramesDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    ViewsOf(doc).at(0)->value = 1;
    ViewFramesView* second = MakeView(doc, &layout::kMdiHost);
    ASSERT_NE(second, nullptr);
    second->value = 2;
    ASSERT_TRUE(SaveProjectLayout(doc, MdiClient()));
    std::vector<BYTE> bytes = LayoutBag(doc);
    // Cut inside the second view's block (terminator 20, frame record 24 and 2 of the block's 4
    // bytes gone): the first comes back, the read says it was not clean.
    CSeqBag* bag = nullptr;
    ASSERT_TRUE(doc->GetSeq()->GetBagSet()->Find(u"WindowInstanceData", &bag));
    ASSERT_TRUE(bag->SetData(bytes.data(), DWORD(bytes.size() - 46)));
    CLayoutReadReport report;
    PostedLoadFile(main->m_hWnd);
    EXPECT_FALSE(LoadProjectLayout(doc, registry, CWindowLayoutOptions{}, MdiClient(), main->m_hWnd, &report));
    EXPECT_TRUE(PostedLoadFile(main->m_hWnd));
    EXPECT_TRUE(report.damaged);
    const std::vector<ViewFramesView*> views = ViewsOf(doc);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0]->value, 1);
    // An empty bag reads nothing and closes the views it replaces, the project stays.
    ASSERT_TRUE(bag->SetData(nullptr, 0) || bag->GetSize() == 0);
    EXPECT_FALSE(LoadProjectLayout(doc, registry, CWindowLayoutOptions{}, MdiClient(), main->m_hWnd, &report));
    EXPECT_EQ(ViewsOf(doc).size(), 0u);
    EXPECT_NE(doc->GetSeq(), nullptr);
}

}  // namespace
