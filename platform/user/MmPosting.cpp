/*
 * Lets the multimedia layer reach windows and threads through an installed poster that forwards to
 * the message queues, so a device callback does not wait for its receiver to handle the message.
 */
#include "platform/user/MmPosting.h"

#include "platform/mm/MmPosting.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

namespace {

class UserPoster final : public talvo::mm::IMessagePoster {
public:
    BOOL IsWindowHandle(HWND window) override { return IsWindow(window); }
    BOOL PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        return PostMessageW(window, message, wParam, lParam);
    }
    BOOL PostToThread(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) override {
        return PostThreadMessageW(threadId, message, wParam, lParam);
    }
    void DevicesChanged() override {
        EnumWindows(
            [](HWND window, LPARAM) -> BOOL {
                // Posted to each top-level window; a failed post is ignored and the enumeration
                // goes on.
                PostMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
                return TRUE;
            },
            0);
    }
};

}  // namespace

void TalvoUserInstallMmPosting() {
    static UserPoster* poster = new UserPoster;  // outlives device threads still running at exit
    // Calling again installs the same poster.
    talvo::mm::InstallMessagePoster(poster);
}
