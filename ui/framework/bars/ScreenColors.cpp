/*
 * Provides one shared colour table for callers that have no other, giving the same system colour
 * for any index.
 */
#include "ui/framework/bars/ScreenColors.h"

#include <atomic>

#include "platform/gdi/Gdi.h"
#include "platform/user/Window.h"
#include "platform/win/Debug.h"

namespace {

class AbsentScreenColors final : public IScreenColors {
public:
    COLORREF GetScreenColor(int) override {
        // exchange returns the old value, so just the first caller logs, even when several threads
        // ask at once.
        if (!m_logged.exchange(true)) OutputDebugStringW(u"screen colours absent: the button-face colour stands in\n");
        return GetSysColor(COLOR_BTNFACE);
    }

private:
    std::atomic<bool> m_logged{false};
};

}  // namespace

IScreenColors& GetAbsentScreenColors() {
    static AbsentScreenColors absent;
    return absent;
}
