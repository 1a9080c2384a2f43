#include "app/views/panel/PanelView.h"

#include <string>
#include <vector>

#include "app/AppText.h"
#include "app/documents/FenwirthDoc.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "panels/DefaultPanel.h"
#include "panels/Panel.h"
#include "panels/PanelMidi.h"
#include "panels/PanelWindow.h"
#include "panels/Widget.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/File.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "seqengine/MidiDevices.h"
#include "ui/framework/views/BaseDocument.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewDefaults.h"
#include "ui/framework/views/ViewHosting.h"

namespace {

// {8DAE1E00-8003-11D0-B2A5-00AA0061EA5D}
constexpr GUID kPanelViewType = {0x8DAE1E00, 0x8003, 0x11D0, {0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D}};
// {8BB28001-0C82-11D4-9CCD-0050DAC9CAC1}
constexpr GUID kPanelDefaultHost = {0x8BB28001, 0x0C82, 0x11D4, {0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};
constexpr UINT kPanelWindowId = 33622;
// The view's name, the default panel's name, and the message for a project offering no track.
constexpr UINT kPanelViewName = 16466, kDefaultPanelName = 29183, kPanelNoTracks = 17799;
// A track's volume or pan changed (the changed track's id rides along).
constexpr LPARAM kPanelHintTrackChanged = 6;

}  // namespace

IMPLEMENT_DYNCREATE(CPanelView, CView)

BEGIN_MESSAGE_MAP(CPanelView, CView)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_SETFOCUS()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CPanelView::CPanelView() : CAppView(32877) {}

CPanelView::~CPanelView() {
    // The window draws the panel's widgets: it goes first.
    m_window.reset();
    m_panel.reset();
}

CBaseAppViewFactory* CPanelView::GetFactory() { return &PanelViewFactory(); }

CFenwirthDoc* CPanelView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(m_pDocument); }

int CPanelView::StripHeight() { return 0; }

void CPanelView::GetViewTitle(CString& title) {
    const std::u16string name = m_panel ? m_panel->GetTitle() : std::u16string();
    const CString panelName = name.empty() ? LoadAppText(kDefaultPanelName) : CString(name.c_str());
    if (!m_pDocument) {
        title = panelName;
        return;
    }
    CString t;
    t.Format(u"%s - %s", DocumentFrameTitle(m_pDocument).GetString(), panelName.GetString());
    title = t;
}

void CPanelView::RefreshTitle() {
    if (auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame())) frame->OnUpdateFrameTitle(TRUE);
}

CTrack* CPanelView::TrackAt(int index) const {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CTrack* track = nullptr;
    if (!seq || index < 0 || FAILED(seq->GetTrackById(index, &track))) return nullptr;
    return track;
}

void CPanelView::BindPanelToProject() {
    CPanel* panel = m_panel.get();
    panel->SetTrackSource([this](int index) { return TrackAt(index) ? TRUE : FALSE; });
    panel->SetTrackNameSource([this](int index, std::u16string* name) {
        CTrack* track = TrackAt(index);
        if (!track) return FALSE;
        const WCHAR* text = track->GetName(TRUE);
        *name = text ? text : u"";
        return TRUE;
    });
    panel->SetTrackChannelSource([this](int index) {
        CTrack* track = TrackAt(index);
        return track ? static_cast<int>(track->GetStrip().GetChannel()) : -1;
    });
    panel->SetNowTicksSource([this]() -> DWORD {
        CFenwirthDoc* doc = GetProjectDocument();
        CSeq* seq = doc ? doc->GetSeq() : nullptr;
        LONG now = 0;
        if (seq) seq->GetNowTicks(&now);
        return now > 0 ? static_cast<DWORD>(now) : 0;
    });
    panel->SetTrackMixerSink([this](int index, BOOL pan, double value) {
        CTrack* track = TrackAt(index);
        CFenwirthDoc* doc = GetProjectDocument();
        if (!track || !doc) return;
        if (pan) track->GetStrip().SetPan(value);
        else track->GetStrip().SetVolume(value);
        doc->SetModifiedFlag(TRUE);
        doc->UpdateAllViews(this, kPanelHintTrackChanged, nullptr);
    });
    panel->SetTrackMixerSource([this](int index, BOOL pan, double* value) {
        CTrack* track = TrackAt(index);
        if (!track) return FALSE;
        *value = pan ? track->GetStrip().GetPan() : track->GetStrip().GetVolume();
        return TRUE;
    });
    panel->SetOutput(MakeSequencerOutput([this](int index) { return TrackAt(index); }));
    panel->SetMessageSink([](UINT id) { AfxMessageBox(LoadAppText(id), MB_OK | MB_ICONEXCLAMATION); });
}

int CPanelView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq) return -1;
    m_panel = std::make_unique<CPanel>();
    BindPanelToProject();
    m_window = std::make_unique<CPanelWindow>(m_panel.get());
    RECT client{};
    GetClientRect(&client);
    client.top = StripHeight();
    if (!m_window->Create(m_hWnd, kPanelWindowId, &client)) return -1;
    // Named as the panel is, for what reads windows by their names.
    ::SetWindowTextW(m_window->GetHwnd(), LoadAppText(kDefaultPanelName).GetString());
    m_window->SetActivateHook([this]() {
        if (CWnd* frame = GetParentFrame()) frame->SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    });
    m_window->SetModifiedHook([this]() {
        if (CFenwirthDoc* d = GetProjectDocument()) d->SetModifiedFlag(TRUE);
    });
    m_window->SetOutputDevicesSource([this]() {
        std::vector<std::u16string> names;
        CFenwirthDoc* d = GetProjectDocument();
        CSeq* project = d ? d->GetSeq() : nullptr;
        if (!project) return names;
        CSeqPortList ports = CSeqPortList::OfProject(project);
        for (int port = 0, count = ports.GetOutputCount(); port < count; ++port) names.push_back(ports.GetOutputName(port));
        return names;
    });
    std::vector<PanelTrackOffer> offers;
    for (LONG id : doc->GetSelectedOrCurrentTracks()) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrackById(id, &track)) || !track) continue;
        PanelTrackOffer offer;
        offer.id = id;
        const WCHAR* name = track->GetName(TRUE);
        offer.name = name ? name : u"";
        offer.audio = track->IsAudioTrack();
        offers.push_back(offer);
    }
    if (offers.empty()) {
        AfxMessageBox(LoadAppText(kPanelNoTracks), MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    PanelMetrics metrics;
    metrics.charWidth = m_window->GetCharWidth();
    metrics.lineHeight = m_window->GetLineHeight();
    metrics.screenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (!BuildDefaultPanel(m_panel.get(), offers, metrics, [](UINT id) {
            const CString text = LoadAppText(id);
            return std::u16string(text.GetString(), text.GetString() + text.GetLength());
        }))
        return -1;
    // Until playback is followed, the strips show where their tracks' mixers stand.
    m_panel->PullTrackMixerValues();
    m_window->UpdateVScroll();
    if (auto* frame = dynamic_cast<CBaseAppFrame*>(GetParent())) SetHostFrame(frame);
    RegisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument));
    return 0;
}

void CPanelView::OnDestroy() {
    UnregisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument),
                           AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
    m_window.reset();
    CView::OnDestroy();
}

void CPanelView::OnSize(UINT nType, int cx, int cy) {
    CView::OnSize(nType, cx, cy);
    if (nType == SIZE_MINIMIZED || cx <= 0 || cy <= 0 || !m_window || !m_window->GetHwnd()) return;
    const int top = StripHeight();
    ::MoveWindow(m_window->GetHwnd(), 0, top, cx, cy > top ? cy - top : 0, TRUE);
}

void CPanelView::OnSetFocus(CWnd*) {
    if (m_window && m_window->GetHwnd()) ::SetFocus(m_window->GetHwnd());
}

BOOL CPanelView::OnEraseBkgnd(CDC*) { return TRUE; }

void CPanelView::OnDraw(CDC*) {}

void CPanelView::OnUpdate(CView*, LPARAM, CObject*) {}

BOOL CPanelView::SaveState(CFile* file, int) { return m_panel ? m_panel->SaveState(file) : FALSE; }

BOOL CPanelView::LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) {
    if (!blockType || *blockType != kPanelViewType || !m_panel || mode < 0 || mode > 2) return FALSE;
    // A new panel is built from the tracks chosen now, not from whatever panel closed last.
    if (mode == 2) return TRUE;
    BeginWaitCursor();
    const BOOL ok = m_panel->LoadState(file, size, mode != 0);
    EndWaitCursor();
    if (m_window && m_window->GetHwnd()) {
        m_window->UpdateVScroll();
        ::InvalidateRect(m_window->GetHwnd(), nullptr, FALSE);
    }
    RefreshTitle();
    return ok;
}

void CPanelViewFactory::GetViewType(GUID* out) { *out = kPanelViewType; }

CRuntimeClass* CPanelViewFactory::GetFrameClass(const GUID* host) {
    const GUID& h = host ? *host : GetPreferredHost();
    return h == layout::kFloatingHost ? RUNTIME_CLASS(CPanelViewFloatingFrame) : RUNTIME_CLASS(CPanelViewMDIFrame);
}

CRuntimeClass* CPanelViewFactory::GetViewClass() { return RUNTIME_CLASS(CPanelView); }

void CPanelViewFactory::GetDefaultHost(GUID* out) { *out = kPanelDefaultHost; }

UINT CPanelViewFactory::GetNameStringId() { return kPanelViewName; }

CPanelViewFactory& PanelViewFactory() {
    static CPanelViewFactory factory;
    return factory;
}

IMPLEMENT_DYNCREATE(CPanelViewMDIFrame, CChildFrame)

CPanelViewMDIFrame::CPanelViewMDIFrame() : CChildFrame(TRUE, TRUE) {
    SetDockPosition(&layout::kMdiHost);
    CBaseAppFrame::SetTitle(LoadAppText(kPanelViewName));
}

void CPanelViewMDIFrame::RehostView(const RECT* at, BOOL dock) {
    MoveViewToHost(&PanelViewFactory(), at, &layout::kFloatingHost, dock,
                   AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
}

IMPLEMENT_DYNCREATE(CPanelViewFloatingFrame, CFloatingFrame)

CPanelViewFloatingFrame::CPanelViewFloatingFrame() : CFloatingFrame(TRUE) {
    SetDockPosition(&layout::kMdiHost);
    CBaseAppFrame::SetTitle(LoadAppText(kPanelViewName));
}
