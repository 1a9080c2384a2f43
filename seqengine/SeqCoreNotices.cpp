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
    m_wake.store(1, std::memory_order_seq_cst);
    m_wake.notify_one();
    m_thread.join();
}

void CSeqCoreNotices::Post(HWND window, UINT message, WPARAM wParam) {
    if (!m_notices.Push({window, message, wParam})) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    m_queued.fetch_add(1, std::memory_order_release);
    // A futex wake without a lock; the worker may be running already. Sequentially consistent:
    // the notify looks for sleepers next, and a release store may still be unseen when it looks.
    m_wake.store(1, std::memory_order_seq_cst);
    m_wake.notify_one();
}

void CSeqCoreNotices::Drain() {
    m_notices.Drain([this](const Notice& n) {
        if (n.window) PostMessageW(n.window, n.message, n.wParam, 0);
        else MessageBeep(0);  // no tone generator here: the system sound stands in
        m_delivered.fetch_add(1, std::memory_order_release);
    });
}

bool CSeqCoreNotices::HandedOn() const {
    const LONG queued = m_queued.load(std::memory_order_acquire);
    return m_delivered.load(std::memory_order_acquire) - queued >= 0;
}

void CSeqCoreNotices::Run() {
    for (;;) {
        // An exchange, not a store: a plain store may become visible after a Post's wake while
        // the drain below already read the queue as empty, and the wait would then sleep with
        // that notice queued. The exchange either takes that wake (and sees the notice) or comes
        // before it, so the wait sees the wake.
        m_wake.exchange(0, std::memory_order_acq_rel);
        Drain();
        if (m_stop.load(std::memory_order_acquire)) break;
        m_wake.wait(0, std::memory_order_acquire);
    }
    Drain();
}

}  // namespace seqcore
