// The application's key below the maker's and product's keys ("Software\Fenwirth Music
// Software\<product>\5.0"), with an optional subkey; root -1 HKEY_LOCAL_MACHINE, -2
// HKEY_CURRENT_USER; create 1 makes the key when missing.
#pragma once

#include "foundation/RegKeyBase.h"

class CAppRegKey : public CRegKeyBase {
public:
    CAppRegKey(const WCHAR* subkey, BOOL create, int root = -2, BOOL force = FALSE);
    static const WCHAR* Path();
};

// The maker's shared key in HKEY_LOCAL_MACHINE ("Software\Fenwirth Music Software"), with a subkey.
class CMakerRegKey : public CRegKeyBase {
public:
    CMakerRegKey(const WCHAR* subkey, BOOL create);
};
