/*
 * Builds a small MDI application around a test document and view, so that tests can make, save,
 * reload and move views in MDI and floating frames. The framework makes documents, views and
 * frames from their runtime classes, with no arguments, so they reach the running fixture through
 * the two file-level globals that SetUp fills. TearDown therefore closes the documents and the
 * main window before it clears those globals.
 */
#include "tests/app/ViewFramesFixture.h"

#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/File.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewHosting.h"

namespace viewframes {

namespace {
// Borrowed from the fixture, which holds the factory as a member; null outside SetUp to TearDown.
ViewFramesFactory* g_viewFramesFactory = nullptr;
// What the template's documents create their projects with (the fixture's engine objects).
ProjectServices g_viewFramesProjects;
}

IMPLEMENT_DYNCREATE(ViewFramesDoc, CDocument)
CBaseDocTemplate* ViewFramesDoc::s_template = nullptr;

// The engine objects are read from the global as the document is made, so SetUp must have filled
// it first.
ViewFramesDoc::ViewFramesDoc() : m_project(CSeq::CreateProject(g_viewFramesProjects, nullptr, FALSE, 0)) {}
ViewFramesDoc::~ViewFramesDoc() {
    if (m_project) CSeq::Close(m_project);
}

IMPLEMENT_DYNCREATE(ViewFramesView, CView)
bool ViewFramesView::s_failSave = false;

void ViewFramesView::OnDraw(CDC* dc) {
    RECT r;
    GetClientRect(&r);
    // One pixel tells which value is shown: 10 fills the view with RGB(50, 190, 90).
    dc->FillSolidRect(&r, ColourOf(value));
}

CBaseAppViewFactory* ViewFramesView::GetFactory() { return g_viewFramesFactory; }

BOOL ViewFramesView::SaveState(CFile* file, int) {
    // Tested before the write, so a refused save leaves no bytes in the file.
    if (s_failSave) return FALSE;
    // Copied to a LONG so that the state is four bytes, the size LoadState insists on.
    const LONG v = value;
    file->Write(&v, 4);
    return TRUE;
}

BOOL ViewFramesView::LoadState(CFile* file, const GUID*, DWORD size, int) {
    LONG v = 0;
    // A wrong size is refused before anything is read, and a short read before value is set, so a
    // failed load keeps the old number.
    if (size != 4 || file->Read(&v, 4) != 4) return FALSE;
    value = int(v);
    // State may be loaded before the window exists; there is then nothing to repaint.
    if (m_hWnd) Invalidate();
    return TRUE;
}

IMPLEMENT_DYNCREATE(ViewFramesMdi, CChildFrame)
bool ViewFramesMdi::s_refuse = false;

BOOL ViewFramesMdi::LoadFrame(UINT id, DWORD style, CWnd* parent, CCreateContext* ctx) {
    // The frame is gone once this returns FALSE, so neither this function nor its caller may touch
    // it afterwards.
    if (s_refuse) {
        delete this;  // as a frame that fails to be made
        return FALSE;
    }
    return CChildFrame::LoadFrame(id, style, parent, ctx);
}

void ViewFramesMdi::RehostView(const RECT* at, BOOL dock) {
    MoveViewToHost(g_viewFramesFactory, at, &layout::kFloatingHost, dock, nullptr);
}

IMPLEMENT_DYNCREATE(ViewFramesFloating, CFloatingFrame)

CRuntimeClass* ViewFramesFactory::GetFrameClass(const GUID* host) {
    // No host given means the preferred one; a host other than the floating one gets the MDI
    // frame.
    const GUID& h = host ? *host : GetPreferredHost();
    return h == layout::kFloatingHost ? RUNTIME_CLASS(ViewFramesFloating) : RUNTIME_CLASS(ViewFramesMdi);
}

void ViewFramesFactory::GetDefaultHost(GUID* out) { *out = layout::kMdiHost; }

void ViewFrames::SetUp() {
    g_viewFramesProjects.engineObjects = &engine;
    // Kept before the first assertion, because TearDown runs even when SetUp stops early and puts
    // this handle back.
    savedResources = AfxGetResourceHandle();
    HMODULE library = LoadLibraryW(u"ZIZIZU14.dll");
    ASSERT_NE(library, nullptr);
    AfxSetResourceHandle(library);
    g_viewFramesFactory = &factory;
    // The number must match the command id that ViewFramesView reports.
    registry.Register(32803, &factory);
    // These switches are static and would otherwise carry over from the test before.
    ViewFramesView::s_failSave = false;
    ViewFramesMdi::s_refuse = false;
    app = new CWinApp(u"ViewFrames");
    main = new CMDIFrameWnd;
    ASSERT_TRUE(main->Create(nullptr, u"View Frames", WS_OVERLAPPEDWINDOW, RECT{0, 0, 800, 600}));
    app->m_pMainWnd = main;
    main->ShowWindow(SW_SHOW);
    tpl = new CBaseDocTemplate(0x7F05, RUNTIME_CLASS(ViewFramesDoc), RUNTIME_CLASS(ViewFramesMdi),
                               RUNTIME_CLASS(ViewFramesView));
    ViewFramesDoc::s_template = tpl;
    app->AddDocTemplate(tpl);
}

void ViewFrames::TearDown() {
    // Projects a layout left without views are still open.
    if (app) app->CloseAllDocuments(FALSE);
    // app is null if SetUp stopped at the library, hence the test. The window goes while app still
    // exists.
    if (app && app->m_pMainWnd) app->m_pMainWnd->DestroyWindow();
    // Delivers what the closing left in the queue before app is deleted.
    Pump();
    delete app;
    CWnd::DeleteTempMap();
    if (appKey) RegCloseKey(appKey);
    AfxSetResourceHandle(savedResources);
    // Both globals point at fixture members, which die after TearDown; they are cleared once
    // documents and windows are finished with them.
    g_viewFramesFactory = nullptr;
    g_viewFramesProjects = ProjectServices{};
}

void ViewFrames::Pump() {
    MSG m;
    // Empties the queue without waiting, so pending paints are done on return but a timer not yet
    // due is not.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

ViewFramesDoc* ViewFrames::NewDoc() {
    // A null path asks for a new document; the result is null if none was made.
    auto* doc = dynamic_cast<ViewFramesDoc*>(tpl->OpenDocumentFile(nullptr));
    Pump();
    return doc;
}

ViewFramesView* ViewFrames::MakeView(ViewFramesDoc* doc, const GUID* host) {
    ViewFramesView* view = dynamic_cast<ViewFramesView*>(CreateFactoryView(&factory, doc, host));
    Pump();
    return view;
}

std::vector<ViewFramesView*> ViewFrames::ViewsOf(CDocument* doc) {
    std::vector<ViewFramesView*> out;
    // GetNextView moves pos on, so the loop has no step of its own; views of other types are
    // passed over.
    for (POSITION pos = doc->GetFirstViewPosition(); pos;)
        if (auto* v = dynamic_cast<ViewFramesView*>(doc->GetNextView(pos))) out.push_back(v);
    return out;
}

HKEY ViewFrames::AppKey() {
    // Opened on first use and kept for the test. The test's name ends the path, so a test called
    // Dock has a key ending in \Dock and shares no values with its neighbours.
    if (!appKey) {
        std::u16string name = u"Software\\Talvo Tests\\ViewFrames\\";
        const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (const char* c = test; *c; ++c) name += char16_t(*c);
        RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &appKey, nullptr);
    }
    return appKey;
}

}  // namespace viewframes
