/*
 * Records notification icons and their history under one lock, so any thread may call.
 * Shell_NotifyIconW passes requests to the current display, and Apply updates both lists together.
 */
#include "platform/user/NotifyIcon.h"

#include "platform/user/Display.h"

namespace talvo::user {

// An icon is identified by owner and ID together, so two windows may use the same ID.
BOOL NotifyIconArea::Apply(DWORD message, const NOTIFYICONDATAW& data) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_icons.begin();
    for (; it != m_icons.end(); ++it)
        if (it->owner == data.hWnd && it->id == data.uID) break;
    switch (message) {
    case NIM_ADD: {
        // Adding an existing icon fails and records no change.
        if (it != m_icons.end()) return FALSE;
        NotifyIconState s;
        s.owner = data.hWnd;
        s.id = data.uID;
        if (data.uFlags & NIF_ICON) s.icon = data.hIcon;
        if (data.uFlags & NIF_TIP) s.tip = data.szTip;
        m_icons.push_back(s);
        m_changes.push_back(s.icon);
        return TRUE;
    }
    case NIM_MODIFY:
        if (it == m_icons.end()) return FALSE;
        // Fields without their flag keep their old value.
        if (data.uFlags & NIF_ICON) it->icon = data.hIcon;
        if (data.uFlags & NIF_TIP) it->tip = data.szTip;
        // Recorded even when only the tip changed, so the same handle can appear twice running.
        m_changes.push_back(it->icon);
        return TRUE;
    case NIM_DELETE:
        if (it == m_icons.end()) return FALSE;
        m_icons.erase(it);
        m_changes.push_back(nullptr);
        return TRUE;
    default: return FALSE;
    }
}

std::vector<NotifyIconState> NotifyIconArea::Icons() const {
    // Returns a copy, which stays valid after the lock is released.
    std::lock_guard<std::mutex> g(m_lock);
    return m_icons;
}

std::vector<HICON> NotifyIconArea::Changes() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_changes;
}

void NotifyIconArea::ClearChanges() {
    std::lock_guard<std::mutex> g(m_lock);
    m_changes.clear();
}

NotifyIconArea& HeadlessNotifyIcons() {
    static NotifyIconArea* area = new NotifyIconArea;
    return *area;
}

}  // namespace talvo::user

BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
    if (!data) return FALSE;
    return Display().NotifyIcon(message, *data) ? TRUE : FALSE;
}
