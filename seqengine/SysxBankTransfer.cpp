// Sending a bank in paced packets and recording one from MIDI input.
#include <unistd.h>

#include <algorithm>

#include "foundation/CritSec.h"
#include "model/SeqEngineSettings.h"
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
SendSettings g_settings;
bool g_settingsRead = false;

const SendSettings& GetSendSettings() {
    if (!g_settingsRead) {
        g_settings = ReadSendSettings();
        g_settingsRead = true;
    }
    return g_settings;
}

// The tick count of the last packet of any bank.
DWORD g_lastPacket = 0;
bool g_anyPacket = false;

ULONGLONG AvailableMemory() {
    const long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? static_cast<ULONGLONG>(pages) * static_cast<ULONGLONG>(size) : 0;
}

bool IsMessage(const BYTE* bytes, DWORD count) { return count > 0 && bytes[0] == 0xF0 && bytes[count - 1] == 0xF7; }

// Appends each whole message received to the bank being recorded.
class COurSysxObserver : public CMidiInputMonitor::CObserver {
public:
    explicit COurSysxObserver(CSysxBank* bank) : m_bank(bank) { m_lock.Create(); }

    void OnShortMsg(DWORD, const LONG*) override {}
    void OnLongMsg(const BYTE* bytes, DWORD length, CMidiInDev*) override {
        if (!bytes || length == 0) return;
        m_lock.Lock();
        m_status = m_bank->AppendData(bytes, length);
        m_lock.Unlock();
    }
    // The bank's length and whether every append so far succeeded.
    DWORD Read(BOOL* ok) {
        m_lock.Lock();
        DWORD length = m_bank->GetLength();
        *ok = m_status;
        m_lock.Unlock();
        return length;
    }

private:
    CCritSec m_lock;
    CSysxBank* m_bank;
    BOOL m_status = TRUE;
};

}  // namespace

void ReloadSysxSendSettings() {
    g_settings = ReadSendSettings();
    g_settingsRead = true;
}

LONG SendSysxData(CSeq* project, LONG port, const BYTE* data, DWORD length, ISysxSendProgress* progress) {
    const SendSettings& settings = GetSendSettings();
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
            while (g_anyPacket && GetTickCount() - g_lastPacket < settings.delayMs) {
                if (progress) {
                    if (!progress->OnSendProgress(length - remaining)) return SYSX_SEND_STOPPED;
                } else {
                    Sleep(1);  // nobody to ask: do not spin the caller's processor
                }
            }
        }
        if (!dev->SendLongMsg(position, n)) return SYSX_SEND_REFUSED;
        g_lastPacket = GetTickCount();
        g_anyPacket = true;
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
    COurSysxObserver observer(this);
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
