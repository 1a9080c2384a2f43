// Sending a bank in paced packets and recording one from MIDI input.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>

#include "model/SeqEngineSettings.h"
#include "platform/win/ByteSlots.h"
#include "platform/win/MpscQueue.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"
#include "model/Seq.h"
#include "model/engine/ProjectServices.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiInputMonitor.h"
#include "seqengine/MidiOutDev.h"
#include "seqengine/SysxBank.h"

namespace {

struct SendSettings {
    DWORD packetSize = 1024;
    DWORD delayMs = 60;
    bool delayAfterF7 = true;
};

// Read once per process (ReloadSysxSendSettings reads them again). A packet size below 1 would
// never finish a send and takes the default; a pause of more than five seconds between packets is
// taken as five seconds, so a damaged file cannot make a send wait for weeks.
SendSettings ReadSendSettings() {
    SendSettings s;
    const int size = ReadSeqOption(kOptSysxSendPacketSize);
    s.packetSize = size > 0 ? static_cast<DWORD>(size) : 1024;
    s.delayMs = static_cast<DWORD>(std::clamp(ReadSeqOption(kOptSysxSendDelayMsecs), 0, kMaxSysxSendDelayMs));
    s.delayAfterF7 = ReadSeqOption(kOptSysxDelayAfterF7) != 0;
    return s;
}
// The settings in one word, so that a send's copy is never half of one reading and half of the
// next: the packet size in the low 32 bits, then the pause, then whether a pause follows F7, and
// the top bit once they were read.
constexpr std::uint64_t kSettingsRead = 1ull << 63, kDelayAfterF7 = 1ull << 48;
static_assert(kMaxSysxSendDelayMs <= 0xFFFF, "the pause takes 16 bits");
std::atomic<std::uint64_t> g_settings{0};

std::uint64_t Pack(const SendSettings& s) {
    return kSettingsRead | (s.delayAfterF7 ? kDelayAfterF7 : 0) | std::uint64_t{s.delayMs} << 32 | s.packetSize;
}

SendSettings CurrentSettings() {
    std::uint64_t word = g_settings.load(std::memory_order_acquire);
    if (!(word & kSettingsRead)) {
        // A reload that stored meanwhile read the file later: its word stands.
        const std::uint64_t read = Pack(ReadSendSettings());
        if (g_settings.compare_exchange_strong(word, read, std::memory_order_acq_rel)) word = read;
    }
    SendSettings s;
    s.packetSize = static_cast<DWORD>(word);
    s.delayMs = static_cast<DWORD>(word >> 32 & 0xFFFF);
    s.delayAfterF7 = (word & kDelayAfterF7) != 0;
    return s;
}

// The tick count of the last packet of any bank by any thread in the low 32 bits, with a bit for
// "a packet went" and one held by a paced send from its turn until its packet is out: the pause
// of the next one runs from the end of this one, whichever thread sends it.
constexpr std::uint64_t kAnyPacket = 1ull << 32, kSending = 1ull << 33;
std::atomic<std::uint64_t> g_lastPacket{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

// A send that takes no pause still starts the next one's, and leaves a paced send's turn alone.
void RecordUnpacedPacket() {
    std::uint64_t last = g_lastPacket.load(std::memory_order_relaxed);
    while (!g_lastPacket.compare_exchange_weak(last, (last & kSending) | kAnyPacket | GetTickCount(),
                                               std::memory_order_acq_rel, std::memory_order_relaxed)) {
    }
}

ULONGLONG AvailableMemory() {
    const long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? static_cast<ULONGLONG>(pages) * static_cast<ULONGLONG>(size) : 0;
}

bool IsMessage(const BYTE* bytes, DWORD count) { return count > 0 && bytes[0] == 0xF0 && bytes[count - 1] == 0xF7; }

// Each whole message received is copied on the input thread into fixed slots and queued, and
// appended to the bank being recorded on the editing side at its next read: the input thread
// takes no lock and allocates nothing. A message that finds no room is lost, and the recording
// with it.
class COurSysxObserver : public CMidiInputMonitor::CObserver {
public:
    static constexpr int kSlotBytes = 256, kSlots = 4096;

    explicit COurSysxObserver(CSysxBank* bank) : m_bank(bank) {}

    BOOL IsReady() const { return m_slots.GetCount() > 0; }

    void OnShortMsg(DWORD, const LONG*) override {}
    void OnLongMsg(const BYTE* bytes, DWORD length, CMidiInDev*) override {
        if (!bytes || length == 0) return;
        const int first = length <= DWORD(kSlotBytes) * DWORD(kSlots) ? m_slots.Copy(bytes, int(length)) : -1;
        if (first < 0 || !m_queue.Push(Piece{first, int(length)})) {
            m_slots.Release(first);
            m_lost.store(true, std::memory_order_relaxed);
        }
    }
    // The editing side: what was queued appended to the bank; its length, and whether every
    // message so far was kept.
    DWORD Read(BOOL* ok) {
        m_queue.Drain([&](const Piece& piece) {
            m_slots.ForEachPiece(piece.first, piece.length, [&](const BYTE* bytes, int n) {
                if (m_status) m_status = m_bank->AppendData(bytes, DWORD(n));
            });
            m_slots.Release(piece.first);
        });
        *ok = m_status && !m_lost.load(std::memory_order_relaxed) ? TRUE : FALSE;
        return m_bank->GetLength();
    }

private:
    struct Piece {
        int first = -1;
        int length = 0;
    };
    CSysxBank* m_bank;
    CByteSlots<kSlotBytes> m_slots{kSlots};
    CMpscQueue<Piece, 1024> m_queue;
    std::atomic<bool> m_lost{false};
    BOOL m_status = TRUE;
};

}  // namespace

void ReloadSysxSendSettings() { g_settings.store(Pack(ReadSendSettings()), std::memory_order_release); }

LONG SendSysxData(CSeq* project, LONG port, const BYTE* data, DWORD length, ISysxSendProgress* progress) {
    // One reading for every packet: a reload meanwhile counts from the next send.
    const SendSettings settings = CurrentSettings();
    // Numbered over the engine its project was made with, never the process's.
    CSeqPortList ports = CSeqPortList::OfProject(project);
    CMidiOutUse dev = port >= 0 && port < ports.GetHwAndSynthCount() ? ports.GetOutput(port) : CMidiOutUse();
    if (!dev) return SYSX_SEND_NO_PORT;
    const BYTE* position = data;
    DWORD remaining = length;
    while (remaining > 0) {
        if (progress && !progress->OnSendProgress(length - remaining)) return SYSX_SEND_STOPPED;
        DWORD n = std::min(remaining, settings.packetSize);
        if (settings.delayAfterF7) {
            for (DWORD i = 0; i + 1 < n; ++i)
                if (position[i] == 0xF7) {
                    n = i + 1;
                    break;
                }
            // The turn is taken in the same step that finds the pause over, so that two threads
            // never both send on one pause.
            for (std::uint64_t last = g_lastPacket.load(std::memory_order_acquire);;) {
                const bool paused = (last & kAnyPacket) && GetTickCount() - static_cast<DWORD>(last) < settings.delayMs;
                const bool due = !(last & kSending) && !paused;
                if (due) {
                    if (g_lastPacket.compare_exchange_weak(last, last | kSending, std::memory_order_acq_rel,
                                                           std::memory_order_acquire))
                        break;
                    continue;
                }
                if (progress) {
                    if (!progress->OnSendProgress(length - remaining)) return SYSX_SEND_STOPPED;
                } else {
                    Sleep(1);  // nobody to ask: do not spin the caller's processor
                }
                last = g_lastPacket.load(std::memory_order_acquire);
            }
            if (!dev->SendLongMsg(position, n)) {
                g_lastPacket.fetch_and(~kSending, std::memory_order_release);  // nothing went
                return SYSX_SEND_REFUSED;
            }
            g_lastPacket.store(kAnyPacket | GetTickCount(), std::memory_order_release);
        } else {
            if (!dev->SendLongMsg(position, n)) return SYSX_SEND_REFUSED;
            RecordUnpacedPacket();
        }
        position += n;
        remaining -= n;
    }
    if (progress && !progress->OnSendProgress(length)) return SYSX_SEND_STOPPED;
    return SYSX_SEND_OK;
}

LONG CSysxBank::Send(ISysxSendProgress* progress) { return SendSysxData(m_pSeq, m_nPort, m_pData, m_dwLength, progress); }

LONG CSysxBank::Receive(ISysxReceiveProgress* progress, const BYTE* request, DWORD requestLength) {
    const ULONGLONG memory = AvailableMemory();
    const DWORD startLength = m_dwLength;
    LONG status = SYSX_RECEIVE_OK;
    std::unique_ptr<COurSysxObserver> made(new (std::nothrow) COurSysxObserver(this));
    if (!made || !made->IsReady()) return SYSX_RECEIVE_NO_MEMORY;
    COurSysxObserver& observer = *made;
    m_receiving.store(true);
    // Heard among the observers of the engine its project was made with, never the process's.
    CMidiInputMonitor* monitor = m_pSeq ? m_pSeq->GetServices().inputMonitor : nullptr;
    if (monitor) monitor->AddObserver(&observer);
    if (request && requestLength > 0) {
        CSeqPortList ports = CSeqPortList::OfProject(m_pSeq);
        for (int port = 0; port < ports.GetHardwareCount(); ++port)
            if (CMidiOutDev* dev = ports.GetHardwareOutput(port); dev && dev->IsOpen() && dev->GetHandle())
                dev->SendLongMsg(request, requestLength);
    }
    for (;;) {
        BOOL appended = TRUE;
        const DWORD length = observer.Read(&appended);
        if (!progress || !progress->OnReceiveProgress(&status, length - startLength, memory)) break;
        if (!appended) {
            status = SYSX_RECEIVE_NO_MEMORY;
            break;
        }
        if (status != SYSX_RECEIVE_OK) break;
    }
    if (monitor) monitor->RemoveObserver(&observer);
    if (status == SYSX_RECEIVE_OK) {
        BOOL appended = TRUE;
        observer.Read(&appended);
        if (!appended) status = SYSX_RECEIVE_NO_MEMORY;
        else if (m_dwLength == startLength) status = SYSX_RECEIVE_NOTHING;
        else if (!IsMessage(m_pData + startLength, m_dwLength - startLength)) status = SYSX_RECEIVE_NOT_MESSAGE;
    }
    if (status != SYSX_RECEIVE_OK) Truncate(startLength);
    m_receiving.store(false);
    Publish();
    return status;
}
