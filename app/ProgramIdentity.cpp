/*
 * Builds the broadcast wave identity from three separate version lookups, none depending on
 * another.
 */
#include "app/ProgramIdentity.h"

#include "foundation/ModuleVersion.h"

CBroadcastWaveIdentity ProgramBroadcastWaveIdentity() {
    CString product, version, fileVersion;
    GetModuleVersionString(nullptr, u"ProductName", &product);
    GetModuleVersionString(nullptr, u"ProductVersion", &version);
    GetModuleVersionString(nullptr, u"FileVersion", &fileVersion);
    // All three arguments share one type, so a swapped order would still compile.
    return CBroadcastWaveIdentity(product.GetString(), version.GetString(), fileVersion.GetString());
}
