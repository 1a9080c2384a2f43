/*
 * Builds the registry paths from the product and version texts and keeps them in one shared
 * record, which the getters and the key class read. SetSettingsRoot has to run before any key is
 * opened, since until then the paths are empty. The getters return references into that record, so
 * a later call changes what they show.
 */
#include "ui/framework/dialogs/SettingsRoot.h"

#include "platform/win/Registry.h"

namespace {

struct SettingsRoot {
    CString full, product, productNoSoftware, name, version;
};

// Created on first use and not deleted, so it still works while static objects are being
// destroyed.
SettingsRoot& Root() {
    static SettingsRoot* root = new SettingsRoot;
    return *root;
}

CString Replace(const WCHAR* pattern, const WCHAR* name, const WCHAR* version) {
    CString s = pattern;
    s.Replace(u"APPNAME", name ? name : u"");
    s.Replace(u"APPVERSION", version ? version : u"");
    return s;
}

}  // namespace

void SetSettingsRoot(const WCHAR* productKey, const WCHAR* version) {
    SettingsRoot& r = Root();
    r.full = Replace(u"Software\\Fenwirth Music Software\\APPNAME\\APPVERSION", productKey, version);
    r.product = Replace(u"Software\\Fenwirth Music Software\\APPNAME", productKey, version);
    // Nine characters is the length of the leading "Software\".
    r.productNoSoftware = r.product.GetLength() > 9 ? r.product.Mid(9) : CString();
    r.name = productKey ? productKey : u"";
    r.version = version ? version : u"";
}

const CString& GetSettingsKeyPath() { return Root().full; }
const CString& GetProductKeyPath() { return Root().product; }
const CString& GetProductKeyPathNoSoftware() { return Root().productNoSoftware; }
const CString& GetSettingsProductName() { return Root().name; }
const CString& GetSettingsVersion() { return Root().version; }

CVantaRegKey::CVantaRegKey(const WCHAR* subkey, BOOL create, DWORD, DWORD)
    : CRegKeyBase(Root().full.GetString(), subkey, create ? 1 : 0, -2, FALSE) {}
