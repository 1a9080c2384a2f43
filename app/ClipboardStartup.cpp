#include "app/ClipboardStartup.h"

#include "commands/edit/ClipboardHolder.h"
#include "platform/win/Errors.h"

HRESULT CClipboardStartup::Step(AppStep step) {
    switch (step) {
    case AppStep::RegisterClipboardFormats: RegisterClipboardFormats(); return S_OK;
    case AppStep::ShutdownClipboardHolder: ResetClipboardHolder(); return S_OK;
    default: return m_rest->Step(step);
    }
}
