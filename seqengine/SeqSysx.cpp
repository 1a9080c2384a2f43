// System-exclusive input ring, echo to the outputs and long messages sent and waited for.
#include <chrono>
#include <utility>

#include "seqengine/SeqCoreImpl.h"

namespace seqcore {

// The wait ends at the done bit, or after the limit on the multimedia clock or on the real clock
// (a stepped clock may stand still meanwhile). A buffer the output does not hand back is forced
// back with a reset; one that stays queued even then is left to the driver rather than freed.
BOOL CSeqCore::SendLongMsgSync(HMIDIOUT out, const BYTE* data, DWORD size) {
    if (!out || !data || size == 0) return FALSE;
    auto* header = new (std::nothrow) MIDIHDR{};
    char* copy = new (std::nothrow) char[size];
    if (!header || !copy) {
        delete header;
        delete[] copy;
        return FALSE;
    }
    std::memcpy(copy, data, size);
    header->lpData = copy;
    header->dwBufferLength = header->dwBytesRecorded = size;
    if (midiOutPrepareHeader(out, header, sizeof *header) != MMSYSERR_NOERROR) {
        delete header;
        delete[] copy;
        return FALSE;
    }
    NoteSend();
    const bool sent = midiOutLongMsg(out, header, sizeof *header) == MMSYSERR_NOERROR;
    if (sent) {
        const DWORD start = timeGetTime();
        const auto realStart = std::chrono::steady_clock::now();
        while (!(__atomic_load_n(&header->dwFlags, __ATOMIC_ACQUIRE) & MHDR_DONE)) {
            if (timeGetTime() - start >= kLongMsgWaitMs ||
                std::chrono::steady_clock::now() - realStart >= std::chrono::milliseconds(kLongMsgWaitMs))
                break;
            Sleep(1);
        }
        if (!(__atomic_load_n(&header->dwFlags, __ATOMIC_ACQUIRE) & MHDR_DONE)) midiOutReset(out);
    }
    if (midiOutUnprepareHeader(out, header, sizeof *header) == MIDIERR_STILLPLAYING) return FALSE;
    delete header;
    delete[] copy;
    return sent ? TRUE : FALSE;
}

void CSeqCore::AddSysxEchoTarget(HMIDIOUT out) {
    std::lock_guard<std::mutex> lock(m_sysxLock);
    if (!out || std::find(m_echoTargets.begin(), m_echoTargets.end(), out) != m_echoTargets.end()) return;
    if (m_echoTargets.size() < static_cast<size_t>(kMaxEchoTargets)) m_echoTargets.push_back(out);
    PublishEchoTable();
}

void CSeqCore::RemoveSysxEchoTarget(HMIDIOUT out) {
    std::lock_guard<std::mutex> lock(m_sysxLock);
    std::erase(m_echoTargets, out);
    PublishEchoTable();
}

void CSeqCore::ClearSysxEchoTargets() {
    std::lock_guard<std::mutex> lock(m_sysxLock);
    m_echoTargets.clear();
    PublishEchoTable();
}

// The table before goes once no callback can still be echoing through it. A table that cannot be
// made leaves echo off rather than pointing at headers that may go.
void CSeqCore::PublishEchoTable() {
    std::unique_ptr<EchoTable> next(new (std::nothrow) EchoTable);
    if (next && m_poolReady && !m_echoTargets.empty()) {
        next->targets.reset(new (std::nothrow) EchoTable::Target[m_echoTargets.size()]);
        if (next->targets) {
            try {
                for (HMIDIOUT target : m_echoTargets) {
                    auto port = std::find_if(m_pool.begin(), m_pool.end(), [&](const EchoPort& p) { return p.out == target; });
                    if (port == m_pool.end() || port->headers.empty()) continue;
                    next->targets[next->count++].headers = port->headers;
                }
                for (const EchoPort& port : m_pool) next->all.insert(next->all.end(), port.headers.begin(), port.headers.end());
            } catch (const std::bad_alloc&) {
                next->targets.reset();
                next->count = 0;
            }
        }
    }
    EchoTable* old = m_echoTable.Exchange(next ? next.release() : &m_noEcho);
    if (old != &m_noEcho) delete old;
}

BOOL CSeqCore::AllocSysxInputRing(int buffers) {
    if (buffers <= 0 || buffers > kInputSlots * 128) return FALSE;
    Busy b(this);
    if (m_ringReady.load()) return FALSE;
    for (InputSlot& slot : m_slots) slot.sysxQueued = 0;
    m_ringLimit = buffers;
    m_ringReady.store(true);
    return TRUE;
}

int CSeqCore::AddSysxInputBuffers(int count, HMIDIIN in, DWORD size) {
    InputSlot* slot = SlotOf(in);
    if (!slot || size == 0 || size > kMaxSysxBufferBytes) return slot ? slot->sysxQueued.load() : 0;
    if (!m_ringReady.load()) return slot->sysxQueued.load();
    // The input's ring is made before it holds a buffer, with room for all there may be.
    SysxRing& ring = slot->sysx;
    if (!ring.capacity.load()) {
        const DWORD room = static_cast<DWORD>(m_ringLimit) + 1;
        ring.entries.reset(new (std::nothrow) SysxRing::Entry[room]);
        if (!ring.entries) return slot->sysxQueued.load();
        ring.read = 0;
        ring.write = 0;
        ring.capacity.store(room, std::memory_order_release);
    }
    while (slot->sysxQueued.load() < count && m_ringBuffers.load() < m_ringLimit) {
        auto* header = new (std::nothrow) MIDIHDR{};
        char* data = new (std::nothrow) char[size]();
        if (!header || !data) {
            delete header;
            delete[] data;
            break;
        }
        header->lpData = data;
        header->dwBufferLength = size;
        header->dwUser = reinterpret_cast<DWORD_PTR>(in);
        if (midiInPrepareHeader(in, header, sizeof *header) != MMSYSERR_NOERROR) {
            delete header;
            delete[] data;
            break;
        }
        ++slot->sysxQueued;
        ++m_ringBuffers;
        if (midiInAddBuffer(in, header, sizeof *header) != MMSYSERR_NOERROR) {
            --slot->sysxQueued;
            FreeInputHeader(header);
            break;
        }
    }
    return slot->sysxQueued.load();
}

void CSeqCore::FreeInputHeader(MIDIHDR* header) {
    midiInUnprepareHeader(reinterpret_cast<HMIDIIN>(header->dwUser), header, sizeof *header);
    delete[] header->lpData;
    delete header;
    --m_ringBuffers;
}

// On the driver's thread: echo, the universal filter, then the ring and the queue marker.
void CSeqCore::ReceiveLong(InputSlot* slot, MIDIHDR* header, DWORD time, bool error) {
    if (!header) return;
    if (error) {
        if (!(header->dwFlags & MHDR_PREPARED) || header->dwBufferLength >= 0x10000) return;
        header->dwBytesRecorded = 0;
    }
    header->dwBytesRecorded = std::min(header->dwBytesRecorded, header->dwBufferLength);
    const DWORD device = slot->device;
    const DWORD n = header->dwBytesRecorded;
    if (n > 0) {
        m_lastReceive = time;
        m_haveReceive.store(true, std::memory_order_release);
    }
    if (!error && n > 0 && device < kInputSlots && !(m_inputFlags[device] & 0x10000))
        m_echoTable.Read([&](EchoTable& table) { EchoLong(table, header); });
    const auto* b = reinterpret_cast<const BYTE*>(header->lpData);
    if (!error && !m_allowUniversal && n >= 2 && b[0] == 0xF0) {
        const bool identityOnly = n == 6 && b[1] == 0x7E && b[2] == 0x7F && b[3] == 0x09;
        if ((b[1] == 0x7E && !identityOnly) || b[1] == 0x7F) header->dwBytesRecorded = 0;
    }
    // Cannot fail: the ring has room for every buffer and goes only after every input's reset.
    if (!slot->sysx.Push(header, m_sysxArrivals.fetch_add(1))) return;
    --slot->sysxQueued;
    // Empty ones too: the entry is what makes the input thread hand the buffer back.
    QueueInput(time, kSysxMarker, slot);
}

void CSeqCore::EchoLong(EchoTable& table, const MIDIHDR* header) {
    for (size_t t = 0; t < table.count; ++t) {
        EchoTable::Target& target = table.targets[t];
        const size_t count = target.headers.size();
        const size_t from = target.next.load(std::memory_order_relaxed);
        for (size_t i = 0; i < count; ++i) {
            EchoHeader* e = target.headers[(from + i) % count];
            // The output sets the done bit on its own thread; clearing it takes the header.
            DWORD flags = __atomic_load_n(&e->header.dwFlags, __ATOMIC_ACQUIRE);
            if (!(flags & MHDR_DONE) || e->pending.load()) continue;
            if (!__atomic_compare_exchange_n(&e->header.dwFlags, &flags, flags & ~static_cast<DWORD>(MHDR_DONE), false,
                                             __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
                continue;
            const DWORD n = std::min<DWORD>(header->dwBytesRecorded, static_cast<DWORD>(e->data.size()));
            std::memcpy(e->data.data(), header->lpData, n);
            e->header.dwBufferLength = e->header.dwBytesRecorded = n;
            target.next.store((from + i + 1) % count, std::memory_order_relaxed);
            // Sent a moment later by the echo sender, off the driver's thread.
            e->due.store(timeGetTime() + 5, std::memory_order_relaxed);
            e->order.store(m_echoTaken.fetch_add(1, std::memory_order_relaxed), std::memory_order_relaxed);
            e->pending.store(true, std::memory_order_release);
            break;
        }
    }
}

// Only decides what is due: the sender sends it, in the order the echoes were taken, so that
// the timer thread never waits on an output.
void CALLBACK CSeqCore::EchoPass(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* core = reinterpret_cast<CSeqCore*>(user);
    const DWORD now = timeGetTime();
    EchoHeader** due = core->m_echoDue.get();
    size_t count = 0;
    core->m_echoTable.Read([&](EchoTable& table) {
        for (EchoHeader* e : table.all) {
            if (!e->pending.load(std::memory_order_acquire) || static_cast<LONG>(now - e->due.load()) < 0) continue;
            e->pending.store(false, std::memory_order_relaxed);
            due[count++] = e;
        }
    });
    if (count == 0) return;
    std::sort(due, due + count, [](const EchoHeader* a, const EchoHeader* b) {
        return static_cast<LONG>(a->order.load(std::memory_order_relaxed) - b->order.load(std::memory_order_relaxed)) < 0;
    });
    // Cannot fail: the sender has room for every header of the pool.
    for (size_t i = 0; i < count; ++i) core->m_echoSender->Hand(due[i]);
    core->m_echoSender->WakeSender();
}

void CSeqCore::SendEcho(EchoHeader* e) {
    e->core->NoteSend();
    if (midiOutLongMsg(e->out, &e->header, sizeof e->header) != MMSYSERR_NOERROR)
        __atomic_fetch_or(&e->header.dwFlags, static_cast<DWORD>(MHDR_DONE), __ATOMIC_RELEASE);
}

void CSeqCore::Requeue(MIDIHDR* header) {
    auto in = reinterpret_cast<HMIDIIN>(header->dwUser);
    InputSlot* slot = SlotOf(in);
    if (slot && midiInUnprepareHeader(in, header, sizeof *header) == MMSYSERR_NOERROR) {
        char* data = header->lpData;
        DWORD size = header->dwBufferLength;
        *header = MIDIHDR{};
        header->lpData = data;
        header->dwBufferLength = size;
        header->dwUser = reinterpret_cast<DWORD_PTR>(in);
        if (midiInPrepareHeader(in, header, sizeof *header) == MMSYSERR_NOERROR) {
            ++slot->sysxQueued;
            if (midiInAddBuffer(in, header, sizeof *header) == MMSYSERR_NOERROR) return;
            --slot->sysxQueued;
        }
    }
    FreeInputHeader(header);
}

BOOL CSeqCore::ReadSysxInput(BYTE* buffer, DWORD capacity, DWORD* length, BOOL requeue, HMIDIIN* from) {
    if (length) *length = 0;
    for (;;) {
        // The inputs' rings merged by arrival: each step takes the earliest head among them.
        InputSlot* earliest = nullptr;
        DWORD order = 0;
        for (InputSlot& slot : m_slots) {
            const SysxRing::Entry* head = slot.sysx.Head();
            if (head && (!earliest || static_cast<LONG>(head->order - order) < 0)) {
                earliest = &slot;
                order = head->order;
            }
        }
        if (!earliest) return FALSE;
        MIDIHDR* header = earliest->sysx.Pop();
        const DWORD n = std::min(header->dwBytesRecorded, header->dwBufferLength);
        const bool filled = n > 0 && buffer && capacity > 0;
        if (filled) {
            const DWORD copied = std::min(n, capacity);
            std::memcpy(buffer, header->lpData, copied);
            if (length) *length = copied;
            if (from) *from = reinterpret_cast<HMIDIIN>(header->dwUser);
        }
        if (requeue) Requeue(header);
        else FreeInputHeader(header);
        if (filled) return TRUE;
    }
}

BOOL CSeqCore::IsSysxInputEmpty() {
    for (const InputSlot& slot : m_slots)
        if (slot.sysx.Head()) return FALSE;
    return TRUE;
}

// The input hands back every buffer (into its ring, through the callback), and they are freed
// here; the other inputs' stay to be read. The input thread reads no ring meanwhile (the input
// side is taken down first).
void CSeqCore::ResetSysxInput(HMIDIIN in) {
    InputSlot* slot = SlotOf(in);
    if (!slot) return;
    midiInReset(in);
    while (MIDIHDR* header = slot->sysx.Pop()) FreeInputHeader(header);
    slot->sysxQueued = 0;
    StartMidiIn(in);
}

void CSeqCore::FreeSysxInputRing() {
    // No input may keep a buffer that is freed here.
    for (InputSlot& slot : m_slots)
        if (slot.core.load() && slot.handle && slot.sysxQueued.load() > 0) {
            midiInReset(slot.handle);
            StartMidiIn(slot.handle);
        }
    Busy b(this);
    m_ringReady.store(false);
    for (InputSlot& slot : m_slots) {
        while (MIDIHDR* header = slot.sysx.Pop()) FreeInputHeader(header);
        slot.sysx.capacity.store(0);
        slot.sysx.entries.reset();
        slot.sysx.read = 0;
        slot.sysx.write = 0;
    }
    m_ringLimit = 0;
}

BOOL CSeqCore::AllocLongMsgPool(int ports, int headersPerPort) {
    if (ports <= 0 || ports > kMaxEchoTargets || headersPerPort <= 0 || headersPerPort > kMaxHeadersPerPort)
        return FALSE;
    Busy b(this);
    std::lock_guard<std::mutex> lock(m_sysxLock);
    if (m_poolReady) return FALSE;
    const size_t room = static_cast<size_t>(ports) * static_cast<size_t>(headersPerPort);
    m_echoDue.reset(new (std::nothrow) EchoHeader*[room]);
    m_echoSender.reset(new (std::nothrow) CEchoSender(&CSeqCore::SendEcho, room));
    if (!m_echoDue || !m_echoSender || !m_echoSender->Start()) {
        m_echoSender.reset();
        m_echoDue.reset();
        return FALSE;
    }
    m_echoPass = timeSetEvent(1, 1, &CSeqCore::EchoPass, reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
    if (!m_echoPass) {
        m_echoSender.reset();
        m_echoDue.reset();
        return FALSE;
    }
    m_pool.assign(static_cast<size_t>(ports), EchoPort{});
    m_poolHeaders = headersPerPort;
    m_poolReady = true;
    PublishEchoTable();
    return TRUE;
}

int CSeqCore::AddLongMsgBuffers(int count, HMIDIOUT out, DWORD size) {
    if (!out || size == 0 || size > kMaxSysxBufferBytes) return 0;
    EchoPort* port = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_sysxLock);
        if (!m_poolReady) return 0;
        for (EchoPort& p : m_pool)
            if (p.out == out) port = &p;
        for (EchoPort& p : m_pool)
            if (!port && !p.out) port = &p;
        if (!port) return 0;
        port->out = out;
    }
    count = std::min(count, m_poolHeaders);
    std::vector<EchoHeader*> added;
    for (int have = static_cast<int>(port->headers.size()); have + static_cast<int>(added.size()) < count;) {
        auto* e = new (std::nothrow) EchoHeader;
        if (!e) break;
        try {
            e->data.assign(size, 0);
        } catch (const std::bad_alloc&) {
            delete e;
            break;
        }
        e->out = out;
        e->core = this;
        e->header.lpData = e->data.data();
        e->header.dwBufferLength = size;
        if (midiOutPrepareHeader(out, &e->header, sizeof e->header) != MMSYSERR_NOERROR) {
            delete e;
            break;
        }
        e->header.dwFlags |= MHDR_DONE;
        added.push_back(e);
    }
    std::lock_guard<std::mutex> lock(m_sysxLock);
    port->headers.insert(port->headers.end(), added.begin(), added.end());
    PublishEchoTable();
    return static_cast<int>(port->headers.size());
}

void CSeqCore::FreeLongMsgPool() {
    std::vector<EchoPort> pool;
    {
        std::lock_guard<std::mutex> lock(m_sysxLock);
        m_poolReady = false;
        pool.swap(m_pool);
        PublishEchoTable();  // no callback or pass reaches the headers from here on
    }
    if (UINT pass = std::exchange(m_echoPass, 0U)) timeKillEvent(pass);
    // What the pass handed over goes out before the headers are looked at and freed.
    if (m_echoSender) m_echoSender->Stop();
    m_echoSender.reset();
    m_echoDue.reset();
    for (EchoPort& port : pool) {
        bool queued = false;
        for (EchoHeader* e : port.headers) {
            if (e->pending.exchange(false)) e->header.dwFlags |= MHDR_DONE;  // never sent
            if (!(e->header.dwFlags & MHDR_DONE)) queued = true;
        }
        if (queued) midiOutReset(port.out);
        for (EchoHeader* e : port.headers) {
            // One the output still holds is left to it.
            if (midiOutUnprepareHeader(port.out, &e->header, sizeof e->header) == MIDIERR_STILLPLAYING) continue;
            delete e;
        }
    }
}


}  // namespace seqcore
