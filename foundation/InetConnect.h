// Whether the computer is online, dialling the default connection when it is not, and hanging up
// a connection dialled here. Lives for one check: construct, Connect, use, HangUp, destroy.
#pragma once

#include "platform/win/Internet.h"

class CInetConnect {
public:
    CInetConnect() = default;
    virtual ~CInetConnect() = default;
    CInetConnect(const CInetConnect&) = delete;
    CInetConnect& operator=(const CInetConnect&) = delete;

    BOOL IsConnected();
    // 0 when already online; otherwise the dial attempt's result (ERROR_SUCCESS or an error).
    DWORD Connect();
    // Hangs up the connection Connect dialled, if any, and waits (bounded) until it is gone.
    void HangUp();
    HRASCONN GetDialledConnection() const { return m_dialled; }

private:
    HRASCONN m_dialled = nullptr;
};
