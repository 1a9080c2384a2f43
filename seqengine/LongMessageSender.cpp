#include "seqengine/LongMessageSender.h"

#include <cstring>
#include <new>

#include "platform/win/Futex.h"
#include "seqengine/MidiOutDev.h"

CMidiOutDev* OpenOutputAt(const COpenMidiOutputs::Held& list, int port) {
    CMidiOutDev* dev = port >= 0 && static_cast<size_t>(port) < list.Count() ? list.At(static_cast<size_t>(port)) : nullptr;
    return dev && dev->IsOpen() ? dev : nullptr;
}

CLongMessageSender::CLongMessageSender(COpenMidiOutputs* outputs) : m_outputs(outputs) {
    m_bytes.reset(new (std::nothrow) BYTE[size_t(kBuffers) * kBufferBytes]);
    m_buffers.reset(new (std::nothrow) Buffer[kBuffers]);
    if (!m_bytes || !m_buffers) return;
    for (DWORD i = 0; i < kBuffers; ++i) {
        m_buffers[i].turn.store(i, std::memory_order_relaxed);
        m_buffers[i].bytes = m_bytes.get() + size_t(i) * kBufferBytes;
    }
    try {
        m_sender = std::thread([this] { SendLoop(); });
    } catch (...) {
    }
}

CLongMessageSender::~CLongMessageSender() {
    if (!m_sender.joinable()) return;
    m_stop.store(true);
    m_wakeWord.fetch_add(1);
    talvo::win::FutexWakeAll(m_wakeWord);
    m_sender.join();
}

HRESULT CLongMessageSender::CheckOutput(int port) {
    if (!m_sender.joinable() || !m_outputs) return E_FAIL;
    const COpenMidiOutputs::Held list(*m_outputs);
    return OpenOutputAt(list, port) ? S_OK : E_FAIL;
}

// Any number of sending threads take turns through the ring; the sender thread alone empties it.
CLongMessageSender::Buffer* CLongMessageSender::Take(int port, FailedCount* failed) {
    uint32_t turn = m_fill.load(std::memory_order_relaxed);
    for (;;) {
        Buffer* buffer = &m_buffers[turn % kBuffers];
        const auto ahead = static_cast<int32_t>(buffer->turn.load(std::memory_order_acquire) - turn);
        if (ahead < 0) return nullptr;  // still holding a message of the last round
        if (ahead > 0) turn = m_fill.load(std::memory_order_relaxed);  // another sender took it
        else if (m_fill.compare_exchange_weak(turn, turn + 1, std::memory_order_relaxed)) {
            buffer->port = port;
            buffer->failed = failed;
            return buffer;
        }
    }
}

// The buffer's turn is the one Take found it free for.
void CLongMessageSender::Fill(Buffer* buffer) {
    buffer->turn.fetch_add(1, std::memory_order_release);
    m_wakeWord.fetch_add(1);
    if (m_sleeping.load()) talvo::win::FutexWakeAll(m_wakeWord);
}

void CLongMessageSender::CopyIn(Buffer* buffer, const BYTE* head, DWORD headLength, const BYTE* rest,
                                DWORD restLength) {
    if (headLength > 0) std::memcpy(buffer->bytes, head, headLength);
    if (restLength > 0) std::memcpy(buffer->bytes + headLength, rest, restLength);
    buffer->length = headLength + restLength;
}

namespace {

// Checked before a buffer is taken: a taken buffer is always filled.
HRESULT CheckMessage(const BYTE* head, DWORD headLength, const BYTE* rest, DWORD restLength) {
    if ((headLength > 0 && !head) || (restLength > 0 && !rest)) return E_POINTER;
    if (headLength + restLength == 0) return E_INVALIDARG;
    if (headLength > CLongMessageSender::kBufferBytes || restLength > CLongMessageSender::kBufferBytes - headLength)
        return CLongMessageSender::kTooLong;
    return S_OK;
}

}  // namespace

HRESULT CLongMessageSender::Send(int port, const BYTE* head, DWORD headLength, const BYTE* rest, DWORD restLength,
                                 FailedCount* failed) {
    if (const HRESULT hr = CheckOutput(port); FAILED(hr)) return hr;
    if (const HRESULT hr = CheckMessage(head, headLength, rest, restLength); FAILED(hr)) return hr;
    Buffer* buffer = Take(port, failed);
    if (!buffer) return kNoBufferFree;
    CopyIn(buffer, head, headLength, rest, restLength);
    Fill(buffer);
    return S_OK;
}

HRESULT CLongMessageSender::SendTo(CMidiOutUse device, const BYTE* bytes, DWORD length, FailedCount* failed) {
    if (!m_sender.joinable() || !device) return E_FAIL;
    if (const HRESULT hr = CheckMessage(bytes, length, nullptr, 0); FAILED(hr)) return hr;
    Buffer* buffer = Take(-1, failed);
    if (!buffer) return kNoBufferFree;
    CopyIn(buffer, bytes, length, nullptr, 0);
    buffer->device = std::move(device);
    Fill(buffer);
    return S_OK;
}

HRESULT CLongMessageSender::SendShortTo(CMidiOutUse device, DWORD message, FailedCount* failed) {
    if (!m_sender.joinable() || !device) return E_FAIL;
    Buffer* buffer = Take(-1, failed);
    if (!buffer) return kNoBufferFree;
    buffer->length = 0;
    buffer->shortMessage = message;
    buffer->device = std::move(device);
    Fill(buffer);
    return S_OK;
}

HRESULT CLongMessageSender::SendShort(int port, DWORD message, FailedCount* failed) {
    if (const HRESULT hr = CheckOutput(port); FAILED(hr)) return hr;
    Buffer* buffer = Take(port, failed);
    if (!buffer) return kNoBufferFree;
    buffer->length = 0;
    buffer->shortMessage = message;
    Fill(buffer);
    return S_OK;
}

// The word is read before the ring is looked at: a message filled after the look changed it, so
// the sleep does not start.
void CLongMessageSender::SendLoop() {
    for (;;) {
        const uint32_t seen = m_wakeWord.load();
        while (SendNext()) {
        }
        if (m_stop.load()) {
            // What was filled before the stop but after the look goes too.
            while (SendNext()) {
            }
            return;
        }
        m_sleeping.store(true);
        if (m_wakeWord.load() == seen) talvo::win::FutexWait(m_wakeWord, seen, -1);
        m_sleeping.store(false);
    }
}

bool CLongMessageSender::SendNext() {
    Buffer& buffer = m_buffers[m_send % kBuffers];
    if (buffer.turn.load(std::memory_order_acquire) != m_send + 1) return false;
    // An output closed since the message was taken loses it; the list stays in force meanwhile.
    const auto send = [&](CMidiOutDev* dev) {
        return (buffer.length == 0 ? dev->SendShortMsg(buffer.shortMessage) : dev->SendLongMsg(buffer.bytes, buffer.length)) != FALSE;
    };
    bool sent = false;
    if (buffer.device) {
        sent = send(buffer.device.Get());
        buffer.device.Reset();  // the hold goes back before the buffer is free again
    } else if (m_outputs) {
        const COpenMidiOutputs::Held list(*m_outputs);
        if (CMidiOutDev* dev = OpenOutputAt(list, buffer.port)) sent = send(dev);
    }
    if (!sent) {
        m_failed.fetch_add(1, std::memory_order_relaxed);
        if (buffer.failed) buffer.failed->fetch_add(1, std::memory_order_relaxed);
    }
    buffer.failed = nullptr;
    buffer.turn.store(m_send + kBuffers, std::memory_order_release);
    ++m_send;
    // Stored before the waiters are read, and they are counted before the turn is read: either a
    // waiter sees this turn done or it is woken.
    m_done.store(m_send, std::memory_order_seq_cst);
    if (m_doneWaiters.load(std::memory_order_seq_cst) != 0) talvo::win::FutexWakeAll(m_done);
    return true;
}

void CLongMessageSender::WaitSent() {
    if (!m_sender.joinable()) return;
    const uint32_t until = m_fill.load(std::memory_order_acquire);
    for (;;) {
        m_doneWaiters.fetch_add(1, std::memory_order_seq_cst);
        const uint32_t done = m_done.load(std::memory_order_seq_cst);
        const bool sent = static_cast<int32_t>(done - until) >= 0;
        if (!sent) talvo::win::FutexWait(m_done, done, -1);
        m_doneWaiters.fetch_sub(1, std::memory_order_relaxed);
        if (sent) return;
    }
}
