/*
 * Runs a strip's popup menus with the strip as their owner window, and passes Windows' owner-draw
 * messages to the colour menus being shown. The surround menu gathers a panner's parameter
 * connections and takes in a follow item when it is opened for a send. The choice then goes to the
 * popup panner, the sends or the menu itself.
 */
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

// Windows asks the owner window for the size of an owner-drawn item; a message the shown colour
// menus do not take goes on to CWnd.
void CTVStripBase::OnMeasureItem(int id, LPMEASUREITEMSTRUCT measure) {
    if (!m_shownColourMenus.MeasureItem(measure)) CWnd::OnMeasureItem(id, measure);
}

void CTVStripBase::OnDrawItem(int id, LPDRAWITEMSTRUCT draw) {
    if (!m_shownColourMenus.DrawItem(draw)) CWnd::OnDrawItem(id, draw);
}

UINT CTVStripBase::TrackMenu(HMENU popup, POINT screen, std::span<CColorMenu* const> colours) {
    return m_shownColourMenus.Track(popup, screen, GetSafeHwnd(), colours);
}

void CTVStripBase::OpenSurroundMenu(CTVSurroundCtrl* panner, LONG sendStream, CTVStripSends* sends) {
    CWidgetParamConnection* five[parammenu::kSurroundParams] = {};
    for (int k = 0; k < parammenu::kSurroundParams; ++k) {
        CTVOwnedSurroundCtrl* sub = panner ? panner->SubControl(k) : nullptr;
        five[k] = sub ? sub->GetWidgetConnection() : nullptr;
    }
    DWORD channels = 2;
    CTopologyManager* t = StripTopology(this);
    // Mono needs a successful query and a count of 1. Without a topology, or when the query fails,
    // the menu is built as not mono.
    const BOOL mono = t && SUCCEEDED(GetBusOutputChannelCount(t, m_stripId, &channels, FALSE)) && channels == 1;
    CSurroundParamMenu menu(dynamic_cast<CFenwirthMFCDoc*>(m_document), five);
    if (!panner || !menu.Build(panner, mono, panner->HasLfe())) return;
    if (sendStream >= 0 && sends) sends->AddPanFollowsItem(panner, menu.Popup());
    POINT corner{panner->GetRect().left, panner->GetRect().bottom};
    CWnd::ClientToScreen(&corner);
    const UINT chosen = TrackMenu(menu.Popup(), corner, menu.ColourMenus());
    if (!chosen) return;
    // The sends look at the id before the menu does, so Handle runs just for ids they leave, and
    // its success repaints the panner.
    if (chosen == CSurroundParamMenu::kPannerView)
        OpenPopupPannerFor(m_document, m_stripId, sendStream);
    else if ((!sends || !sends->OnPanFollowsItem(panner, chosen)) && menu.Handle(chosen, panner))
        InvalidateControl(panner, &panner->GetRect());
}
