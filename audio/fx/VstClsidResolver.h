// Finds a saved VST plug-in again in the VST adapter's inventory: an adapter class id that is not
// registered or not in the inventory is replaced by that of an inventory entry sharing its first
// 20 characters; with several such entries the user picks one. The answers are kept for the
// resolver's life (the program's run).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/mfc/String.h"

// The adapter's inventory below HKEY_LOCAL_MACHINE: one subkey per wrapped plug-in with the
// values "clsidPlug" and "FullName".
inline constexpr const char16_t* kVstInventoryKey = u"Software\\Fenwirth Music Software\\Fenwirth VST Adapter\\Inventory";

// The choice among several inventory entries (the locator dialog in the program).
struct IVstPluginLocator {
    // IDOK with *selected the index of the chosen subkey name; anything else keeps the request.
    virtual INT_PTR Choose(LPCWSTR requested, LPCWSTR plugInName, const std::vector<std::u16string>& candidates,
                           LONG* selected) = 0;

protected:
    ~IVstPluginLocator() = default;
};

// TRUE when the inventory and the subkey open; each value asked for (out not null) that can be
// read replaces the caller's text. Both keys are opened for reading only.
BOOL LookupVstInventoryEntry(LPCWSTR subkey, CString* clsidText, CString* fullName);
// Appends, in enumeration order, every subkey whose "clsidPlug" begins with the first length
// characters of prefix (case ignored). E_INVALIDARG for a length beyond the prefix, S_FALSE
// without the inventory, E_ACCESSDENIED for a subkey that does not open (names so far kept).
HRESULT CollectVstInventoryKeys(LPCWSTR prefix, size_t length, std::vector<std::u16string>* names);
// TRUE when HKEY_CLASSES_ROOT\CLSID\<text> exists and the inventory has an entry for it.
BOOL IsVstClsidInventoried(LPCWSTR clsidText);

class CVstClsidResolver {
public:
    // locator: asked when several entries fit; not owned.
    explicit CVstClsidResolver(IVstPluginLocator* locator) : m_locator(locator) {}

    // Always fills resolved; a class id that cannot be resolved comes back as requested.
    void Resolve(CLSID* resolved, REFCLSID requested, LPCWSTR plugInName);
    size_t CachedCount() const { return m_cache.size(); }

private:
    struct Less {
        bool operator()(const CLSID& a, const CLSID& b) const;
    };
    IVstPluginLocator* m_locator;
    std::map<CLSID, CLSID, Less> m_cache;
};
