// The automation server registered in the test's store (TALVO_HOME), as the program's set-up
// registers the servers beside it; unregistered again at the end.
#pragma once

#include "platform/win/Module.h"

class RegisteredAutomationServer {
public:
    RegisteredAutomationServer() {
        m_module = LoadLibraryW(u"" TALVO_FW14AUTO_PATH);
        registered = Call("DllRegisterServer") == S_OK;
    }
    ~RegisteredAutomationServer() {
        Call("DllUnregisterServer");
        if (m_module) FreeLibrary(m_module);
    }
    RegisteredAutomationServer(const RegisteredAutomationServer&) = delete;
    RegisteredAutomationServer& operator=(const RegisteredAutomationServer&) = delete;
    bool registered = false;

private:
    HRESULT Call(const char* name) {
        auto* entry = m_module ? reinterpret_cast<HRESULT (*)()>(GetProcAddress(m_module, name)) : nullptr;
        return entry ? entry() : E_FAIL;
    }
    HMODULE m_module = nullptr;
};
