// Every port a virtual wave output set up here opens is wrapped, so that what it plays, how far its
// buffers reach and how many it holds are kept for the tests, by output device.
#include "tests/support/VirtualWaveTools.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/mm/WaveBackend.h"
#include "platform/win/Time.h"

namespace {

using talvo::mm::WavePort;

class WatchedPort;

// Guards the four tables below and also the lifetime of the ports in LatestOpens: a port's
// destructor takes this lock to remove itself, so a reader holding it can use the pointer it
// found.
std::mutex g_lock;
// By output device: the bytes its latest open played, and that open while it lasts.
std::map<UINT, ULONGLONG>& PlayedTable() {
    // Allocated once and not deleted, so a port that closes during process exit still finds its
    // table. The other three tables do the same.
    static auto* m = new std::map<UINT, ULONGLONG>;
    return *m;
}
// The pointers are borrowed; the opener owns the port.
std::map<UINT, WatchedPort*>& LatestOpens() {
    static auto* m = new std::map<UINT, WatchedPort*>;
    return *m;
}
std::map<UINT, std::function<void()>>& DuringOpens() {
    static auto* m = new std::map<UINT, std::function<void()>>;
    return *m;
}
// By device (input or not, id): the tick time until which it is held.
std::map<std::pair<bool, UINT>, ULONGLONG>& BusyUntil() {
    static auto* m = new std::map<std::pair<bool, UINT>, ULONGLONG>;
    return *m;
}

class WatchedPort final : public WavePort {
public:
    WatchedPort(UINT id, std::unique_ptr<WavePort> inner) : m_id(id), m_inner(std::move(inner)) {
        // Whoever holds the wrapper reads these fields from it, not from the inner port, so they
        // are copied once here.
        clockRate = m_inner->clockRate;
        blockFrames = m_inner->blockFrames;
        refuseEvery = m_inner->refuseEvery;
        std::lock_guard<std::mutex> lock(g_lock);
        // A new open restarts the count at zero and takes over the device's entry from an earlier
        // port still open.
        PlayedTable()[m_id] = 0;
        LatestOpens()[m_id] = this;
    }
    ~WatchedPort() override {
        {
            std::lock_guard<std::mutex> lock(g_lock);
            auto it = LatestOpens().find(m_id);
            // If port A is open and B opens on the same id, the entry points to B; A closing later
            // must leave it there.
            if (it != LatestOpens().end() && it->second == this) LatestOpens().erase(it);
        }
        // Destroyed after the lock is released, so closing the inner port does not hold up readers
        // of other devices.
        m_inner.reset();
    }

    void Played(const BYTE* data, size_t bytes, double tick) override {
        m_inner->Played(data, bytes, tick);
        m_bytes += bytes;
        std::lock_guard<std::mutex> lock(g_lock);
        // Stores the port's running total: calls of 400 and 200 bytes leave 600. The entry
        // outlasts the port, so the count can still be read after closing.
        PlayedTable()[m_id] = m_bytes;
    }
    void PlaysUntil(double tick) override {
        m_inner->PlaysUntil(tick);
        m_until.store(tick, std::memory_order_relaxed);
    }
    void Queued(size_t buffers) override {
        m_inner->Queued(buffers);
        m_queued.store(buffers, std::memory_order_relaxed);
        // Load and store are separate steps, which suffices with one writer at a time. Counts of
        // 1, 3, 2 leave the peak at 3 and the current value at 2.
        if (buffers > m_mostQueued.load(std::memory_order_relaxed)) m_mostQueued.store(buffers, std::memory_order_relaxed);
    }
    void Record(BYTE* data, size_t bytes) override { m_inner->Record(data, bytes); }
    void Finish() override { m_inner->Finish(); }

    double Until() const { return m_until.load(std::memory_order_relaxed); }
    size_t QueuedNow() const { return m_queued.load(std::memory_order_relaxed); }
    size_t MostQueued() const { return m_mostQueued.load(std::memory_order_relaxed); }

private:
    const UINT m_id;
    std::unique_ptr<WavePort> m_inner;
    ULONGLONG m_bytes = 0;  // on the device's thread
    std::atomic<double> m_until{-1.0};
    std::atomic<size_t> m_queued{0};
    std::atomic<size_t> m_mostQueued{0};  // written by the device's lock holders only
};

class Watch final : public talvo::mm::VirtualWaveWatch {
public:
    MMRESULT Check(bool input, UINT id) override {
        std::lock_guard<std::mutex> lock(g_lock);
        auto it = BusyUntil().find({input, id});
        // The hold ends at the tick itself: with 5000 stored, tick 4999 is refused and tick 5000
        // passes.
        return it != BusyUntil().end() && GetTickCount64() < it->second ? MMSYSERR_ALLOCATED : MMSYSERR_NOERROR;
    }

    std::unique_ptr<WavePort> Opened(bool input, UINT id, std::unique_ptr<WavePort> port) override {
        // Inputs go back unwrapped, so they have no entry in the played or latest-open tables.
        if (input) return port;
        std::function<void()> during;
        {
            std::lock_guard<std::mutex> lock(g_lock);
            auto it = DuringOpens().find(id);
            // Copied so that it can run after unlocking, even if the test replaces or clears it
            // meanwhile.
            if (it != DuringOpens().end()) during = it->second;
        }
        if (during) during();  // without the lock: the other outputs' records stay readable
        // Registered once 'during' has returned; until then readers still see the previous open's
        // figures.
        return std::make_unique<WatchedPort>(id, std::move(port));
    }
};

Watch& TheWatch() {
    static auto* watch = new Watch;  // outlives devices still open at exit
    return *watch;
}

}  // namespace

BOOL TalvoWaveSetWatchedDevices(TalvoWaveSetup setup) {
    // Replaces a watch already in the caller's setup, in this by-value copy only.
    setup.watch = &TheWatch();
    return TalvoWaveSetVirtualDevices(setup);
}

BOOL TalvoWaveResetWatchedDevices() { return TalvoWaveSetWatchedDevices(TalvoWaveDefaultSetup()); }

ULONGLONG TalvoWaveBytesPlayed(UINT id) {
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = PlayedTable().find(id);
    return it == PlayedTable().end() ? 0 : it->second;
}

double TalvoWavePlaysUntil(UINT id) {
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = LatestOpens().find(id);
    // The port is read while the lock is still held, since its destructor could otherwise finish
    // in between.
    return it == LatestOpens().end() ? -1.0 : it->second->Until();
}

UINT TalvoWaveBuffersQueued(UINT id, UINT* most) {
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = LatestOpens().find(id);
    const bool open = it != LatestOpens().end();
    // 'most' is written even when nothing is open, so the caller never reads a stale value.
    if (most) *most = open ? UINT(it->second->MostQueued()) : 0;
    return open ? UINT(it->second->QueuedNow()) : 0;
}

void TalvoWaveOutSetDuringOpen(UINT id, std::function<void()> during) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (during)
        DuringOpens()[id] = std::move(during);
    else
        DuringOpens().erase(id);
}

TalvoWaveBusy::TalvoWaveBusy(bool input, UINT id, ULONGLONG until) : m_input(input), m_id(id) {
    std::lock_guard<std::mutex> lock(g_lock);
    BusyUntil()[{m_input, m_id}] = until;
}

TalvoWaveBusy::~TalvoWaveBusy() {
    // Ends the hold even if 'until' has not been reached.
    std::lock_guard<std::mutex> lock(g_lock);
    BusyUntil().erase({m_input, m_id});
}
