// The servers the program's set-up registers from beside it (the automation server, the
// time-stretch plug-in), registered in the test's store (TALVO_HOME); unregistered again at the end.
#pragma once

#include "platform/win/Module.h"

class RegisteredServerModule {
public:
    explicit RegisteredServerModule(LPCWSTR path) {
        m_module = LoadLibraryW(path);
        registered = Call("DllRegisterServer") == S_OK;
    }
    ~RegisteredServerModule() {
        Call("DllUnregisterServer");
        if (m_module) FreeLibrary(m_module);
    }
    RegisteredServerModule(const RegisteredServerModule&) = delete;
    RegisteredServerModule& operator=(const RegisteredServerModule&) = delete;
    bool registered = false;

private:
    HRESULT Call(const char* name) {
        auto* entry = m_module ? reinterpret_cast<HRESULT (*)()>(GetProcAddress(m_module, name)) : nullptr;
        return entry ? entry() : E_FAIL;
    }
    HMODULE m_module = nullptr;
};

class RegisteredAutomationServer : public RegisteredServerModule {
public:
    RegisteredAutomationServer() : RegisteredServerModule(u"" TALVO_FW14AUTO_PATH) {}
};

// The time-stretch plug-in beside the test program, as the program's set-up finds it beside itself.
class RegisteredStretchServer : public RegisteredServerModule {
public:
    RegisteredStretchServer() : RegisteredServerModule(u"STRETCH.DLL") {}
};
