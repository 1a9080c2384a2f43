#include "app/views/strips/controls/TVBusSendButtons.h"

#include "app/AppText.h"
#include "app/EditGuards.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/StripSendCommands.h"
#include "app/views/strips/TVStripBase.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/BusQueries.h"
#include "audio/graph/topology/TopologyManager.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "ui/controls/NWControlSite.h"

namespace {
constexpr UINT kPreText = 17287, kPostText = 17420, kEnableOnTip = 18222, kEnableOffTip = 18239,
               kPrePostOffTip = 18240, kPrePostOnTip = 18241;

CString SendTipOf(UINT id, const CString& name) {
    CString out;
    out.Format(LoadAppText(id), static_cast<LPCWSTR>(name));
    return out;
}

CString SendDestinationName(CTopologyManager* t, LONG owner, LONG stream) {
    CString name;
    const LONG node = GetSendDestinationNode(t, owner, stream);
    if (node >= 0 && FAILED(t->GetBusName(node, &name))) name.Empty();
    return name;
}

// A screen colour of the send controls; while the program has no screen colours (every index
// gives the button face) the system's colours of the same roles stand in, so the controls show.
COLORREF SendRowColour(int index) {
    const COLORREF c = StripScreenColor(index);
    if (c != GetSysColor(COLOR_BTNFACE)) return c;
    switch (index) {
        case 225: return GetSysColor(COLOR_HIGHLIGHT);
        case 64: return GetSysColor(COLOR_BTNSHADOW);
        default: return GetSysColor(COLOR_BTNTEXT);
    }
}

// A send's colour tab: 5 by 4 at the button's bottom right.
void SendTabAtCorner(CNWControl* c) { c->SetIndicatorSize(-5, -4); }
}  // namespace

namespace {
int g_sendButtonBinding = 0;  // UI thread only
}  // namespace

CSendButtonBindScope::CSendButtonBindScope() { ++g_sendButtonBinding; }
CSendButtonBindScope::~CSendButtonBindScope() { --g_sendButtonBinding; }
bool CSendButtonBindScope::Active() { return g_sendButtonBinding > 0; }

CTopologyManager* StripTopology(CTVStripBase* strip) {
    CFenwirthDoc* doc = strip ? strip->GetProjectDocument() : nullptr;
    CProjectGraph* graph = doc ? doc->GetProjectGraph() : nullptr;
    return graph ? &graph->Manager() : nullptr;
}

LONG GetSendDestinationNode(CTopologyManager* topology, LONG owner, LONG sendStream) {
    LONG peer = -1, peerStream = -1;
    if (!topology || FAILED(topology->GetConnection(owner, sendStream, &peer, &peerStream))) return -1;
    return peer;
}

BOOL GetSendOutputIndex(CTopologyManager* topology, LONG owner, LONG sendStream, LONG* index) {
    IAudioProcessor* node = nullptr;
    if (!topology || !index || FAILED(topology->GetNode(owner, &node)) || !node) return FALSE;
    LONG at = -1;
    if (FAILED(node->GetOutputStreamIndex(sendStream, &at)) || at < 0) return FALSE;
    *index = at;
    return TRUE;
}

HRESULT IsSendTapSet(CTopologyManager* topology, LONG owner, LONG index) {
    return topology ? topology->IsOutputPreFader(owner, index) : E_UNEXPECTED;
}

// ---- Enable ----

CTVBusEnableButton::CTVBusEnableButton(CNWControlSite* site, CTVStripBase* strip, int owner, int sendStream)
    : CTVButtonControl(site, strip), m_owner(owner), m_sendStream(sendStream) {
    if (CTopologyManager* t = StripTopology(strip); t && GetSendDestinationNode(t, owner, sendStream) >= 0)
        SetName(SendDestinationName(t, owner, sendStream));
    SendTabAtCorner(this);
}

void CTVBusEnableButton::Refresh() {
    CTopologyManager* t = StripTopology(m_strip);
    if (!t) return;
    const BOOL on = IsBusOutputEnabled(t, m_owner, m_sendStream) == S_OK;
    if (GetSendDestinationNode(t, m_owner, m_sendStream) >= 0) SetName(SendDestinationName(t, m_owner, m_sendStream));
    // Shown only: the group hears the user's changes, not the graph read back.
    CTVButtonControl::SetValue(on ? 1.0 : 0.0, FALSE);
}

void CTVBusEnableButton::Toggle() {
    if (IsProgramRecording()) return;
    CTopologyManager* t = StripTopology(m_strip);
    if (!t) return;
    SetValue(IsBusOutputEnabled(t, m_owner, m_sendStream) == S_OK ? 0.0 : 1.0, TRUE);
}

void CTVBusEnableButton::SetValue(double v, BOOL notify) {
    if (!notify && CSendButtonBindScope::Active()) return;
    if ((v >= 0.5) == (GetValue() >= 0.5)) return;
    CTopologyManager* t = StripTopology(m_strip);
    CFenwirthDoc* doc = m_strip ? m_strip->GetProjectDocument() : nullptr;
    if (!t || !doc) return;
    HRESULT hr = S_OK;
    if (notify) {
        // The user's switch is a step of the undo history.
        hr = SetSendEnabled(doc, m_owner, m_sendStream, v >= 0.5);
    } else {
        CDocEditPause pause(doc->GetSeq(), CDocEditPause::kNotify | CDocEditPause::kGraphRuns);
        CGraphEditHold edit(doc->GetProjectGraph(), 0);
        hr = SetConnectionEnabled(t, m_owner, m_sendStream, v >= 0.5);
    }
    // A send the graph would not switch keeps the state it shows.
    if (FAILED(hr)) return;
    doc->SetModifiedFlag(TRUE);
    CTVButtonControl::SetValue(v, notify);
    if (m_site) m_site->InvalidateControl(this, &m_rect);
}

void CTVBusEnableButton::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    const int side = m_rect.bottom - m_rect.top;
    const int left = (m_rect.left + m_rect.right - side) / 2;
    RECT box{left + 3, m_rect.top + 3, left + side - 3, m_rect.bottom - 3};
    if (box.right > box.left && box.bottom > box.top) {
        if (GetValue() >= 0.5) dc->FillSolidRect(&box, SendRowColour(225));
        CBrush frame(SendRowColour(64));
        dc->FrameRect(&box, &frame);
    }
    DrawColourTab(dc);
    DrawFocusFrame(dc);
}

void CTVBusEnableButton::GetTooltipText(CString* out) const {
    if (out) *out = SendTipOf(GetValue() >= 0.5 ? kEnableOnTip : kEnableOffTip, GetName());
}

// ---- Pre / post ----

CTVBusPrePostButton::CTVBusPrePostButton(CNWControlSite* site, CTVStripBase* strip, int owner, int sendStream)
    : CTVButtonControl(site, strip), m_owner(owner), m_sendStream(sendStream), m_offText(LoadAppText(kPreText)),
      m_onText(LoadAppText(kPostText)) {
    if (CTopologyManager* t = StripTopology(strip); t && GetSendDestinationNode(t, owner, sendStream) >= 0)
        SetName(SendDestinationName(t, owner, sendStream));
    // Unset until the first value: that one is applied whatever the graph holds.
    CNWControl::SetValue(-1.0, FALSE);
    SendTabAtCorner(this);
}

double CTVBusPrePostButton::GraphValue(CTopologyManager* t, int owner, int sendStream) {
    LONG index = -1;
    if (!GetSendOutputIndex(t, owner, sendStream, &index)) return 1.0;
    return IsSendTapSet(t, owner, index) == S_OK ? 0.0 : 1.0;
}

void CTVBusPrePostButton::Refresh() {
    CTopologyManager* t = StripTopology(m_strip);
    if (!t) return;
    if (GetSendDestinationNode(t, m_owner, m_sendStream) >= 0) SetName(SendDestinationName(t, m_owner, m_sendStream));
    CNWControl::SetValue(GraphValue(t, m_owner, m_sendStream), FALSE);
}

void CTVBusPrePostButton::Toggle() {
    if (IsProgramRecording()) return;
    CTopologyManager* t = StripTopology(m_strip);
    if (!t) return;
    LONG index = -1;
    if (!GetSendOutputIndex(t, m_owner, m_sendStream, &index)) return;
    SetValue(IsSendTapSet(t, m_owner, index) == S_OK ? 1.0 : 0.0, TRUE);
    if (m_strip) m_strip->NotifyDocument(m_strip->GetTrack() ? 6 : 7, -1);
}

void CTVBusPrePostButton::SetValue(double v, BOOL notify) {
    if (!notify && CSendButtonBindScope::Active()) return;
    const BOOL unset = GetValue() < 0.0;
    if (!unset && (v >= 0.5) == (GetValue() >= 0.5)) return;
    CTopologyManager* t = StripTopology(m_strip);
    LONG index = -1;
    if (!t || !GetSendOutputIndex(t, m_owner, m_sendStream, &index)) return;
    const BOOL tap = v < 0.5;
    if ((IsSendTapSet(t, m_owner, index) == S_OK) != tap) {
        CFenwirthDoc* doc = m_strip->GetProjectDocument();
        if (notify && doc) {
            // The user's switch is a step of the undo history.
            if (FAILED(SetSendPreFader(doc, m_owner, m_sendStream, tap))) return;
        } else {
            CDocEditPause pause(doc ? doc->GetSeq() : nullptr, CDocEditPause::kGraphRuns);
            CGraphEditHold edit(doc ? doc->GetProjectGraph() : nullptr, 0);
            if (FAILED(t->SetOutputPreFader(m_owner, index, tap))) return;
        }
    }
    if (notify) m_strip->SetDocumentModified();
    CTVButtonControl::SetValue(v, notify);
    if (m_site) m_site->InvalidateControl(this, &m_rect);
}

void CTVBusPrePostButton::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    CFont* old = CNWControl::NormalFont() ? dc->SelectObject(CNWControl::NormalFont()) : nullptr;
    const int mode = dc->SetBkMode(TRANSPARENT);
    const COLORREF text = dc->SetTextColor(SendRowColour(74));
    RECT r{m_rect.left + 3, m_rect.top, m_rect.right, m_rect.bottom};
    dc->DrawText(GetValue() >= 0.5 ? m_onText : m_offText, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    dc->SetTextColor(text);
    dc->SetBkMode(mode);
    if (old) dc->SelectObject(old);
    DrawColourTab(dc);
    DrawFocusFrame(dc);
}

void CTVBusPrePostButton::GetTooltipText(CString* out) const {
    if (out) *out = SendTipOf(GetValue() >= 0.5 ? kPrePostOnTip : kPrePostOffTip, GetName());
}

// ---- Name ----

CTVBusSendNameCtrl::CTVBusSendNameCtrl(CNWControlSite* site, CTVStripBase* strip, int owner, int sendStream,
                                       ISendRowMenuHost* host)
    : CTVControl(site, strip), m_owner(owner), m_sendStream(sendStream), m_host(host) {
    CTVBusSendNameCtrl::Refresh();
}

void CTVBusSendNameCtrl::Refresh() {
    CTopologyManager* t = StripTopology(m_strip);
    SetName(t ? SendDestinationName(t, m_owner, m_sendStream) : CString());
}

void CTVBusSendNameCtrl::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    const COLORREF colour = SendRowColour(74);
    CFont* old = CNWControl::NormalFont() ? dc->SelectObject(CNWControl::NormalFont()) : nullptr;
    const int mode = dc->SetBkMode(TRANSPARENT);
    const COLORREF text = dc->SetTextColor(colour);
    RECT r{m_rect.left + 3, m_rect.top, m_rect.right - 12, m_rect.bottom};
    dc->DrawText(GetName(), &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    dc->SetTextColor(text);
    dc->SetBkMode(mode);
    if (old) dc->SelectObject(old);
    // The drop-down mark: three lines of 5, 3 and 1 pixels.
    const int x = m_rect.right - 10, mid = (m_rect.top + m_rect.bottom) / 2;
    for (int k = 0; k < 3; ++k) dc->FillSolidRect(x + k, mid - 1 + k, 5 - 2 * k, 1, colour);
    DrawFocusFrame(dc);
}

BOOL CTVBusSendNameCtrl::OnAction(int code) {
    if (code == NWA_COMMAND) {
        if (m_host) m_host->OpenSendMenu(m_sendStream);
        return TRUE;
    }
    return CTVControl::OnAction(code);
}

void CTVBusSendNameCtrl::GetTooltipText(CString* out) const {
    if (out) *out = GetName();
}
