// The automation server file registered into the test's store, as the program registers it at
// start-up: its own DllRegisterServer writes the class keys with its path, and the objects are
// then made through the class registry by ProgID, which loads the file.
#pragma once

#include "model/engine/ParamConnection.h"
#include "platform/com/ComPtr.h"

struct RegisteredServer {
    RegisteredServer();
    ~RegisteredServer();
    RegisteredServer(const RegisteredServer&) = delete;
    RegisteredServer& operator=(const RegisteredServer&) = delete;

    // A new automation document, made by its ProgID.
    ComPtr<IAutomationDoc> NewDocument();
    // The loaded file's answer; S_OK once nothing but its cached objects lives.
    HRESULT CanUnloadNow();

    HRESULT registered = E_FAIL;
};
