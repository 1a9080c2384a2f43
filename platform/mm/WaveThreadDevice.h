// What the wave devices with a thread of their own (ALSA's, JACK's) share: buffers reach the
// thread through a lock-free chain and are taken in the order they were queued; the other calls
// are commands the thread answers, one at a time. The thread neither allocates nor takes a lock.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <semaphore>
#include <thread>

#include "platform/mm/WaveBackend.h"

namespace talvo::mm {

class WaveThreadDevice : public WaveDevice {
public:
    using WaveDevice::WaveDevice;

    // Takes no lock: the device's own callback may queue buffers, also during a reset.
    MMRESULT Queue(WAVEHDR* h) override {
        DWORD f = Flags(h);
        if (!(f & WHDR_PREPARED)) return WAVERR_UNPREPARED;
        if (f & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
        if (!h->lpData) return MMSYSERR_INVALPARAM;
        if (m_closing.load()) return MMSYSERR_INVALHANDLE;
        if (m_failed.load()) return MMSYSERR_NODRIVER;
        if (m_input) h->dwBytesRecorded = 0;
        h->reserved = 0;  // bytes taken so far (output)
        SetFlags(h, WHDR_INQUEUE, WHDR_DONE);
        m_queued.fetch_add(1);
        WAVEHDR* top = m_incoming.load(std::memory_order_relaxed);
        do {
            h->lpNext = top;
        } while (!m_incoming.compare_exchange_weak(top, h, std::memory_order_release, std::memory_order_relaxed));
        Wake();
        return MMSYSERR_NOERROR;
    }

    MMRESULT Pause() override { return Command(kPause); }
    MMRESULT Restart() override { return Command(kRestart); }
    MMRESULT Start() override { return Command(kStart); }
    MMRESULT Stop(bool reset) override {
        MMRESULT r = Command(reset ? kReset : kStop);
        if (reset) m_lastPosition.store(0);
        return r;
    }

    bool Busy() override { return m_queued.load() != 0; }

protected:
    enum : int { kNone, kPause, kRestart, kStart, kStop, kReset, kQuit };

    // Wakes the thread; any thread may call it.
    virtual void Wake() = 0;
    // On the thread: one command.
    virtual void Execute(int command) = 0;

    // The thread runs 'body' at half the real-time priority range where the system lets it (a
    // card's or a server's cycle waits on it).
    template <class Body>
    void BeginThread(Body body) {
        m_thread = std::thread([this, body] {
            m_threadId.store(std::this_thread::get_id());
            body();
        });
        sched_param param{};
        param.sched_priority = std::max(1, sched_get_priority_max(SCHED_FIFO) / 2);
        pthread_setschedparam(m_thread.native_handle(), SCHED_FIFO, &param);  // may be refused
    }
    bool OnThread() const { return std::this_thread::get_id() == m_threadId.load(); }

    MMRESULT Command(int command) {
        if (OnThread()) {  // from the device's own callback
            Execute(command);
            return MMSYSERR_NOERROR;
        }
        std::lock_guard<std::mutex> lock(m_apiLock);
        if (m_closing.load() || !m_thread.joinable()) return MMSYSERR_INVALHANDLE;
        m_command.store(command, std::memory_order_release);
        Wake();
        m_ack.acquire();
        return MMSYSERR_NOERROR;
    }

    // Asks the thread to end and waits for it (not from the thread itself). The lock is taken
    // again for what the caller lets go after.
    void EndThread() {
        {
            std::lock_guard<std::mutex> lock(m_apiLock);
            m_closing.store(true);
            m_command.store(kQuit);
            Wake();
        }
        // Not under the lock: a callback that is still running may call in.
        if (m_thread.joinable() && !OnThread()) m_thread.join();
    }

    // On the thread: answers the command asked for, if any; false once asked to end.
    bool AnswerCommand() {
        const int command = m_command.exchange(kNone, std::memory_order_acq_rel);
        if (command == kQuit) return false;
        if (command != kNone) {
            Execute(command);
            m_ack.release();
        }
        return true;
    }

    // On the thread: takes the buffers queued since the last pass, in the order they were queued.
    void Absorb() {
        WAVEHDR* h = m_incoming.exchange(nullptr, std::memory_order_acquire);
        WAVEHDR* ordered = nullptr;
        while (h) {
            WAVEHDR* next = h->lpNext;
            h->lpNext = ordered;
            ordered = h;
            h = next;
        }
        while (ordered) {
            WAVEHDR* next = ordered->lpNext;
            m_fifo.push(ordered);
            ordered = next;
        }
    }

    void Finish(WAVEHDR* h) {
        m_queued.fetch_sub(1);
        Done(h);
    }

    // On an output's thread: the first queued buffer with a whole frame left to play, its bytes
    // played so far and its frames left; null when none is queued. A tail of bytes that makes no
    // whole frame goes with its buffer.
    WAVEHDR* NextToPlay(size_t& done, size_t& left) {
        while (!m_fifo.empty()) {
            WAVEHDR* h = m_fifo.head;
            done = size_t(h->reserved);
            left = (h->dwBufferLength - done) / m_block;
            if (left != 0) return h;
            Finish(m_fifo.pop());
        }
        return nullptr;
    }

    // A position that never goes back (a write not counted yet shows as less).
    DWORD Monotonic(uint64_t pos) {
        uint64_t last = m_lastPosition.load();
        while (last < pos && !m_lastPosition.compare_exchange_weak(last, pos)) {
        }
        return DWORD(std::max(last, pos));
    }

    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
    std::mutex m_apiLock;  // one command at a time, the device against Close; never taken by the thread
    std::atomic<int> m_command{kNone};
    std::binary_semaphore m_ack{0};
    std::atomic<WAVEHDR*> m_incoming{nullptr};
    std::atomic<size_t> m_queued{0};
    std::atomic<uint64_t> m_lastPosition{0};
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_failed{false};
    HeaderChain m_fifo;  // the thread only
};

}  // namespace talvo::mm
