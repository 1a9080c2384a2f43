#include "tests/model/RegisteredServer.h"

#include <gtest/gtest.h>

#include "platform/com/ClassRegistry.h"
#include "platform/win/Module.h"

namespace {

typedef HRESULT(STDAPICALLTYPE* ServerProc)();

HRESULT CallExport(const char* name) {
    HMODULE module = LoadLibraryW(u"" TALVO_FW14AUTO_PATH);
    if (!module) return HRESULT_FROM_WIN32(GetLastError());
    auto proc = reinterpret_cast<ServerProc>(GetProcAddress(module, name));
    const HRESULT hr = proc ? proc() : E_NOINTERFACE;
    FreeLibrary(module);
    return hr;
}

}  // namespace

RegisteredServer::RegisteredServer() : registered(CallExport("DllRegisterServer")) {}

RegisteredServer::~RegisteredServer() {
    CoFreeUnusedLibraries();
    if (registered == S_OK) {
        EXPECT_EQ(S_OK, CallExport("DllUnregisterServer"));
    }
}

ComPtr<IAutomationDoc> RegisteredServer::NewDocument() {
    ComPtr<IAutomationDoc> doc;
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(S_OK, CLSIDFromProgID(u"Automation.AutomationDoc.5", &clsid));
    EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IAutomationDoc,
                                     reinterpret_cast<void**>(&doc)));
    return doc;
}

HRESULT RegisteredServer::CanUnloadNow() {
    HMODULE module = LoadLibraryW(u"" TALVO_FW14AUTO_PATH);
    if (!module) return HRESULT_FROM_WIN32(GetLastError());
    auto proc = reinterpret_cast<ServerProc>(GetProcAddress(module, "DllCanUnloadNow"));
    const HRESULT hr = proc ? proc() : E_NOINTERFACE;
    FreeLibrary(module);
    return hr;
}
