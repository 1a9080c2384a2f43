// Where an open MIDI or wave device reports to: nothing, a function, an event, a thread or a
// window (the last two through the poster of MmPosting.h).
#pragma once

#include "platform/mm/MmSystem.h"

namespace talvo::mm {

struct Notifier {
    DWORD kind = CALLBACK_NULL;
    DWORD_PTR target = 0;
    DWORD_PTR instance = 0;

    // Checks the open call's callback arguments: MMSYSERR_INVALFLAG for an unknown kind,
    // MMSYSERR_INVALPARAM for a missing target or a window that is none, MMSYSERR_NOTSUPPORTED
    // for a thread when no window layer is installed.
    static MMRESULT Make(DWORD flags, DWORD_PTR target, DWORD_PTR instance, Notifier& out);

    template <class Handle>
    void Fire(Handle handle, UINT message, DWORD_PTR p1, DWORD_PTR p2) const {
        if (kind == CALLBACK_FUNCTION) {
            reinterpret_cast<void(CALLBACK*)(Handle, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR)>(target)(
                handle, message, instance, p1, p2);
            return;
        }
        Post(reinterpret_cast<WPARAM>(handle), message, p1);
    }

private:
    void Post(WPARAM handle, UINT message, DWORD_PTR p1) const;
};

}  // namespace talvo::mm
