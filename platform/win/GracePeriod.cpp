#include "platform/win/GracePeriod.h"

#include <mutex>
#include <thread>
#include <vector>

namespace grace {
namespace {

// Each reader slot holds 0 while free, else the epoch its reader saw on entry. A version retired
// at epoch r can be freed once every slot is free or holds r or later: a reader that entered with
// an earlier epoch may have loaded it, one that entered later loaded its successor.
// A slot to each pair of cache lines: the processor fetches lines in pairs, and a neighbour's
// slot in the other half would move with it.
struct alignas(128) ReaderSlot {
    std::atomic<uint64_t> epoch{0};
};

ReaderSlot g_slots[kReaderSlots];
// Read at every entry, written once a batch of retired versions waits: nothing else on its lines.
struct alignas(128) EpochLines {
    std::atomic<uint64_t> value{1};
};
EpochLines g_epochLines;
std::atomic<uint64_t>& g_epoch = g_epochLines.value;

struct Retired {
    uint64_t epoch;
    void* p;
    void (*release)(void*);
};

class RetireList {
public:
    ~RetireList() {
        // Static destruction: no reader runs any more.
        std::lock_guard<std::mutex> hold(m_lock);
        for (const Retired& r : m_list) r.release(r.p);
        m_list.clear();
        m_closed = true;
    }
    // Tagged with the epoch the next reclaim moves to, which comes after the exchange the caller
    // made: a reader that enters once the epoch is there sees the new version. The epoch moves
    // and the readers' slots are read only once a batch has gathered, so a reader's entry finds
    // the epoch and its own slot still in its cache while edits come fast.
    void Add(void* p, void (*release)(void*)) {
        const uint64_t at = g_epoch.load() + 1;
        std::unique_lock<std::mutex> hold(m_lock);
        if (m_closed) {
            hold.unlock();
            release(p);
            return;
        }
        try {
            m_list.push_back(Retired{at, p, release});
        } catch (...) {
            // No room to defer it: wait the readers out instead.
            hold.unlock();
            WaitForReadersBefore(g_epoch.fetch_add(1) + 1);
            release(p);
            return;
        }
        const bool batch = m_list.size() >= kBatch;
        hold.unlock();
        if (batch) Reclaim();
    }
    void Reclaim() {
        std::vector<Retired> due;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_list.empty()) return;
            g_epoch.fetch_add(1);
            const uint64_t oldest = OldestReader();
            size_t kept = 0;
            for (const Retired& r : m_list) {
                if (r.epoch <= oldest) {
                    try {
                        due.push_back(r);
                        continue;
                    } catch (...) {
                    }
                }
                m_list[kept++] = r;
            }
            m_list.resize(kept);
        }
        // Released outside the lock: a release may retire something else.
        for (const Retired& r : due) r.release(r.p);
    }
    size_t Count() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_list.size();
    }

    static uint64_t OldestReader() {
        uint64_t oldest = UINT64_MAX;
        for (const ReaderSlot& s : g_slots) {
            const uint64_t e = s.epoch.load();
            if (e != 0 && e < oldest) oldest = e;
        }
        return oldest;
    }
    static void WaitForReadersBefore(uint64_t at) {
        for (const ReaderSlot& s : g_slots)
            for (uint64_t e = s.epoch.load(); e != 0 && e < at; e = s.epoch.load()) std::this_thread::yield();
    }

private:
    static constexpr size_t kBatch = 64;
    std::mutex m_lock;
    std::vector<Retired> m_list;
    bool m_closed = false;
};

RetireList g_retired;

}  // namespace

namespace {

// The thread's sections open now, and the slot its last outermost one took. A section inside
// another of the same thread takes no slot: the outer one's epoch is no later than its own, so it
// already keeps alive whatever the inner one loads. That leaves the shared slots (which the
// editing thread scans at every retire) to one store each way per outermost section.
// Each thread starts at a slot of its own: threads that shared a first choice would take turns
// in one slot, and its line would move between their cores at every entry.
std::atomic<unsigned> g_nextSlot{0};
thread_local int t_depth = 0;
thread_local int t_lastSlot = -1;

bool TakeSlot(int i, uint64_t e) {
    uint64_t expected = 0;
    return g_slots[i].epoch.load(std::memory_order_relaxed) == 0 && g_slots[i].epoch.compare_exchange_strong(expected, e);
}

}  // namespace

CGraceRead::CGraceRead() : m_slot(-1) {
    if (t_depth++ > 0) return;
    const uint64_t e = g_epoch.load();
    if (t_lastSlot < 0) t_lastSlot = static_cast<int>(g_nextSlot.fetch_add(1) % kReaderSlots);
    // The slot it had before first: another thread's slots are left alone.
    if (TakeSlot(t_lastSlot, e)) {
        m_slot = t_lastSlot;
        return;
    }
    for (;;) {
        for (int n = 1; n <= kReaderSlots; ++n) {
            const int i = (t_lastSlot + n) % kReaderSlots;
            if (TakeSlot(i, e)) {
                m_slot = t_lastSlot = i;
                return;
            }
        }
    }
}

CGraceRead::~CGraceRead() {
    --t_depth;
    if (m_slot >= 0) g_slots[m_slot].epoch.store(0, std::memory_order_release);
}

void Retire(void* p, void (*release)(void*)) {
    if (p && release) g_retired.Add(p, release);
}

void Reclaim() { g_retired.Reclaim(); }

void Synchronize() {
    const uint64_t at = g_epoch.fetch_add(1) + 1;
    RetireList::WaitForReadersBefore(at);
    g_retired.Reclaim();
}

size_t PendingCount() { return g_retired.Count(); }

}  // namespace grace
