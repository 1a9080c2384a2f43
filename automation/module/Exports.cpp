// The server file's entry points, with C linkage as the COM layer looks them up.
#include <dlfcn.h>

#include "automation/ServerModule.h"
#include "platform/com/Unknown.h"
#include "platform/win/Module.h"
#include "platform/win/NativePath.h"

#define FW14AUTO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Loaded when the server is: the class objects are made with it.
HMODULE g_resources = nullptr;
}  // namespace

FW14AUTO_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        // Without the resource library the server still loads; only the named GUIDs fail.
        g_resources = LoadLibraryW(u"ZIZIZU14.DLL");
    } else if (reason == DLL_PROCESS_DETACH) {
        // The resource library stays loaded, as the host may share it.
        fwauto::ServerTerminate();
    }
    return TRUE;
}

FW14AUTO_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    return fwauto::ServerGetClassObject(rclsid, riid, ppv, g_resources);
}

FW14AUTO_EXPORT HRESULT DllCanUnloadNow() { return fwauto::ServerCanUnloadNow(); }

FW14AUTO_EXPORT HRESULT DllRegisterServer() {
    Dl_info info;
    if (!dladdr(reinterpret_cast<const void*>(&DllRegisterServer), &info) || !info.dli_fname || info.dli_fname[0] != '/')
        return E_UNEXPECTED;
    const std::u16string path = TalvoWidePath(info.dli_fname);
    return fwauto::ServerRegister(path.c_str());
}

FW14AUTO_EXPORT HRESULT DllUnregisterServer() { return fwauto::ServerUnregister(); }
