/*
 * Keeps the user's scales in the settings registry, one key per family and one value per scale,
 * with the degree mask as data, and turns them into menus and menu commands back into scales.
 * Nothing is cached: lists are read from the registry whenever they are needed. BuildScaleMenu
 * records the command range of each family, and ScaleOfCommand depends on those ranges, so a menu
 * must be built before its commands are looked up. One global library object serves its callers
 * between CreateScaleLibrary and DestroyScaleLibrary, while the restore functions write the
 * built-in table without it.
 */
#include "app/scales/ScaleLibrary.h"

#include <memory>
#include <new>

#include "app/AppRegKey.h"
#include "app/AppText.h"
#include "model/PitchSnapper.h"
#include "platform/mfc/Menu.h"
#include "platform/user/Menu.h"
#include "platform/win/Registry.h"

namespace {

// The key names, indexed by family number. Changing or reordering them would cut users off from
// scales already stored, or show those under another family.
constexpr const WCHAR* kFamilyGuids[CScaleLibrary::kFamilyCount] = {
    u"{07F3603D-50B5-403C-980E-D65D6FE4C695}", u"{B9448FB3-832B-48B5-A7EB-B0B3519517F5}",
    u"{64EAD0A1-0FB3-4E85-8240-0ECD4E3735BC}", u"{4CDBDDD2-5049-4BD9-B568-CBC72D555669}",
    u"{391A8C40-CEE0-4FDF-B7C6-ED9F93D85230}", u"{186E8CAE-27A6-4069-9974-6FC0518F0BA2}",
    u"{E60D185B-9FFD-4EDE-9FB7-B6F97AFFA883}",
};

constexpr UINT kPlaceholderText = 18590, kScaleSubmenuText = 18547;

struct BuiltInScale {
    const WCHAR* name;
    int family;
    DWORD mask;
};

// Bit n of a mask is the nth degree name of the scale manager: 0x124c9 has bits 0, 3, 6, 7, 10, 13
// and 16, the degrees 1 to 7 unaltered. Several names share one mask, so a scale is identified by
// its name. No entry belongs to family 6, and restoring adds nothing there.
constexpr BuiltInScale kBuiltIns[] = {
    {u"Ionian (Major)", 0, 0x124c9}, {u"Dorian", 0, 0x0a4a9}, {u"Phrygian", 0, 0x094a5},
    {u"Lydian", 0, 0x12549}, {u"Mixolydian", 0, 0x0a4c9}, {u"Aeolian (Natural Minor)", 0, 0x094a9},
    {u"Locrian", 0, 0x092a5}, {u"Melodic Minor (Ascending)", 1, 0x124a9},
    {u"Javanese (Melodic Minor Natural)", 1, 0x0a4a5}, {u"Harmonic Minor", 2, 0x114a9},
    {u"Harmonic Chromatic", 2, 0x1b5dd}, {u"Blues", 3, 0x086a1}, {u"Major Pentatonic", 3, 0x02449},
    {u"Minor Pentatonic", 3, 0x084a1}, {u"Chromatic Minor Pentatonic", 3, 0x185eb},
    {u"6 Tone Symmetrical", 4, 0x028c5}, {u"Melodic Chromatic", 4, 0x1adeb}, {u"Chromatic", 4, 0x1b6ed},
    {u"Diminished (Half step-Whole step)", 4, 0x0a563}, {u"Diminished (Whole step-Half step)", 4, 0x131a9},
    {u"Octatonic (Symmetrical)", 4, 0x132a9}, {u"Symmetrical", 4, 0x0a565}, {u"Whole Tone (Hexatonic)", 4, 0x04949},
    {u"Leading Whole Tone", 4, 0x14949}, {u"Byzantine", 5, 0x114c5}, {u"Hirajoshi", 5, 0x01429},
    {u"Iwato", 5, 0x08285}, {u"Major Blues", 5, 0x02469}, {u"Oriental", 5, 0x0a2c5}, {u"Overtone", 5, 0x0a549},
    {u"Prometheus Neapolitan", 5, 0x0a145}, {u"Promethus", 5, 0x0a149}, {u"Spanish 8 Tone", 5, 0x092e5},
    {u"Spanish Phrygian", 5, 0x094c5}, {u"Super Locrian", 5, 0x09265}, {u"The Bop Scale", 5, 0x1a4c9},
    {u"Arabian", 5, 0x08ac9}, {u"Chinese", 5, 0x10541}, {u"Enigmatic", 5, 0x14945}, {u"Hindu I", 5, 0x08cc9},
    {u"Hindu II", 5, 0x0348d}, {u"Japanese", 5, 0x01485}, {u"Persian", 5, 0x112c5}, {u"Altered", 5, 0x08a65},
    {u"Altered Dominant", 5, 0x09265}, {u"Augmented", 5, 0x10c51}, {u"Balinese", 5, 0x01425},
    {u"Country", 5, 0x02469}, {u"Egyptian I", 5, 0x0a441}, {u"Egyptian II", 5, 0x024a1},
    {u"Egyptian III", 5, 0x08489}, {u"Ethiopian", 5, 0x094a9}, {u"Gypsy", 5, 0x114c5}, {u"Hawaiian", 5, 0x124a9},
    {u"Hungarian Gypsy", 5, 0x11529}, {u"Hungarian Minor", 5, 0x09529}, {u"Hungarian Major", 5, 0x0a551},
    {u"Indian I", 5, 0x11525}, {u"Indian II", 5, 0x144d1}, {u"Jazz", 5, 0x0b0a9}, {u"Jazz Minor", 5, 0x124a9},
    {u"Kumoi I", 5, 0x01485}, {u"Kumoi II", 5, 0x02429}, {u"Mohammedan", 5, 0x10ca9}, {u"Mongolian", 5, 0x02449},
    {u"Neapolitan Major", 5, 0x124a5}, {u"Neapolitan Minor", 5, 0x11629}, {u"Pelog", 5, 0x00c25},
    {u"Piongio", 5, 0x0a489}, {u"Romanian", 5, 0x0a529}, {u"Spanish", 5, 0x094c5}, {u"Spanish Flamenco", 5, 0x094c5},
};
// Stops the build when an entry is lost or added by accident; change the number together with the
// table.
static_assert(sizeof kBuiltIns / sizeof kBuiltIns[0] == 72);

CScaleLibrary* g_scaleLibrary = nullptr;

// Family 0 gives "Scales\" followed by the first GUID. A number out of range gives a fixed name
// instead of reading past the array.
CString KeyPathOf(int family) {
    if (family < 0 || family >= CScaleLibrary::kFamilyCount) return CString(u"bad_family_clsid");
    CString path;
    path.Format(u"%s\\%s", u"Scales", kFamilyGuids[family]);
    return path;
}

// Does not check the family: the library's methods test HasFamily first, and the restore functions
// take theirs from the table. Returns a Win32 error code, not an HRESULT.
LONG WriteScale(int family, LPCWSTR name, DWORD mask) {
    CAppRegKey key(KeyPathOf(family).GetString(), TRUE);
    if (!key.GetKey()) return ERROR_INVALID_HANDLE;
    return key.WriteDWord(name, mask);
}

// Asks for neither type nor data, so a value of any kind counts as present. A null key has no
// values.
BOOL HasValue(HKEY key, LPCWSTR name) {
    return key && RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

}  // namespace

CScaleLibrary::CScaleLibrary() : m_families(std::begin(kFamilyGuids), std::end(kFamilyGuids)) {}

CString CScaleLibrary::GetFamilyKeyPath(int family) const {
    return HasFamily(family) ? KeyPathOf(family) : CString(u"bad_family_clsid");
}

// The family names have consecutive string ids, in the order of the family numbers.
CString CScaleLibrary::FamilyName(int family) { return LoadAppText(kFirstFamilyName + static_cast<UINT>(family)); }

HRESULT CScaleLibrary::EnumScales(int family, std::vector<ScaleEntry>* list) const {
    if (!HasFamily(family) || !list) return E_INVALIDARG;
    CAppRegKey key(GetFamilyKeyPath(family).GetString(), FALSE);
    // A family without a key simply has no scales, which is no error. The list is left as it was
    // in that case, so callers hand in an empty one.
    if (!key.GetKey()) return S_OK;
    list->clear();
    for (DWORD index = 0;; ++index) {
        WCHAR name[256] = {};
        // The sizes go in as capacities and come back as lengths, so they are set anew for each
        // value.
        DWORD nameChars = 256, type = 0, data = 0, bytes = sizeof data;
        // Any failure ends the list, the usual one being that no value is left at this index.
        if (RegEnumValueW(key.GetKey(), index, name, &nameChars, nullptr, &type, reinterpret_cast<LPBYTE>(&data), &bytes) !=
            ERROR_SUCCESS)
            break;
        list->push_back(ScaleEntry{CString(name), data});
    }
    return S_OK;
}

// S_FALSE means the family's key exists but holds no such value; *mask is then untouched. A null
// mask only asks whether the scale is there.
HRESULT CScaleLibrary::GetScale(int family, LPCWSTR name, DWORD* mask) const {
    if (!HasFamily(family)) return E_INVALIDARG;
    CAppRegKey key(GetFamilyKeyPath(family).GetString(), FALSE);
    if (!key.GetKey()) return E_FAIL;
    DWORD type = 0, data = 0, bytes = sizeof data;
    if (RegQueryValueExW(key.GetKey(), name, nullptr, &type, reinterpret_cast<LPBYTE>(&data), &bytes) != ERROR_SUCCESS)
        return S_FALSE;
    if (mask) *mask = data;
    return S_OK;
}

HRESULT CScaleLibrary::SetScale(int family, LPCWSTR name, DWORD mask) {
    if (!HasFamily(family)) return E_INVALIDARG;
    return WriteScale(family, name, mask) == ERROR_SUCCESS ? S_OK : E_FAIL;
}

HRESULT CScaleLibrary::DeleteScale(int family, LPCWSTR name) {
    if (!HasFamily(family)) return E_INVALIDARG;
    CAppRegKey key(GetFamilyKeyPath(family).GetString(), TRUE);
    if (!key.GetKey()) return E_FAIL;
    // S_FALSE tells callers that nothing was deleted; the scale manager keeps its list entry on
    // that answer.
    return RegDeleteValueW(key.GetKey(), name) == ERROR_SUCCESS ? S_OK : S_FALSE;
}

HRESULT CScaleLibrary::RenameScale(int family, LPCWSTR oldName, LPCWSTR newName) {
    if (!HasFamily(family)) return E_INVALIDARG;
    CAppRegKey key(GetFamilyKeyPath(family).GetString(), TRUE);
    if (!key.GetKey()) return E_FAIL;
    DWORD type = 0, data = 0, bytes = sizeof data;
    // The old value goes before the new one is written because registry value names ignore case:
    // for "blues" to "Blues" the other order would delete the value just written.
    if (RegQueryValueExW(key.GetKey(), oldName, nullptr, &type, reinterpret_cast<LPBYTE>(&data), &bytes) != ERROR_SUCCESS ||
        RegDeleteValueW(key.GetKey(), oldName) != ERROR_SUCCESS)
        return S_FALSE;
    return key.WriteDWord(newName, data) == ERROR_SUCCESS ? S_OK : E_FAIL;
}

// Adds or overwrites; scales missing from the list stay stored. The first failure ends the loop,
// and entries written before it remain. An empty list succeeds without the family being checked.
HRESULT CScaleLibrary::SetScales(int family, const std::vector<ScaleEntry>& list) {
    for (const ScaleEntry& entry : list) {
        const HRESULT hr = SetScale(family, entry.name.GetString(), entry.mask);
        if (hr == E_INVALIDARG) return hr;
        if (FAILED(hr)) return E_FAIL;
    }
    return S_OK;
}

// Command ids run on from family to family: if they started at 100 and family 0 had 7 scales, it
// would take 100 to 106 and family 1 would start at 107. Every call replaces the recorded ranges,
// so they describe the menu built last, and even a null parent clears them.
HRESULT CScaleLibrary::BuildScaleMenu(CMenu* parent, BOOL addCommands) {
    m_firstIds.clear();
    m_lastIds.clear();
    if (!parent) return E_POINTER;
    UINT id = kFirstScaleCommand;
    for (int family = 0; family < GetFamilyCount(); ++family) {
        std::vector<ScaleEntry> scales;
        EnumScales(family, &scales);
        m_firstIds.push_back(id);
        CMenu popup;
        if (!popup.CreatePopupMenu()) return E_OUTOFMEMORY;
        for (const ScaleEntry& scale : scales) {
            // Scales beyond the last command id get no item.
            if (id > kLastScaleCommand) break;
            if (popup.AppendMenu(MF_STRING, id, scale.name)) ++id;
        }
        // Detach hands the popup to the parent menu, which destroys it; otherwise popup's
        // destructor would do so while it is still in use.
        parent->AppendMenu(MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup.Detach()), FamilyName(family));
        // A family without scales records a last id one below its first, an empty range that
        // ScaleOfCommand passes over.
        m_lastIds.push_back(id - 1);
        if (id > kLastScaleCommand) break;
    }
    if (addCommands) {
        parent->AppendMenu(MF_SEPARATOR, 0, static_cast<LPCWSTR>(nullptr));
        parent->AppendMenu(MF_STRING, kCmdScaleManager, LoadAppText(kScaleManagerText));
        parent->AppendMenu(MF_SEPARATOR, 0, static_cast<LPCWSTR>(nullptr));
        parent->AppendMenu(MF_STRING, kCmdScaleSettings, LoadAppText(kScaleSettingsText));
    }
    return S_OK;
}

// Finds the first family whose last id reaches the command. With ranges 100 to 106, an empty 107
// to 106, and 107 to 108, id 107 passes the first two and gives index 0 of the third. The index
// counts through a fresh reading of the registry, so it names the item the user saw only while
// that family's scales are as they were when the menu was built.
HRESULT CScaleLibrary::ScaleOfCommand(UINT id, ScaleEntry* out) const {
    if (m_lastIds.empty()) return E_FAIL;
    for (size_t family = 0; family < m_lastIds.size(); ++family) {
        if (m_lastIds[family] < id) continue;
        // Only an id below the whole menu gets here, as the ranges follow one another without
        // gaps.
        if (id < m_firstIds[family]) return E_FAIL;
        std::vector<ScaleEntry> scales;
        if (FAILED(EnumScales(static_cast<int>(family), &scales))) return S_FALSE;
        const size_t index = id - m_firstIds[family];
        if (index >= scales.size()) return E_FAIL;
        if (out) *out = scales[index];
        return S_OK;
    }
    return E_FAIL;
}

HRESULT CScaleLibrary::ApplyScaleMenuCommand(UINT id, CPitchSnapper* snapper) const {
    ScaleEntry scale;
    const HRESULT hr = ScaleOfCommand(id, &scale);
    // S_FALSE, a family that could not be read, becomes S_OK: nothing is applied and the caller
    // sees no error.
    if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
    if (snapper) snapper->SetScale(scale.name.GetString(), scale.mask);
    return S_OK;
}

HRESULT CScaleLibrary::ApplyScaleMenuCommand(UINT id, CTrack* track) const {
    return ApplyScaleMenuCommand(id, CPitchSnapper::OfTrack(track));
}

// Can be called again: an existing library is kept and only its family count is checked.
HRESULT CreateScaleLibrary() {
    if (!g_scaleLibrary) {
        g_scaleLibrary = new (std::nothrow) CScaleLibrary();
        if (!g_scaleLibrary) return E_OUTOFMEMORY;
    }
    return g_scaleLibrary->GetFamilyCount() == CScaleLibrary::kFamilyCount ? S_OK : E_UNEXPECTED;
}

// Pointers obtained from GetScaleLibrary are invalid afterwards. A second call does nothing, since
// the global is null by then.
HRESULT DestroyScaleLibrary() {
    delete g_scaleLibrary;
    g_scaleLibrary = nullptr;
    return S_OK;
}

CScaleLibrary* GetScaleLibrary() { return g_scaleLibrary; }

// Overwrites the user's changes to scales with built-in names and leaves scales under other names
// alone. A failed entry does not stop the rest, but the result is then E_FAIL.
HRESULT RestoreAllDefaultScales() {
    HRESULT result = S_OK;
    talvo::RegistryWriteBatch batch;  // all of them reach the settings file in one write
    for (const BuiltInScale& scale : kBuiltIns)
        if (WriteScale(scale.family, scale.name, scale.mask) != ERROR_SUCCESS) result = E_FAIL;
    // The settings file is written here, so this can fail although each WriteScale succeeded.
    if (batch.End() != ERROR_SUCCESS) result = E_FAIL;
    return result;
}

// The family is not used: a match by name, without case, is written to the built-in's own family.
// "blues" chosen in family 5 therefore restores "Blues" in family 3. S_FALSE means the name is not
// built in.
HRESULT RestoreDefaultScale(int /*family*/, LPCWSTR name) {
    const CString wanted(name ? name : u"");
    for (const BuiltInScale& scale : kBuiltIns)
        if (wanted.CompareNoCase(scale.name) == 0)
            return WriteScale(scale.family, scale.name, scale.mask) == ERROR_SUCCESS ? S_OK : E_FAIL;
    return S_FALSE;
}

HRESULT RestoreMissingDefaultScales(int /*family*/) {
    HRESULT result = S_OK;
    for (const BuiltInScale& scale : kBuiltIns) {
        CAppRegKey key(KeyPathOf(scale.family).GetString(), TRUE);
        if (!key.GetKey()) {
            result = E_FAIL;
            continue;
        }
        // Only the name is tested, so a built-in scale the user has edited keeps its mask.
        if (!HasValue(key.GetKey(), scale.name) && key.WriteDWord(scale.name, scale.mask) != ERROR_SUCCESS) result = E_FAIL;
    }
    return result;
}

// Expects the menu whose items are the family popups. The first item with exactly this text is
// ticked together with its family, so the path to it shows from the upper level. Older ticks are
// not removed, and a null menu has no items to search.
void CheckScaleMenuItem(HMENU menu, const CString& name) {
    for (int f = 0, nf = menu ? GetMenuItemCount(menu) : 0; f < nf; ++f) {
        HMENU family = ::GetSubMenu(menu, f);
        for (int i = 0, n = family ? GetMenuItemCount(family) : 0; i < n; ++i) {
            WCHAR text[256] = {};
            GetMenuStringW(family, static_cast<UINT>(i), text, 255, MF_BYPOSITION);
            if (name != text) continue;
            CheckMenuItem(family, static_cast<UINT>(i), MF_BYPOSITION | MF_CHECKED);
            CheckMenuItem(menu, static_cast<UINT>(f), MF_BYPOSITION | MF_CHECKED);
            return;
        }
    }
}

HMENU ReplaceScalePlaceholder(CMenu* menu) {
    CScaleLibrary* library = GetScaleLibrary();
    const CString label = LoadAppText(kPlaceholderText);
    // An empty label has to be refused, because separators have no text either and the first one
    // would be taken for the placeholder.
    if (!menu || !library || label.IsEmpty()) return nullptr;
    for (int i = 0, n = menu->GetMenuItemCount(); i < n; ++i) {
        CString text;
        menu->GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
        if (text != label) continue;
        CMenu fresh;
        if (!fresh.CreatePopupMenu()) return nullptr;
        // Built without the manager and settings commands, so the popup holds families only, the
        // form CheckScaleMenuItem searches.
        library->BuildScaleMenu(&fresh, FALSE);
        HMENU old = ::GetSubMenu(menu->GetSafeHmenu(), i);
        // Taken before Detach, after which fresh no longer knows the handle. The menu owns the
        // popup from then on, and the caller must not destroy the returned handle.
        HMENU built = fresh.GetSafeHmenu();
        // The item keeps its text, so a later call finds it again and puts a newly read list in
        // its place.
        menu->ModifyMenu(static_cast<UINT>(i), MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(fresh.Detach()), text);
        if (old) ::DestroyMenu(old);
        return built;
    }
    return nullptr;
}

// Looks one level down: the item with this label must open a submenu, and the placeholder is
// replaced inside that. Null when the item, its submenu or the placeholder is not there.
HMENU ReplaceScaleSubmenuPlaceholder(CMenu* popup) {
    const CString label = LoadAppText(kScaleSubmenuText);
    if (!popup || label.IsEmpty()) return nullptr;
    for (int i = 0, n = popup->GetMenuItemCount(); i < n; ++i) {
        CString text;
        popup->GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
        if (text != label) continue;
        HMENU sub = ::GetSubMenu(popup->GetSafeHmenu(), i);
        return sub ? ReplaceScalePlaceholder(CMenu::FromHandle(sub)) : nullptr;
    }
    return nullptr;
}
