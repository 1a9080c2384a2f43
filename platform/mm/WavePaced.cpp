// Wave devices over a port of the virtual back end, paced on the tick clock (monotonic, or
// the virtual clock that TalvoMmAdvance steps).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "platform/mm/PacedWorker.h"
#include "platform/mm/WaveBackend.h"
#include "platform/win/SpscQueue.h"
#include "platform/win/Time.h"

namespace talvo::mm {
namespace {

class PacedWaveDevice final : public WaveDevice, public PacedWorker {
public:
    PacedWaveDevice(bool input, UINT id, const WAVEFORMATEX* f, std::unique_ptr<WavePort> port, const Notifier& n)
        : WaveDevice(input, id, f, n), m_port(std::move(port)) {
        m_rate = double(m_format.nSamplesPerSec) * (m_port->clockRate > 0 ? m_port->clockRate : 1.0);
        m_blockFrames = m_port->blockFrames ? m_port->blockFrames : std::max<DWORD>(1, m_format.nSamplesPerSec / 100);
        if (m_input) m_sink.resize(size_t(m_blockFrames) * m_block);
        m_anchorTick = GetTickCount64();
    }
    ~PacedWaveDevice() override { StopThread(); }

    void Begin() override { StartThread(true); }

    // A writer (the audio thread) hands the buffer over through a lock-free queue that every
    // holder of m_lock takes in first; only when that queue is full does it take the lock.
    MMRESULT Queue(WAVEHDR* h) override {
        while (m_writing.test_and_set(std::memory_order_acquire)) {
        }  // writers take turns (there is one in practice), so a header goes in once
        const DWORD f = Flags(h);
        MMRESULT refused = MMSYSERR_NOERROR;
        if (!(f & WHDR_PREPARED)) refused = WAVERR_UNPREPARED;
        else if (f & WHDR_INQUEUE) refused = WAVERR_STILLPLAYING;
        else if (!h->lpData) refused = MMSYSERR_INVALPARAM;
        else if (m_port->refuseEvery && ++m_writes % m_port->refuseEvery == 0) refused = MMSYSERR_ERROR;
        if (refused != MMSYSERR_NOERROR) {
            m_writing.clear(std::memory_order_release);
            return refused;
        }
        if (m_input) h->dwBytesRecorded = 0;
        SetFlags(h, WHDR_INQUEUE, WHDR_DONE);
        const Handed handed{h, GetTickCount64()};
        if (m_handed.Push(handed)) {
            m_writing.clear(std::memory_order_release);
            Nudge();
            return MMSYSERR_NOERROR;
        }
        {
            std::lock_guard<std::mutex> lock(m_lock);
            TakeIn();
            Enter(handed);
            Changed();
        }
        m_writing.clear(std::memory_order_release);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Pause() override {
        std::lock_guard<std::mutex> lock(m_lock);
        TakeIn();
        if (!m_paused) {
            ULONGLONG now = GetTickCount64();
            Anchor(now, Position(now));
            m_paused = true;
            PublishEnd();
            Changed();
        }
        return MMSYSERR_NOERROR;
    }

    MMRESULT Restart() override {
        std::lock_guard<std::mutex> lock(m_lock);
        TakeIn();
        if (m_paused) {
            m_paused = false;
            Anchor(GetTickCount64(), m_anchorFrames);
            PublishEnd();
            Changed();
        }
        return MMSYSERR_NOERROR;
    }

    MMRESULT Start() override {
        std::lock_guard<std::mutex> lock(m_lock);
        TakeIn();
        if (!m_started) {
            m_started = true;
            m_anchorTick = GetTickCount64();
            m_blocksSinceAnchor = 0;
            Changed();
        }
        return MMSYSERR_NOERROR;
    }

    MMRESULT Stop(bool reset) override {
        HeaderChain done;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            TakeIn();
            m_started = false;
            if (m_input) {
                while (!m_queue.empty() && (reset || m_queue.head->dwBytesRecorded > 0)) {
                    TakeFront(done);
                    if (!reset) break;
                }
                if (reset) m_position = 0;
            } else {
                ULONGLONG now = GetTickCount64();
                PlayThrough(Position(now));
                while (!m_queue.empty()) TakeFront(done);
                m_queuedEnd = 0;
                m_played = 0;
                m_paused = false;
                Anchor(now, 0);
                PublishEnd();
            }
            Changed();
        }
        Finish(done);
        return MMSYSERR_NOERROR;
    }

    DWORD Position() override {
        std::lock_guard<std::mutex> lock(m_lock);
        TakeIn();
        if (m_input) return DWORD(m_position);
        return DWORD(Position(GetTickCount64()));
    }

    bool Busy() override {
        std::lock_guard<std::mutex> lock(m_lock);
        TakeIn();
        return m_queued != 0;
    }

    void Close() override {
        StopThread();
        m_port->Finish();
    }

protected:
    ULONGLONG NextDue() override {
        TakeIn();
        // A started input keeps its time without buffers too (the blocks are dropped).
        if (m_input) return m_started ? BlockDue(m_blocksSinceAnchor + 1) : kNever;
        if (m_queue.empty() || m_paused) return kNever;
        return DueAt(m_queue.head->reserved);
    }

    void RunDue(ULONGLONG now) override {
        HeaderChain done;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            TakeIn();
            if (m_input) {
                while (m_started && BlockDue(m_blocksSinceAnchor + 1) <= now) {
                    ++m_blocksSinceAnchor;
                    DeliverBlock(done);
                }
            } else {
                uint64_t pos = Position(now);
                PlayThrough(pos);
                while (!m_queue.empty() && uint64_t(m_queue.head->reserved) <= pos) TakeFront(done);
            }
        }
        Finish(done);
    }

    bool HasIntake() const override { return !m_handed.Empty(); }
    // A write that found the device run dry is counted when it is taken in.
    void Settle() override {
        std::lock_guard<std::mutex> lock(m_lock);
        TakeIn();
    }

private:
    struct Handed {
        WAVEHDR* header = nullptr;
        ULONGLONG tick = 0;  // when it was written
    };

    // With m_lock held: the buffers written meanwhile join the queue, in order.
    void TakeIn() {
        if (m_handed.Empty()) return;
        TakingIn();
        m_handed.Drain([&](const Handed& handed) { Enter(handed); });
    }

    // With m_lock held.
    void Enter(const Handed& handed) {
        WAVEHDR* h = handed.header;
        const ULONGLONG now = handed.tick;
        if (!m_input) {
            if (Position(now) >= m_queuedEnd) {  // it had run dry
                if (m_queuedEnd > 0 && !m_paused && DueAt(m_queuedEnd) < now) CountXrun();
                Anchor(now, m_queuedEnd);
            }
            m_queuedEnd += h->dwBufferLength / m_block;
            h->reserved = DWORD_PTR(m_queuedEnd);  // the frame at which it is done
        }
        m_queue.push(h);
        m_queued++;
        if (!m_input) {
            PublishEnd();
            m_port->Queued(m_queued);
        }
    }

    void Anchor(ULONGLONG tick, uint64_t frames) {
        m_anchorTick = tick;
        m_anchorFrames = frames;
    }

    // The exact tick-clock time at which the output plays frame 'frame' (while it plays).
    double TimeOf(uint64_t frame) const {
        return double(m_anchorTick) + (double(frame) - double(m_anchorFrames)) * 1000.0 / m_rate;
    }

    // With m_lock held: tells the port how long the output plays on.
    void PublishEnd() {
        const uint64_t end = std::max(m_queuedEnd, m_anchorFrames);
        m_port->PlaysUntil(m_paused || m_queue.empty() ? double(m_anchorTick) : TimeOf(end));
    }

    // The tick at which the output reaches frame 'end' (while it plays).
    ULONGLONG DueAt(uint64_t end) const {
        // A buffer that ran out before the output was anchored again (it ran dry while the worker
        // had not yet retired it) is due now, not 2^64 frames on.
        if (end <= m_anchorFrames) return m_anchorTick;
        return m_anchorTick + ULONGLONG(std::ceil(double(end - m_anchorFrames) * 1000.0 / m_rate));
    }

    uint64_t Position(ULONGLONG now) const {
        uint64_t clock = m_anchorFrames;
        // The small margin keeps this in step with DueAt's rounding up.
        if (!m_paused && now > m_anchorTick) clock += uint64_t(double(now - m_anchorTick) * m_rate / 1000.0 + 1e-6);
        return std::min(clock, m_queuedEnd);
    }

    ULONGLONG BlockDue(uint64_t blocks) const {
        return m_anchorTick + ULONGLONG(std::ceil(double(blocks * m_blockFrames) * 1000.0 / m_rate));
    }

    // Hands the port every byte up to frame 'pos' that it has not had (a buffer's tail of
    // bytes that make no whole frame goes with its last frame).
    void PlayThrough(uint64_t pos) {
        for (WAVEHDR* h = m_queue.head; h; h = h->lpNext) {
            uint64_t end = h->reserved;
            uint64_t begin = end - h->dwBufferLength / m_block;
            if (begin >= pos) break;
            uint64_t from = std::max(begin, m_played);
            uint64_t to = std::min(end, pos);
            if (to <= from) continue;
            size_t a = size_t(from - begin) * m_block;
            size_t b = to == end ? h->dwBufferLength : size_t(to - begin) * m_block;
            m_port->Played(reinterpret_cast<const BYTE*>(h->lpData) + a, b - a, TimeOf(from));
            m_played = to;
        }
    }

    void DeliverBlock(HeaderChain& done) {
        size_t left = size_t(m_blockFrames) * m_block;
        m_position += m_blockFrames;
        while (left > 0 && !m_queue.empty()) {
            WAVEHDR* h = m_queue.head;
            size_t room = h->dwBufferLength - h->dwBytesRecorded;
            size_t n = std::min(room, left);
            m_port->Record(m_sink.data(), n);
            StoreAsDeviceWrites(reinterpret_cast<BYTE*>(h->lpData) + h->dwBytesRecorded, m_sink.data(), n);
            h->dwBytesRecorded += DWORD(n);
            left -= n;
            if (h->dwBytesRecorded >= h->dwBufferLength) TakeFront(done);
        }
        if (left > 0) {  // nobody to take it: the device drops the rest of the block
            if (!m_dropping) CountXrun();
            m_dropping = true;
            m_port->Record(m_sink.data(), left);
        } else {
            m_dropping = false;
        }
    }

    // A queued buffer belongs to the device, yet a program may watch it fill (as a card's DMA
    // fills it): the bytes go in one by one as atomic stores, which such a reader can poll. The
    // last byte goes first, so that a reader scanning forward for where the data ends sees the
    // block whole, as a card's burst looks to it, however slowly this thread runs.
    static void StoreAsDeviceWrites(BYTE* to, const BYTE* from, size_t n) {
        for (size_t i = n; i-- > 0;) __atomic_store_n(to + i, from[i], __ATOMIC_RELAXED);
    }

    // With m_lock held.
    void TakeFront(HeaderChain& done) {
        done.push(m_queue.pop());
        --m_queued;
        if (!m_input) m_port->Queued(m_queued);
    }

    void Finish(HeaderChain done) {
        for (WAVEHDR* h = done.head; h;) {
            WAVEHDR* next = h->lpNext;  // the callback may queue it again
            Done(h);
            h = next;
        }
    }

    std::unique_ptr<WavePort> m_port;
    DWORD m_writes = 0;  // buffers offered, counted for refuseEvery (under m_writing)
    CSpscQueue<Handed, 1025> m_handed;  // written, not yet taken in
    std::atomic_flag m_writing = ATOMIC_FLAG_INIT;
    double m_rate = 44100;
    DWORD m_blockFrames = 441;
    std::vector<BYTE> m_sink;  // input: a block as recorded, before it goes to the buffers or is dropped
    HeaderChain m_queue;
    size_t m_queued = 0;  // queued and not yet reported done
    ULONGLONG m_anchorTick = 0;
    uint64_t m_anchorFrames = 0;
    uint64_t m_queuedEnd = 0;  // output: frames written since the last reset
    uint64_t m_played = 0;     // output: frames handed to the port
    bool m_paused = false;
    bool m_started = false;    // input
    bool m_dropping = false;   // input: blocks are dropped for want of a buffer
    uint64_t m_blocksSinceAnchor = 0;
    uint64_t m_position = 0;   // input: frames recorded
};

}  // namespace

std::shared_ptr<WaveDevice> MakePacedWaveDevice(bool input, UINT id, const WAVEFORMATEX* format,
                                                std::unique_ptr<WavePort> port, const Notifier& notifier) {
    return std::make_shared<PacedWaveDevice>(input, id, format, std::move(port), notifier);
}

}  // namespace talvo::mm
