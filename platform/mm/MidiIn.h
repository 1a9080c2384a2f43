// An open MIDI input. What its port hands over (Arrive, on the port's own thread) is parsed on the
// device's worker thread into short messages and system-exclusive buffers, each reported at its
// time. Arrivals travel in records of a pool reserved at open, through lock-free queues: the
// port's thread takes no lock and allocates nothing. Only when every record is in use does an
// arrival spill over through a lock and the allocator, so that no input is lost.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/mm/HeaderChain.h"
#include "platform/mm/MidiBackend.h"
#include "platform/mm/Notifier.h"
#include "platform/mm/PacedWorker.h"
#include "platform/win/SpscQueue.h"

namespace talvo::mm {

// A port handle no port of this run has had (a freed port's address can be the next one's), and
// past every device number, which some calls take in a handle's place.
void* NextPortHandle();

class MidiIn final : public PacedWorker, public MidiInSink {
public:
    // Records in the pool, and the bytes one holds: a longer arrival takes several in a row.
    static constexpr uint32_t kPoolRecords = 1024;
    static constexpr size_t kRecordBytes = 64;

    MidiIn(UINT id, const Notifier& notifier);
    ~MidiIn() override;

    HMIDIIN Handle() const { return m_handle; }
    UINT Id() const { return m_id; }
    const Notifier& Notify() const { return m_notifier; }
    void SetPort(std::unique_ptr<MidiInPort> port) { m_port = std::move(port); }

    // One producer at a time (the port's thread, or a back end under its own lock).
    void Arrive(ULONGLONG when, InputKind kind, const BYTE* data, size_t size) override;

    // Any thread, without a lock: the buffer waits in a hand-over list that the worker moves
    // into its queue, in the order added, before it next fills one.
    MMRESULT AddBuffer(LPMIDIHDR header, UINT size);
    MMRESULT Start();
    // Stop keeps empty buffers queued; reset (all) hands back every one.
    MMRESULT Stop(bool all);
    bool BeginClose();
    void EndClose();
    // System-exclusive bytes that found no buffer, and arrivals lost for want of memory.
    size_t Dropped();
    // Records taken beyond the pool since the open.
    size_t Spilled() const { return m_spilled.load(); }

private:
    struct Record {
        ULONGLONG when = 0;
        uint64_t seq = 0;
        uint32_t generation = 0;
        uint32_t index = 0;  // in the pool
        bool spilled = false;
        InputKind kind = InputKind::Bytes;
        bool first = true;  // of the records one arrival took
        bool last = true;
        uint16_t size = 0;
        BYTE bytes[kRecordBytes] = {};
    };
    struct Action {
        UINT message;
        DWORD_PTR p1;
        DWORD_PTR p2;
    };

    DWORD Stamp(ULONGLONG when) const { return static_cast<DWORD>(when >= m_startTime ? when - m_startTime : 0); }

    ULONGLONG NextDue() override;
    void RunDue(ULONGLONG now) override;
    bool HasIntake() const override { return !m_filled.Empty() || m_spillWaiting.load(); }

    static bool LaterThan(const Record* a, const Record* b);
    Record* TakeRecord();
    void Hand(Record* record);
    void TakeIn();
    void Release(Record* record);
    void DropStale();
    void TakeAddedBuffers();

    void ResetParser();
    void Put(BYTE b, DWORD stamp, std::vector<Action>& actions);
    void Finish(UINT message, DWORD stamp, std::vector<Action>& actions);
    void Parse(const Record& record, DWORD stamp, std::vector<Action>& actions);

    const UINT m_id;
    const HMIDIIN m_handle = static_cast<HMIDIIN>(NextPortHandle());
    const Notifier m_notifier;
    std::mutex m_portLock;
    std::unique_ptr<MidiInPort> m_port;
    std::condition_variable m_idle;

    // The pool, its free records (worker to port) and the filled ones (port to worker).
    std::unique_ptr<Record[]> m_pool;
    CSpscQueue<uint32_t, kPoolRecords + 1> m_free;
    CSpscQueue<uint32_t, kPoolRecords + 1> m_filled;
    std::mutex m_spillLock;
    std::vector<std::unique_ptr<Record>> m_spill;  // under m_spillLock
    std::atomic<bool> m_spillWaiting{false};
    std::atomic<size_t> m_spilled{0};
    std::atomic<size_t> m_lost{0};
    uint64_t m_seq = 0;  // the producer's
    // A stop moves on the generation: records of an earlier one are dropped, never reported.
    std::atomic<uint32_t> m_generation{0};
    std::atomic<bool> m_started{false};

    // The worker's: records taken in, earliest first (a heap), and one arrival's actions.
    std::vector<Record*> m_due;
    std::vector<Action> m_actions;

    BasicHeaderChain<MIDIHDR> m_buffers;  // queued for system-exclusive input (under m_lock)
    // Buffers added and not yet in m_buffers, newest first through lpNext; the closed mark once
    // a close has begun.
    std::atomic<LPMIDIHDR> m_added{nullptr};
    bool m_delivering = false;
    ULONGLONG m_startTime = 0;
    size_t m_dropped = 0;
    bool m_inSysex = false;
    bool m_filling = false;
    BYTE m_running = 0;
    BYTE m_message[3] = {};
    size_t m_have = 0;
    size_t m_need = 0;
};

}  // namespace talvo::mm
