// View > Icons: where the track window, the console and the inspector show the tracks' icons and
// at which size. Each choice is an application option, written to the settings at once; every
// open project's views are told (hint 41) and repaint.
#include "app/AppOptions.h"
#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/FenwirthDocTemplate.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Document.h"

namespace {

constexpr UINT kAllIcons = 34106;
constexpr LONG kIconHint = 41;

// A switch or a size choice: the option it sets, and for a size the value it sets.
struct IconCommand {
    UINT id;
    IconOption option;
    int sets;  // -1: flips the option
};
constexpr IconCommand kIconCommands[] = {
    {34380, IconOption::TVShowIconsInHeader, -1},
    {34381, IconOption::TVShowCustomIconsInHeader, -1},
    {34397, IconOption::TVShowIconsInStrip, -1},
    {34392, IconOption::MixerShowIcons, -1},
    {34388, IconOption::InspectorShowIcons, -1},
    {34393, IconOption::MixerLargeIcons, 1},
    {34394, IconOption::MixerLargeIcons, 0},
    {34386, IconOption::InspectorLargeIcons, 1},
    {34387, IconOption::InspectorLargeIcons, 0},
    {34209, IconOption::TVLargeIcons, 1},
    {34210, IconOption::TVLargeIcons, 0},
};

const IconCommand* FindIconCommand(UINT id) {
    for (const IconCommand& c : kIconCommands)
        if (c.id == id) return &c;
    return nullptr;
}

BOOL OptionValue(const AppOptionBlock& o, IconOption which) {
    switch (which) {
        case IconOption::TVShowIcons: return o.tvShowIcons;
        case IconOption::TVLargeIcons: return o.tvLargeIcons;
        case IconOption::MixerShowIcons: return o.mixerShowIcons;
        case IconOption::MixerLargeIcons: return o.mixerLargeIcons;
        case IconOption::InspectorShowIcons: return o.inspectorShowIcons;
        case IconOption::InspectorLargeIcons: return o.inspectorLargeIcons;
        case IconOption::TVShowIconsInHeader: return o.tvShowIconsInHeader;
        case IconOption::TVShowCustomIconsInHeader: return o.tvShowCustomIconsInHeader;
        case IconOption::TVShowIconsInStrip: return o.tvShowIconsInStrip;
    }
    return FALSE;
}

BOOL AnyViewShowsIcons(const AppOptionBlock& o) {
    return o.tvShowIcons || o.mixerShowIcons || o.inspectorShowIcons;
}

void TellEveryProject() {
    CFenwirthDocTemplate* docs = GetProjectDocTemplate();
    for (POSITION pos = docs ? docs->GetFirstDocPosition() : nullptr; pos;)
        if (auto* doc = dynamic_cast<CFenwirthDoc*>(docs->GetNextDoc(pos))) doc->NotifyViews(nullptr, kIconHint, -1);
}

}  // namespace

void CMainFrame::OnIconOption(UINT id) {
    CFenwirthApp* app = GetFenwirthApp();
    if (!app) return;
    const AppOptionBlock& o = app->Options();
    if (id == kAllIcons) {
        const BOOL on = !AnyViewShowsIcons(o);
        for (IconOption which : {IconOption::TVShowIcons, IconOption::MixerShowIcons, IconOption::InspectorShowIcons})
            app->SetIconOption(which, on);
    } else if (const IconCommand* c = FindIconCommand(id)) {
        app->SetIconOption(c->option, c->sets < 0 ? !OptionValue(o, c->option) : c->sets != 0);
    } else {
        return;
    }
    TellEveryProject();
}

void CMainFrame::OnUpdateIconOption(CCmdUI* ui) {
    CFenwirthApp* app = GetFenwirthApp();
    if (!app) {
        ui->Enable(FALSE);
        return;
    }
    const AppOptionBlock& o = app->Options();
    if (ui->m_nID == kAllIcons) {
        ui->Enable(GetProjectDocTemplate() && GetProjectDocTemplate()->GetFirstDocPosition() != nullptr);
        ui->SetCheck(AnyViewShowsIcons(o) ? 1 : 0);
        return;
    }
    const IconCommand* c = FindIconCommand(ui->m_nID);
    if (!c) return;
    const BOOL value = OptionValue(o, c->option);
    ui->SetCheck((c->sets < 0 ? value : value == (c->sets != 0)) ? 1 : 0);
    // The header's own choices count only while the header shows icons.
    ui->Enable(ui->m_nID == 34381 || ui->m_nID == 34397 ? o.tvShowIconsInHeader : TRUE);
}
