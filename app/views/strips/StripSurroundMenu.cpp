#include "app/documents/FenwirthDoc.h"
#include "app/views/console/PopupPannerView.h"
#include "app/views/strips/StripSends.h"
#include "app/views/strips/TVStripBase.h"
#include "app/views/strips/controls/ParamMenu.h"
#include "app/views/strips/controls/SurroundParamMenu.h"
#include "app/views/strips/controls/TVBusSendButtons.h"
#include "app/views/strips/controls/TVSurroundCtrl.h"
#include "app/views/strips/controls/WidgetParamConnection.h"
#include "audio/graph/topology/BusQueries.h"
#include "platform/mfc/Menu.h"
#include "platform/user/Menu.h"
#include "ui/framework/bars/ColorMenu.h"

CColorMenu* CTVStripBase::OpenColourMenuOf(UINT type, ULONG_PTR itemData) const {
    if (type == ODT_MENU)
        for (CColorMenu* m : m_openColourMenus)
            if (m->Owns(itemData)) return m;
    return nullptr;
}

void CTVStripBase::OnMeasureItem(int id, LPMEASUREITEMSTRUCT measure) {
    if (CColorMenu* m = measure ? OpenColourMenuOf(measure->CtlType, measure->itemData) : nullptr) m->MeasureItem(measure);
    else CWnd::OnMeasureItem(id, measure);
}

void CTVStripBase::OnDrawItem(int id, LPDRAWITEMSTRUCT draw) {
    if (CColorMenu* m = draw ? OpenColourMenuOf(draw->CtlType, draw->itemData) : nullptr) m->DrawItem(draw);
    else CWnd::OnDrawItem(id, draw);
}

UINT CTVStripBase::TrackMenu(HMENU popup, POINT screen, const std::vector<CColorMenu*>& colours) {
    m_openColourMenus = colours;
    const UINT chosen =
        UINT(::TrackPopupMenu(popup, TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, 0, GetSafeHwnd(), nullptr));
    m_openColourMenus.clear();
    DetachColourMenus(popup, colours);
    return chosen;
}

void CTVStripBase::OpenSurroundMenu(CTVSurroundCtrl* panner, LONG sendStream, CTVStripSends* sends) {
    CWidgetParamConnection* five[parammenu::kSurroundParams] = {};
    for (int k = 0; k < parammenu::kSurroundParams; ++k) {
        CTVOwnedSurroundCtrl* sub = panner ? panner->SubControl(k) : nullptr;
        five[k] = sub ? sub->GetWidgetConnection() : nullptr;
    }
    DWORD channels = 2;
    CTopologyManager* t = StripTopology(this);
    const BOOL mono = t && SUCCEEDED(GetBusOutputChannelCount(t, m_stripId, &channels, FALSE)) && channels == 1;
    CSurroundParamMenu menu(dynamic_cast<CFenwirthMFCDoc*>(m_document), five);
    if (!panner || !menu.Build(panner, mono, panner->HasLfe())) return;
    if (sendStream >= 0 && sends) sends->AddPanFollowsItem(panner, menu.Popup());
    POINT corner{panner->GetRect().left, panner->GetRect().bottom};
    CWnd::ClientToScreen(&corner);
    const UINT chosen = TrackMenu(menu.Popup(), corner, menu.ColourMenus());
    if (!chosen) return;
    if (chosen == CSurroundParamMenu::kPannerView)
        OpenPopupPannerFor(m_document, m_stripId, sendStream);
    else if ((!sends || !sends->OnPanFollowsItem(panner, chosen)) && menu.Handle(chosen, panner))
        InvalidateControl(panner, &panner->GetRect());
}
