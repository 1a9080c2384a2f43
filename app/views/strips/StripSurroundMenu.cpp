#include <memory>

#include "app/documents/FenwirthDoc.h"
#include "app/views/console/PopupPannerView.h"
#include "app/views/strips/StripSends.h"
#include "app/views/strips/TVStripBase.h"
#include "app/views/strips/controls/ParamMenu.h"
#include "app/views/strips/controls/TVBusSendButtons.h"
#include "app/views/strips/controls/TVSurroundCtrl.h"
#include "app/views/strips/controls/WidgetParamConnection.h"
#include "audio/graph/topology/BusQueries.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Menu.h"
#include "platform/win/Resource.h"
#include "ui/framework/bars/ColorMenu.h"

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
    constexpr UINT kStripMenus = 8222, kPannerView = 33012;
    constexpr int kSurroundSubmenu = 2;
    CWidgetParamConnection* five[parammenu::kSurroundParams] = {};
    for (int k = 0; k < parammenu::kSurroundParams; ++k) {
        CTVOwnedSurroundCtrl* sub = panner ? panner->SubControl(k) : nullptr;
        five[k] = sub ? sub->GetWidgetConnection() : nullptr;
        // A panner missing one of its parameters offers nothing rather than half its menu.
        if (!five[k]) return;
    }
    auto* doc = dynamic_cast<CFenwirthMFCDoc*>(m_document);
    HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kStripMenus));
    HMENU popup = menu ? ::GetSubMenu(menu, kSurroundSubmenu) : nullptr;
    if (!doc || !popup) {
        if (menu) ::DestroyMenu(menu);
        return;
    }
    std::unique_ptr<CColorMenu> gangs[parammenu::kSurroundParams];
    CColorMenu* colours[parammenu::kSurroundParams] = {};
    for (int k = 0; k < parammenu::kSurroundParams; ++k) {
        gangs[k] = std::make_unique<CColorMenu>(FALSE);
        if (gangs[k]->CreatePopupMenu()) colours[k] = gangs[k].get();
    }
    DWORD channels = 2;
    CTopologyManager* t = StripTopology(this);
    const BOOL mono = t && SUCCEEDED(GetBusOutputChannelCount(t, m_stripId, &channels, FALSE)) && channels == 1;
    parammenu::AddSurroundMenuItems(doc, five, popup, colours, mono, panner->HasLfe());
    panner->AddSpeakerMenuItems(-1, CMenu::FromHandle(popup));
    if (sendStream >= 0 && sends) sends->AddPanFollowsItem(panner, popup);
    POINT corner{panner->GetRect().left, panner->GetRect().bottom};
    CWnd::ClientToScreen(&corner);
    const UINT chosen = TrackMenu(popup, corner, colours);
    ::DestroyMenu(menu);
    if (!chosen) return;
    if (chosen == kPannerView) {
        OpenPopupPannerFor(m_document, m_stripId, sendStream);
    } else if (chosen >= kSpeakerMenuFirst && chosen <= kSpeakerMenuLast) {
        panner->OnSpeakerMenuCommand(chosen);
    } else if (!sends || !sends->OnPanFollowsItem(panner, chosen)) {
        BOOL handled = FALSE;
        parammenu::HandleSurroundMenuCommand(chosen, doc, five, &handled);
        if (handled) InvalidateControl(panner, &panner->GetRect());
    }
}
