// What the displays ask of drag and drop (inside platform_user only).
#pragma once

#include <functional>

#include "platform/com/DragDrop.h"

namespace talvo::user {

// The target registered for the window or its nearest ancestor that has one (a reference the
// caller releases), null when none; 'registered' gets the window it was registered for.
IDropTarget* FindDropTarget(HWND window, HWND* registered);
// Runs the call on the thread that owns the window (at once on that thread), waiting for it;
// false when the window or its thread is gone.
bool RunOnWindowThread(HWND window, const std::function<void()>& call);
// The sent message RunOnWindowThread uses; the window layer runs it before any window procedure.
constexpr UINT kRunOnThreadMessage = 0x03FE;
LRESULT RunSentCall(LPARAM call);

// The window or nearest ancestor that accepts dropped files (WS_EX_ACCEPTFILES), null when none.
HWND FindFilesWindow(HWND window);
// The site that takes a file list for such a window and posts it WM_DROPFILES (a new reference).
IDropTarget* CreateFilesDropSite(HWND window);
bool OffersFileList(IDataObject* data);

// The target under the pointer during one drag and what it last said; the drag loop and the
// X11 display's drags from other programs both drive one. Targets are called on their threads.
class DropTracker {
public:
    DropTracker(IDataObject* data, DWORD okEffects) : data_(data), ok_(okEffects) {}
    ~DropTracker() { release(); }
    DropTracker(const DropTracker&) = delete;
    DropTracker& operator=(const DropTracker&) = delete;

    DWORD effect() const { return effect_; }
    // The pointer is at pt (screen): enter, leave or drag over the window under it.
    void move(POINT pt, DWORD keys);
    void leave();
    // The effect the target gave, NONE when nothing took the drop.
    DWORD drop(POINT pt, DWORD keys);
    // Lets the target go without a word (the drag's other side went away).
    void release();

private:
    IDataObject* data_;
    DWORD ok_;
    // Enters the window that accepts dropped files in place of a target that turned the drag away.
    void enterFilesSite(HWND under, DWORD keys, POINTL at);

    HWND window_ = nullptr;  // the window whose target hears the drag (change of it: enter again)
    HWND site_ = nullptr;    // the window whose thread the calls run on
    IDropTarget* target_ = nullptr;
    DWORD effect_ = DROPEFFECT_NONE;
};

}  // namespace talvo::user
