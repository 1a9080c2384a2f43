#include "seqengine/EchoSender.h"

#include <new>

namespace seqcore {

CEchoSender::CEchoSender(SendFn send, size_t room) : m_send(send), m_room(room + 1) {
    RunWithoutLock();
}

CEchoSender::~CEchoSender() { Stop(); }

bool CEchoSender::Start() {
    m_ring.reset(new (std::nothrow) EchoHeader*[m_room]);
    if (!m_ring) return false;
    try {
        StartThread(false);
    } catch (...) {
        m_ring.reset();
        return false;
    }
    return true;
}

void CEchoSender::Stop() {
    StopThread();
    if (m_ring) SendQueued();
}

bool CEchoSender::Hand(EchoHeader* e) {
    const size_t w = m_write.load(std::memory_order_relaxed);
    const size_t next = (w + 1) % m_room;
    if (!m_ring || next == m_read.load(std::memory_order_acquire)) return false;
    m_ring[w] = e;
    m_write.store(next, std::memory_order_release);
    return true;
}

bool CEchoSender::HasIntake() const {
    return m_read.load(std::memory_order_acquire) != m_write.load(std::memory_order_acquire);
}

void CEchoSender::RunDue(ULONGLONG) {
    // Marked before the ring empties, so a stepped clock never sees a send under way as idle.
    if (HasIntake()) TakingIn();
    SendQueued();
}

void CEchoSender::SendQueued() {
    for (size_t r = m_read.load(std::memory_order_relaxed); r != m_write.load(std::memory_order_acquire);) {
        EchoHeader* e = m_ring[r];
        r = (r + 1) % m_room;
        m_send(e);
        m_read.store(r, std::memory_order_release);
    }
}

}  // namespace seqcore
