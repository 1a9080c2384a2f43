#include "foundation/ThreadMsg.h"

#include <map>
#include <mutex>

#include "platform/user/Message.h"
#include "platform/win/Thread.h"

namespace {

// Registration and destruction happen on the user-interface thread, but any thread's loop may
// ask Dispatch: the lock keeps the lookup safe. Handlers run outside it.
std::mutex g_lock;
std::map<UINT, CThreadMsg*>* g_handlers = nullptr;
int g_registeredCount = 0;

}  // namespace

CThreadMsg::CThreadMsg(LPCWSTR name) : m_message(0), m_registered(FALSE), m_thread(0) {
    if (name) Register(name);
}

CThreadMsg::~CThreadMsg() { Unregister(); }

void CThreadMsg::Register(LPCWSTR name) {
    Unregister();
    m_thread = GetCurrentThreadId();
    UINT message = RegisterWindowMessageW(name);
    if (!message) return;
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_handlers) g_handlers = new std::map<UINT, CThreadMsg*>;
    g_handlers->emplace(message, this);  // an earlier holder keeps the message
    ++g_registeredCount;
    m_message = message;
    m_registered = TRUE;
}

void CThreadMsg::Unregister() {
    if (!m_registered) return;
    std::lock_guard<std::mutex> guard(g_lock);
    auto found = g_handlers->find(m_message);
    if (found != g_handlers->end() && found->second == this) g_handlers->erase(found);
    if (--g_registeredCount == 0) {
        delete g_handlers;
        g_handlers = nullptr;
    }
    m_registered = FALSE;
    m_message = 0;
}

BOOL CThreadMsg::Post(WPARAM wParam, LPARAM lParam) {
    if (!m_registered) return FALSE;
    return PostThreadMessageW(m_thread, m_message, wParam, lParam);
}

BOOL CThreadMsg::Dispatch(const tagMSG* msg) {
    if (!msg || msg->hwnd) return FALSE;
    CThreadMsg* handler = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (!g_handlers) return FALSE;
        auto found = g_handlers->find(msg->message);
        if (found == g_handlers->end()) return FALSE;
        handler = found->second;
    }
    handler->OnMessage(msg->wParam, msg->lParam);
    return TRUE;
}
