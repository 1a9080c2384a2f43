// The menu of a surround panner: the strip menus' surround popup filled for the panner's five
// parameters (arming and snapshot of all five, and each parameter's popup with its gang
// submenu beside the gangs' colours), then the panner's speaker items.
#pragma once

#include <memory>
#include <vector>

#include "app/views/strips/controls/ParamMenu.h"
#include "platform/win/Types.h"

class CColorMenu;
class CNWSurroundCtrl;

class CSurroundParamMenu {
public:
    static constexpr UINT kPannerView = 33012;

    CSurroundParamMenu(CFenwirthMFCDoc* host, CWidgetParamConnection* const (&five)[parammenu::kSurroundParams]);
    ~CSurroundParamMenu();
    CSurroundParamMenu(const CSurroundParamMenu&) = delete;
    CSurroundParamMenu& operator=(const CSurroundParamMenu&) = delete;

    // FALSE, and no menu, without a document, without all five connections or without the
    // menu resource. The width's popup is grayed for a mono source, the LFE's without LFE.
    BOOL Build(CNWSurroundCtrl* panner, BOOL monoSource, BOOL hasLfe);
    HMENU Popup() const { return m_popup; }
    // The colour menus the open menu draws with (each destroys its own menu).
    const std::vector<CColorMenu*>& ColourMenus() const { return m_open; }
    // The speaker commands go to the panner, the five's commands to their connections; FALSE
    // for a command of neither.
    BOOL Handle(UINT chosen, CNWSurroundCtrl* panner);

private:
    CFenwirthMFCDoc* m_host;
    CWidgetParamConnection* m_five[parammenu::kSurroundParams];
    HMENU m_menu = nullptr, m_popup = nullptr;
    std::unique_ptr<CColorMenu> m_gangs[parammenu::kSurroundParams];
    std::vector<CColorMenu*> m_open;
};
