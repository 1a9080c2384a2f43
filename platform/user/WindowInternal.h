// The window manager's state, shared by the Window*.cpp, Input.cpp and Display.cpp files.
// One process-wide lock guards it; it is never held while a window procedure runs.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/user/Window.h"

namespace talvo::user {

struct WindowClass {
    ATOM atom = 0;
    std::u16string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int wndExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON iconSmall = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    LPCWSTR menuName = nullptr;   // as given when an integer resource, else points at menuText
    std::u16string menuText;
    std::vector<BYTE> extra;
    int windows = 0;
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<WindowClass> cls;
    DWORD thread = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    std::vector<BYTE> extra;
    HWND parent = nullptr;  // null for top-level windows
    HWND owner = nullptr;
    std::vector<HWND> children;  // Z-order, top first
    std::u16string text;
    RECT rect = {};    // in the parent's client coordinates (screen for top-level windows)
    RECT client = {};  // relative to the window's top-left corner
    RECT normal = {};  // where a minimised or maximised window goes back to
    // Where it was last minimised or was placed to be: (-1, -1) for neither, so that what is
    // saved of a window tells of the window, not of the screen it happens to be on.
    POINT minPosition = {-1, -1};
    HRGN update = nullptr;  // client coordinates; null when nothing is invalid
    bool erase = false;
    bool frame = false;  // the non-client area needs WM_NCPAINT
    bool internalPaint = false;
    std::map<std::u16string, HANDLE> props;
    HBITMAP surface = nullptr;  // top-level windows only
    HWND lastActivePopup = nullptr;
    // Top-level windows: the window inside that had the focus when it was last deactivated, and
    // whether the activation under way came from the screen (it then goes back there).
    HWND lastFocus = nullptr;
    bool refocusLast = false;
    // Once another window was owned by this one, or this one was an owner's last active popup:
    // only then does its destruction look through every window for the links to it.
    bool everOwner = false;
    bool everActivePopup = false;
    HICON icon = nullptr;       // WM_SETICON
    HICON iconSmall = nullptr;
    bool messageOnly = false;
    // WM_SETREDRAW FALSE took WS_VISIBLE away; the window is still on the screen.
    bool redrawOff = false;
    bool destroying = false;
    bool dead = false;
};

// Shown on the screen: visible, or hidden only by redraw being off.
inline bool OnScreen(const Window* w) { return (w->style & WS_VISIBLE) || w->redrawOff; }

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT period;
    ULONGLONG due;
    TIMERPROC proc;
    DWORD thread;
};

struct DCRecord {
    HWND hwnd;
    HBITMAP surface;
    std::vector<RECT> reach;  // where on the surface the DC can draw: what its release shows
    POINT origin{0, 0};       // the surface point of the DC's device (0,0)
};

struct ClickRecord {
    UINT button = 0;  // the client down message of the last press (a side button's in the high word), 0 for none
    DWORD time = 0;
    POINT pt = {};
    HWND hwnd = nullptr;
};

struct State {
    std::recursive_mutex lock;
    std::unordered_map<HWND, std::shared_ptr<Window>> windows;
    std::vector<HWND> topLevels;  // Z-order, top first; topmost windows lead
    std::map<std::u16string, std::shared_ptr<WindowClass>> classes;  // by upper-case name
    std::vector<Timer> timers;
    UINT_PTR nextThreadTimer = 0x7F00;
    uintptr_t nextHandle = 0x10020;
    HWND desktop = nullptr;
    std::map<HDC, DCRecord> dcs;
    std::vector<HBITMAP> retiredSurfaces;  // replaced while a DC still drew into them (or a display read them)
    std::map<HBITMAP, int> surfacePins;     // surfaces a display is reading without the lock
    // Input
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND foreground = nullptr;
    HWND capture = nullptr;
    HWND mouseLeaveTrack = nullptr;
    HWND lockedUpdate = nullptr;  // LockWindowUpdate
    // The windows of the locked tree that took a DC while it was locked (true: the whole window's):
    // what they drew was lost, and the unlock paints them again, nothing else.
    std::map<HWND, bool> drawnWhileLocked;
    BYTE keys[256] = {};       // as of the last input message taken: 0x80 down, 0x01 toggled
    BYTE asyncKeys[256] = {};  // now: 0x80 down, 0x01 pressed since the last GetAsyncKeyState
    POINT cursor = {0, 0};
    HCURSOR cursorShape = nullptr;
    int cursorCount = 0;
    RECT cursorClip = {};
    bool cursorClipped = false;
    ClickRecord lastClick;
    UINT doubleClickTime = 500;
};

State& S();
using Lock = std::unique_lock<std::recursive_mutex>;

// Mouse button presses so far: an Alt press with a click before its release opens no menu.
void NoteMouseButtonPress();
unsigned MouseButtonPresses();

// With the lock held. Null for handles that name no live window.
Window* Find(HWND hwnd);
std::shared_ptr<Window> FindShared(HWND hwnd);
Window* Parent(const Window* w);
Window* Root(Window* w);
// Screen positions of the window's corner and its client area's corner.
POINT WindowOrigin(const Window* w);
POINT ClientOrigin(const Window* w);
RECT ScreenWindowRect(const Window* w);
RECT ScreenClientRect(const Window* w);
bool Visible(const Window* w);  // the window and all its ancestors
bool IsAncestor(const Window* ancestor, const Window* w);
// With the lock held: the windows a top-level window owns, and theirs, put just above it in the
// order they had, as a raised owner takes its owned windows along.
void RaiseOwnedWith(const Window* owner);
// Fills the client rectangle (window coordinates) that the default frame leaves.
RECT DefaultClientRect(DWORD style, DWORD exStyle, const RECT& windowRect);
bool HasDoubleClicks(const Window* w);
// The window under the point among the top-level windows beneath `above` that share its thread;
// with no `above`, every top-level window counts. For a child `above`: the window under the point
// in its later siblings, else its parent.
HWND WindowFromPointBeneath(POINT pt, HWND above);

// Without the lock.
LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void RedrawTree(HWND hwnd, HRGN rgn, UINT flags);  // rgn in client coordinates, null = all
void ReleaseDCsOf(HWND hwnd);
void WindowDestroyedInput(HWND hwnd);  // drops focus, capture and activation inside it
void ActivateNext(HWND leaving);
HWND ActivateWindow(HWND hwnd, WORD how);
// The display's focus news: a disabled window (the owner of a modal dialog) is not activated, its
// last active popup is when that is shown and enabled. Decided under the lock, so news read
// before a dialog took over cannot take the activation back from it. current, when given, is
// asked under the same lock whether the news is still the newest word on the focus: the program
// may have set the focus itself since the display looked.
HWND ActivateFromDisplay(HWND hwnd, const std::function<bool()>& current = {});
// The display's news that a window lost the focus: the program is left with no active window only
// if that window is still the active one when the lock is taken (the program may have activated a
// dialog since the news was read), and current (when given) still holds.
void DeactivateFromDisplay(HWND hwnd, const std::function<bool()>& current = {});

// The modifiers the display's server holds down (after a focus change): the others go up in
// the key state given (S().lock held).
enum : UINT { kHeldShift = 1, kHeldControl = 2, kHeldAlt = 4 };
void ReleaseModifiersNotHeld(BYTE* keys, UINT held, bool async);
// Posted among the key messages with the held modifiers: the key state the thread sees changes
// in order with the keys before it.
constexpr UINT kKeysHeldMessage = 0x03FD;
void FreeWindowPaint(Window* w);
HBRUSH ClassBrush(const Window* w);
void EnsureSurface(Window* root);
// The surface of a top-level window, kept alive (even when the window gets a new one) until it is
// unpinned, so that a display can read it without the lock. Null when the window has none.
HBITMAP PinSurface(HWND root);
void UnpinSurface(HBITMAP surface);
void PaintFrame(HWND hwnd);
LRESULT DefaultHitTest(HWND hwnd, POINT screen);
void RemoveTimersOf(HWND hwnd);
// Sends WM_GETMINMAXINFO with the defaults filled in.
void MinMaxInfo(HWND hwnd, MINMAXINFO* info);
void SetAsyncKey(UINT vk, bool down);

}  // namespace talvo::user
