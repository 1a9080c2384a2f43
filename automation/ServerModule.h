// What the server file does as a whole: its class table, the class objects (the named-GUID
// collection's is a singleton that keeps its first result), the module lock count and the
// registration of its classes in the registry. The library's exports forward to these.
#pragma once

#include "foundation/AutomationTypeLib.h"
#include "platform/win/Types.h"

namespace fwauto {

// DllGetClassObject: CLASS_E_CLASSNOTAVAILABLE for a class not in the table. resources: the
// module whose string table names the named GUIDs (none: every collection fails); the named-GUID
// class object is made with the first call's and keeps it.
HRESULT ServerGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv, HINSTANCE resources);
// DllCanUnloadNow: S_OK when only cached objects are left.
HRESULT ServerCanUnloadNow();
// DllRegisterServer and DllUnregisterServer, with the server file's full path.
HRESULT ServerRegister(const WCHAR* serverPath);
HRESULT ServerUnregister();
// Process detach: the kept class objects, and with them the kept collection, go.
void ServerTerminate();

}  // namespace fwauto
