// The thread that sends the system-exclusive echoes the echo pass found due. A long send takes
// the output device's lock, which other threads hold across a reset or a bank load, and the port
// may block in it; the pass runs on the shared timer thread, which must never wait.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "platform/mm/PacedWorker.h"

namespace seqcore {

struct EchoHeader;

class CEchoSender final : public talvo::mm::PacedWorker {
public:
    using SendFn = void (*)(EchoHeader*);
    // Room for 'room' echoes handed over and not yet sent: every header of the pool, as a header
    // is handed over once until its output hands it back.
    CEchoSender(SendFn send, size_t room);
    ~CEchoSender() override;
    // False when the room or the thread could not be made.
    bool Start();
    // After the last Hand: joins the thread, and what it had not sent yet goes out from here.
    void Stop();

    // The echo pass, its only caller: no lock, no allocation, never waits. Queued in the order
    // handed; Wake after a pass's last.
    bool Hand(EchoHeader* e);
    void WakeSender() { Nudge(); }

private:
    bool HasIntake() const override;
    ULONGLONG NextDue() override { return talvo::mm::kNever; }
    void RunDue(ULONGLONG now) override;
    void SendQueued();

    const SendFn m_send;
    const size_t m_room;
    std::unique_ptr<EchoHeader*[]> m_ring;
    std::atomic<size_t> m_write{0}, m_read{0};
};

}  // namespace seqcore
