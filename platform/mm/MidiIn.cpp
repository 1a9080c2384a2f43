/*
 * Turns the raw bytes of a MIDI port into timed MIM_ notifications. Arrive cuts each arrival into
 * records, TakeIn sorts them into a heap by time, and RunDue parses those that are due, collecting
 * actions under m_lock and firing them with the lock released. Client buffers come the other way:
 * AddBuffer pushes them onto an atomic list, and TakeAddedBuffers moves them to the queue that Put
 * fills. Stop raises the generation so that older records are discarded, waits out a running
 * delivery and hands buffers back. To close, BeginClose bars further buffers, then EndClose stops
 * input, frees the port and ends the worker.
 */
#include "platform/mm/MidiIn.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/win/Time.h"

namespace talvo::mm {

// The count starts at 1 and is shifted by 4 above 2^32, so the first handle is 0x100000010 and the
// second 0x100000020. Relaxed order is enough because the number needs to be unique and orders no
// other memory.
void* NextPortHandle() {
    static std::atomic<std::uintptr_t> made{0};
    const std::uintptr_t n = made.fetch_add(1, std::memory_order_relaxed) + 1;
    return reinterpret_cast<void*>((std::uintptr_t{1} << 32) + (n << 4));
}

namespace {

// Stands in the hand-over list once the input closes: no buffer is taken after that.
const LPMIDIHDR kClosedMark = reinterpret_cast<LPMIDIHDR>(alignof(MIDIHDR));

// The first byte lands in the low byte, as MIM_DATA expects: 90 3C 40 gives 0x00403C90. Bytes past
// the fourth are ignored.
DWORD Pack(const BYTE* bytes, size_t n) {
    DWORD v = 0;
    for (size_t i = 0; i < n && i < 4; ++i) v |= static_cast<DWORD>(bytes[i]) << (8 * i);
    return v;
}

}  // namespace

MidiIn::MidiIn(UINT id, const Notifier& notifier)
    : m_id(id), m_notifier(notifier), m_pool(new Record[kPoolRecords]) {
    for (uint32_t i = 0; i < kPoolRecords; ++i) {
        m_pool[i].index = i;
        m_free.Push(i);
    }
    m_due.reserve(kPoolRecords);
    m_actions.reserve(kRecordBytes * 2 + 8);  // one record's bytes give at most this many
}

MidiIn::~MidiIn() {
    // The worker must be gone before m_due is walked. Pool records are freed with m_pool, so just
    // the spilled ones are deleted one by one.
    StopThread();
    for (Record* r : m_due)
        if (r->spilled) delete r;
}

void MidiIn::Arrive(ULONGLONG when, InputKind kind, const BYTE* data, size_t size) {
    // The generation is read first: a stop that comes after the started flag was read has moved
    // it on, and the worker drops what this call hands over.
    const uint32_t generation = m_generation.load();
    if (!m_started.load()) return;  // input while stopped is lost, as on a real port
    // An invalid message reports at most its first four bytes: one record.
    if (kind == InputKind::Error) size = std::min(size, kRecordBytes);
    // 150 bytes become records of 64, 64 and 22, with first set on the first and last on the
    // third. The loop body runs once even for size 0, so an empty LongError still reaches Parse.
    size_t at = 0;
    do {
        const size_t n = std::min(size - at, kRecordBytes);
        Record* r = TakeRecord();
        if (r == nullptr) {
            m_lost.fetch_add(1);
        } else {
            r->when = when;
            r->seq = m_seq++;
            r->generation = generation;
            r->kind = kind;
            r->first = at == 0;
            r->last = at + n == size;
            r->size = static_cast<uint16_t>(n);
            if (n != 0) std::memcpy(r->bytes, data + at, n);
            Hand(r);
        }
        at += n;
    } while (at < size);
    Nudge();
}

// Index and spilled belong to the record itself and survive reuse; Arrive overwrites the other
// header fields. Null means that both the pool and the allocator had nothing to give.
MidiIn::Record* MidiIn::TakeRecord() {
    uint32_t index = 0;
    if (m_free.Pop(index)) return &m_pool[index];
    Record* r = new (std::nothrow) Record;
    if (r == nullptr) return nullptr;
    r->spilled = true;
    m_spilled.fetch_add(1);
    return r;
}

void MidiIn::Hand(Record* record) {
    if (!record->spilled) {
        m_filled.Push(record->index);  // never full: it holds as many as the pool
        return;
    }
    std::lock_guard<std::mutex> lock(m_spillLock);
    m_spill.emplace_back(record);
    // Set after the record is in the list, while TakeIn clears the flag before it takes the lock.
    // A record spilled in between therefore leaves the flag set, at worst costing one empty pass.
    m_spillWaiting.store(true);
}

// Worker: what was handed over joins the records waiting for their time.
void MidiIn::TakeIn() {
    const auto add = [&](Record* r) {
        m_due.push_back(r);
        std::push_heap(m_due.begin(), m_due.end(), LaterThan);
    };
    if (!HasIntake()) return;
    TakingIn();
    m_filled.Drain([&](uint32_t index) { add(&m_pool[index]); });
    if (!m_spillWaiting.exchange(false)) return;
    std::lock_guard<std::mutex> lock(m_spillLock);
    // Ownership passes to the raw pointers in m_due; from here Release or the destructor must
    // delete the record.
    for (std::unique_ptr<Record>& r : m_spill) add(r.release());
    m_spill.clear();
}

void MidiIn::Release(Record* record) {
    if (record->spilled) delete record;
    else m_free.Push(record->index);
}

// With m_lock held: records of an earlier generation go back (a stop meanwhile).
void MidiIn::DropStale() {
    const uint32_t generation = m_generation.load();
    const auto stale = [&](Record* r) { return r->generation != generation; };
    if (std::none_of(m_due.begin(), m_due.end(), stale)) return;
    // Partitioning destroys the heap order, hence the make_heap after the erase.
    const auto keep = std::partition(m_due.begin(), m_due.end(), [&](Record* r) { return !stale(r); });
    for (auto it = keep; it != m_due.end(); ++it) Release(*it);
    m_due.erase(keep, m_due.end());
    std::make_heap(m_due.begin(), m_due.end(), LaterThan);
}

// The heap keeps its largest in front: earliest first, equal times in arrival order.
bool MidiIn::LaterThan(const Record* a, const Record* b) {
    // The standard heap puts the greatest in front, so "later" counts as greater here. With two
    // records at time 100 and seq 7 and 8, seq 7 comes out first.
    return a->when != b->when ? a->when > b->when : a->seq > b->seq;
}

ULONGLONG MidiIn::NextDue() { return m_due.empty() ? kNever : m_due.front()->when; }

// With m_lock held: the buffers added since, oldest first, join the queue.
void MidiIn::TakeAddedBuffers() {
    LPMIDIHDR list = m_added.load(std::memory_order_acquire);
    // A plain exchange with null would wipe out the closed mark and let buffers in again, so the
    // list is detached by compare-and-swap, which leaves the mark alone.
    while (list != nullptr && list != kClosedMark &&
           !m_added.compare_exchange_weak(list, nullptr, std::memory_order_acquire)) {
    }
    if (list == kClosedMark) return;
    // Buffers added as A, B, C hang as C, B, A; this loop turns the links round so that A is
    // queued first.
    LPMIDIHDR oldest = nullptr;
    while (list != nullptr) {
        LPMIDIHDR next = list->lpNext;
        list->lpNext = oldest;
        oldest = list;
        list = next;
    }
    while (oldest != nullptr) {
        LPMIDIHDR next = oldest->lpNext;
        m_buffers.push(oldest);
        oldest = next;
    }
}

void MidiIn::RunDue(ULONGLONG now) {
    TakeIn();
    std::unique_lock<std::mutex> lock(m_lock);
    TakeAddedBuffers();
    DropStale();
    while (!m_due.empty() && m_due.front()->when <= now) {
        std::pop_heap(m_due.begin(), m_due.end(), LaterThan);
        Record* r = m_due.back();
        m_due.pop_back();
        // Checked again for each record, because a Stop may have run while the lock was released
        // for the previous delivery, even one followed by a new Start.
        if (r->generation != m_generation.load()) {
            Release(r);
            continue;
        }
        std::vector<Action>& actions = m_actions;  // keeps its room from pass to pass
        actions.clear();
        Parse(*r, Stamp(r->when), actions);
        Release(r);
        if (actions.empty()) continue;
        // Lets a Stop on another thread wait until these notifications are out. The lock is
        // released meanwhile, so a callback can call Start or Stop on this input.
        m_delivering = true;
        lock.unlock();
        for (const Action& a : actions) m_notifier.Fire(Handle(), a.message, a.p1, a.p2);
        lock.lock();
        m_delivering = false;
        m_idle.notify_all();
        if (!m_started.load()) break;
    }
}

MMRESULT MidiIn::AddBuffer(LPMIDIHDR header, UINT size) {
    if (MMRESULT r = CheckMidiHeader(header, size)) return r;
    if (!(header->dwFlags & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
    if (header->dwFlags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
    // Put stores a byte before it compares the count with the length, so a buffer of length 0
    // would be overrun.
    if (header->lpData == nullptr || header->dwBufferLength == 0) return MMSYSERR_INVALPARAM;
    LPMIDIHDR head = m_added.load(std::memory_order_relaxed);
    if (head == kClosedMark) return MMSYSERR_INVALHANDLE;
    const DWORD done = header->dwFlags & MHDR_DONE;
    header->dwBytesRecorded = 0;
    // The flags must be final before the header is published: once the swap below succeeds, the
    // worker may fill it and hand it back. The release order makes these writes and lpNext visible
    // to TakeAddedBuffers.
    SetMidiHeaderFlags(header, MHDR_INQUEUE, MHDR_DONE);
    do {
        if (head == kClosedMark) {
            // A close won the race; the header gets back the done flag it came with.
            SetMidiHeaderFlags(header, done, MHDR_INQUEUE);
            return MMSYSERR_INVALHANDLE;
        }
        header->lpNext = head;
    } while (!m_added.compare_exchange_weak(head, header, std::memory_order_release, std::memory_order_relaxed));
    return MMSYSERR_NOERROR;
}

MMRESULT MidiIn::Start() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_started.load()) return MMSYSERR_NOERROR;
        m_startTime = GetTickCount64();
        ResetParser();
        // Set last, after the time base and parser are ready, and before the port starts, since
        // Arrive discards input while this is false.
        m_started.store(true);
    }
    std::lock_guard<std::mutex> portLock(m_portLock);
    if (m_port) m_port->Start(m_startTime);
    return MMSYSERR_NOERROR;
}

MMRESULT MidiIn::Stop(bool all) {
    {
        std::lock_guard<std::mutex> portLock(m_portLock);
        if (m_port) m_port->Stop();
    }
    std::vector<Action> actions;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_started.store(false);
        m_generation.fetch_add(1);
        Changed();  // the worker hands back what waits
        ResetParser();
        // A Stop called from a callback runs on the worker thread and would wait for itself
        // forever.
        if (!OnWorkerThread()) m_idle.wait(lock, [&] { return !m_delivering; });
        TakeAddedBuffers();
        const DWORD stamp = Stamp(GetTickCount64());
        // With 12 bytes in the first buffer and two empty ones behind it, Stop(false) returns the
        // first alone and Stop(true) all three.
        while (!m_buffers.empty() && (all || m_buffers.head->dwBytesRecorded > 0)) {
            LPMIDIHDR header = m_buffers.pop();
            SetMidiHeaderFlags(header, MHDR_DONE, MHDR_INQUEUE);
            actions.push_back({MIM_LONGDATA, reinterpret_cast<DWORD_PTR>(header), stamp});
            if (!all) break;
        }
    }
    for (const Action& a : actions) m_notifier.Fire(Handle(), a.message, a.p1, a.p2);
    return MMSYSERR_NOERROR;
}

// Swapping null for the mark tests and bars in one step: a racing AddBuffer either lands first and
// fails the close, or meets the mark and returns MMSYSERR_INVALHANDLE.
bool MidiIn::BeginClose() {
    std::lock_guard<std::mutex> lock(m_lock);
    TakeAddedBuffers();
    if (!m_buffers.empty()) return false;
    // One added meanwhile keeps the input open.
    LPMIDIHDR none = nullptr;
    return m_added.compare_exchange_strong(none, kClosedMark);
}

void MidiIn::EndClose() {
    Stop(true);
    {
        std::lock_guard<std::mutex> portLock(m_portLock);
        m_port.reset();  // no more arrivals after this
    }
    StopThread();
}

size_t MidiIn::Dropped() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_dropped + m_lost.load();
}

// Callers hold m_lock. m_need can keep its old value, as it is set again whenever a new short
// message begins.
void MidiIn::ResetParser() {
    m_inSysex = false;
    m_filling = false;
    m_running = 0;
    m_have = 0;
}

// System-exclusive bytes go into the first queued buffer; a full buffer goes back at once.
void MidiIn::Put(BYTE b, DWORD stamp, std::vector<Action>& actions) {
    if (m_buffers.empty()) TakeAddedBuffers();  // one handed back since this pass began
    if (m_buffers.empty()) {
        ++m_dropped;
        return;
    }
    LPMIDIHDR header = m_buffers.head;
    m_filling = true;
    header->lpData[header->dwBytesRecorded++] = static_cast<char>(b);
    // A 300-byte message with 256-byte buffers is reported as 256 bytes and then 44.
    if (header->dwBytesRecorded == header->dwBufferLength) Finish(MIM_LONGDATA, stamp, actions);
}

void MidiIn::Finish(UINT message, DWORD stamp, std::vector<Action>& actions) {
    // When the closing F7 exactly fills a buffer, Put has already returned it; m_filling is then
    // false, which keeps the next, empty buffer in the queue.
    if (!m_filling || m_buffers.empty()) return;
    LPMIDIHDR header = m_buffers.pop();
    m_filling = false;
    SetMidiHeaderFlags(header, MHDR_DONE, MHDR_INQUEUE);
    actions.push_back({message, reinterpret_cast<DWORD_PTR>(header), stamp});
}

// Runs under m_lock. The parser state lives in members, so a message split between records or
// arrivals is joined again.
void MidiIn::Parse(const Record& record, DWORD stamp, std::vector<Action>& actions) {
    const BYTE* const bytes = record.bytes;
    const BYTE* const end = record.bytes + record.size;
    if (record.kind == InputKind::Error) {
        actions.push_back({MIM_ERROR, Pack(bytes, record.size), stamp});
        return;
    }
    if (record.kind == InputKind::LongError) {
        // One broken piece, maybe over several records: what came before ends with the first,
        // the piece itself with the last.
        if (record.first) Finish(MIM_LONGDATA, stamp, actions);
        for (const BYTE* p = bytes; p != end; ++p) Put(*p, stamp, actions);
        if (!record.last) return;
        if (!m_filling) TakeAddedBuffers();
        if (!m_filling && !m_buffers.empty()) m_filling = true;  // an empty broken piece
        Finish(MIM_LONGERROR, stamp, actions);
        m_inSysex = false;
        return;
    }
    for (const BYTE* p = bytes; p != end; ++p) {
        const BYTE b = *p;
        // Real-time bytes may fall inside another message and leave its state untouched: 90 F8 3C
        // 40 reports F8, then 0x403C90.
        if (b >= 0xF8) {
            actions.push_back({MIM_DATA, b, stamp});
            continue;
        }
        if (m_inSysex) {
            if (b < 0x80 || b == 0xF7) {
                Put(b, stamp, actions);
                if (b == 0xF7) {
                    Finish(MIM_LONGDATA, stamp, actions);
                    m_inSysex = false;
                }
                continue;
            }
            Finish(MIM_LONGERROR, stamp, actions);  // a status byte broke the message off
            // There is no continue here: the status byte that broke in is parsed below as the
            // start of its own message.
            m_inSysex = false;
        }
        if (b & 0x80) {
            // A new status cuts off an unfinished message: 90 3C followed by 80 reports the error
            // 0x3C90, and 80 starts afresh.
            if (m_have > 0) {
                actions.push_back({MIM_ERROR, Pack(m_message, m_have), stamp});
                m_have = 0;
            }
            if (b == 0xF0) {
                m_inSysex = true;
                m_running = 0;
                Put(b, stamp, actions);
                continue;
            }
            const size_t need = ShortMessageLength(b);
            if (need == 0) {  // a lone end of exclusive
                actions.push_back({MIM_ERROR, b, stamp});
                continue;
            }
            // Channel statuses (80 to EF) stay in force for later data bytes; F1 to F6 cancel
            // them.
            m_running = b < 0xF0 ? b : 0;
            m_message[0] = b;
            m_have = 1;
            m_need = need;
        } else if (m_have > 0) {
            m_message[m_have++] = b;
        } else if (m_running != 0) {
            // Running status: after 90 3C 40, the bytes 3E 40 alone report 0x403E90.
            m_message[0] = m_running;
            m_message[1] = b;
            m_have = 2;
            m_need = ShortMessageLength(m_running);
        } else {
            actions.push_back({MIM_ERROR, b, stamp});
            continue;
        }
        // Tested after a status byte too, since a one-byte message is complete at once.
        if (m_have == m_need) {
            actions.push_back({MIM_DATA, Pack(m_message, m_have), stamp});
            m_have = 0;
        }
    }
}

}  // namespace talvo::mm
