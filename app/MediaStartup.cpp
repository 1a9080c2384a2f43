/*
 * Takes the load and free steps of the Windows Media runtime on itself and leaves the others to
 * m_rest.
 */
#include "app/MediaStartup.h"

#include "platform/wm/AsfWriterFilter.h"
#include "platform/wm/WMFormat.h"
#include "video/media/MediaFilters.h"

HRESULT CMediaStartup::Step(AppStep step) {
    switch (step) {
    case AppStep::LoadWindowsMediaRuntime: {
        const HRESULT hr = LoadWindowsMediaRuntime();
        // The video export's writers of Windows Media and QuickTime files.
        if (SUCCEEDED(hr)) RegisterAsfWriterClass();
        // Registered even when the runtime failed to load; the caller still gets the load's
        // result.
        RegisterQuickTimeWriterClass();
        return hr;
    }
    case AppStep::FreeWindowsMediaRuntime: UnloadWindowsMediaRuntime(); return S_OK;
    default: return m_rest->Step(step);
    }
}
