// Which preset every plug-in instance has, and whether it was edited since it was applied; the
// preset managers of the views meet here; and per plug-in class the names of the presets used
// last, kept in the settings store. One host per project (saved with it) and one for the
// application (saved in the settings store).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/persist/PersistStream.h"
#include "platform/com/Guid.h"

class CPresetMgr;

class CPresetManagerHost final : public COVKPersistObject {
public:
    // appKey: the application's path in the settings store, under HKEY_CURRENT_USER.
    explicit CPresetManagerHost(std::u16string appKey);

    HRESULT FindManager(const GUID* classId, const GUID* instanceId, CPresetMgr** manager);
    void AddManager(const GUID* classId, const GUID* instanceId, CPresetMgr* manager);
    void RemoveManager(const GUID* classId, const GUID* instanceId);

    // Without `modified` a "*" marks an edited preset.
    HRESULT GetPresetName(const GUID* classId, const GUID* instanceId, std::u16string* name, DWORD* modified);
    HRESULT SetCurrentPreset(const GUID* classId, const GUID* instanceId, DWORD kind, const std::u16string& name,
                             DWORD modified);
    HRESULT OnPresetDeleted(const GUID* classId, const GUID* instanceId, LPCWSTR name);
    HRESULT OnManagerReleased(const GUID* classId, const GUID* instanceId);

    HRESULT GetRecentNames(const GUID* classId, std::vector<std::u16string>* names);
    // Every class for the null GUID. A key or value the store refuses ends the saving and is the
    // result.
    HRESULT SaveRecentNames(const GUID* classId);

    // The application host's state as the settings store's "PresetState"/"Default".
    HRESULT SaveDefaultState();
    HRESULT LoadDefaultState();

    // Version 0: the entries of kinds other than 1 and 2.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;
    BOOL IsInlineOnly() override { return FALSE; }

private:
    struct Current {
        std::u16string name;
        DWORD modified = 0;
        DWORD kind = 0;
    };
    // Ordered by the bytes of the class id, then those of the instance id.
    struct KeyLess {
        bool operator()(const std::pair<GUID, GUID>& a, const std::pair<GUID, GUID>& b) const;
    };
    struct ClassLess {
        bool operator()(const GUID& a, const GUID& b) const;
    };
    using Key = std::pair<GUID, GUID>;

    HRESULT LoadRecentNames(const GUID& classId, std::vector<std::u16string>* names);
    HRESULT UpdateRecentNames(const GUID* classId, const GUID* instanceId);
    std::u16string KeyPath(LPCWSTR sub) const;

    std::u16string m_appKey;
    std::map<Key, CPresetMgr*, KeyLess> m_managers;
    std::map<Key, Current, KeyLess> m_current;
    std::map<GUID, std::vector<std::u16string>, ClassLess> m_recent;
};
