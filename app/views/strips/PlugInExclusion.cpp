// The offer to leave out a plug-in that could not be created, and what Yes writes.
#include <string>

#include "app/documents/AudioEngineErrors.h"
#include "app/views/strips/PlugInMenus.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Registry.h"

namespace {

// LoadExcludedPlugIns reads this path through a constant of its own; the two strings must stay
// equal.
const char16_t kExclusionKey[] = u"Software\\Fenwirth Music Software\\ExcludedPlugIns";
constexpr UINT kExclusionHeading = 18602, kExclusionQuestion = 18370;

CString ExclusionBraced(const GUID& id) {
    WCHAR text[39] = {};
    StringFromGUID2(id, text, 39);
    return CString(text);
}

}  // namespace

BOOL OfferToExcludePlugIn(const GUID& clsid, LPCWSTR name) {
    CString error;
    if (!GetAudioEngineErrorText(&error)) return FALSE;
    const CString shown = name ? CString(name) : ExclusionBraced(clsid);
    CString heading, question, text;
    // The loaded string becomes a format with one string argument, so a resource text may hold one
    // %s and no other specifier.
    if (!text.LoadString(kExclusionHeading) || text.IsEmpty()) text = u"The plug-in \"%s\" could not be created.";
    heading.Format(text.GetString(), shown.GetString());
    if (!text.LoadString(kExclusionQuestion) || text.IsEmpty()) text = u"Leave \"%s\" out of the plug-in lists from now on?";
    question.Format(text.GetString(), shown.GetString());
    const CString message = heading + u"\n\n" + error + u"\n\n" + question;
    if (AfxMessageBox(message.GetString(), MB_YESNO | MB_ICONEXCLAMATION) != IDYES) return FALSE;
    // The lists in memory change first. When the key below cannot be made, the answer is FALSE but
    // the plug-in stays out until the exclusions are next loaded.
    ExcludePlugIn(clsid);
    HKEY key = nullptr;
    const CString path = CString(kExclusionKey) + u"\\" + ExclusionBraced(clsid);
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.GetString(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return FALSE;
    // The name becomes the subkey's default value, its terminator counted in the size.
    // LoadExcludedPlugIns goes by the subkey names, so a null name loses nothing there.
    if (name)
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                       DWORD((std::char_traits<char16_t>::length(name) + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return TRUE;
}
