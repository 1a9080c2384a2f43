#include "app/CoolMenuKeys.h"

#include "app/KeyBindings.h"
#include "platform/mfc/MdiFrame.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/Resource.h"

CAppCoolMenuKeys::CAppCoolMenuKeys(const CKeyBindings* bindings)
    : m_bindings(bindings), m_programTable(LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(200))) {}

CAppCoolMenuKeys::~CAppCoolMenuKeys() {
    if (m_programTable) DestroyAcceleratorTable(m_programTable);
}

void CAppCoolMenuKeys::GetFrameAcceleratorTables(HWND frame, HACCEL tables[3]) {
    tables[0] = m_programTable;
    tables[1] = tables[2] = nullptr;
    auto* main = dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(frame));
    if (!main) return;
    // The frame's own table only where it is not table 200 again.
    if (main->m_hAccelTable != m_programTable) tables[1] = main->m_hAccelTable;
    if (auto* mdi = dynamic_cast<CMDIFrameWnd*>(main))
        if (CMDIChildWnd* child = mdi->MDIGetActive()) tables[2] = child->m_hAccelTable;
}

// The user's bindings are asked in the global set: the menus show the keys that work everywhere,
// and the set the active view chose stays selected.
BOOL CAppCoolMenuKeys::FindNextKeyBinding(UINT commandId, BYTE* flags, WORD* key, int* position) {
    if (!m_bindings || !position) return FALSE;
    for (int k = *position < 0 ? 0 : *position; k < kBindableKeyCount; ++k) {
        const BindingTarget target = m_bindings->GetTarget(0, kBindingNoteCount + k);
        const WORD kind = LOWORD(target);
        if (kind > 0xFFFC || GetCommandAt(kind) != int(commandId)) continue;
        const BindableKey& bound = GetBindableKey(k);
        if (flags) *flags = BYTE(bound.modifiers & ~kKeyAlways);
        if (key) *key = bound.key;
        *position = k + 1;
        return TRUE;
    }
    return FALSE;
}

BOOL CAppCoolMenuKeys::IsKeyBound(BYTE flags, WORD key) {
    UINT command = 0;
    return m_bindings && m_bindings->GetGlobalCommandForKey(BindableKey{flags, key}, &command);
}
