#include "app/MediaStartup.h"

#include "platform/wm/WMFormat.h"

HRESULT CMediaStartup::Step(AppStep step) {
    switch (step) {
    case AppStep::LoadWindowsMediaRuntime: return LoadWindowsMediaRuntime();
    case AppStep::FreeWindowsMediaRuntime: UnloadWindowsMediaRuntime(); return S_OK;
    default: return m_rest->Step(step);
    }
}
