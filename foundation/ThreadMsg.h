// Thread messages: a registered window message bound to the thread that registered it and
// dispatched to its handler object from that thread's message loop.
#pragma once

#include "platform/win/Types.h"

struct tagMSG;

class CThreadMsg {
public:
    // Registers when a name is given; otherwise the object stays unregistered.
    explicit CThreadMsg(LPCWSTR name = nullptr);
    virtual ~CThreadMsg();
    CThreadMsg(const CThreadMsg&) = delete;
    CThreadMsg& operator=(const CThreadMsg&) = delete;

    virtual void OnMessage(WPARAM wParam, LPARAM lParam) = 0;

    // Binds the object to the calling thread and the message of that name. When another object
    // already holds the message, that one keeps receiving it.
    void Register(LPCWSTR name);
    // Posts to the registering thread; FALSE when unregistered or the post fails.
    BOOL Post(WPARAM wParam, LPARAM lParam);
    DWORD GetThreadId() const { return m_thread; }
    UINT GetMessage() const { return m_message; }

    // For the message loop, before translation: TRUE when the message (without a window) belongs
    // to a registered object, which has then handled it.
    static BOOL Dispatch(const tagMSG* msg);

private:
    void Unregister();

    UINT m_message;
    BOOL m_registered;
    DWORD m_thread;
};
