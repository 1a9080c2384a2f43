#include "app/views/panel/PanelInputObserver.h"

#include <algorithm>
#include <utility>

#include "model/EventKinds.h"
#include "panels/PanelMidi.h"
#include "platform/mfc/WinApp.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Hook.h"
#include "platform/user/Message.h"
#include "seqengine/SeqCoreNotices.h"

namespace {

constexpr int kKindEvent = 0, kKindSysx = 1, kKindNoteOff = 2;

}  // namespace

CPanelEventObserver::CPanelEventObserver() : m_notices(std::make_unique<seqcore::CSeqCoreNotices>()) { m_notices->Start(); }

CPanelEventObserver::~CPanelEventObserver() { m_notices->Stop(); }

UINT CPanelEventObserver::MessageId() {
    static const UINT id = RegisterWindowMessageW(u"PanelInputMessage");
    return id;
}

void CPanelEventObserver::Push(const Record& r) {
    if (!m_records.Push(r)) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // One wake-up at a time: the window thread takes everything there is when it comes.
    HWND window = m_window.load(std::memory_order_acquire);
    if (window && m_posted.exchange(1, std::memory_order_acq_rel) == 0) m_notices->Post(window, MessageId(), 0);
}

void CPanelEventObserver::OnShortMsg(DWORD message, const LONG* time) {
    const DWORD status = message & 0xF0;
    // A released key makes no event of the monitor's: it goes on by itself.
    if (status == 0x80 || (status == 0x90 && ((message >> 16) & 0x7F) == 0)) {
        Record r;
        r.kind = kKindNoteOff;
        r.channel = static_cast<int>(message & 0x0F);
        r.data1 = static_cast<int>((message >> 8) & 0x7F);
        Push(r);
    }
    CEventObserver::OnShortMsg(message, time);
}

void CPanelEventObserver::OnEvent(CEvent& event) {
    // An event between the chunks of a system-exclusive message ends it.
    m_pendingOpen = FALSE;
    PanelEvent pe;
    if (event.GetKind() == EventKind::SYSXDATA || !EventToPanelEvent(event, &pe)) return;
    Record r;
    r.kind = kKindEvent;
    r.channel = pe.channel;
    r.data1 = pe.data1;
    r.data2 = pe.data2;
    // The record keeps the event's kind in its data: channel events only.
    r.sysxSlot = static_cast<DWORD>(pe.kind);
    Push(r);
}

void CPanelEventObserver::OnLongMsg(const BYTE* bytes, DWORD length, CMidiInDev*) {
    if (!bytes || length == 0) return;
    if (bytes[0] == 0xF0) {
        m_pendingOpen = TRUE;
        m_pending.length = 0;
    } else if (!m_pendingOpen) {
        return;  // a piece of a message whose start was never seen
    }
    if (m_pending.length + length > kSysxBytes) {
        m_pendingOpen = FALSE;
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::copy(bytes, bytes + length, m_pending.bytes + m_pending.length);
    m_pending.length += length;
    if (bytes[length - 1] != 0xF7) return;
    m_pendingOpen = FALSE;
    const unsigned head = m_sysxHead.load(std::memory_order_relaxed);
    if (head - m_sysxTail.load(std::memory_order_acquire) >= kSysxSlots || m_records.Full()) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    Sysx& slot = m_sysx[head % kSysxSlots];
    slot.length = m_pending.length;
    std::copy(m_pending.bytes, m_pending.bytes + m_pending.length, slot.bytes);
    m_sysxHead.store(head + 1, std::memory_order_release);
    Record r;
    r.kind = kKindSysx;
    r.sysxSlot = head % kSysxSlots;
    Push(r);
}

void CPanelEventObserver::Deliver(const std::function<void(const PanelEvent&)>& to) {
    // Cleared first: what arrives from now on posts again.
    m_posted.store(0, std::memory_order_release);
    Record r;
    while (m_records.Pop(r)) {
        PanelEvent event;
        if (r.kind == kKindSysx) {
            const Sysx& slot = m_sysx[r.sysxSlot];
            event.kind = EventKind::SYSXDATA;
            event.sysx.assign(slot.bytes, slot.bytes + slot.length);
            m_sysxTail.fetch_add(1, std::memory_order_acq_rel);
        } else if (r.kind == kKindNoteOff) {
            event.kind = 0x90;
            event.channel = r.channel;
            event.data1 = r.data1;
            event.data2 = 0;
        } else {
            event.kind = static_cast<int>(r.sysxSlot);
            event.channel = r.channel;
            event.data1 = r.data1;
            event.data2 = r.data2;
        }
        if (to) to(event);
    }
}

namespace {

struct PanelInputState {
    std::unique_ptr<CPanelEventObserver> observer;
    std::vector<std::pair<void*, std::function<void(const PanelEvent&)>>> panels;
    HHOOK hook = nullptr;
    BOOL added = FALSE;
    CMidiInputMonitor* monitor = nullptr;
};

PanelInputState& InputState() {
    static PanelInputState state;
    return state;
}

void DeliverToPanels() {
    PanelInputState& s = InputState();
    if (!s.observer) return;
    s.observer->Deliver([&s](const PanelEvent& e) {
        // A panel may close while one is told: walk a copy, and tell only those still open.
        const auto panels = s.panels;
        for (const auto& [panel, deliver] : panels) {
            const bool open = std::any_of(s.panels.begin(), s.panels.end(), [p = panel](const auto& x) { return x.first == p; });
            if (open && deliver) deliver(e);
        }
    });
}

LRESULT CALLBACK PanelInputHook(int code, WPARAM wParam, LPARAM lParam) {
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && msg && msg->message == CPanelEventObserver::MessageId()) DeliverToPanels();
    return CallNextHookEx(InputState().hook, code, wParam, lParam);
}

}  // namespace

CPanelEventObserver* PanelInputObserver() { return InputState().observer.get(); }

void RegisterPanelForInput(void* panel, CMidiInputMonitor* monitor, std::function<void(const PanelEvent&)> deliver) {
    PanelInputState& s = InputState();
    if (!s.observer) s.observer = std::make_unique<CPanelEventObserver>();
    if (!s.hook) s.hook = SetWindowsHookExW(WH_GETMESSAGE, PanelInputHook, nullptr, GetCurrentThreadId());
    CWnd* main = AfxGetMainWnd();
    s.observer->SetWindow(main ? main->GetSafeHwnd() : nullptr);
    s.panels.emplace_back(panel, std::move(deliver));
    if (!s.added) {
        s.monitor = monitor;
        s.added = monitor ? monitor->AddObserver(s.observer.get()) : AddMidiInputObserver(s.observer.get());
    }
}

void UnregisterPanelForInput(void* panel) {
    PanelInputState& s = InputState();
    s.panels.erase(std::remove_if(s.panels.begin(), s.panels.end(), [panel](const auto& x) { return x.first == panel; }), s.panels.end());
    if (!s.panels.empty()) return;
    if (s.added) {
        if (s.monitor) s.monitor->RemoveObserver(s.observer.get());
        else RemoveMidiInputObserver(s.observer.get());
    }
    s.monitor = nullptr;
    s.added = FALSE;
    if (s.hook) UnhookWindowsHookEx(s.hook);
    s.hook = nullptr;
    // The observer stays for the next panel: the worker it keeps is cheap, and a remove has
    // waited for any walk inside it.
    if (s.observer) {
        s.observer->Deliver(nullptr);
        s.observer->SetWindow(nullptr);
    }
}
