// The owner-drawn menus' view of the program's keys: the accelerator tables of the frame, of its
// active child frame and table 200, and the user's bindings of the global set.
#pragma once

#include "ui/framework/bars/CoolMenuManager.h"

class CKeyBindings;

class CAppCoolMenuKeys final : public ICoolMenuKeys {
public:
    // Without bindings only the tables' keys show.
    explicit CAppCoolMenuKeys(const CKeyBindings* bindings);
    ~CAppCoolMenuKeys() override;
    CAppCoolMenuKeys(const CAppCoolMenuKeys&) = delete;
    CAppCoolMenuKeys& operator=(const CAppCoolMenuKeys&) = delete;

    void GetFrameAcceleratorTables(HWND frame, HACCEL tables[3]) override;
    BOOL FindNextKeyBinding(UINT commandId, BYTE* flags, WORD* key, int* position) override;
    BOOL IsKeyBound(BYTE flags, WORD key) override;

private:
    const CKeyBindings* m_bindings;
    HACCEL m_programTable;
};
