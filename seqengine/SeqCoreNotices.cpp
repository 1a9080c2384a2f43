#include "seqengine/SeqCoreNotices.h"

#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"

namespace seqcore {

void CSeqCoreNotices::Start() {
    if (m_thread.joinable()) return;
    m_stop.store(false, std::memory_order_relaxed);
    m_thread = std::thread([this] { Run(); });
}

void CSeqCoreNotices::Stop() {
    if (!m_thread.joinable()) return;
    m_stop.store(true, std::memory_order_release);
    m_wake.store(1, std::memory_order_release);
    m_wake.notify_one();
    m_thread.join();
}

void CSeqCoreNotices::Post(HWND window, UINT message, WPARAM wParam) {
    if (!m_notices.Push({window, message, wParam})) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    m_queued.fetch_add(1, std::memory_order_release);
    // A futex wake without a lock; the worker may be running already.
    m_wake.store(1, std::memory_order_release);
    m_wake.notify_one();
}

void CSeqCoreNotices::Drain() {
    m_notices.Drain([this](const Notice& n) {
        if (n.window) PostMessageW(n.window, n.message, n.wParam, 0);
        else MessageBeep(0);  // no tone generator here: the system sound stands in
        m_delivered.fetch_add(1, std::memory_order_release);
        m_delivered.notify_all();
    });
}

void CSeqCoreNotices::WaitHandedOn() const {
    const LONG queued = m_queued.load(std::memory_order_acquire);
    for (LONG seen = m_delivered.load(std::memory_order_acquire); seen - queued < 0;
         seen = m_delivered.load(std::memory_order_acquire))
        m_delivered.wait(seen, std::memory_order_acquire);
}

void CSeqCoreNotices::Run() {
    for (;;) {
        m_wake.store(0, std::memory_order_release);
        Drain();
        if (m_stop.load(std::memory_order_acquire)) break;
        m_wake.wait(0, std::memory_order_acquire);
    }
    Drain();
}

}  // namespace seqcore
