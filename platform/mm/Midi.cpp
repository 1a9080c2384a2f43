// The MIDI device calls over the back ends of MidiBackend.h: handles, headers and their flags,
// callbacks, running status, input parsing into short messages and system-exclusive buffers.
#include "platform/mm/Midi.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/mm/HeaderChain.h"
#include "platform/mm/MidiBackend.h"
#include "platform/mm/MidiIn.h"
#include "platform/mm/Notifier.h"
#include "platform/mm/PacedWorker.h"
#include "platform/mm/VirtualMidi.h"
#include "platform/win/GracePeriod.h"
#include "platform/win/MpscQueue.h"
#include "platform/win/ReadMostly.h"
#include "platform/win/Sync.h"
#include "platform/win/Text.h"
#include "platform/win/Time.h"

namespace talvo::mm {

// A caller may poll a header's flags from another thread (a synchronous send waits for
// MHDR_DONE), so they change with one release store.
void SetMidiHeaderFlags(LPMIDIHDR header, DWORD set, DWORD clear) {
    const DWORD f = __atomic_load_n(&header->dwFlags, __ATOMIC_ACQUIRE);
    __atomic_store_n(&header->dwFlags, (f & ~clear) | set, __ATOMIC_RELEASE);
}

MMRESULT CheckMidiHeader(const MIDIHDR* header, UINT size) {
    if (header == nullptr || size < sizeof(MIDIHDR)) return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

size_t ShortMessageLength(BYTE status) {
    if (status < 0x80) return 0;
    if (status < 0xC0) return 3;
    if (status < 0xE0) return 2;
    if (status < 0xF0) return 3;
    switch (status) {
    case 0xF0:
    case 0xF7: return 0;
    case 0xF1:
    case 0xF3: return 2;
    case 0xF2: return 3;
    default: return 1;
    }
}

std::u16string DeviceNameFromUtf8(const std::string& utf8) {
    std::u16string out = Utf8ToUtf16(utf8);  // ill-formed bytes become U+FFFD
    size_t keep = 0;
    while (keep < out.size()) {
        size_t units = 1;
        talvo::win::CodePointAt(out, keep, &units);
        if (keep + units > MAXPNAMELEN - 1) break;  // a pair is never cut in half
        keep += units;
    }
    out.resize(keep);
    return out;
}

namespace {

bool IsMapperId(UINT id) { return id == MIDI_MAPPER || id == 0xFFFF; }  // callers may pass 16 bits

MMRESULT PrepareHeader(LPMIDIHDR header, UINT size) {
    if (MMRESULT r = CheckMidiHeader(header, size)) return r;
    if (header->lpData == nullptr || header->dwBufferLength == 0) return MMSYSERR_INVALPARAM;
    header->dwFlags |= MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT UnprepareHeader(LPMIDIHDR header, UINT size) {
    if (MMRESULT r = CheckMidiHeader(header, size)) return r;
    if (header->dwFlags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
    header->dwFlags &= ~static_cast<DWORD>(MHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

// ---- Back end choice --------------------------------------------------------------------

// The device tables live until the process ends, so devices left open at exit are not torn
// down under callbacks that may still run.
std::mutex g_backendLock;
std::unique_ptr<MidiBackend>& g_backend = *new std::unique_ptr<MidiBackend>;
size_t g_openCount = 0;  // under g_backendLock

MidiBackend& BackendLocked() {
    if (!g_backend) {
        const char* choice = std::getenv("TALVO_MIDI");
        struct stat st {};
        if ((choice == nullptr || std::strcmp(choice, "virtual") != 0) && stat("/dev/snd/seq", &st) == 0)
            g_backend = WithSoftSynth(MakeAlsaBackend());
        if (!g_backend) g_backend = WithSoftSynth(MakeVirtualBackend());
    }
    return *g_backend;
}

// ---- Output ---------------------------------------------------------------------------------

class MidiOut;

// Completes long buffers after they were sent and reports MOM_DONE, off the caller's thread.
class OutDriver final : public PacedWorker {
public:
    static OutDriver& Get() {
        static OutDriver* driver = [] {
            auto* d = new OutDriver;  // lives until the process ends
            d->StartThread(false);
            return d;
        }();
        return *driver;
    }
    // At open and close (the outputs it looks after are all the open ones): the list is
    // published whole, and the worker reads it borrowed.
    void Add(const std::shared_ptr<MidiOut>& out) {
        std::lock_guard<std::mutex> lock(m_lock);
        Republish([&](Outs& outs) { outs.push_back(out); });
        Changed();
    }
    void Remove(const std::shared_ptr<MidiOut>& out) {
        std::lock_guard<std::mutex> lock(m_lock);
        Republish([&](Outs& outs) { outs.erase(std::remove(outs.begin(), outs.end(), out), outs.end()); });
    }
    // From a send, which may be on a real-time thread: no lock, no allocation.
    void Kick() {
        m_kicked.store(true);
        Nudge();
    }

private:
    bool HasIntake() const override { return m_kicked.load(); }
    ULONGLONG NextDue() override;
    void RunDue(ULONGLONG now) override;

    using Outs = std::vector<std::shared_ptr<MidiOut>>;
    // With m_lock. A version replaced goes when the worker's read section that may hold it has
    // passed, so an output closed meanwhile is never freed on the worker.
    template <class F>
    void Republish(F edit) {
        const Outs* now = m_outs.load();
        auto next = std::make_unique<Outs>(now ? *now : Outs{});
        edit(*next);
        grace::Publish(m_outs, next.release());
    }

    std::atomic<Outs*> m_outs{nullptr};
    std::atomic<bool> m_kicked{false};
};

// The port is used by one thread at a time, its turn. A send (short or long) never waits for the
// turn: when another thread has it (a long buffer on its way, a reset, a volume call), the message
// is checked at once and queued, and whoever has the turn sends the queue, in order, when it takes
// the turn and before it gives it up. A long buffer sent goes to m_sent, which the driver's
// thread moves to m_pending under m_lock. Calls other than sends also take m_lock, which keeps
// them apart and guards what only they use; the port pointer changes only with both held.
class MidiOut final : public std::enable_shared_from_this<MidiOut>, public MidiLongDataDone {
public:
    MidiOut(UINT id, std::unique_ptr<MidiOutPort> port, const Notifier& notifier)
        : m_id(id), m_port(std::move(port)), m_notifier(notifier) {}

    HMIDIOUT Handle() const { return m_handle; }
    UINT Id() const { return m_id; }
    const Notifier& Notify() const { return m_notifier; }

    template <class F>
    MMRESULT WithPort(F f) {
        Turn turn(*this);
        return m_port ? f(*m_port) : MMSYSERR_INVALHANDLE;
    }

    // May come from a real-time thread: takes no lock of the device and allocates nothing (what
    // the port's own send does is the port's). A message queued behind a busy port answers
    // MMSYSERR_NOERROR once it is sure to go out before the port closes; MIDIERR_NOTREADY when
    // the queue is full (the message is dropped).
    MMRESULT ShortMsg(DWORD message) {
        if (TryTakeTurn()) {
            if (m_waiting.load() != 0) SendQueued();  // what waited goes first
            if (m_waiting.load() == 0) {
                const MMRESULT r = SendShort(message);
                GiveUpTurn();
                return r;
            }
            // A cell ahead is still being filled, and this thread's own queued messages may be
            // behind it: this one goes behind them.
            GiveUpTurn();
        }
        if (m_state.load() & kClosed) return MMSYSERR_INVALHANDLE;
        BYTE bytes[3];
        if (MMRESULT r = Whole(message, m_running.load(std::memory_order_relaxed), bytes)) return r;
        m_waiting.fetch_add(1);  // before the cell fills: a pass never takes an uncounted one
        if (!m_queued.Push(static_cast<uintptr_t>(Pack(bytes)) << 1 | kShortEntry)) {
            m_waiting.fetch_sub(1);
            return MIDIERR_NOTREADY;
        }
        NoteRunning(bytes[0]);
        std::atomic_thread_fence(std::memory_order_seq_cst);  // pairs with Close's
        // Closed meanwhile: the message may have gone out before the port closed, or not.
        if (m_state.load() & kClosed) return MMSYSERR_INVALHANDLE;
        SendQueuedWhileFree();  // the turn may have been given up before the message was in
        return MMSYSERR_NOERROR;
    }

    // May come from a real-time thread, as a short send: no lock, no allocation. To a free port
    // with nothing queued the buffer goes at once and the port's refusal is the answer; behind a
    // busy port it is queued with the short messages, in order, and a port that refuses it then
    // hands it back done.
    MMRESULT LongMsg(LPMIDIHDR header, UINT size) {
        if (MMRESULT r = CheckMidiHeader(header, size)) return r;
        if (!(header->dwFlags & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
        if (header->dwFlags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
        if (header->lpData == nullptr || header->dwBufferLength == 0 || header->dwBufferLength > 0x10000)
            return MMSYSERR_INVALPARAM;
        // Counted before the look at the state, as Close sets its mark before it counts: either the
        // close sees this buffer or this send sees the close.
        if (m_longs.fetch_add(1) >= static_cast<int32_t>(kQueueSize)) {
            m_longs.fetch_sub(1);
            return MIDIERR_NOTREADY;
        }
        if (m_state.load() & (kClosing | kClosed)) {
            m_longs.fetch_sub(1);
            return MMSYSERR_INVALHANDLE;
        }
        // Read before the buffer is handed on: once it is out another thread may see it done and
        // fill it again.
        const int leaves = RunningLeftBy(header);
        if (TryTakeTurn()) {
            if (m_waiting.load() != 0) SendQueued();
            if (m_waiting.load() == 0) {
                const MMRESULT r = SendLongNow(header, m_running.load(std::memory_order_relaxed));
                if (r == MMSYSERR_NOERROR) NoteRunningLeft(leaves);
                GiveUpTurn();
                if (r != MMSYSERR_NOERROR) m_longs.fetch_sub(1);
                return r;
            }
            GiveUpTurn();
        }
        SetMidiHeaderFlags(header, MHDR_INQUEUE, MHDR_DONE);
        // The running status the buffer starts in, read when it goes (the field is the driver's).
        header->reserved = m_running.load(std::memory_order_relaxed);
        m_waiting.fetch_add(1);
        if (!m_queued.Push(reinterpret_cast<uintptr_t>(header))) {
            m_waiting.fetch_sub(1);
            SetMidiHeaderFlags(header, 0, MHDR_INQUEUE);
            m_longs.fetch_sub(1);
            return MIDIERR_NOTREADY;
        }
        NoteRunningLeft(leaves);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        SendQueuedWhileFree();
        return MMSYSERR_NOERROR;
    }

    MMRESULT Reset() {
        BasicHeaderChain<MIDIHDR> returned;
        {
            Turn turn(*this);  // short messages queued before the reset are sent and tracked first
            if (!m_port) return MMSYSERR_INVALHANDLE;
            // Cleared first: what senders queue while the port takes the note-offs goes out after
            // them and runs on from its own status.
            m_running.store(0, std::memory_order_relaxed);
            for (int ch = 0; ch < 16; ++ch)
                for (int key = 0; key < 128; ++key)
                    if (m_sounding[ch][key]) {
                        const BYTE off[3] = {static_cast<BYTE>(0x80 | ch), static_cast<BYTE>(key), 0};
                        m_port->Send(off, 3, false);
                    }
            for (int ch = 0; ch < 16; ++ch) {
                const BYTE sustainOff[3] = {static_cast<BYTE>(0xB0 | ch), 64, 0};
                m_port->Send(sustainOff, 3, false);
                m_sounding[ch].reset();
            }
            TakeSent();
            std::swap(returned, m_pending);
            while (!m_refused.empty()) returned.push(m_refused.pop());
            // What the port still had is given up: its word of it later finishes nothing.
            m_out.store(m_taken.load());
            m_handed = m_taken.load();
            ++m_delivering;
        }
        Hand(returned);
        EndDelivery();
        return MMSYSERR_NOERROR;
    }

    // False while long buffers are queued. Afterwards the port is gone and nothing is reported.
    MMRESULT Close(bool onDriverThread) {
        std::unique_ptr<MidiOutPort> port;
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_port) return MMSYSERR_INVALHANDLE;
        // Long buffers queued, on their way or not handed back yet, or a long send under way
        // (which then answers MMSYSERR_INVALHANDLE).
        if (m_longs.load() != 0) return MIDIERR_STILLPLAYING;
        // Waited out before the mark: while it stands no sender takes the port, and short sends
        // queue up (and are dropped once the queue is full) until the close sends them.
        if (!onDriverThread) m_idle.wait(lock, [&] { return m_delivering == 0; });
        m_state.fetch_or(kClosing);
        if (m_longs.load() != 0) {
            m_state.fetch_and(~kClosing);
            SendQueuedWhileFree();  // short sends that found the mark queued
            return MIDIERR_STILLPLAYING;
        }
        // The turn and the close at once: a send from now on answers MMSYSERR_INVALHANDLE and
        // queues nothing more.
        TakeTurn(kClosed);
        std::atomic_thread_fence(std::memory_order_seq_cst);  // pairs with ShortMsg's
        SendAllQueued();  // what senders that saw the port open queued goes out
        port = std::move(m_port);
        m_state.fetch_and(~kTurn);
        lock.unlock();
        return MMSYSERR_NOERROR;  // the port closes here
    }

    // Hands back what the port has finished.
    void Complete() {
        BasicHeaderChain<MIDIHDR> done;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_port) return;
            TakeSent();
            while (!m_refused.empty()) done.push(m_refused.pop());
            for (const uint64_t out = m_out.load(); m_handed < out && !m_pending.empty(); ++m_handed)
                done.push(m_pending.pop());
            if (done.empty()) return;
            ++m_delivering;
        }
        Hand(done);
        EndDelivery();
    }

    bool HasDue() {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_port) return false;
        TakeSent();
        return !m_refused.empty() || (!m_pending.empty() && m_handed < m_out.load());
    }

    // From the port, on any thread: one more long buffer is out (never more than were taken).
    void LongDataOut() override {
        uint64_t out = m_out.load();
        while (out < m_taken.load() && !m_out.compare_exchange_weak(out, out + 1)) {
        }
        OutDriver::Get().Kick();
    }

private:
    static constexpr uint32_t kTurn = 1;    // a thread uses the port
    static constexpr uint32_t kClosed = 2;  // the port is gone
    static constexpr uint32_t kClosing = 4;  // a close looks whether long buffers are out
    static constexpr size_t kQueueSize = 2048;

    // m_lock and the port's turn, for every call but the short send: the turn is waited for
    // only while a short send has it, which sends what is queued and one message.
    class Turn {
    public:
        explicit Turn(MidiOut& out) : m_out(out), m_lock(out.m_lock) {
            m_out.TakeTurn();
            m_out.SendAllQueued();
        }
        ~Turn() {
            m_out.SendQueued();
            m_out.GiveUpTurn();
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        MidiOut& m_out;
        std::lock_guard<std::mutex> m_lock;
    };

    // A close's mark leaves the port to senders until the close takes the turn itself: short
    // sends go on meanwhile instead of filling the queue (a long send has seen the mark before).
    bool TryTakeTurn() {
        uint32_t free = m_state.load() & kClosing;
        return m_state.compare_exchange_strong(free, free | kTurn);
    }
    void TakeTurn(uint32_t also = 0) {
        for (;;) {
            uint32_t free = m_state.load() & ~kTurn;
            if (m_state.compare_exchange_weak(free, free | kTurn | also)) return;
            std::this_thread::yield();
        }
    }
    void GiveUpTurn() {
        m_state.fetch_and(~kTurn);
        SendQueuedWhileFree();
    }
    // A sender that queued while another thread had the turn leaves the message to that thread,
    // which looks at the queue again after giving the turn up: one of the two sees the other.
    // A cell claimed but not filled yet is left to its sender, which comes here once it is.
    // With none waiting no fence is needed: the count and the turn change in one order for all.
    void SendQueuedWhileFree() {
        while (m_waiting.load() != 0) {
            std::atomic_thread_fence(std::memory_order_seq_cst);  // a cell's fill against the turn
            if (!m_queued.Ready() || !TryTakeTurn()) return;
            SendQueued();
            m_state.fetch_and(~kTurn);
        }
    }

    // With the turn, off the real-time threads: everything queued before the call goes out,
    // cells still being filled waited for. Messages a caller queued before its own call of the
    // device thus go first, behind another sender's cell or not.
    void SendAllQueued() {
        const size_t claimed = m_queued.Claimed();
        for (SendQueued(); static_cast<std::ptrdiff_t>(m_queued.Taken() - claimed) < 0; SendQueued())
            std::this_thread::yield();
    }

    // With the turn. A queued message was answered when it was queued: a port that refuses it
    // now loses it, as a device loses what its driver took. At most a queue's worth a pass, so
    // senders faster than the port do not keep the thread here.
    void SendQueued() {
        const size_t sent = m_queued.Drain(kQueueSize, [this](uintptr_t entry) {
            if (!(entry & kShortEntry)) {
                const auto header = reinterpret_cast<LPMIDIHDR>(entry);
                if (SendLongNow(header, static_cast<BYTE>(header->reserved)) != MMSYSERR_NOERROR)
                    m_sent.Push(entry | kRefusedEntry);
                return;
            }
            const DWORD packed = static_cast<DWORD>(entry >> 1);
            const BYTE bytes[3] = {static_cast<BYTE>(packed), static_cast<BYTE>(packed >> 8),
                                   static_cast<BYTE>(packed >> 16)};
            const size_t n = ShortMessageLength(bytes[0]);
            if (m_port && m_port->Send(bytes, n, false) == MMSYSERR_NOERROR) Track(bytes, n);
        });
        if (sent != 0) m_waiting.fetch_sub(static_cast<int32_t>(sent));
    }

    // With the turn: the buffer to the port, then to m_sent (in the order the port took them).
    MMRESULT SendLongNow(LPMIDIHDR header, BYTE running) {
        if (!m_port) return MMSYSERR_INVALHANDLE;
        const BYTE* data = reinterpret_cast<const BYTE*>(header->lpData);
        // Counted before the port may tell it is out; a refused buffer is taken back.
        m_taken.fetch_add(1);
        if (MMRESULT r = m_port->SendLong(data, header->dwBufferLength, *this)) {
            m_taken.fetch_sub(1);
            return r;
        }
        TrackStream(data, header->dwBufferLength, running);
        SetMidiHeaderFlags(header, MHDR_INQUEUE, MHDR_DONE);
        m_sent.Push(reinterpret_cast<uintptr_t>(header));  // never full: m_longs bounds it
        OutDriver::Get().Kick();
        return MMSYSERR_NOERROR;
    }

    // With m_lock: what turn holders sent (or found refused) since.
    void TakeSent() {
        m_sent.Drain([this](uintptr_t entry) {
            LPMIDIHDR header = reinterpret_cast<LPMIDIHDR>(entry & ~kRefusedEntry);
            if (entry & kRefusedEntry) m_refused.push(header);
            else m_pending.push(header);
        });
    }

    // With the turn.
    MMRESULT SendShort(DWORD message) {
        if (!m_port) return MMSYSERR_INVALHANDLE;
        BYTE bytes[3];
        if (MMRESULT r = Whole(message, m_running.load(std::memory_order_relaxed), bytes)) return r;
        const size_t n = ShortMessageLength(bytes[0]);
        if (MMRESULT r = m_port->Send(bytes, n, false)) return r;
        NoteRunning(bytes[0]);
        Track(bytes, n);
        return MMSYSERR_NOERROR;
    }

    // The whole message from its packed form and the running status, checked.
    static MMRESULT Whole(DWORD message, BYTE running, BYTE (&bytes)[3]) {
        bytes[0] = static_cast<BYTE>(message);
        bytes[1] = static_cast<BYTE>(message >> 8);
        bytes[2] = static_cast<BYTE>(message >> 16);
        if (bytes[0] < 0x80) {  // running status: the packed bytes are data
            if (running == 0) return MMSYSERR_INVALPARAM;
            bytes[2] = bytes[1];
            bytes[1] = bytes[0];
            bytes[0] = running;
        }
        const size_t n = ShortMessageLength(bytes[0]);
        if (n == 0) return MMSYSERR_INVALPARAM;
        for (size_t i = 1; i < n; ++i)
            if (bytes[i] & 0x80) return MMSYSERR_INVALPARAM;
        for (size_t i = n; i < 3; ++i) bytes[i] = 0;
        return MMSYSERR_NOERROR;
    }
    static DWORD Pack(const BYTE (&bytes)[3]) {
        return DWORD(bytes[0]) | DWORD(bytes[1]) << 8 | DWORD(bytes[2]) << 16;
    }

    // A short message taken: a channel status runs on, a system common message ends it.
    void NoteRunning(BYTE status) {
        if (status < 0xF0) m_running.store(status, std::memory_order_relaxed);
        else if (status < 0xF8) m_running.store(0, std::memory_order_relaxed);
    }

    // Each buffer back to its owner, in order; the owner may send it again from the callback.
    void Hand(BasicHeaderChain<MIDIHDR>& headers) {
        while (!headers.empty()) {
            LPMIDIHDR header = headers.pop();
            m_longs.fetch_sub(1);
            SetMidiHeaderFlags(header, MHDR_DONE, MHDR_INQUEUE);
            m_notifier.Fire(Handle(), MOM_DONE, reinterpret_cast<DWORD_PTR>(header), 0);
        }
    }

    void EndDelivery() {
        std::lock_guard<std::mutex> lock(m_lock);
        --m_delivering;
        m_idle.notify_all();
    }

    // With the turn.
    void Track(const BYTE* m, size_t n) {
        const int ch = m[0] & 0x0F;
        if ((m[0] & 0xF0) == 0x90 && n == 3) m_sounding[ch][m[1]] = m[2] != 0;
        else if ((m[0] & 0xF0) == 0x80 && n == 3) m_sounding[ch][m[1]] = false;
    }

    // The running status a long buffer leaves (0 after a system message), or -1 when it carries no
    // status byte and the one before stays.
    static int RunningLeftBy(LPMIDIHDR header) {
        int running = -1;
        const BYTE* data = reinterpret_cast<const BYTE*>(header->lpData);
        for (size_t i = 0; i < header->dwBufferLength; ++i)
            if (data[i] & 0x80 && data[i] < 0xF8) running = data[i] < 0xF0 ? data[i] : 0;
        return running;
    }

    // As NoteRunning for a short message, for a long buffer taken.
    void NoteRunningLeft(int running) {
        if (running >= 0) m_running.store(static_cast<BYTE>(running), std::memory_order_relaxed);
    }

    // Notes inside a long buffer that carries channel messages, from the running status it starts
    // in (with the turn).
    void TrackStream(const BYTE* data, size_t size, BYTE running) {
        BYTE message[3];
        size_t have = 0;
        size_t need = 0;
        for (size_t i = 0; i < size; ++i) {
            const BYTE b = data[i];
            if (b >= 0xF8) continue;
            if (b & 0x80) {
                running = b < 0xF0 ? b : 0;
                need = ShortMessageLength(b);
                message[0] = b;
                have = 1;
            } else if (have == 0 && running != 0) {
                message[0] = running;
                need = ShortMessageLength(running);
                message[1] = b;
                have = 2;
            } else if (have > 0 && have < 3) {
                message[have++] = b;
            } else {
                continue;
            }
            if (need != 0 && have == need) {
                Track(message, have);
                have = 0;
            }
        }
    }

    const UINT m_id;
    const HMIDIOUT m_handle = static_cast<HMIDIOUT>(NextPortHandle());
    std::unique_ptr<MidiOutPort> m_port;
    const Notifier m_notifier;
    std::mutex m_lock;
    std::condition_variable m_idle;
    BasicHeaderChain<MIDIHDR> m_pending;  // sent long buffers not yet handed back
    BasicHeaderChain<MIDIHDR> m_refused;  // queued long buffers the port refused, to hand back
    // Long buffers taken by the port and told out by it, since the open; handed back (under m_lock).
    std::atomic<uint64_t> m_taken{0}, m_out{0};
    uint64_t m_handed = 0;
    int m_delivering = 0;
    // What a short send looks at, together: a send to a free port with nothing queued reads and
    // writes this line alone.
    alignas(64) std::atomic<uint32_t> m_state{0};  // kTurn, kClosed, kClosing
    // Messages queued or being queued and not yet sent: never below what the queue holds, so a
    // sender that finds 0 has none of its own waiting.
    std::atomic<int32_t> m_waiting{0};
    // Read by a sender that queues, so atomic; kept in step with what the turn's holder sends.
    std::atomic<BYTE> m_running{0};
    std::bitset<128> m_sounding[16];  // with the turn
    // Long buffers taken and not handed back, and long sends under way.
    std::atomic<int32_t> m_longs{0};
    // Last: its cells stay off the pages of what every send touches. Short messages completed
    // (packed, shifted, kShortEntry set) and long buffers (their headers), waiting for the turn.
    static constexpr uintptr_t kShortEntry = 1;
    static constexpr uintptr_t kRefusedEntry = 1;
    CMpscQueue<uintptr_t, kQueueSize> m_queued;
    CMpscQueue<uintptr_t, kQueueSize> m_sent;  // from turn holders to m_lock holders
};

ULONGLONG OutDriver::NextDue() {
    grace::CGraceRead section;
    if (const Outs* outs = m_outs.load())
        for (const auto& out : *outs)
            if (out->HasDue()) return 0;
    return kNever;
}

void OutDriver::RunDue(ULONGLONG) {
    // Marked as taking in before the mark is cleared, so an observer never sees the gap as idle; a
    // send in between is in the outputs this pass walks.
    if (m_kicked.load()) {
        TakingIn();
        m_kicked.store(false);
    }
    // A callback may open or close an output meanwhile: that publishes a new list, and this one
    // stays whole until the section ends.
    grace::CGraceRead section;
    if (const Outs* outs = m_outs.load())
        for (const auto& out : *outs) out->Complete();
}

// ---- Handles ------------------------------------------------------------------------------

// Open handles, read by every call without a lock: an open or close publishes a new list, so a
// send never waits on the back end's lock that an open holds across a slow device.
template <class T>
using HandleList = std::vector<std::pair<void*, std::shared_ptr<T>>>;
auto& g_outs = *new talvo::win::ReadMostly<HandleList<MidiOut>>;
auto& g_ins = *new talvo::win::ReadMostly<HandleList<MidiIn>>;

template <class T>
std::shared_ptr<T> FindHandle(const talvo::win::ReadMostly<HandleList<T>>& table, void* handle) {
    return table.Read([&](const HandleList<T>& list) -> std::shared_ptr<T> {
        for (const auto& entry : list)
            if (entry.first == handle) return entry.second;
        return nullptr;
    });
}

template <class T>
void AddHandle(talvo::win::ReadMostly<HandleList<T>>& table, const std::shared_ptr<T>& device) {
    table.Update([&](HandleList<T>& list) { list.emplace_back(static_cast<void*>(device->Handle()), device); });
}

// False when the handle was not listed (closed meanwhile by another thread).
template <class T>
bool DropHandle(talvo::win::ReadMostly<HandleList<T>>& table, void* handle) {
    bool found = false;
    table.Update([&](HandleList<T>& list) {
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == handle; });
        if (it == list.end()) return;
        list.erase(it);
        found = true;
    });
    return found;
}

// The calls a real-time thread makes (a send, a buffer handed back): the device is borrowed inside
// the list's read section, never held, so a close meanwhile (whose list update waits for the
// section) never leaves its last release to the caller. call must not call back nor wait for a
// close.
template <class T, class F>
MMRESULT Borrowed(const talvo::win::ReadMostly<HandleList<T>>& table, void* handle, F call) {
    return table.Read([&](const HandleList<T>& list) -> MMRESULT {
        for (const auto& entry : list)
            if (entry.first == handle) return call(*entry.second);
        return MMSYSERR_INVALHANDLE;
    });
}

// The references to a listed device, read inside the list's read section without taking one.
template <class T>
long DeviceHolders(const talvo::win::ReadMostly<HandleList<T>>& table, void* handle) {
    return table.Read([&](const HandleList<T>& list) -> long {
        for (const auto& entry : list)
            if (entry.first == handle) return entry.second.use_count();
        return 0;
    });
}

std::shared_ptr<MidiOut> FindOut(HMIDIOUT handle) { return FindHandle(g_outs, handle); }
std::shared_ptr<MidiIn> FindIn(HMIDIIN handle) { return FindHandle(g_ins, handle); }

template <class Caps>
MMRESULT CopyCaps(const Caps& caps, void* to, UINT size) {
    if (to == nullptr) return MMSYSERR_INVALPARAM;
    std::memcpy(to, &caps, std::min<size_t>(size, sizeof(caps)));
    return MMSYSERR_NOERROR;
}

void CopyName(const std::u16string& name, WCHAR* to) {
    const size_t n = std::min<size_t>(name.size(), MAXPNAMELEN - 1);
    std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n), to);
    to[n] = 0;
}

MMRESULT ErrorText(MMRESULT error, LPWSTR text, UINT size) {
    static const std::map<MMRESULT, const char16_t*> texts = {
        {MMSYSERR_NOERROR, u"The command completed successfully."},
        {MMSYSERR_ERROR, u"An unspecified error occurred."},
        {MMSYSERR_BADDEVICEID, u"The device identifier is out of range."},
        {MMSYSERR_NOTENABLED, u"The driver could not be enabled."},
        {MMSYSERR_ALLOCATED, u"The device is already in use by another application."},
        {MMSYSERR_INVALHANDLE, u"The device handle is invalid."},
        {MMSYSERR_NODRIVER, u"There is no driver installed for this device."},
        {MMSYSERR_NOMEM, u"There is not enough memory for this operation."},
        {MMSYSERR_NOTSUPPORTED, u"The device does not support this function."},
        {MMSYSERR_BADERRNUM, u"The error number is not defined."},
        {MMSYSERR_INVALFLAG, u"An invalid flag was passed."},
        {MMSYSERR_INVALPARAM, u"An invalid parameter was passed."},
        {MMSYSERR_HANDLEBUSY, u"The handle is in use by another thread."},
        {MMSYSERR_NODRIVERCB, u"The driver did not give a callback."},
        {MMSYSERR_MOREDATA, u"More data is available."},
        {MIDIERR_UNPREPARED, u"The header is not prepared."},
        {MIDIERR_STILLPLAYING, u"Buffers are still in the queue."},
        {MIDIERR_NOMAP, u"There is no MIDI map."},
        {MIDIERR_NOTREADY, u"The device is busy or not ready for this message."},
        {MIDIERR_NODEVICE, u"A MIDI port of the current setup is missing."},
        {MIDIERR_INVALIDSETUP, u"The MIDI setup is damaged."},
        {MIDIERR_BADOPENMODE, u"This operation is not possible in the device's open mode."},
        {MIDIERR_DONT_CONTINUE, u"The driver asked to stop."},
    };
    if (text == nullptr || size == 0) return MMSYSERR_INVALPARAM;
    auto it = texts.find(error);
    if (it == texts.end()) {
        text[0] = 0;
        return MMSYSERR_BADERRNUM;
    }
    const std::u16string s = it->second;
    const size_t n = std::min<size_t>(s.size(), size - 1);
    std::copy(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n), text);
    text[n] = 0;
    return MMSYSERR_NOERROR;
}

}  // namespace

// Runs f on the current back end; the lock keeps it from being replaced meanwhile.
template <class F>
auto WithBackend(F f) {
    std::lock_guard<std::mutex> lock(g_backendLock);
    return f(BackendLocked());
}

MMRESULT WithOpenOutPort(HMIDIOUT handle, const std::function<MMRESULT(MidiOutPort&)>& f) {
    auto out = FindOut(handle);
    return out ? out->WithPort(f) : MMSYSERR_INVALHANDLE;
}

size_t OpenDeviceCount() {
    std::lock_guard<std::mutex> lock(g_backendLock);
    return g_openCount;
}

}  // namespace talvo::mm

using namespace talvo::mm;

// ---- Output calls ---------------------------------------------------------------------------

UINT midiOutGetNumDevs() { return WithBackend([](MidiBackend& b) { return b.OutCount(); }); }

MMRESULT midiOutGetDevCapsW(UINT_PTR deviceId, LPMIDIOUTCAPSW caps, UINT size) {
    UINT id = static_cast<UINT>(deviceId);
    if (auto out = FindOut(reinterpret_cast<HMIDIOUT>(deviceId))) id = out->Id();
    std::lock_guard<std::mutex> lock(g_backendLock);
    MidiBackend& backend = BackendLocked();
    MIDIOUTCAPSW c{};
    if (IsMapperId(id)) {
        UINT target = 0;
        if (!backend.MapperTarget(target)) return MMSYSERR_BADDEVICEID;
        MidiOutInfo info;
        if (MMRESULT r = backend.OutInfo(target, info)) return r;
        CopyName(u"MIDI Mapper", c.szPname);
        c.wTechnology = MOD_MAPPER;
        c.vDriverVersion = 0x0500;
        c.wChannelMask = 0xFFFF;
        c.dwSupport = info.support & (MIDICAPS_VOLUME | MIDICAPS_LRVOLUME);
        return CopyCaps(c, caps, size);
    }
    MidiOutInfo info;
    if (MMRESULT r = backend.OutInfo(id, info)) return r;
    c.wMid = info.mid;
    c.wPid = info.pid;
    c.vDriverVersion = info.version;
    CopyName(info.name, c.szPname);
    c.wTechnology = info.technology;
    c.wVoices = info.voices;
    c.wNotes = info.notes;
    c.wChannelMask = info.channelMask;
    c.dwSupport = info.support;
    return CopyCaps(c, caps, size);
}

MMRESULT midiOutGetErrorTextW(MMRESULT error, LPWSTR text, UINT size) { return ErrorText(error, text, size); }
MMRESULT midiInGetErrorTextW(MMRESULT error, LPWSTR text, UINT size) { return ErrorText(error, text, size); }

MMRESULT midiOutOpen(LPHMIDIOUT out, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
    if (out == nullptr) return MMSYSERR_INVALPARAM;
    *out = nullptr;
    Notifier notifier;
    if (MMRESULT r = Notifier::Make(flags, callback, instance, notifier)) return r;
    std::shared_ptr<MidiOut> device;
    {
        std::lock_guard<std::mutex> lock(g_backendLock);
        MidiBackend& backend = BackendLocked();
        UINT portId = deviceId;
        if (IsMapperId(deviceId)) {
            if (!backend.MapperTarget(portId)) return MIDIERR_NODEVICE;
            deviceId = MIDI_MAPPER;
        }
        std::unique_ptr<MidiOutPort> port;
        if (MMRESULT r = backend.OpenOut(portId, port)) return r;
        device = std::make_shared<MidiOut>(deviceId, std::move(port), notifier);
        ++g_openCount;
    }
    AddHandle(g_outs, device);
    OutDriver::Get().Add(device);
    *out = device->Handle();
    device->Notify().Fire(device->Handle(), MOM_OPEN, 0, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutClose(HMIDIOUT handle) {
    auto out = FindOut(handle);
    if (!out) return MMSYSERR_INVALHANDLE;
    if (MMRESULT r = out->Close(OutDriver::Get().OnWorkerThread())) return r;
    DropHandle(g_outs, handle);
    {
        std::lock_guard<std::mutex> lock(g_backendLock);
        --g_openCount;
    }
    OutDriver::Get().Remove(out);
    out->Notify().Fire(handle, MOM_CLOSE, 0, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutPrepareHeader(HMIDIOUT handle, LPMIDIHDR header, UINT size) {
    return Borrowed(g_outs, handle, [&](MidiOut&) { return PrepareHeader(header, size); });
}

MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, LPMIDIHDR header, UINT size) {
    return Borrowed(g_outs, handle, [&](MidiOut&) { return UnprepareHeader(header, size); });
}

MMRESULT midiOutShortMsg(HMIDIOUT handle, DWORD message) {
    return Borrowed(g_outs, handle, [&](MidiOut& out) { return out.ShortMsg(message); });
}

MMRESULT midiOutLongMsg(HMIDIOUT handle, LPMIDIHDR header, UINT size) {
    return Borrowed(g_outs, handle, [&](MidiOut& out) { return out.LongMsg(header, size); });
}

MMRESULT midiOutReset(HMIDIOUT handle) {
    auto out = FindOut(handle);
    return out ? out->Reset() : MMSYSERR_INVALHANDLE;
}

MMRESULT midiOutGetVolume(HMIDIOUT handle, LPDWORD volume) {
    if (volume == nullptr) return MMSYSERR_INVALPARAM;
    auto out = FindOut(handle);
    return out ? out->WithPort([&](MidiOutPort& p) { return p.GetVolume(volume); }) : MMSYSERR_INVALHANDLE;
}

MMRESULT midiOutSetVolume(HMIDIOUT handle, DWORD volume) {
    auto out = FindOut(handle);
    return out ? out->WithPort([&](MidiOutPort& p) { return p.SetVolume(volume); }) : MMSYSERR_INVALHANDLE;
}

MMRESULT midiOutCachePatches(HMIDIOUT handle, UINT bank, LPWORD patches, UINT flags) {
    auto out = FindOut(handle);
    if (!out) return MMSYSERR_INVALHANDLE;
    if (patches == nullptr || bank > 127) return MMSYSERR_INVALPARAM;
    if (flags < MIDI_CACHE_ALL || flags > MIDI_UNCACHE) return MMSYSERR_INVALFLAG;
    if (out->Id() == MIDI_MAPPER) return MMSYSERR_NOTSUPPORTED;
    return out->WithPort([&](MidiOutPort& p) { return p.CachePatches(bank, patches, flags); });
}

MMRESULT midiOutCacheDrumPatches(HMIDIOUT handle, UINT patch, LPWORD keys, UINT flags) {
    auto out = FindOut(handle);
    if (!out) return MMSYSERR_INVALHANDLE;
    if (keys == nullptr || patch > 127) return MMSYSERR_INVALPARAM;
    if (flags < MIDI_CACHE_ALL || flags > MIDI_UNCACHE) return MMSYSERR_INVALFLAG;
    if (out->Id() == MIDI_MAPPER) return MMSYSERR_NOTSUPPORTED;
    return out->WithPort([&](MidiOutPort& p) { return p.CacheDrumPatches(patch, keys, flags); });
}

MMRESULT midiOutGetID(HMIDIOUT handle, LPUINT deviceId) {
    if (deviceId == nullptr) return MMSYSERR_INVALPARAM;
    auto out = FindOut(handle);
    if (!out) return MMSYSERR_INVALHANDLE;
    *deviceId = out->Id();
    return MMSYSERR_NOERROR;
}

// ---- Input calls ----------------------------------------------------------------------------

UINT midiInGetNumDevs() { return WithBackend([](MidiBackend& b) { return b.InCount(); }); }

MMRESULT midiInGetDevCapsW(UINT_PTR deviceId, LPMIDIINCAPSW caps, UINT size) {
    UINT id = static_cast<UINT>(deviceId);
    if (auto in = FindIn(reinterpret_cast<HMIDIIN>(deviceId))) id = in->Id();
    MidiInInfo info;
    if (MMRESULT r = WithBackend([&](MidiBackend& b) { return b.InInfo(id, info); })) return r;
    MIDIINCAPSW c{};
    c.wMid = info.mid;
    c.wPid = info.pid;
    c.vDriverVersion = info.version;
    CopyName(info.name, c.szPname);
    c.dwSupport = info.support;
    return CopyCaps(c, caps, size);
}

MMRESULT midiInOpen(LPHMIDIIN in, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
    if (in == nullptr) return MMSYSERR_INVALPARAM;
    *in = nullptr;
    Notifier notifier;
    if (MMRESULT r = Notifier::Make(flags, callback, instance, notifier)) return r;
    if (flags & ~(CALLBACK_TYPEMASK | MIDI_IO_STATUS)) return MMSYSERR_INVALFLAG;
    auto device = std::make_shared<MidiIn>(deviceId, notifier);
    {
        std::lock_guard<std::mutex> lock(g_backendLock);
        std::unique_ptr<MidiInPort> port;
        if (MMRESULT r = BackendLocked().OpenIn(deviceId, device.get(), port)) return r;
        device->SetPort(std::move(port));
        ++g_openCount;
    }
    AddHandle(g_ins, device);
    device->StartThread(true);
    *in = device->Handle();
    device->Notify().Fire(device->Handle(), MIM_OPEN, 0, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT midiInClose(HMIDIIN handle) {
    auto in = FindIn(handle);
    if (!in) return MMSYSERR_INVALHANDLE;
    if (in->OnWorkerThread()) return MMSYSERR_HANDLEBUSY;  // from the device's own callback
    if (!in->BeginClose()) return MIDIERR_STILLPLAYING;
    if (!DropHandle(g_ins, handle)) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard<std::mutex> lock(g_backendLock);
        --g_openCount;
    }
    in->EndClose();
    in->Notify().Fire(handle, MIM_CLOSE, 0, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT midiInPrepareHeader(HMIDIIN handle, LPMIDIHDR header, UINT size) {
    return Borrowed(g_ins, handle, [&](MidiIn&) { return PrepareHeader(header, size); });
}

MMRESULT midiInUnprepareHeader(HMIDIIN handle, LPMIDIHDR header, UINT size) {
    return Borrowed(g_ins, handle, [&](MidiIn&) { return UnprepareHeader(header, size); });
}

MMRESULT midiInAddBuffer(HMIDIIN handle, LPMIDIHDR header, UINT size) {
    return Borrowed(g_ins, handle, [&](MidiIn& in) { return in.AddBuffer(header, size); });
}

MMRESULT midiInStart(HMIDIIN handle) {
    auto in = FindIn(handle);
    return in ? in->Start() : MMSYSERR_INVALHANDLE;
}

MMRESULT midiInStop(HMIDIIN handle) {
    auto in = FindIn(handle);
    return in ? in->Stop(false) : MMSYSERR_INVALHANDLE;
}

MMRESULT midiInReset(HMIDIIN handle) {
    auto in = FindIn(handle);
    return in ? in->Stop(true) : MMSYSERR_INVALHANDLE;
}

MMRESULT TalvoMidiSetupVirtual(const TalvoMidiSetup& setup) {
    for (const TalvoMidiOutDesc& out : setup.outputs)
        if (out.loopbackInput < -2 || out.loopbackInput >= static_cast<int>(setup.inputs.size()))
            return MMSYSERR_INVALPARAM;
    if (setup.mapper && setup.mapperTarget >= setup.outputs.size() && !setup.outputs.empty())
        return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> lock(g_backendLock);
    if (g_openCount != 0) return MMSYSERR_ALLOCATED;
    g_backend = setup.softSynth ? WithSoftSynth(MakeVirtualBackendWith(setup)) : MakeVirtualBackendWith(setup);
    return MMSYSERR_NOERROR;
}

long TalvoMidiOutHolders(HMIDIOUT handle) { return DeviceHolders(g_outs, handle); }
long TalvoMidiInHolders(HMIDIIN handle) { return DeviceHolders(g_ins, handle); }

size_t TalvoMidiInDropped(HMIDIIN handle) {
    auto in = FindIn(handle);
    return in ? in->Dropped() : 0;
}

MMRESULT midiInGetID(HMIDIIN handle, LPUINT deviceId) {
    if (deviceId == nullptr) return MMSYSERR_INVALPARAM;
    auto in = FindIn(handle);
    if (!in) return MMSYSERR_INVALHANDLE;
    *deviceId = in->Id();
    return MMSYSERR_NOERROR;
}
