// Carries a widget's notification over to the user-interface thread: on that thread the widget
// hears it at once; from any other thread it is posted as the registered thread message
// "CDeferredNotify" and delivered by the UI thread's message loop, and dropped when the widget was
// unregistered in between (also when another widget took its address since: every registration
// has a number of its own). Notifications coalesce: while one is on its way to a widget, more for
// the same widget post nothing, since the widget reads its latest value when it hears it; so a
// fast envelope cannot fill the UI thread's queue.
#pragma once

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "foundation/ThreadMsg.h"
#include "platform/win/Errors.h"

// What a widget does on the UI thread for a notification.
class IDeferredNotifyWidget {
public:
    virtual HRESULT OnDeferredNotify() = 0;

protected:
    ~IDeferredNotifyWidget() = default;
};

class CDeferredNotify : public CThreadMsg {
public:
    // Bound to the calling thread, which becomes the one notifications are delivered on.
    CDeferredNotify();
    ~CDeferredNotify() override;

    BOOL Register(IDeferredNotifyWidget* widget);
    BOOL Unregister(IDeferredNotifyWidget* widget);
    // S_FALSE for a null or unregistered widget; on the UI thread the widget's answer; elsewhere
    // S_OK once posted (E_FAIL when posting fails).
    HRESULT Notify(IDeferredNotifyWidget* widget);
    // Posted and not yet delivered (or dropped): at most one per registered widget.
    LONG GetPendingCount() const { return m_pending.load(); }
    BOOL IsDeliveryThread() const;

    void OnMessage(WPARAM wParam, LPARAM lParam) override;

private:
    mutable std::mutex m_lock;
    struct Entry {
        unsigned long long registration = 0;
        bool posted = false;  // a notification is on its way
    };
    // Looked up at every registration, notification and removal: a console rebuild registers
    // thousands of widgets.
    std::unordered_map<IDeferredNotifyWidget*, Entry> m_live;
    unsigned long long m_nextRegistration = 1;
    std::atomic<LONG> m_pending{0};
};

// The program's one instance, made on the UI thread at start.
CDeferredNotify& DeferredNotify();
