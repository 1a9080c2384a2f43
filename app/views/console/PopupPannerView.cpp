/*
 * Hosts the popup panner window inside an MFC view and gives it a factory and a floating frame of
 * one fixed outer size. OnCreate requires a project document, registers the view and builds the
 * panner hidden. OnInitialUpdate then sizes the frame and shows the panner, and that first show is
 * what makes the panner's controls. From then on the frame's accelerators and other commands
 * arrive in OnCmdMsg as steps on the panner, while document notices pass through OnUpdate.
 * OpenPopupPannerFor is the way in for other code: it runs the view command, looks up the
 * resulting instance and retargets it.
 */
#include "app/views/console/PopupPannerView.h"

#include "app/AppText.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/console/PopupPannerWnd.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/File.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Accel.h"
#include "platform/win/Resource.h"
#include "ui/framework/views/BaseDocument.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewDefaults.h"
#include "ui/framework/views/ViewHosting.h"

namespace {

// {1EA4DE6B-8821-4B74-8473-D7348297BC6A}
constexpr GUID kPannerViewType = {0x1EA4DE6B, 0x8821, 0x4B74, {0x84, 0x73, 0xD7, 0x34, 0x82, 0x97, 0xBC, 0x6A}};
constexpr UINT kNameText = 18198, kTitleSuffix = 18487, kPannerAccelerators = 179;
// OnCmdMsg depends on the order of these ids and on their lying in one range from kPreviousControl
// to kLastSpeakerToggle. Speakers run from 34018 to 34029 and toggles from 34030 to 34041, twelve
// each, so subtracting the first id of a run gives an index of 0 to 11.
constexpr UINT kPreviousControl = 34012, kNextControl = 34013, kNextOutput = 34014, kPreviousOutput = 34015,
               kNextStrip = 34016, kPreviousStrip = 34017, kFirstSpeaker = 34018, kFirstSpeakerToggle = 34030,
               kLastSpeakerToggle = 34041;
// The exact length of a saved placement: three 4-byte fields, two points of 8 bytes and a
// rectangle of 16. LoadState refuses any other length, so a change here makes existing saved
// blocks unreadable.
constexpr DWORD kPannerPlacementBytes = 44;

}  // namespace

IMPLEMENT_DYNCREATE(CPopupPannerView, CView)

BEGIN_MESSAGE_MAP(CPopupPannerView, CView)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CPopupPannerView::CPopupPannerView() : CAppView(kViewCommand) {}

// Defined here because the header only forward-declares CPopupPannerPolarWnd, and unique_ptr needs
// the complete type to delete it.
CPopupPannerView::~CPopupPannerView() = default;

CBaseAppViewFactory* CPopupPannerView::GetFactory() { return &PopupPannerViewFactory(); }

CFenwirthDoc* CPopupPannerView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(m_pDocument); }

void CPopupPannerView::GetViewTitle(CString& title) {
    title.Format(u"%s - %s", DocumentFrameTitle(m_pDocument).GetString(),
                 LoadAppText(kTitleSuffix).GetString());
}

// Returning -1 makes the window's creation fail. A view whose document is missing or of another
// kind is refused here, before it is registered.
int CPopupPannerView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    if (auto* frame = dynamic_cast<CBaseAppFrame*>(GetParent())) SetHostFrame(frame);
    CFenwirthDoc* doc = GetProjectDocument();
    if (!doc) return -1;
    RegisterViewInstance(this, doc);
    m_panner = std::make_unique<CPopupPannerPolarWnd>(this, doc, CPopupPannerTargets::ChooseInitialStrip(doc));
    // Created without WS_VISIBLE on purpose: the panner makes its controls on its first show
    // message, which OnInitialUpdate triggers.
    const RECT r{0, 0, CPopupPannerPolarWnd::kWidth, CPopupPannerPolarWnd::kHeight};
    if (!m_panner->Create(nullptr, u"popuppanner", WS_CHILD, r, this, 0)) {
        m_panner.reset();
        return -1;
    }
    return 0;
}

// Unregisters while m_pDocument is still at hand, then lets the base class handle the message.
void CPopupPannerView::OnDestroy() {
    UnregisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument),
                           AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
    CView::OnDestroy();
    // A parent gets WM_DESTROY before its children are destroyed, so the panner's window still
    // exists here. It has to go while its C++ object is alive to handle the messages; reset then
    // frees the object.
    if (m_panner && m_panner->GetSafeHwnd()) m_panner->DestroyWindow();
    m_panner.reset();
}

void CPopupPannerView::OnInitialUpdate() {
    if (CWnd* frame = GetParentFrame()) {
        // The sizing border goes before the frame is measured, because OuterSize counts fixed
        // borders and a small tool-window caption.
        frame->ModifyStyle(WS_MINIMIZE | WS_MAXIMIZE | WS_THICKFRAME | WS_MAXIMIZEBOX, WS_BORDER);
        frame->ModifyStyleEx(0, WS_EX_TOOLWINDOW);
        if (m_panner) m_panner->ShowWindow(SW_SHOW);
        const SIZE outer = CPopupPannerFloatingFrame::OuterSize();
        frame->SetWindowPos(nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        frame->CenterWindow();
        if (CMenu* system = frame->GetSystemMenu(FALSE))
            for (UINT id : {UINT(SC_MINIMIZE), UINT(SC_MAXIMIZE), UINT(SC_RESTORE)}) system->DeleteMenu(id, MF_BYCOMMAND);
    } else if (m_panner) {
        m_panner->ShowWindow(SW_SHOW);
    }
    // Comes last because the base class calls OnUpdate, which drops its notice unless the panner's
    // controls have been made by the show above.
    CView::OnInitialUpdate();
}

// The object argument carries a number, not an object: for some hints it is a strip number. It is
// cast back to LONG and must not be dereferenced.
void CPopupPannerView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    if (m_panner && m_panner->AreControlsCreated())
        m_panner->OnProjectNotify(LONG(hint), LONG(reinterpret_cast<intptr_t>(object)));
}

void CPopupPannerView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    if (!m_panner || !m_panner->GetSafeHwnd()) return;
    RECT r{};
    m_panner->GetWindowRect(&r);
    // Resizes the panner to the client area when it falls short in either direction. A panner that
    // is at least as large both ways keeps its size.
    if (r.right - r.left < cx || r.bottom - r.top < cy)
        m_panner->SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CPopupPannerView::OnEraseBkgnd(CDC* dc) {
    // The panner paints its own part; only what lies beside it is erased.
    if (m_panner && m_panner->GetSafeHwnd() && m_panner->IsWindowVisible()) {
        RECT r{};
        m_panner->GetWindowRect(&r);
        // GetWindowRect gives screen coordinates, while the clip region works in the view's own.
        ScreenToClient(&r);
        dc->ExcludeClipRect(&r);
    }
    return CView::OnEraseBkgnd(dc);
}

// Without effect until the panner has been shown once, as there are no controls to bind before
// that.
void CPopupPannerView::SetTarget(LONG strip, LONG stream) {
    if (!m_panner || !m_panner->AreControlsCreated()) return;
    m_panner->SetTarget(PannerTarget{strip, stream});
}

BOOL CPopupPannerView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    const BOOL ours = nID >= kPreviousControl && nID <= kLastSpeakerToggle;
    if (!ours || (nCode != CN_COMMAND && nCode != CN_UPDATE_COMMAND_UI))
        return CView::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    // A non-null handler record means MFC is asking who would handle the command, not running it,
    // so the view names itself and does nothing else.
    if (pHandlerInfo) {
        pHandlerInfo->pTarget = this;
        return TRUE;
    }
    CPopupPannerPolarWnd* p = m_panner && m_panner->AreControlsCreated() ? m_panner.get() : nullptr;
    if (nCode == CN_UPDATE_COMMAND_UI) {
        static_cast<CCmdUI*>(pExtra)->Enable(p != nullptr);
        return TRUE;
    }
    // The command still counts as handled when there is no panner ready, so it is not routed
    // further.
    if (!p) return TRUE;
    if (nID == kPreviousControl) {
        p->FocusPrevious();
    } else if (nID == kNextControl) {
        p->FocusNext();
    } else if (nID == kNextOutput || nID == kPreviousOutput) {
        p->StepOutput(nID == kNextOutput);
    } else if (nID == kNextStrip || nID == kPreviousStrip) {
        CFenwirthDoc* doc = GetProjectDocument();
        CPopupPannerTargets targets(doc);
        // Buses while the target is one, else tracks.
        p->StepStrip(nID == kNextStrip, targets.IsBus(p->GetTarget().strip));
        if (CWnd* frame = GetParentFrame()) {
            CString title;
            GetViewTitle(title);
            frame->SetWindowText(title);
        }
    } else if (nID < kFirstSpeakerToggle) {
        // The id becomes a speaker index: 34020 gives speaker 2 with variant 0 here, and 34032
        // gives speaker 2 with variant 1 in the branch below.
        p->ApplySurroundCommand(int(nID - kFirstSpeaker), 0);
    } else {
        p->ApplySurroundCommand(int(nID - kFirstSpeakerToggle), 1);
    }
    return TRUE;
}

// CFile reports write errors by throwing; they are caught here so that the caller sees a plain
// FALSE.
BOOL CPopupPannerView::SaveState(CFile* file, int) {
    CWnd* frame = GetParentFrame();
    WINDOWPLACEMENT wp{};
    wp.length = kPannerPlacementBytes;
    if (!frame || !frame->GetWindowPlacement(&wp)) return FALSE;
    BYTE block[kPannerPlacementBytes];
    layout::PutPlacementBytes(block, wp);
    try {
        file->Write(block, sizeof block);
    } catch (...) {
        return FALSE;
    }
    return TRUE;
}

BOOL CPopupPannerView::LoadState(CFile* file, const GUID*, DWORD size, int) {
    if (size != kPannerPlacementBytes || !file) return FALSE;
    BYTE block[kPannerPlacementBytes];
    if (file->Read(block, sizeof block) != sizeof block) return FALSE;
    WINDOWPLACEMENT wp = layout::GetPlacementBytes(block);
    // Its size is the panner's whatever the block says; its place is kept.
    const SIZE outer = CPopupPannerFloatingFrame::OuterSize();
    RECT& r = wp.rcNormalPosition;
    // Left and top are kept, right and bottom derived from them: with left 100 and an outer width
    // of 300, right becomes 400.
    if (r.right - r.left != outer.cx || r.bottom - r.top != outer.cy) {
        r.right = r.left + outer.cx;
        r.bottom = r.top + outer.cy;
    }
    RestoreWindowPlacement(this, GetParentFrame() != nullptr, &wp);
    return TRUE;
}

// ---- Factory ----

void CPopupPannerViewFactory::GetViewType(GUID* out) { *out = kPannerViewType; }

// The host is the one passed in, else the preferred one if set, else the default. Any host but the
// floating one gets null, so the panner has no docked frame.
CRuntimeClass* CPopupPannerViewFactory::GetFrameClass(const GUID* host) {
    GUID h{};
    if (host)
        h = *host;
    else if (GetPreferredHost() != GUID{})
        h = GetPreferredHost();
    else
        GetDefaultHost(&h);
    return h == layout::kFloatingHost ? RUNTIME_CLASS(CPopupPannerFloatingFrame) : nullptr;
}

CRuntimeClass* CPopupPannerViewFactory::GetViewClass() { return RUNTIME_CLASS(CPopupPannerView); }

void CPopupPannerViewFactory::GetDefaultHost(GUID* out) { *out = layout::kFloatingHost; }

// Built on the first call and shared by all later ones.
CPopupPannerViewFactory& PopupPannerViewFactory() {
    static CPopupPannerViewFactory factory;
    return factory;
}

// ---- Frame ----

IMPLEMENT_DYNCREATE(CPopupPannerFloatingFrame, CFloatingFrame)

BEGIN_MESSAGE_MAP(CPopupPannerFloatingFrame, CFloatingFrame)
    ON_WM_GETMINMAXINFO()
END_MESSAGE_MAP()

CPopupPannerFloatingFrame::CPopupPannerFloatingFrame() : CFloatingFrame(FALSE) {
    SetDockPosition(&layout::kFloatingHost);
    CBaseAppFrame::SetTitle(LoadAppText(kNameText));
    SuppressDocking(TRUE);
}

// Client size plus both fixed borders, and in height the small caption too. The system metrics are
// read on each call, not cached.
SIZE CPopupPannerFloatingFrame::OuterSize() {
    return SIZE{CPopupPannerPolarWnd::kWidth + 2 * GetSystemMetrics(SM_CXFIXEDFRAME),
                CPopupPannerPolarWnd::kHeight + GetSystemMetrics(SM_CYSMCAPTION) + 2 * GetSystemMetrics(SM_CYFIXEDFRAME)};
}

void CPopupPannerFloatingFrame::OnGetMinMaxInfo(MINMAXINFO* info) {
    CFloatingFrame::OnGetMinMaxInfo(info);
    if (!info) return;
    const SIZE outer = OuterSize();
    // Equal minimum and maximum leave nothing to drag. Set after the base call so that its values
    // do not win.
    info->ptMinTrackSize = POINT{outer.cx, outer.cy};
    info->ptMaxTrackSize = POINT{outer.cx, outer.cy};
}

BOOL CPopupPannerFloatingFrame::PreTranslateMessage(MSG* msg) {
    if (msg && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) {
        // The table is loaded at the first key message and kept. A translated key is sent to this
        // frame as a command and goes no further as a key.
        if (!m_accel) m_accel = LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kPannerAccelerators));
        if (m_accel && TranslateAcceleratorW(GetSafeHwnd(), m_accel, msg)) return TRUE;
    }
    return CFloatingFrame::PreTranslateMessage(msg);
}

BOOL OpenPopupPannerFor(CFenwirthDoc* doc, LONG strip, LONG stream) {
    if (!doc) return FALSE;
    // The lookup below relies on this command having opened the view by the time it returns; if no
    // instance is found, the result is FALSE.
    doc->OnCmdMsg(CPopupPannerView::kViewCommand, CN_COMMAND, nullptr, nullptr);
    CBaseAppView* view = nullptr;
    if (!PopupPannerViewFactory().LookupInstance(doc, &view) || !view) return FALSE;
    auto* panner = dynamic_cast<CPopupPannerView*>(view);
    if (!panner) return FALSE;
    panner->SetTarget(strip, stream);
    return TRUE;
}
