// The display behind the windows. The headless display (the default, TALVO_DISPLAY=headless) is a
// virtual 1920x1080 screen at 96 DPI: each top-level window draws into a surface of its own, a
// window (with its children) can be written to PNG or read pixel by pixel, and scripted input
// becomes the hardware messages Windows sends.
// Other displays (X11) plug in behind DisplayBackend.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/user/CommonDialogAnswer.h"
#include "platform/win/Types.h"

namespace talvo::user {
struct MenuRequest;
}
struct IDataObject;
struct CommonDialogRecord;

// What a display does with the top-level windows; the headless one keeps them in memory only.
class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;
    virtual const char* Name() const = 0;
    virtual SIZE ScreenSize() const = 0;
    // A window appeared, moved, changed size, visibility or text, or went away. Top-level windows
    // are the display's to show; a display may mirror child windows too (so that other clients
    // find a button by its text).
    virtual void WindowChanged(HWND window) = 0;
    virtual void WindowDestroyed(HWND window) = 0;
    // The program is about to move the activation itself (to a window perhaps not shown yet, which
    // takes no focus on the display): focus news the display made before now is old from here on.
    virtual void ActivationMoving() {}
    // Part of a top-level window's surface (window coordinates) was drawn.
    virtual void SurfaceDrawn(HWND window, const RECT& rc) = 0;
    // FlashWindowEx: draw attention to a window (FLASHW_STOP ends it).
    virtual void Flash(HWND window, DWORD flags, UINT count, DWORD timeout) = 0;
    // MessageBeep.
    virtual void Beep(UINT type) = 0;
    // The pointer's shape changed (SetCursor, ShowCursor) or the capture moved (null: released).
    virtual void CursorChanged(HCURSOR, bool /*shown*/) {}
    virtual void CaptureChanged(HWND) {}
    // SetCursorPos: moves a real pointer (its own motion then comes as input); false when the
    // display has none, and the move is made as scripted input instead.
    virtual bool MovePointer(int /*x*/, int /*y*/) { return false; }
    // ClipCursor: keeps a real pointer inside the screen rectangle (null: free again); false when
    // the display cannot (another client holds the pointer). A display with no pointer of its
    // own has nothing to confine.
    virtual bool ConfineCursor(const RECT* /*screenRect*/) { return true; }
    // The items a pop-up window lists (a menu's), one a line, for other clients to read.
    virtual void WindowItems(HWND /*window*/, const std::u16string& /*items*/) {}
    // The calling thread has handled everything it had and is about to wait for more, or has
    // nothing left but a timer that came round again since the ask (a timer whose work outlasts
    // its period never lets it wait); told only while the display asks for it
    // (talvo::user::SetIdleWanted).
    virtual void ThreadIdle() {}
    // MessageBoxW: the answer (IDOK, IDNO, ...), or 0 with the error set. The headless display
    // answers from its script; a real one shows the box and waits for the user.
    virtual int AskMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) = 0;
    // A pop-up or a menu bar to work: the command chosen, 0 for none.
    virtual UINT RunMenu(const talvo::user::MenuRequest& request) = 0;
    // The process's clipboard has new contents (CloseClipboard after EmptyClipboard): a display
    // shared with other clients offers them to those.
    virtual void ClipboardChanged() {}
    // Another client's clipboard contents in a format, or the formats it offers; false where no
    // other client holds the clipboard or it does not answer.
    virtual bool ClipboardRead(UINT /*format*/, std::vector<BYTE>* /*out*/) { return false; }
    virtual bool ClipboardFormats(std::vector<UINT>* /*out*/) { return false; }
    // A drag of ours with the pointer at pt (screen), on the drag's thread: false where the point
    // is over one of our windows or the display has no other clients; else true, with the effect
    // the other client's window under it answered.
    virtual bool DragOutside(IDataObject* /*data*/, POINT /*pt*/, DWORD /*keys*/, DWORD /*okEffects*/,
                             DWORD* /*effect*/) {
        return false;
    }
    // The drag is no longer over another client's window (or ended there without a drop).
    virtual void DragOutsideLeave() {}
    // Dropped on the other client's window DragOutside last answered for: the effect it reports.
    virtual DWORD DragOutsideDrop() { return 0; }
    // Shell_NotifyIcon (any thread): false where the display has no notification area.
    virtual bool NotifyIcon(DWORD /*message*/, const struct _NOTIFYICONDATAW& /*data*/) { return false; }

    // ---- Common dialogs ----
    // The answer for a common dialog about to show (any thread). Unanswered lets it run as this
    // display runs it: the headless one cancels it at once, a real one shows it to its user.
    virtual CommonDialogAnswer AnswerCommonDialog(CommonDialogKind /*kind*/) { return {}; }
    // A common dialog ended (any thread): how it was shown and what its caller got.
    virtual void CommonDialogEnded(const CommonDialogRecord& /*record*/) {}
};
DisplayBackend& Display();
// Replaces the display (null: back to headless). For a back end that drives a real screen. The
// back end's ScreenSize becomes the screen of the drawing and window layers (GdiScreenSize).
void DisplaySetBackend(std::unique_ptr<DisplayBackend> backend);
// The headless display, for a display that stands in front of it and hands it the rest.
DisplayBackend& DisplayHeadless();
// The screen's size as GetSystemMetrics and GetDeviceCaps give it.
SIZE DisplayScreenSize();
// Monitors beside the primary one (the screen at 0, 0), for the monitor calls and the virtual
// screen: each a screen rectangle and its work area. None by default; an empty list removes them.
struct DisplayMonitor {
    RECT monitor;
    RECT work;
};
void DisplaySetOtherMonitors(const std::vector<DisplayMonitor>& monitors);
std::vector<DisplayMonitor> DisplayOtherMonitors();
// Whether a window manager frames the top-level windows (title bar, borders, buttons): the
// program then draws none of its own around them. Off by default (no manager: Xvfb alone).
void DisplaySetManagerFrames(bool frames);
bool DisplayManagerFrames();
// A window the manager frames: a top-level one with a caption or a frame, while one runs.
bool DisplayManagerFramesWindow(DWORD style);

// ---- Looking at windows ----
// Paints what is pending in the window and its children when the calling thread owns them, then
// writes the window's area of its surface (frame and children included) as a PNG (UTF-8 path).
BOOL DisplayWritePng(HWND window, const std::string& path);
// A pixel in the window's client coordinates as it is on its surface; CLR_INVALID outside.
COLORREF DisplayGetPixel(HWND window, int x, int y);
// ---- Scripted input (screen coordinates) ----
// XButton1 and XButton2 are the side buttons (back and forward), the server's buttons 8 and 9.
enum class MouseButton { Left, Right, Middle, XButton1, XButton2 };
// Each call turns into the messages Windows would queue for the window under the point (or the
// capture window): WM_NCHITTEST, mouse activation, WM_SETCURSOR, then the client or non-client
// mouse message. Messages are queued for the window's thread; the thread takes them in its loop.
BOOL DisplayMouseMove(int x, int y);
BOOL DisplayMouseDown(MouseButton button, int x, int y);
BOOL DisplayMouseUp(MouseButton button, int x, int y);
// A press made at 'time' (tick count), however late it is handled: a double click is two presses
// made within the double-click time, as an input event's own time tells. The message carries it.
BOOL DisplayMouseDownAt(MouseButton button, int x, int y, DWORD time);
// Down and up. Two clicks within the double-click time and distance give a double-click to a
// class with CS_DBLCLKS (the time is the tick count, so the virtual clock counts).
BOOL DisplayClick(MouseButton button, int x, int y);
BOOL DisplayDoubleClick(MouseButton button, int x, int y);
// WM_MOUSEWHEEL to the focus window; delta in WHEEL_DELTA units of 120.
BOOL DisplayMouseWheel(int delta, int x, int y);
// WM_KEYDOWN/WM_KEYUP (WM_SYSKEY* with Alt) to the focus window, or the active one.
BOOL DisplayKeyDown(UINT vk);
BOOL DisplayKeyUp(UINT vk);
// WM_CHAR to the focus window.
BOOL DisplayChar(WCHAR ch);
// The modifiers a display holds down now (talvo::user::kHeld* bits, after a focus change): the
// others go up, in order with the keys already posted.
void DisplayModifiersHeld(UINT held);
// Lets go of every key and button and forgets click history (between tests).
void DisplayResetInput();
