// MIDI input for the open panels. The input thread only copies what arrives into fixed rings and
// has a worker post "PanelInputMessage" to the main window; a get-message hook on the window
// thread, which also sees the messages modal loops take, hands the copies to every open panel.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "panels/PanelEvent.h"
#include "platform/win/SpscQueue.h"
#include "seqengine/MidiInputMonitor.h"

namespace seqcore {
class CSeqCoreNotices;
}

class CPanelEventObserver final : public CMidiInputMonitor::CEventObserver {
public:
    CPanelEventObserver();
    ~CPanelEventObserver() override;

    // The input thread: allocates nothing and never waits.
    void OnShortMsg(DWORD message, const LONG* time) override;
    void OnLongMsg(const BYTE* bytes, DWORD length, CMidiInDev* device) override;
    void OnEvent(CEvent& event) override;

    // The window thread: where the wake-up goes (none: nothing is posted, Deliver still takes
    // what arrived), and everything that arrived so far, oldest first.
    void SetWindow(HWND window) { m_window.store(window, std::memory_order_release); }
    void Deliver(const std::function<void(const PanelEvent&)>& to);
    LONG GetDropped() const { return m_dropped.load(std::memory_order_acquire); }
    static UINT MessageId();

    static constexpr DWORD kSysxBytes = 4096;

private:
    struct Record {
        int kind = 0, channel = 0, data1 = 0, data2 = 0;
        DWORD sysxSlot = 0xFFFFFFFF;
    };
    struct Sysx {
        DWORD length = 0;
        BYTE bytes[kSysxBytes] = {};
    };
    static constexpr DWORD kRecords = 1024, kSysxSlots = 32;
    void Push(const Record& r);

    CSpscQueue<Record, kRecords> m_records;
    Sysx m_sysx[kSysxSlots];
    std::atomic<unsigned> m_sysxHead{0}, m_sysxTail{0};
    // The system-exclusive message being put together from its chunks (the input thread's).
    Sysx m_pending;
    BOOL m_pendingOpen = FALSE;
    std::atomic<LONG> m_dropped{0};
    std::atomic<HWND> m_window{nullptr};
    std::atomic<int> m_posted{0};
    std::unique_ptr<seqcore::CSeqCoreNotices> m_notices;
};

// The one observer of the program: made, hooked and added to the engine's input monitor with the
// first open panel, and taken away with the last. Each open panel hears what arrives.
// The monitor is the project's engine's (none: the engine bound now).
void RegisterPanelForInput(void* panel, CMidiInputMonitor* monitor, std::function<void(const PanelEvent&)> deliver);
void UnregisterPanelForInput(void* panel);
CPanelEventObserver* PanelInputObserver();
