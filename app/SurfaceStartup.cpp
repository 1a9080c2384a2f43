/*
 * Makes the program's control-surface host when the main window is there, fills it from its saved
 * list, and takes it down at exit; other steps go on to the neighbours. m_host owns the host and
 * g_host is a plain second pointer to it for the rest of the program, so the two must be cleared
 * together. The idle step works through g_host alone and does nothing while it is null.
 */
#include "app/SurfaceStartup.h"

#include <string>

#include "app/CtrlSurfaceHost.h"
#include "app/FenwirthApp.h"
#include "app/InstrumentStartup.h"
#include "app/MainFrame.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "platform/win/Errors.h"

namespace {
CCtrlSurface* g_host = nullptr;
}

CCtrlSurface* ProgramSurfaceHost() { return g_host; }

CSurfaceStartup::CSurfaceStartup(IAppNeighbours* rest) : CNeighboursOver(rest) {}

CSurfaceStartup::~CSurfaceStartup() {
    // Compared first, so that an object whose host is not the current one leaves the program's
    // pointer alone.
    if (g_host == m_host.get()) g_host = nullptr;
}

HRESULT CSurfaceStartup::Step(AppStep step) {
    switch (step) {
    case AppStep::InitCtrlSurfaces: {
        CFenwirthApp* app = GetFenwirthApp();
        CMainFrame* frame = GetMainFrame();
        if (!app || !frame) return E_UNEXPECTED;
        m_host = std::make_unique<CCtrlSurface>();
        g_host = m_host.get();
        m_host->SetMainWindow(frame->GetSafeHwnd());
        m_host->SetRefreshPeriod(app->GetIniInt(u"CtrlSurfaceRefreshMS", CCtrlSurface::kDefaultRefreshMs));
        WCHAR folder[MAX_PATH] = {};
        const std::u16string user = SUCCEEDED(app->GetUserDataFolder(folder)) ? std::u16string(folder) : std::u16string();
        m_host->SetListFolders(user, CInstrumentStartup::ProgramFolder().GetString());
        frame->SetSurfaceHost(m_host.get());
        const HRESULT hr = m_host->LoadOrSaveSurfaces(FALSE);
        // E_FAIL from the load counts as success and start-up goes on; other failures reach the
        // caller.
        return FAILED(hr) && hr != E_FAIL ? hr : S_OK;
    }
    case AppStep::TermCtrlSurfaces:
        if (!m_host) return S_OK;
        m_host->RemoveAllSurfaces();
        // The frame's pointer and g_host go before the host is destroyed, so neither is left
        // dangling.
        if (CMainFrame* frame = GetMainFrame()) frame->SetSurfaceHost(nullptr);
        g_host = nullptr;
        m_host.reset();
        return S_OK;
    default: return m_rest->Step(step);
    }
}

void SurfacesIdle() {
    if (!g_host || !g_host->AnySurfaceLoaded()) return;
    g_host->KeepObserving();
    CMainFrame* frame = GetMainFrame();
    CFenwirthDoc* doc = frame ? frame->GetActiveProjectDoc() : nullptr;
    CTransportCommands* transport = ProgramTransport();
    if (doc && doc->GetSeq() && transport) transport->HearInputWhileStopped(doc->GetSeq(), TRUE);
}
