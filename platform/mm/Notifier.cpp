/*
 * Checks a device's callback choice once at open, then delivers its messages to an event, thread
 * or window. Make fills the Notifier; Fire calls a function target itself and leaves the other
 * kinds to Post. Both look up the shared poster anew, so a poster removed after the open silently
 * ends delivery.
 */
#include "platform/mm/Notifier.h"

#include <atomic>

#include "platform/mm/MmPosting.h"
#include "platform/win/Sync.h"

namespace talvo::mm {
namespace {

// Not owned. The release store pairs with the acquire load, so a thread that sees the pointer also
// sees the poster as set up before its installation.
std::atomic<IMessagePoster*> g_poster{nullptr};

}  // namespace

void InstallMessagePoster(IMessagePoster* poster) { g_poster.store(poster, std::memory_order_release); }

IMessagePoster* InstalledMessagePoster() { return g_poster.load(std::memory_order_acquire); }

void AnnounceDeviceChange() {
    if (IMessagePoster* poster = InstalledMessagePoster()) poster->DevicesChanged();
}

MMRESULT Notifier::Make(DWORD flags, DWORD_PTR target, DWORD_PTR instance, Notifier& out) {
    // Filled before the checks, so a refused call leaves its values in out too.
    out.kind = flags & CALLBACK_TYPEMASK;
    out.target = target;
    out.instance = instance;
    switch (out.kind) {
    case CALLBACK_NULL: return MMSYSERR_NOERROR;
    case CALLBACK_FUNCTION:
    case CALLBACK_EVENT: return target != 0 ? MMSYSERR_NOERROR : MMSYSERR_INVALPARAM;
    case CALLBACK_WINDOW: {
        IMessagePoster* poster = InstalledMessagePoster();
        if (target == 0 || poster == nullptr) return MMSYSERR_INVALPARAM;
        return poster->IsWindowHandle(reinterpret_cast<HWND>(target)) ? MMSYSERR_NOERROR : MMSYSERR_INVALPARAM;
    }
    case CALLBACK_THREAD:
        if (target == 0) return MMSYSERR_INVALPARAM;
        return InstalledMessagePoster() != nullptr ? MMSYSERR_NOERROR : MMSYSERR_NOTSUPPORTED;
    default: return MMSYSERR_INVALFLAG;
    }
}

// The Fire argument p2 is not passed on: a message carries the handle as wParam and p1 as lParam,
// and an event only gets set.
void Notifier::Post(WPARAM handle, UINT message, DWORD_PTR p1) const {
    switch (kind) {
    case CALLBACK_EVENT: SetEvent(reinterpret_cast<HANDLE>(target)); break;
    case CALLBACK_THREAD:
        if (IMessagePoster* poster = InstalledMessagePoster())
            poster->PostToThread(static_cast<DWORD>(target), message, handle, static_cast<LPARAM>(p1));
        break;
    case CALLBACK_WINDOW:
        if (IMessagePoster* poster = InstalledMessagePoster())
            poster->PostToWindow(reinterpret_cast<HWND>(target), message, handle, static_cast<LPARAM>(p1));
        break;
    default: break;
    }
}

}  // namespace talvo::mm
