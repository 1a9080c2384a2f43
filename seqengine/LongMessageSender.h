// Long messages for an engine's opened hardware outputs and for the synth and router outputs of
// its ports, sent by a thread of their own: any
// number of threads copy a message into one of a fixed set of buffers, taking no lock and
// allocating nothing, and the sender thread sends them in the order they were taken and owns the
// wait for each output. Made with the engine's parts, so a real-time thread can send through it;
// one per engine, shared by all that send long messages to its outputs, so that what they send to
// one output leaves in the order it was taken.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "platform/win/Errors.h"
#include "platform/win/Types.h"
#include "seqengine/MidiOutUse.h"
#include "seqengine/OpenMidiOutputs.h"

class CMidiOutDev;

// The open device at a port of the held list; null for a port out of range or a closed device.
CMidiOutDev* OpenOutputAt(const COpenMidiOutputs::Held& list, int port);

class CLongMessageSender {
public:
    static constexpr DWORD kBuffers = 16;  // a power of two
    static constexpr DWORD kBufferBytes = 8192;
    // A message longer than a buffer, refused whole.
    static constexpr HRESULT kTooLong = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    // Every buffer still waiting for the output.
    static constexpr HRESULT kNoBufferFree = HRESULT_FROM_WIN32(ERROR_BUSY);

    // outputs: the list the ports number (null: none open). Without the buffers or the thread
    // every send is refused.
    explicit CLongMessageSender(COpenMidiOutputs* outputs);
    // What is still waiting goes out first.
    ~CLongMessageSender();
    CLongMessageSender(const CLongMessageSender&) = delete;
    CLongMessageSender& operator=(const CLongMessageSender&) = delete;

    // Where a message taken is counted, besides GetFailedCount, when its output refuses it or had
    // closed when its turn came (null: only there). It must last until the message went out:
    // its owner calls WaitSent before it goes.
    using FailedCount = std::atomic<unsigned>;

    // The message is head then rest, for the open output at the port of the list; E_FAIL for no
    // open output there or no sender.
    HRESULT Send(int port, const BYTE* head, DWORD headLength, const BYTE* rest = nullptr, DWORD restLength = 0,
                 FailedCount* failed = nullptr);
    // A short message (packed as the device's short send takes it) in its turn among the long
    // ones, so that it does not overtake those taken before it.
    HRESULT SendShort(int port, DWORD message, FailedCount* failed = nullptr);
    // The same for a device the caller holds (a synth or router output): the hold goes with the
    // message and is given back once it went out, so the device stays alive until then. E_FAIL
    // for no device or no sender.
    HRESULT SendTo(CMidiOutUse device, const BYTE* bytes, DWORD length, FailedCount* failed = nullptr);
    HRESULT SendShortTo(CMidiOutUse device, DWORD message, FailedCount* failed = nullptr);
    // Nothing taken is still to go or going out. To a thread that sends through this, a send of
    // its own straight to an output now comes after all it took before. Another thread's message
    // may be taken just after the look; it is not ordered against this thread's sends either way.
    // While not idle, a sender that goes through here rather than straight to the output only
    // keeps its order, whoever's messages wait.
    bool IsIdle() const { return m_done.load(std::memory_order_acquire) == m_fill.load(std::memory_order_relaxed); }
    // Returns once every message taken before the call went out or failed. It waits: not for a
    // real-time thread.
    void WaitSent();
    // Messages taken whose output refused them or had closed when their turn came, whoever sent
    // them.
    unsigned GetFailedCount() const { return m_failed.load(std::memory_order_relaxed); }
    COpenMidiOutputs* Outputs() const { return m_outputs; }

private:
    struct Buffer {
        // Its place in the ring: i (+ k * kBuffers) while free, one more once filled.
        std::atomic<uint32_t> turn{0};
        int port = 0;
        DWORD length = 0;  // 0: a short message
        DWORD shortMessage = 0;
        BYTE* bytes = nullptr;
        CMidiOutUse device;  // empty: the hardware output at the port
        FailedCount* failed = nullptr;
    };
    // E_FAIL without the sender or an open output at the port.
    HRESULT CheckOutput(int port);
    static void CopyIn(Buffer* buffer, const BYTE* head, DWORD headLength, const BYTE* rest, DWORD restLength);
    // A free buffer, taken for the next turn (null: none free).
    Buffer* Take(int port, FailedCount* failed);
    void Fill(Buffer* buffer);
    void SendLoop();
    bool SendNext();

    COpenMidiOutputs* const m_outputs;
    std::unique_ptr<BYTE[]> m_bytes;
    std::unique_ptr<Buffer[]> m_buffers;
    std::atomic<uint32_t> m_fill{0};  // the next turn a sender takes
    uint32_t m_send = 0;               // the sender thread's next turn
    std::atomic<uint32_t> m_done{0};   // turns the sender thread has finished
    std::atomic<uint32_t> m_doneWaiters{0};  // threads in WaitSent
    std::atomic<uint32_t> m_wakeWord{0};
    std::atomic<bool> m_sleeping{false};
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned> m_failed{0};
    std::thread m_sender;
};
