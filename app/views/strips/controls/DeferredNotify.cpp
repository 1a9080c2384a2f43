#include "app/views/strips/controls/DeferredNotify.h"

#include "platform/win/Thread.h"

CDeferredNotify::CDeferredNotify() : CThreadMsg(u"CDeferredNotify") {}

CDeferredNotify::~CDeferredNotify() = default;

BOOL CDeferredNotify::IsDeliveryThread() const { return GetCurrentThreadId() == GetThreadId(); }

BOOL CDeferredNotify::Register(IDeferredNotifyWidget* widget) {
    if (!widget) return FALSE;
    std::lock_guard<std::mutex> hold(m_lock);
    m_live[widget] = Entry{m_nextRegistration++, false};
    return TRUE;
}

BOOL CDeferredNotify::Unregister(IDeferredNotifyWidget* widget) {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_live.erase(widget) ? TRUE : FALSE;
}

HRESULT CDeferredNotify::Notify(IDeferredNotifyWidget* widget) {
    unsigned long long registration = 0;
    const BOOL here = IsDeliveryThread();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = widget ? m_live.find(widget) : m_live.end();
        if (it == m_live.end()) return S_FALSE;
        registration = it->second.registration;
        if (!here) {
            // The one on its way will read the value stored before this call.
            if (it->second.posted) return S_OK;
            it->second.posted = true;
            ++m_pending;
        }
    }
    if (here) return widget->OnDeferredNotify();
    // The registration number travels with the pointer, so a widget made later at the same
    // address is not taken for this one.
    if (!Post(reinterpret_cast<WPARAM>(widget), static_cast<LPARAM>(registration))) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (auto it = m_live.find(widget); it != m_live.end() && it->second.registration == registration)
            it->second.posted = false;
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
        live = it != m_live.end() && it->second.registration == static_cast<unsigned long long>(lParam);
        // Cleared before the widget reads, so a value stored while it reads is posted again.
        if (live) it->second.posted = false;
        --m_pending;
    }
    if (live) widget->OnDeferredNotify();
}

CDeferredNotify& DeferredNotify() {
    static CDeferredNotify notify;
    return notify;
}
