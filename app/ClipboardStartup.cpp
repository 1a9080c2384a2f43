/*
 * Handles two steps itself, each returning S_OK; at shutdown the paste dialog is destroyed before
 * the clipboard holder is reset.
 */
#include "app/ClipboardStartup.h"

#include "app/documents/PasteDlg.h"
#include "commands/edit/ClipboardHolder.h"
#include "platform/win/Errors.h"

HRESULT CClipboardStartup::Step(AppStep step) {
    switch (step) {
    case AppStep::RegisterClipboardFormats: RegisterClipboardFormats(); return S_OK;
    case AppStep::ShutdownClipboardHolder:
        DestroyPasteDialog();
        ResetClipboardHolder();
        return S_OK;
    default: return m_rest->Step(step);
    }
}
