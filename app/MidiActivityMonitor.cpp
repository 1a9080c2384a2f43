/*
 * Shows MIDI activity as a notification-area icon that a worker thread keeps current. Start adds
 * the icon and then starts the thread; Run polls the source until Stop sets m_stop, wakes the
 * thread and joins it. Whether m_worker is joinable is the on/off state, and no lock guards it, so
 * Start and Stop must not overlap.
 */
#include "app/MidiActivityMonitor.h"

#include "app/AppRegKey.h"
#include "platform/mfc/String.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/NotifyIcon.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "platform/win/Resource.h"
#include "platform/win/Text.h"

namespace {
constexpr const WCHAR* kMonitorKey = u"MIDI Activity Monitor";
constexpr UINT kIconId = 1;
}

CMidiActivityMonitor::CMidiActivityMonitor(ActivitySource source) : m_source(source) {}

CMidiActivityMonitor::~CMidiActivityMonitor() { Stop(); }

void CMidiActivityMonitor::StartFromSettings() {
    m_owner = ::GetDesktopWindow();
    CAppRegKey key(kMonitorKey, FALSE);
    // The owner is set before this return, so Toggle can still start a monitor that the settings
    // disable.
    if (!key.ReadDWord(u"Enabled", 1)) return;
    m_residue = key.ReadDWord(u"Residue", 200);
    Start();
}

BOOL CMidiActivityMonitor::SetIcon(DWORD message, int state) {
    NOTIFYICONDATAW data = {};
    data.cbSize = sizeof data;
    data.hWnd = m_owner;
    data.uID = kIconId;
    data.uFlags = NIF_ICON | NIF_TIP;
    data.hIcon = m_icons[state];
    CString tip;
    tip.LoadString(kTip);
    lstrcpynW(data.szTip, tip.GetString(), 128);
    return Shell_NotifyIconW(message, &data);
}

BOOL CMidiActivityMonitor::Start() {
    if (m_worker.joinable()) return FALSE;
    for (int i = 0; i < 4; ++i)
        if (!m_icons[i]) m_icons[i] = ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kIconIds[i]));
    // Adding fails when an icon of this window and id is there already; modifying then takes that
    // one over.
    if (!SetIcon(NIM_ADD, 0) && !SetIcon(NIM_MODIFY, 0)) return FALSE;
    m_last.store(0);
    m_stop.store(false);
    try {
        m_worker = std::thread([this] { Run(); });
    } catch (...) {
        // No icon may stay behind without a thread to update it.
        SetIcon(NIM_DELETE, 0);
        return FALSE;
    }
    return TRUE;
}

void CMidiActivityMonitor::Run() {
    while (!m_stop.load()) {
        const WORD state = m_source ? m_source(m_residue) : 0;
        // Only a change touches the icon; a refused change is tried again on the next poll.
        if (state < 4 && static_cast<int>(state) != m_last.load() && SetIcon(NIM_MODIFY, state)) m_last.store(state);
        std::unique_lock<std::mutex> lock(m_wakeLock);
        m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_stop.load(); });
    }
}

BOOL CMidiActivityMonitor::Stop() {
    if (!m_worker.joinable()) return FALSE;
    {
        // Set under the lock, the flag cannot change between the worker's test and its sleep, so
        // the wake-up is not lost.
        std::lock_guard<std::mutex> lock(m_wakeLock);
        m_stop.store(true);
    }
    m_wake.notify_all();
    // The icon and the worker are released only after its thread has ended.
    m_worker.join();
    SetIcon(NIM_DELETE, 0);
    return TRUE;
}

void CMidiActivityMonitor::Toggle() {
    const BOOL wasOff = !IsOn();
    if (wasOff) Start();
    else Stop();
    CAppRegKey key(kMonitorKey, TRUE);
    key.WriteDWord(u"Enabled", wasOff ? 1 : 0);
}

void CMidiActivityMonitor::Shutdown() {
    Stop();
    // Cleared only after Stop, which needs the owner to remove the icon.
    m_owner = nullptr;
}
