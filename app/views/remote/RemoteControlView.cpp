#include "app/views/remote/RemoteControlView.h"

#include <algorithm>

#include "app/AppText.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/ViewPlacementRecord.h"
#include "app/views/console/MixerValueText.h"
#include "model/AutomationIds.h"
#include "model/ParamConnectionTemplate.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "model/SeqPerProjectHost.h"
#include "platform/com/ComPtr.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/WinApp.h"
#include "surfaces/MidiInConnectionImpl.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"
#include "ui/framework/views/BaseDocument.h"
#include "ui/framework/views/ViewDefaults.h"

namespace {

constexpr UINT kTitleSuffix = 65001, kUnnamed = 65017;
// Line formats by message kind, the parameter's name first.
constexpr UINT kControllerLine = 65008, kNrpnLine = 65009, kRpnLine = 65010, kWheelLine = 65011,
               kToggleLine = 65012, kGateLine = 65013, kSysxLine = 65014, kAftertouchLine = 65015;
constexpr int kListId = 1;
// {35940BEE-07B0-4FD1-9F4E-19E53503B205}
constexpr GUID kRemoteControlType = {0x35940BEE, 0x07B0, 0x4FD1, {0x9F, 0x4E, 0x19, 0xE5, 0x35, 0x03, 0xB2, 0x05}};
// {8BB28003-0C82-11D4-9CCD-0050DAC9CAC1}
constexpr GUID kRemoteControlDockPosition = {0x8BB28003, 0x0C82, 0x11D4, {0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};

CPlacementCache& RemoteControlPlacements() {
    static CPlacementCache cache;
    return cache;
}

// What a strip's control drives, named by its parameter's kind: the controls themselves carry
// no name.
CString KindName(const GUID& type, DWORD number) {
    struct Kind {
        const GUID* type;
        UINT text;
    };
    const Kind kinds[] = {
        {&mixerparam::kVolume, 65018},    {&mixerparam::kPan, 65019},       {&mixerparam::kMute, 65020},
        {&mixerparam::kSolo, 65021},      {&mixerparam::kInputGain, 65022}, {&mixerparam::kInputPan, 65023},
        {&mixerparam::kInterleave, 65024}, {&mixerparam::kSendLevel, 65025}, {&mixerparam::kSendPan, 65026},
        {&PARAM_TYPE_TRIM, 65027},        {&PARAM_TYPE_VEL_OFFSET, 65028},  {&PARAM_TYPE_KEY_OFFSET, 65029},
    };
    for (const Kind& k : kinds)
        if (*k.type == type) return LoadAppText(k.text);
    if (type != PARAM_TYPE_CONTROLLER || number > 127) return CString();
    // A MIDI track's volume and pan are its controllers 7 and 10.
    if (number == 7) return LoadAppText(65018);
    if (number == 10) return LoadAppText(65019);
    CString text;
    text.Format(LoadAppText(65030).GetString(), int(number));
    return text;
}

CString Hex(const std::vector<BYTE>& bytes) {
    CString out, one;
    for (BYTE b : bytes) {
        one.Format(out.IsEmpty() ? u"%02X" : u" %02X", unsigned(b));
        out += one;
    }
    return out;
}

}  // namespace

CString DescribeRemoteAssignment(CSeq* project, CMidiInConnection* connection) {
    auto* c = dynamic_cast<CMidiInConnectionImpl*>(connection);
    if (!c) return CString();
    // The parameter by its group's name, the connection's own, or else its kind, after the name
    // of the track that holds it.
    CString parameter;
    LPWSTR text = nullptr;
    ComPtr<IParamConnectionGroup> group;
    if (SUCCEEDED(c->GetConnectionGroup(&group)) && group && SUCCEEDED(group->GetName(&text)) && text) parameter = text;
    CoTaskMemFree(text);
    text = nullptr;
    if (parameter.IsEmpty() && SUCCEEDED(c->GetName(&text)) && text) parameter = text;
    CoTaskMemFree(text);
    GUID type = GUID_NULL;
    DWORD parameterNumber = 0;
    if (parameter.IsEmpty() && SUCCEEDED(c->GetParameterAttributes(&type, &parameterNumber)))
        parameter = KindName(type, parameterNumber);
    CString name = parameter;
    GUID container = GUID_NULL, id = GUID_NULL;
    LONG number = 0;
    CTrack* track = nullptr;
    if (project && SUCCEEDED(c->GetContainerAttributes(&container, &number, &id)) && container == CONTAINER_TRACK &&
        SUCCEEDED(project->GetTrackById(number, &track)) && track && track->GetName() && *track->GetName())
        name = parameter.IsEmpty() ? CString(track->GetName()) : CString(track->GetName()) + u" " + parameter;
    if (name.IsEmpty()) name = LoadAppText(kUnnamed);
    const int channel = int(c->GetChannel()) + 1;
    CString line;
    switch (c->GetMsgType()) {
    case CBaseMidiConnection::MT_CONTROLLER:
        line.Format(LoadAppText(kControllerLine).GetString(), name.GetString(), int(c->GetCtrlNum()), channel);
        break;
    case CBaseMidiConnection::MT_NRPN:
        line.Format(LoadAppText(kNrpnLine).GetString(), name.GetString(), int(c->GetNrpnNum()), channel);
        break;
    case CBaseMidiConnection::MT_RPN:
        line.Format(LoadAppText(kRpnLine).GetString(), name.GetString(), int(c->GetRpnNum()), channel);
        break;
    case CBaseMidiConnection::MT_WHEEL:
        line.Format(LoadAppText(kWheelLine).GetString(), name.GetString(), channel);
        break;
    case CBaseMidiConnection::MT_NOTE_TOGGLE:
        line.Format(LoadAppText(kToggleLine).GetString(), name.GetString(), int(c->GetNoteNum()), channel);
        break;
    case CBaseMidiConnection::MT_NOTE_GATE:
        line.Format(LoadAppText(kGateLine).GetString(), name.GetString(), int(c->GetNoteNum()), channel);
        break;
    case CBaseMidiConnection::MT_CHANNEL_AFTERTOUCH:
        line.Format(LoadAppText(kAftertouchLine).GetString(), name.GetString(), channel);
        break;
    default:
        line.Format(LoadAppText(kSysxLine).GetString(), name.GetString(), Hex(c->GetSysxPrefix()).GetString(),
                    Hex(c->GetSysxSuffix()).GetString());
        break;
    }
    return line;
}

IMPLEMENT_DYNCREATE(CRemoteControlView, CView)

BEGIN_MESSAGE_MAP(CRemoteControlView, CView)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
    ON_WM_SETFOCUS()
END_MESSAGE_MAP()

CRemoteControlView::CRemoteControlView() : CAppView(65000) {}

CBaseAppViewFactory* CRemoteControlView::GetFactory() { return &RemoteControlViewFactory(); }

CSeq* CRemoteControlView::GetProject() const {
    auto* doc = dynamic_cast<CFenwirthDoc*>(m_pDocument);
    return doc ? doc->GetSeq() : nullptr;
}

void CRemoteControlView::GetViewTitle(CString& title) {
    title.Format(u"%s - %s", DocumentFrameTitle(m_pDocument).GetString(), LoadAppText(kTitleSuffix).GetString());
}

BOOL CRemoteControlView::PreCreateWindow(CREATESTRUCT& cs) {
    if (!CView::PreCreateWindow(cs)) return FALSE;
    cs.style |= WS_BORDER;
    cs.dwExStyle &= ~DWORD(WS_EX_CLIENTEDGE);
    return TRUE;
}

int CRemoteControlView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    if (auto* frame = dynamic_cast<CBaseAppFrame*>(GetParent())) SetHostFrame(frame);
    HFONT font = COurToolTipCtrl::GetSharedFont();
    if (!font) font = reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    if (HDC dc = ::GetDC(m_hWnd)) {
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        m_charWidth = std::max<int>(1, tm.tmAveCharWidth);
        m_charHeight = std::max<int>(8, tm.tmHeight);
        SelectObject(dc, old);
        ::ReleaseDC(m_hWnd, dc);
    }
    if (!m_list.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | LBS_NOINTEGRALHEIGHT, RECT{0, 0, 10, 10}, this,
                       kListId))
        return -1;
    m_list.SetFont(CFont::FromHandle(font));
    Fill();
    m_list.SetTopIndex(0);
    RegisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument));
    return 0;
}

void CRemoteControlView::OnDestroy() {
    UnregisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument),
                           AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
    CView::OnDestroy();
}

void CRemoteControlView::Fill() {
    if (!m_list.m_hWnd) return;
    const int selected = std::max(0, m_list.GetCurSel());
    m_list.SendMessage(WM_SETREDRAW, FALSE);
    m_list.ResetContent();
    CSeq* project = GetProject();
    CSeqPerProjectHost* host = project ? project->GetPerProjectHost() : nullptr;
    CRemoteControlMgr* list = host ? host->GetRemoteControlMgr() : nullptr;
    for (int i = 0, n = list ? list->GetCount() : 0; i < n; ++i) {
        const CString line = DescribeRemoteAssignment(project, list->GetAt(i));
        if (!line.IsEmpty()) m_list.AddString(line.GetString());
    }
    if (m_list.GetCount() > 0) m_list.SetCurSel(std::min(selected, m_list.GetCount() - 1));
    m_list.SendMessage(WM_SETREDRAW, TRUE);
    m_list.Invalidate();
}

BOOL CRemoteControlView::SaveState(CFile* file, int) { return RemoteControlPlacements().Save(this, file); }

BOOL CRemoteControlView::LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) {
    // A block of another kind is none of this view's: nothing to read, nothing lost.
    if (!blockType || *blockType != kRemoteControlType) return TRUE;
    return RemoteControlPlacements().Load(this, file, TRUE, size, mode);
}

void CRemoteControlView::OnUpdate(CView*, LPARAM hint, CObject*) {
    // The now time moves many times a second while playing and changes no assignment.
    if (hint != 14) Fill();
}

void CRemoteControlView::OnActivateView(BOOL activate, CView* activated, CView* deactivated) {
    CView::OnActivateView(activate, activated, deactivated);
    if (activate) Fill();
}

void CRemoteControlView::OnSize(UINT nType, int cx, int cy) {
    CView::OnSize(nType, cx, cy);
    if (nType == SIZE_MINIMIZED || !m_list.m_hWnd) return;
    const int w = m_charWidth, h = m_charHeight;
    m_list.MoveWindow(w / 2, h, std::max(1, cx - w), std::max(1, cy - h));
}

BOOL CRemoteControlView::OnEraseBkgnd(CDC* pDC) {
    RECT r{};
    GetClientRect(&r);
    pDC->FillSolidRect(&r, GetSysColor(COLOR_BTNFACE));
    return TRUE;
}

void CRemoteControlView::OnSetFocus(CWnd*) {
    if (m_list.m_hWnd) m_list.SetFocus();
}

void RefreshRemoteControlViews(CDocument* document) {
    if (!document) return;
    for (POSITION p = document->GetFirstViewPosition(); p;)
        if (auto* view = dynamic_cast<CRemoteControlView*>(document->GetNextView(p))) view->Fill();
}

void CRemoteControlViewFactory::GetViewType(GUID* out) { *out = kRemoteControlType; }

CRuntimeClass* CRemoteControlViewFactory::GetFrameClass(const GUID*) { return RUNTIME_CLASS(CRemoteControlFrame); }

CRuntimeClass* CRemoteControlViewFactory::GetViewClass() { return RUNTIME_CLASS(CRemoteControlView); }

void CRemoteControlViewFactory::GetDefaultHost(GUID* out) { *out = kRemoteControlDockPosition; }

CRemoteControlViewFactory& RemoteControlViewFactory() {
    static CRemoteControlViewFactory factory;
    return factory;
}

IMPLEMENT_DYNCREATE(CRemoteControlFrame, CChildFrame)

CRemoteControlFrame::CRemoteControlFrame() : CChildFrame(FALSE, FALSE) {
    SetDockPosition(&kRemoteControlDockPosition);
    CBaseAppFrame::SetTitle(LoadAppText(RemoteControlViewFactory().GetNameStringId()));
}
