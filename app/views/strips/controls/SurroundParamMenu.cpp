#include "app/views/strips/controls/SurroundParamMenu.h"

#include "platform/mfc/Menu.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Menu.h"
#include "platform/win/Resource.h"
#include "ui/controls/NWSurroundCtrl.h"
#include "ui/framework/bars/ColorMenu.h"

namespace {
constexpr UINT kStripMenus = 8222;
constexpr int kSurroundSubmenu = 2;
}  // namespace

CSurroundParamMenu::CSurroundParamMenu(CFenwirthMFCDoc* host,
                                       CWidgetParamConnection* const (&five)[parammenu::kSurroundParams])
    : m_host(host) {
    for (int k = 0; k < parammenu::kSurroundParams; ++k) m_five[k] = five[k];
}

CSurroundParamMenu::~CSurroundParamMenu() {
    if (!m_menu) return;
    DetachColourMenus(m_menu, m_open);
    ::DestroyMenu(m_menu);
}

BOOL CSurroundParamMenu::Build(CNWSurroundCtrl* panner, BOOL monoSource, BOOL hasLfe) {
    if (m_menu || !m_host || !panner) return FALSE;
    // A panner missing one of its parameters offers nothing rather than half its menu.
    for (CWidgetParamConnection* c : m_five)
        if (!c) return FALSE;
    m_menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kStripMenus));
    m_popup = m_menu ? ::GetSubMenu(m_menu, kSurroundSubmenu) : nullptr;
    if (!m_popup) return FALSE;
    CColorMenu* colours[parammenu::kSurroundParams] = {};
    for (int k = 0; k < parammenu::kSurroundParams; ++k) {
        m_gangs[k] = std::make_unique<CColorMenu>(FALSE);
        if (m_gangs[k]->CreatePopupMenu()) {
            colours[k] = m_gangs[k].get();
            m_open.push_back(colours[k]);
        }
    }
    parammenu::AddSurroundMenuItems(m_host, m_five, m_popup, colours, monoSource, hasLfe);
    panner->AddSpeakerMenuItems(-1, CMenu::FromHandle(m_popup));
    return TRUE;
}

BOOL CSurroundParamMenu::Handle(UINT chosen, CNWSurroundCtrl* panner) {
    if (chosen >= kSpeakerMenuFirst && chosen <= kSpeakerMenuLast) {
        if (panner) panner->OnSpeakerMenuCommand(chosen);
        return TRUE;
    }
    BOOL handled = FALSE;
    parammenu::HandleSurroundMenuCommand(chosen, m_host, m_five, &handled);
    return handled;
}
