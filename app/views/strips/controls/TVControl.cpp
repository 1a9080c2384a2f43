#include "app/views/strips/controls/TVControl.h"

#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/TVStripBase.h"
#include <cmath>

#include "platform/mfc/Dc.h"
#include "ui/controls/WidgetAutomation.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/WinApp.h"
#include "ui/framework/bars/ScreenColors.h"

CTVControl::CTVControl(CNWControlSite* site, CTVStripBase* strip) : CNWControl(site), m_strip(strip) {}

CTVControl::~CTVControl() {
    if (m_connection) m_connection->Release();
}

void CTVControl::SetConnection(IWidgetParamConnection* connection) {
    if (m_connection) m_connection->Release();
    m_connection = connection;
}

namespace {
// The group of a connection (a reference), or null.
IWidgetConnectionGroup* GroupOf(IWidgetParamConnection* connection) {
    IWidgetConnectionGroup* group = nullptr;
    if (!connection || FAILED(connection->GetConnectionGroup(&group))) return nullptr;
    return group;
}
constexpr int kPunchNow = 1;
}  // namespace

int CTVControl::BeginEdit() {
    // A disabled control takes no edit, so it must not punch in: nothing would punch out.
    if (!m_connection || GetEditDepth() > 0 || !IsEnabled()) return S_FALSE;
    IWidgetConnectionGroup* group = GroupOf(m_connection);
    if (!group) return S_FALSE;
    const HRESULT hr = group->PunchIn(m_connection, 0, kPunchNow);
    SetPunched(TRUE);
    if (CNWControl::BeginEdit() != 0) {
        group->PunchOut(m_connection, 0, kPunchNow);
        SetPunched(FALSE);
        group->Release();
        return S_FALSE;
    }
    group->Release();
    return hr;
}

int CTVControl::EndEdit() {
    if (!m_connection || GetEditDepth() == 0) return S_FALSE;
    IWidgetConnectionGroup* group = GroupOf(m_connection);
    HRESULT hr = S_FALSE;
    if (group) {
        hr = group->PunchOut(m_connection, 0, kPunchNow);
        group->Release();
    }
    if (m_strip) m_strip->SetDocumentModified();
    SetPunched(FALSE);
    CNWControl::EndEdit();
    return hr;
}

HRESULT CTVControl::NotifyConnection(double value) {
    if (!m_connection) return E_NOINTERFACE;
    const double width = m_maximum - m_minimum;
    const double v = width != 0.0 ? (value - m_minimum) / std::fabs(width) : 0.0;
    return m_connection->NotifyValue(v);
}

void CTVControl::DrawRoundFrame(CDC* dc, const RECT& r) {
    if (r.right - r.left < 3 || r.bottom - r.top < 3) return;
    dc->MoveTo(r.left + 1, r.top);
    dc->LineTo(r.right - 1, r.top);
    dc->MoveTo(r.right - 1, r.top + 1);
    dc->LineTo(r.right - 1, r.bottom - 1);
    dc->MoveTo(r.right - 2, r.bottom - 1);
    dc->LineTo(r.left, r.bottom - 1);
    dc->MoveTo(r.left, r.bottom - 2);
    dc->LineTo(r.left, r.top);
}

void CTVControl::DrawFocusFrame(CDC* dc) {
    if (!Field(NWST_FOCUSED)) return;
    RECT r = m_rect;
    r.left += 2;
    r.top += 2;
    r.right -= 2;
    r.bottom -= 2;
    if (r.right > r.left && r.bottom > r.top) dc->DrawFocusRect(&r);
}

void CTVControl::DrawFrame3d(CDC* dc, const RECT& r) {
    dc->Draw3dRect(&r, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
}

// The colour table is not part of the program yet: its absent stand-in answers every index.
COLORREF StripScreenColor(int index) { return GetAbsentScreenColors().GetScreenColor(index); }
