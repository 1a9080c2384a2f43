// The registry path below which the product family keeps its shared settings, and the key class
// that opens keys below it.
#pragma once

#include "foundation/RegKeyBase.h"
#include "platform/mfc/String.h"

// "Software\Fenwirth Music Software\<product>\<version>", the product key path without the
// version, that path without its leading "Software\", and the two texts themselves.
void SetSettingsRoot(const WCHAR* productKey, const WCHAR* version);
const CString& GetSettingsKeyPath();
const CString& GetProductKeyPath();
const CString& GetProductKeyPathNoSoftware();
const CString& GetSettingsProductName();
const CString& GetSettingsVersion();

// A key below the full settings path (HKEY_CURRENT_USER); an empty or null subkey is the settings
// key itself.
class CVantaRegKey : public CRegKeyBase {
public:
    CVantaRegKey(const WCHAR* subkey, BOOL create, DWORD access = 0, DWORD flags = 0);
};
