// The program as a user drives it, on the X server of the test's environment (scripts/xvfb-test):
// UiSession starts the built talvoapp in its own process with a settings folder of the test's,
// sends real X input through the server's XTest extension, waits for the program to have handled it, and reads back
// what the server shows: windows by their names (every window of the program, child windows too,
// carries its text as its X name), the items of an open pop-up menu, and the screen's pixels.
//
// Waiting: the harness writes a number into the main window's _TALVO_PING; the program writes it
// back into _TALVO_IDLE once its user-interface thread has handled every input that came before
// and waits for more (in its main loop, a dialog's or a menu's). WaitIdle waits for that answer;
// every wait is on a condition, with a deadline that fails the step (it never sleeps a set time).
//
// Coordinates are the screen's (the root window's) unless a call says otherwise. Pixels are
// COLORREFs (red in the low byte, as GetSysColor and RGB give them).
//
// A test starts the program once per fixture and runs a table of steps in it:
//     talvotest::TempDir home;
//     talvotest::UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
//     ASSERT_TRUE(ui.Start()) << ui.Error();
//     ASSERT_TRUE(ui.OpenMenu("fa")) << ui.Error();   // File > Save As...
//     ...
//     EXPECT_EQ(ui.Quit(), 0) << ui.Error();
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/RequireTool.h"

namespace talvotest {

// An X window of the program, with its place on the screen when it was found.
struct UiWindow {
    unsigned long id = 0;  // 0: none found
    std::string name;      // WM_NAME: the window's text
    int x = 0, y = 0, width = 0, height = 0;
    explicit operator bool() const { return id != 0; }
    int CentreX() const { return x + width / 2; }
    int CentreY() const { return y + height / 2; }
};

// An item of an open pop-up menu, as the pop-up lists it.
struct UiMenuItem {
    std::string text;   // with its mnemonic's '&'; empty for a separator
    std::string accel;  // the accelerator's text ("Ctrl+S"), may be empty
    bool separator = false, enabled = false, checked = false, popup = false;
    int left = 0, top = 0, right = 0, bottom = 0;  // screen coordinates
};

// What the screen shows: the root window's pixels, the whole screen or an area of it.
struct UiScreenshot {
    int left = 0, top = 0;  // the area's place on the screen
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // COLORREFs, rows top first
    // A whole screen's in place of pixels: the session's copy of the screen, shared until the
    // session reads changed areas into it (then it copies it first), so a look costs no copy.
    std::shared_ptr<const std::vector<uint32_t>> screen;
    bool ok() const { return width > 0 && height > 0; }
    // At a screen point; CLR_INVALID (0xFFFFFFFF) outside the area.
    uint32_t At(int x, int y) const;
};

class UiSession {
public:
    // The program (its path) with its arguments, TALVO_HOME = home, the virtual audio and MIDI
    // devices, on $DISPLAY. Nothing runs until Start.
    UiSession(std::string program, std::string home, std::vector<std::string> args);
    // Kills the program if it still runs.
    ~UiSession();
    UiSession(const UiSession&) = delete;
    UiSession& operator=(const UiSession&) = delete;

    // Whether this environment can run such tests (an X display with the XTest extension); why
    // not when not.
    static bool Available(std::string* why);

    // Starts the program and waits until its main window (a top-level window of its process
    // whose name holds mainName) is shown and the program is idle. False, with Error(), when it
    // exits or the deadline passes first.
    bool Start(const std::string& mainName = "Talvo");
    // The same wait again, for a program whose first window named so was a message box it showed
    // while it opened.
    bool WaitMain(const std::string& mainName);
    // The deadline of each wait (milliseconds); 60 s by default.
    void SetDeadline(int ms) { m_deadlineMs = ms; }
    // Before Start: the program's environment has NAME=value in place of what the session gives
    // it; an empty value leaves the variable out (so "TALVO_AUDIO" and "TALVO_MIDI" with empty
    // values give the program the machine's own devices in place of the virtual ones).
    void SetEnvironment(const std::string& name, const std::string& value) { m_environment.emplace_back(name, value); }
    // What went wrong in the last failed call, with the program's standard error.
    std::string Error() const;
    pid_t Pid() const { return m_pid; }
    const UiWindow& Main() const { return m_main; }

    // ---- Waiting ----
    // Until the program has handled all input sent so far and waits for more.
    bool WaitIdle();
    // Until a shown window of the program whose name holds the text exists (a child window or
    // a top-level one); the first found, depth first from the newest top-level window.
    UiWindow WaitWindow(const std::string& name);
    // Until no shown window of the program has a name holding the text.
    bool WaitNoWindow(const std::string& name);
    // The same over the top-level windows only (dialogs, pop-ups), where a bar of the main window
    // holds the same text.
    UiWindow WaitTopWindow(const std::string& name);
    bool WaitNoTopWindow(const std::string& name);
    // The shown windows of the program whose names hold the text (now, no waiting).
    std::vector<UiWindow> FindWindows(const std::string& name, bool topOnly = false);
    // "[name] [name] …" of every window of the program, for failure messages.
    std::string WindowList();
    // Until done() holds (looked at again at each X event, and now and then), the program exits or
    // the deadline passes; false, with Error(), naming what in the latter cases.
    bool WaitFor(const std::string& what, const std::function<bool()>& done);
    // A window's name (its text) now, its WM_NAME as it stands; empty when it has none.
    std::string WindowText(unsigned long id);
    // The list a window publishes (a menu's items, a status bar's pane texts), a line each.
    std::string WindowItems(unsigned long id);
    // Until a pop-up menu is open whose items include one with this text (with or without its
    // '&'; any item when empty); its items.
    std::vector<UiMenuItem> WaitMenu(const std::string& item = "");
    // Until no pop-up menu of the program is open.
    bool WaitMenuClosed();

    // ---- Input (XTest, the events and pauses xdotool sent); each waits until the program is
    // idle again ----
    bool Click(int x, int y, int button = 1);
    // At a point of the window (its own coordinates).
    bool ClickIn(const UiWindow& w, int x, int y, int button = 1);
    // A click with a modifier key ("shift", "ctrl") held down.
    bool ClickWith(int x, int y, const std::string& modifier, int button = 1);
    // Two clicks in quick succession at one point (a double click).
    bool DoubleClick(int x, int y, int button = 1);
    // Presses at one point, moves to the other in steps, releases there.
    bool Drag(int x0, int y0, int x1, int y1, int button = 1);
    // The parts of a gesture on their own: a press, moves and a release, each waited on.
    bool MouseDown(int x, int y, int button = 1);
    bool MouseMove(int x, int y);
    // Without waiting for the program to be idle: a drag held where it keeps the program busy
    // (scrolling on while the button stays down).
    bool MouseMoveNoWait(int x, int y);
    bool MouseUp(int button = 1);
    // A key held down (xdotool's name: a keysym's, or alt, ctrl, shift, super, meta) and let go
    // again.
    bool KeyDown(const std::string& key);
    bool KeyUp(const std::string& key);
    // Keys in xdotool's names, one chord or several separated by spaces ("ctrl+s", "alt+f x"),
    // sent once the program is idle, and waited for until it is idle again.
    bool Key(const std::string& keys);
    // The keys sent at once, returning once they are sent: for a program kept busy by a long
    // operation (whose progress is to be watched, or cancelled).
    bool KeyNoWait(const std::string& keys);
    // Types the text as keys.
    bool Type(const std::string& text);
    // Opens the menu bar's menu by its mnemonic, then each further letter chooses an item of
    // the open pop-up ("fa": File, Save As...). With one letter the menu stays open.
    bool OpenMenu(const std::string& mnemonics);
    // Transport > Stop by keys while the transport plays; true once the Transport menu reads it
    // stopped (Stop greyed) and no menu is left open. A song may play to its end, and stop by
    // itself, while a test waits: its greyed Stop then takes no key, and the menu, left open,
    // would swallow the next click.
    bool StopTransport();
    // Ctrl+S.
    bool Save();
    // The menu item (OpenMenu's mnemonics) whose file dialog, titled title, takes the path typed
    // over its name field and Return; true once the dialog has gone.
    bool AnswerFileDialog(const std::string& mnemonics, const std::string& title, const std::string& path);
    // The menu item (OpenMenu's mnemonics) that opens the print preview, its Print button, and
    // the print dialog taking the path typed over its file name (and, with a range "2-3", those
    // pages) and Return; true once the dialog has gone.
    bool PrintFromPreview(const std::string& mnemonics, const std::string& path, const std::string& pages = "");
    // Moves a top-level window to a screen position, as the window manager does when the user
    // drags its title bar.
    bool MoveWindow(const UiWindow& w, int x, int y);

    // ---- The screen ----
    // What the screen holds now. The server tells which areas changed (the damage extension),
    // and only those are read again.
    UiScreenshot Screenshot();
    // Only the area (screen coordinates, clipped to the screen): a wait on a few pixels reads
    // no more than those.
    UiScreenshot Screenshot(int x, int y, int width, int height);
    // One pixel now (CLR_INVALID off the screen).
    uint32_t PixelAt(int x, int y) { return Screenshot(x, y, 1, 1).At(x, y); }
    // A 6 x 6 square of the test's own colour (0xRRGGBB) painted over the screen at (x, y), over
    // every window there; the program's next repaint of that place covers it.
    bool PaintMark(int x, int y, uint32_t rgb);
    // The screen as a PNG (ImageMagick's import), for a person looking at a failure.
    bool SaveScreenshot(const std::string& path);

    // ---- Ending ----
    // Asks the main window to close (as its close box does; answering no questions) and waits
    // for the program to exit: its exit status, or -1 when the deadline passed (it is killed, and
    // Error() names its windows and its threads' stacks as they were).
    int Quit();
    // Asks the main window to close, as its close box does, without waiting for anything.
    bool RequestClose();
    // Closes the main window of a changed project and answers the save question with No; the exit status, as Quit.
    int QuitDiscardingChanges();
    // The program is still running.
    bool IsRunning() { return Running(); }
    // Waits for the program to exit by itself: its exit status, or -1 (killed) at the deadline.
    int WaitExit();
    std::string Stderr() const;

private:
    struct X;
    bool Fail(const std::string& what);
    bool Running();
    // Sends the events queued on the X connection and waits until the server has made them;
    // false, with Error(), when a key name had no key.
    bool SendInput();
    std::vector<UiWindow> Windows(bool topOnly);
    void ReadTree();
    void ReadNames();
    bool WholeScreenshot(UiScreenshot* shot);
    std::string StuckReport();
    // A copy of the program's standard error under $TALVO_UI_STDERR_DIR (ui-stderr in the
    // current folder by default), named after the test.
    void KeepStderr() const;

    std::string m_program, m_home, m_err;
    std::vector<std::string> m_args;
    std::vector<std::pair<std::string, std::string>> m_environment;
    pid_t m_pid = -1;
    int m_status = -1;
    int m_deadlineMs = 60000;
    long m_ping = 0;
    UiWindow m_main;
    std::string m_error;
    std::unique_ptr<X> m_x;
};

}  // namespace talvotest

// Use where GTEST_SKIP would stand: such tests run under scripts/xvfb-test; there a missing tool
// of the session's fails under CI.
#define TALVO_REQUIRE_UI_SESSION()                                                                    \
    do {                                                                                              \
        if (!std::getenv("TALVO_X11_TEST")) GTEST_SKIP() << "needs an X server (run through scripts/xvfb-test)"; \
        std::string whyNot;                                                                           \
        TALVO_REQUIRE_TOOL(::talvotest::UiSession::Available(&whyNot), whyNot);                       \
    } while (0)
