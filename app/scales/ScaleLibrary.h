// The program's store of named scales for snap to scale: seven families of scales kept in the
// user's registry, the built-in scales, and the scale popups whose chosen item is handed back to
// set a track's pitch snapper.
#pragma once

#include <vector>

#include "platform/mfc/String.h"

class CMenu;
class CPitchSnapper;
class CTrack;

struct ScaleEntry {
    CString name;
    DWORD mask = 0;  // degree bits of the pitch snapper
};

class CScaleLibrary {
public:
    enum : UINT {
        kFirstScaleCommand = 53248, kLastScaleCommand = 53535, kCmdScaleManager = 34281, kCmdScaleSettings = 34305,
        kFirstFamilyName = 18138, kScaleManagerText = 18588, kScaleSettingsText = 18589,
    };
    static constexpr int kFamilyCount = 7;

    CScaleLibrary();
    int GetFamilyCount() const { return static_cast<int>(m_families.size()); }
    BOOL HasFamily(int family) const { return family >= 0 && family < GetFamilyCount(); }
    // "Scales\{GUID}", or "bad_family_clsid" for a family not in the table.
    CString GetFamilyKeyPath(int family) const;
    HRESULT EnumScales(int family, std::vector<ScaleEntry>* list) const;
    HRESULT GetScale(int family, LPCWSTR name, DWORD* mask) const;
    HRESULT SetScale(int family, LPCWSTR name, DWORD mask);
    HRESULT DeleteScale(int family, LPCWSTR name);
    HRESULT RenameScale(int family, LPCWSTR oldName, LPCWSTR newName);
    HRESULT SetScales(int family, const std::vector<ScaleEntry>& list);
    HRESULT BuildScaleMenu(CMenu* parent, BOOL addCommands);
    // The scale a command of the last menu built stands for, read again from the registry.
    HRESULT ScaleOfCommand(UINT id, ScaleEntry* out) const;
    HRESULT ApplyScaleMenuCommand(UINT id, CPitchSnapper* snapper) const;
    HRESULT ApplyScaleMenuCommand(UINT id, CTrack* track) const;
    // The family's display name as its popup shows it (accelerators kept).
    static CString FamilyName(int family);

private:
    std::vector<const WCHAR*> m_families;
    std::vector<UINT> m_firstIds, m_lastIds;
};

HRESULT CreateScaleLibrary();
HRESULT DestroyScaleLibrary();
// The process's library; null before creation and after destruction.
CScaleLibrary* GetScaleLibrary();

HRESULT RestoreAllDefaultScales();
HRESULT RestoreDefaultScale(int family, LPCWSTR name);
HRESULT RestoreMissingDefaultScales(int family);

// Puts a check mark on the scale item whose text is name and on its family popup.
void CheckScaleMenuItem(HMENU menu, const CString& name);
// Replaces the item of menu whose text is string 18590 by a popup of the library's scales.
HMENU ReplaceScalePlaceholder(CMenu* menu);
// The main menu's form: inside the submenu of popup's item whose text is string 18547. Null when
// popup has no such item.
HMENU ReplaceScaleSubmenuPlaceholder(CMenu* popup);
