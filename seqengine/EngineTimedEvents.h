// The engine's timed events on its outputs: the queue the pump hands its banks, MCI command
// events and held-back system exclusive, performed on the play thread once the play position
// reaches them. Banks go to their own port, held-back messages and deferred MIDI to the port
// they were queued for, MCI command texts to the command interpreter's own thread (opening a
// device or a file has no place on the play thread). The MIDI-effect host's input thread performs
// them too when input arrives; one thread performs at a time, the other leaves it to that one.
#pragma once

#include <atomic>

#include "seqengine/LongMessageSender.h"
#include "seqengine/TimedEventQueue.h"

class CPlaybackPump;
class CSeqPortList;
class CSeq;
struct ISeqProjectLink;
class COpenMidiOutputs;

// Takes the text of an MCI command event due now and runs it elsewhere. Called on the play
// thread: it may neither wait nor allocate. FALSE when the command is refused.
struct ITimedMciCommands {
    virtual BOOL PostMciCommand(CSeq* project, LPCWSTR text) = 0;

protected:
    ~ITimedMciCommands() = default;
};

class CEngineTimedEvents final : public ITimedEventTarget {
public:
    // How often the play thread looks while entries wait, in milliseconds.
    static constexpr DWORD kLookMsec = 5;

    // lookAheadTicks sizes the queue; mci: where command events go (null: each is refused and
    // counted); longSends: the engine's sender of long messages, which outlives this object, over
    // the opened hardware outputs the ports resolve through (none: no output); link: the project
    // link they resolve through (none: the absent one).
    CEngineTimedEvents(LONG lookAheadTicks, ITimedMciCommands* mci, CLongMessageSender& longSends,
                       ISeqProjectLink* link = nullptr);
    // What it sent is out before its count of those that failed goes.
    ~CEngineTimedEvents();
    CEngineTimedEvents(const CEngineTimedEvents&) = delete;
    CEngineTimedEvents& operator=(const CEngineTimedEvents&) = delete;

    // The pump whose project the banks and ports belong to (the pump is made over the queue).
    void SetPump(CPlaybackPump* pump) { m_pump = pump; }
    CTimedEventQueue& Queue() { return m_queue; }
    // The play thread after each pass, and the input thread when input arrives: performs what is
    // due at the played tick after so many loop jumps; how long it may wait before it looks again
    // (INFINITE when nothing waits). While another thread performs, nothing is done here (the
    // other takes what is due) and the answer is the usual look.
    DWORD PerformDue(LONG playedTick, DWORD loopJumps);

    // Sends that found no output, banks that are not in the project, refused commands, long
    // messages with no buffer free or longer than one, and those their output refused.
    unsigned GetUnsentCount() const {
        return m_unsent.load(std::memory_order_relaxed) + m_longFailed.load(std::memory_order_relaxed);
    }
    // Looks done, by the play thread or the input thread.
    unsigned GetLookCount() const { return m_looks.load(std::memory_order_acquire); }
    // Looks that found another thread performing and left it to that one.
    unsigned GetBusyCount() const { return m_busy.load(std::memory_order_relaxed); }

    // ---- ITimedEventTarget -------------------------------------------------------------------
    void SendBank(LONG bankNumber) override;
    void SendMciCommand(LPCWSTR text) override;
    void SendLongMessage(LONG port, const BYTE* bytes, DWORD length) override;
    void SendShortMessage(LONG port, DWORD message, DWORD second) override;

private:
    void Unsent() { m_unsent.fetch_add(1, std::memory_order_relaxed); }
    // A long message to the port's device through the buffers of the engine's long sends, whose
    // thread waits for the output.
    void SendLong(CSeqPortList& ports, LONG port, const BYTE* bytes, DWORD length);
    // The hardware output a port sends to, as the long sends number them; -1 for another port.
    static int HardwareIndex(CSeqPortList& ports, LONG port);

    CPlaybackPump* m_pump = nullptr;
    ITimedMciCommands* m_mci;
    COpenMidiOutputs* m_outputs;
    ISeqProjectLink* m_link;
    std::atomic<unsigned> m_unsent{0};
    std::atomic<unsigned> m_looks{0};
    std::atomic<unsigned> m_busy{0};
    // Set while a thread performs: the MCI ring takes one producer at a time.
    std::atomic_flag m_performing = ATOMIC_FLAG_INIT;
    // Shared with the MIDI effects' immediate sends: what both send to one output keeps its order.
    CLongMessageSender& m_longSends;
    // Those of this object's messages the sender could not send.
    CLongMessageSender::FailedCount m_longFailed{0};
    CTimedEventQueue m_queue;
};
