#include "app/views/strips/controls/DeferredNotify.h"

#include "platform/win/Thread.h"

CDeferredNotify::CDeferredNotify() : CThreadMsg(u"CDeferredNotify") {}

CDeferredNotify::~CDeferredNotify() = default;

BOOL CDeferredNotify::IsDeliveryThread() const { return GetCurrentThreadId() == GetThreadId(); }

BOOL CDeferredNotify::Register(IDeferredNotifyWidget* widget) {
    if (!widget) return FALSE;
    std::lock_guard<std::mutex> hold(m_lock);
    m_live[widget] = m_nextRegistration++;
    return TRUE;
}

BOOL CDeferredNotify::Unregister(IDeferredNotifyWidget* widget) {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_live.erase(widget) ? TRUE : FALSE;
}

HRESULT CDeferredNotify::Notify(IDeferredNotifyWidget* widget) {
    unsigned long long registration = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = widget ? m_live.find(widget) : m_live.end();
        if (it == m_live.end()) return S_FALSE;
        registration = it->second;
    }
    if (IsDeliveryThread()) return widget->OnDeferredNotify();
    ++m_pending;
    // The registration number travels with the pointer, so a widget made later at the same
    // address is not taken for this one.
    if (!Post(reinterpret_cast<WPARAM>(widget), static_cast<LPARAM>(registration))) {
        --m_pending;
        return E_FAIL;
    }
    return S_OK;
}

void CDeferredNotify::OnMessage(WPARAM wParam, LPARAM lParam) {
    auto* widget = reinterpret_cast<IDeferredNotifyWidget*>(wParam);
    BOOL live = FALSE;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_live.find(widget);
        live = it != m_live.end() && it->second == static_cast<unsigned long long>(lParam);
    }
    if (live) widget->OnDeferredNotify();
    --m_pending;
}

CDeferredNotify& DeferredNotify() {
    static CDeferredNotify notify;
    return notify;
}
