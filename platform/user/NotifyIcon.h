// The notification area's icons (Shell_NotifyIcon). The headless display keeps each icon's state
// and every change, for whoever looks; a display without a notification area refuses.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/win/Types.h"

#define NIM_ADD 0x00000000u
#define NIM_MODIFY 0x00000001u
#define NIM_DELETE 0x00000002u
#define NIF_MESSAGE 0x00000001u
#define NIF_ICON 0x00000002u
#define NIF_TIP 0x00000004u

typedef struct _NOTIFYICONDATAW {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    WCHAR szTip[128];
} NOTIFYICONDATAW, *PNOTIFYICONDATAW;

// Any thread. FALSE when there is no such icon to modify or delete, or no notification area.
BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data);
#define Shell_NotifyIcon Shell_NotifyIconW

namespace talvo::user {

// One icon of the recorded notification area.
struct NotifyIconState {
    HWND owner = nullptr;
    UINT id = 0;
    HICON icon = nullptr;
    std::u16string tip;
};

// What a display's notification area keeps: the icons shown and the changes made, in order.
class NotifyIconArea {
public:
    BOOL Apply(DWORD message, const NOTIFYICONDATAW& data);
    std::vector<NotifyIconState> Icons() const;
    // The icon handle of each add and modify (null for a delete), oldest first.
    std::vector<HICON> Changes() const;
    void ClearChanges();

private:
    mutable std::mutex m_lock;
    std::vector<NotifyIconState> m_icons;
    std::vector<HICON> m_changes;
};

// The headless display's area (the recorder tests read).
NotifyIconArea& HeadlessNotifyIcons();

}  // namespace talvo::user
