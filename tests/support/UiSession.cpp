#include "tests/support/UiSession.h"

#include "tests/support/SpawnProgram.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#define Display XDisplay
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#undef Display
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

extern char** environ;

namespace talvotest {

namespace {

using Clock = std::chrono::steady_clock;

// Windows come and go while the harness looks at them: a vanished one is no error of the test's.
int ignoreXError(XDisplay*, XErrorEvent*) { return 0; }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a program found on PATH and waits for it: its exit status (-1 when it could not start).
int runCommand(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int r = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (r != 0) return -1;
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

bool onPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::istringstream in(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(in, dir, ':'))
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

std::string stripMnemonic(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 1 < s.size()) ++i;
        out += s[i];
    }
    return out;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep)) out.push_back(part);
    return out;
}

// The server's 32-bit pixels (0x00RRGGBB) as COLORREFs. A screenshot is over a million of them:
// the sanitizer's check of every access here cost more than the rest of the harness.
__attribute__((no_sanitize("address", "undefined"))) void toColorRefs(const uint32_t* in, uint32_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = in[i];
        out[i] = ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
    }
}

// xdotool's names of the modifiers; any other name is a keysym's.
KeySym keysymNamed(const std::string& name) {
    static const std::pair<const char*, const char*> modifiers[] = {
        {"alt", "Alt_L"}, {"ctrl", "Control_L"}, {"control", "Control_L"},
        {"shift", "Shift_L"}, {"super", "Super_L"}, {"meta", "Meta_L"}};
    for (const auto& [alias, keysym] : modifiers)
        if (strcasecmp(name.c_str(), alias) == 0) return XStringToKeysym(keysym);
    return XStringToKeysym(name.c_str());
}

// The keysym a typed character makes, as xdotool's type maps it: a line break is Return, a tab
// Tab, a Latin-1 character its own code, any other Unicode character 0x1000000 + its code point.
std::vector<KeySym> typedKeysyms(const std::string& text) {
    std::vector<KeySym> out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t code = c;
        size_t length = 1;
        if (c >= 0xF0) code = c & 0x07, length = 4;
        else if (c >= 0xE0) code = c & 0x0F, length = 3;
        else if (c >= 0xC0) code = c & 0x1F, length = 2;
        for (size_t k = 1; k < length && i + k < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        if (code == '\n') out.push_back(XK_Return);
        else if (code == '\t') out.push_back(XK_Tab);
        else out.push_back(code < 0x100 ? code : 0x1000000 + code);
    }
    return out;
}

}  // namespace

uint32_t UiScreenshot::At(int x, int y) const {
    x -= left;
    y -= top;
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFFu;
    return (screen ? *screen : pixels)[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
}

struct UiSession::X {
    XDisplay* dpy = nullptr;
    ::Window root = 0;
    Atom pid = 0, name = 0, utf8 = 0, items = 0, ping = 0, idle = 0, protocols = 0, deleteWindow = 0;

    xcb_connection_t* xcb = nullptr;  // the window tree's looks (UiSession::Windows)
    // The program's shown windows as last read, kept until an X event says they changed: the
    // harness asks for the events of change on every window it reads (structure, names), so a
    // wait that looks again and again reads the tree only when something in it did change.
    struct Known {
        UiWindow w;
        bool top = false;
    };
    std::vector<Known> tree;
    bool treeKnown = false;
    std::vector<xcb_window_t> renamed;  // windows whose names changed since the tree was read
    int exitFd = -1;                    // readable once the program has exited
    bool woken = false;                 // in a wait, after a wake: the events taken are news enough
    bool idleNews = false;              // the main window's _TALVO_IDLE changed since last read
    xcb_window_t main = 0;

    // Input goes through XTest on the Xlib connection, so the ping sent after it reaches the
    // server after it. Each event carries the pause xdotool made before it, which the server
    // keeps itself (XTest's delay): the harness never sleeps.
    std::vector<KeySym> keymap;  // perCode keysyms a keycode, from minCode
    int minCode = 0, perCode = 0;
    unsigned long pause = 0;  // ms before the next event
    std::string badKey;       // a key name without a key since the last send

    // The screen is read over a connection of its own, whose damage events wake no wait. The
    // server reports each area drawn since the last look (the damage extension on the root
    // window, its children's drawing included); only those are read again, into a copy of the
    // screen, through one shared memory segment (5 MB a whole screen).
    static constexpr int kTile = 32;
    xcb_connection_t* screen = nullptr;
    bool screenTried = false;
    uint8_t damageEvent = 0;
    xcb_damage_damage_t damage = 0;
    xcb_shm_seg_t shmSeg = 0;
    void* shmData = nullptr;
    int screenWidth = 0, screenHeight = 0, tilesX = 0, tilesY = 0;
    std::shared_ptr<std::vector<uint32_t>> shown;  // COLORREFs of the screen as last read
    std::vector<uint8_t> stale;   // a tile at a time: drawn on since it was read

    ~X() {
        if (exitFd >= 0) close(exitFd);
        if (shmData) shmdt(shmData);
        if (screen) xcb_disconnect(screen);
        if (xcb) xcb_disconnect(xcb);
        if (dpy) XCloseDisplay(dpy);
    }

    unsigned long takePause() { return std::exchange(pause, 0); }

    // The keycode that makes the keysym, and whether with Shift; false when no key makes it.
    bool keycodeOf(KeySym sym, KeyCode* code, bool* shifted) {
        if (keymap.empty()) {
            int maxCode = 0;
            XDisplayKeycodes(dpy, &minCode, &maxCode);
            KeySym* map = XGetKeyboardMapping(dpy, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
            if (!map) return false;
            keymap.assign(map, map + static_cast<size_t>(maxCode - minCode + 1) * static_cast<size_t>(perCode));
            XFree(map);
        }
        for (int column = 0; column < std::min(perCode, 2); ++column)
            for (size_t k = 0; k * static_cast<size_t>(perCode) < keymap.size(); ++k)
                if (keymap[k * static_cast<size_t>(perCode) + static_cast<size_t>(column)] == sym) {
                    *code = static_cast<KeyCode>(minCode + static_cast<int>(k));
                    *shifted = column == 1;
                    return true;
                }
        return false;
    }

    // Where the pointer was sent, and the last press: a press of the same button near it within
    // the program's double-click time (500 ms, 4 pixels square by default) would make the two a
    // double click. Two clicks of a test's are two clicks, as a person's a second apart: the server
    // holds such a press until that time has passed. A double click's second press is meant.
    int pointerX = 0, pointerY = 0;
    int pressButton = 0, pressX = 0, pressY = 0;
    Clock::time_point pressSent;  // once the server has made the press (SendInput)
    bool pressQueued = false;

    void motion(int x, int y) {
        pointerX = x;
        pointerY = y;
        XTestFakeMotionEvent(dpy, DefaultScreen(dpy), x, y, takePause());
    }
    void button(int b, bool press, bool doubleClick = false) {
        if (press && !doubleClick && b == pressButton && std::abs(pointerX - pressX) <= 4 && std::abs(pointerY - pressY) <= 4) {
            const long long since =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pressSent).count();
            if (since < 505) pause = std::max<unsigned long>(pause, static_cast<unsigned long>(505 - since));
        }
        if (press) {
            pressButton = b;
            pressX = pointerX;
            pressY = pointerY;
            pressQueued = true;
        }
        XTestFakeButtonEvent(dpy, static_cast<unsigned>(b), press, takePause());
    }

    // A key's press or release, with Shift around it where its keysym needs it.
    void key(KeySym sym, const std::string& name, bool press, unsigned long after) {
        KeyCode code = 0, shift = 0;
        bool shifted = false, unused = false;
        if (sym == NoSymbol || !keycodeOf(sym, &code, &shifted)) {
            if (badKey.empty()) badKey = name;
            return;
        }
        if (shifted && keycodeOf(XK_Shift_L, &shift, &unused) && press) XTestFakeKeyEvent(dpy, shift, True, takePause());
        XTestFakeKeyEvent(dpy, code, press, takePause());
        if (shifted && shift && !press) XTestFakeKeyEvent(dpy, shift, False, CurrentTime);
        pause = after;
    }

    // A chord of xdotool's ("ctrl+shift+Home"): its keys pressed in order, released the other
    // way; xdotool paused half its 12 ms key delay after each.
    void chord(const std::string& keys, bool press, bool release, unsigned long after = 6) {
        const std::vector<std::string> names = split(keys, '+');
        if (press)
            for (const std::string& n : names) key(keysymNamed(n), n, true, after);
        if (release)
            for (auto n = names.rbegin(); n != names.rend(); ++n) key(keysymNamed(*n), *n, false, after);
    }

    // Takes the damage the server reported: the tiles it touched are read again.
    void takeDamage() {
        if (!screen || !damageEvent) return;
        while (xcb_generic_event_t* e = xcb_poll_for_event(screen)) {
            if ((e->response_type & 0x7F) == damageEvent + XCB_DAMAGE_NOTIFY) {
                const xcb_rectangle_t& r = reinterpret_cast<const xcb_damage_notify_event_t*>(e)->area;
                const int x0 = std::max(0, r.x / kTile), y0 = std::max(0, r.y / kTile);
                const int x1 = std::min(tilesX, (r.x + r.width + kTile - 1) / kTile);
                const int y1 = std::min(tilesY, (r.y + r.height + kTile - 1) / kTile);
                for (int ty = y0; ty < y1; ++ty)
                    std::fill(stale.begin() + ty * tilesX + x0, stale.begin() + ty * tilesX + std::max(x0, x1), 1);
            }
            free(e);
        }
    }

    // The screen's connection, its damage and its shared memory; false where the server lacks
    // one of them or shows other than 24-bit colour in 32-bit little-endian pixels (Xvfb has all).
    bool openScreen() {
        if (screenTried) return damageEvent != 0;
        screenTried = true;
        screen = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(screen)) return false;
        const xcb_setup_t* setup = xcb_get_setup(screen);
        bool bits32 = false;
        for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
            if (f.data->depth == 24) bits32 = f.data->bits_per_pixel == 32;
        const xcb_screen_t* first = xcb_setup_roots_iterator(setup).data;
        if (!bits32 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || !first || first->root_depth != 24) return false;
        const xcb_query_extension_reply_t* damageExt = xcb_get_extension_data(screen, &xcb_damage_id);
        xcb_shm_query_version_reply_t* shm = xcb_shm_query_version_reply(screen, xcb_shm_query_version(screen), nullptr);
        xcb_damage_query_version_reply_t* version = damageExt && damageExt->present
            ? xcb_damage_query_version_reply(screen, xcb_damage_query_version(screen, 1, 1), nullptr)
            : nullptr;
        // Subtracting all damage (no regions) needs version 1.1.
        const bool offered = shm && version && (version->major_version > 1 || version->minor_version >= 1);
        free(shm);
        free(version);
        if (!offered) return false;
        screenWidth = first->width_in_pixels;
        screenHeight = first->height_in_pixels;
        const size_t bytes = static_cast<size_t>(screenWidth) * static_cast<size_t>(screenHeight) * 4;
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) return false;
        void* data = shmat(id, nullptr, 0);
        const xcb_shm_seg_t seg = xcb_generate_id(screen);
        xcb_generic_error_t* error = data == reinterpret_cast<void*>(-1)
            ? nullptr
            : xcb_request_check(screen, xcb_shm_attach_checked(screen, seg, static_cast<uint32_t>(id), 0));
        // Gone with the last detach: nothing is left behind by a test that dies.
        shmctl(id, IPC_RMID, nullptr);
        if (data == reinterpret_cast<void*>(-1)) return false;
        if (error) {
            free(error);
            shmdt(data);
            return false;
        }
        shmSeg = seg;
        shmData = data;
        // Reported from here on as delta rectangles: an area is told once until the next look
        // subtracts it, however often the program draws there.
        damage = xcb_generate_id(screen);
        xcb_damage_create(screen, damage, first->root, XCB_DAMAGE_REPORT_LEVEL_DELTA_RECTANGLES);
        tilesX = (screenWidth + kTile - 1) / kTile;
        tilesY = (screenHeight + kTile - 1) / kTile;
        stale.assign(static_cast<size_t>(tilesX) * static_cast<size_t>(tilesY), 1);
        shown = std::make_shared<std::vector<uint32_t>>(static_cast<size_t>(screenWidth) * static_cast<size_t>(screenHeight));
        damageEvent = damageExt->first_event;
        return true;
    }

    // Brings the copy of the area (clipped to the screen) up to what the screen holds now.
    bool refresh(int x0, int y0, int x1, int y1) {
        // All damage so far is in the events before the round trip's reply; what is drawn after
        // the subtraction is reported afresh.
        xcb_damage_subtract(screen, damage, XCB_NONE, XCB_NONE);
        free(xcb_get_input_focus_reply(screen, xcb_get_input_focus(screen), nullptr));
        takeDamage();
        struct Run {
            int x, y, width, height;
            size_t offset;
            xcb_shm_get_image_cookie_t cookie;
        };
        std::vector<Run> runs;
        size_t offset = 0;
        const int tx0 = x0 / kTile, tx1 = (x1 + kTile - 1) / kTile;
        for (int ty = y0 / kTile; ty < (y1 + kTile - 1) / kTile; ++ty)
            for (int tx = tx0; tx < tx1;) {
                if (!stale[static_cast<size_t>(ty * tilesX + tx)]) {
                    ++tx;
                    continue;
                }
                const int first = tx;
                while (tx < tx1 && stale[static_cast<size_t>(ty * tilesX + tx)]) stale[static_cast<size_t>(ty * tilesX + tx++)] = 0;
                Run r;
                r.x = first * kTile;
                r.y = ty * kTile;
                r.width = std::min(tx * kTile, screenWidth) - r.x;
                r.height = std::min(r.y + kTile, screenHeight) - r.y;
                r.offset = offset;
                offset += static_cast<size_t>(r.width) * static_cast<size_t>(r.height) * 4;
                r.cookie = xcb_shm_get_image(screen, static_cast<xcb_window_t>(root), static_cast<int16_t>(r.x), static_cast<int16_t>(r.y),
                                             static_cast<uint16_t>(r.width), static_cast<uint16_t>(r.height), ~0u,
                                             XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg, static_cast<uint32_t>(r.offset));
                runs.push_back(r);
            }
        bool ok = true;
        if (!runs.empty() && shown.use_count() > 1) shown = std::make_shared<std::vector<uint32_t>>(*shown);
        for (const Run& r : runs) {
            xcb_shm_get_image_reply_t* image = xcb_shm_get_image_reply(screen, r.cookie, nullptr);
            const bool whole = image && image->depth == 24 &&
                               image->size >= static_cast<uint32_t>(r.width) * static_cast<uint32_t>(r.height) * 4;
            free(image);
            if (!whole) {
                ok = false;  // read again next time
                for (int tx = r.x / kTile; tx * kTile < r.x + r.width; ++tx) stale[static_cast<size_t>(r.y / kTile * tilesX + tx)] = 1;
                continue;
            }
            const uint32_t* in = reinterpret_cast<const uint32_t*>(static_cast<const char*>(shmData) + r.offset);
            for (int row = 0; row < r.height; ++row)
                toColorRefs(in + static_cast<size_t>(row) * static_cast<size_t>(r.width),
                            &(*shown)[static_cast<size_t>(r.y + row) * static_cast<size_t>(screenWidth) + static_cast<size_t>(r.x)],
                            static_cast<size_t>(r.width));
        }
        return ok;
    }

    bool cardinal(::Window w, Atom a, long* out) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool ok = XGetWindowProperty(dpy, w, a, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
                      Success &&
                  data && format == 32 && count == 1;
        if (ok) *out = *reinterpret_cast<long*>(data);
        if (data) XFree(data);
        return ok;
    }

    bool text(::Window w, Atom a, Atom want, std::string* out) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool ok = XGetWindowProperty(dpy, w, a, 0, 1 << 20, False, want, &type, &format, &count, &after, &data) ==
                      Success &&
                  type == want && format == 8;
        if (ok) *out = std::string(reinterpret_cast<char*>(data), count);
        if (data) XFree(data);
        return ok;
    }

    // Takes the events the server sent so far and notes what they change; whether there were any.
    bool takeEvents() {
        takeDamage();  // kept few, so the server holds no heap of them
        bool any = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(xcb)) {
            any = true;
            switch (e->response_type & 0x7F) {
                case XCB_PROPERTY_NOTIFY: {
                    const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
                    if (p->atom == XCB_ATOM_WM_NAME || p->atom == static_cast<xcb_atom_t>(name))
                        renamed.push_back(p->window);
                    else if (p->atom == static_cast<xcb_atom_t>(idle) && p->window == main)
                        idleNews = true;
                    else if (p->atom == static_cast<xcb_atom_t>(pid))
                        treeKnown = false;
                    break;
                }
                case XCB_CREATE_NOTIFY:
                case XCB_DESTROY_NOTIFY:
                case XCB_MAP_NOTIFY:
                case XCB_UNMAP_NOTIFY:
                case XCB_CONFIGURE_NOTIFY:
                case XCB_REPARENT_NOTIFY:
                case XCB_GRAVITY_NOTIFY:
                case XCB_CIRCULATE_NOTIFY:
                    treeKnown = false;
                    break;
                default:  // errors of windows that went while asked about, and the rest
                    break;
            }
            free(e);
        }
        return any;
    }

    // A round trip on the tree's connection: every event of a change the server made before it
    // has then come in and been taken.
    void sync() {
        free(xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr));
        takeEvents();
    }

    // Until the server sends an event, the program exits, or ms pass (for what no X event tells,
    // such as a file the program writes); returns at once when events are waiting already.
    void wait(int ms) {
        XFlush(dpy);
        xcb_flush(xcb);
        if (takeEvents()) return;
        pollfd fds[2] = {{xcb_get_file_descriptor(xcb), POLLIN, 0}, {exitFd, POLLIN, 0}};
        poll(fds, exitFd >= 0 ? 2 : 1, ms);
        takeEvents();
    }
};

UiSession::UiSession(std::string program, std::string home, std::vector<std::string> args)
    : m_program(std::move(program)), m_home(std::move(home)), m_args(std::move(args)) {}

UiSession::~UiSession() {
    if (m_pid > 0 && m_status < 0) {
        kill(m_pid, SIGKILL);
        int st = 0;
        waitpid(m_pid, &st, 0);
    }
    // The session's folder goes with the test: a failed one keeps what the program wrote to its
    // standard error (a sanitizer's report of a crash, which may come after the test's message).
    if (!m_err.empty() && ::testing::Test::HasFailure()) KeepStderr();
}

void UiSession::KeepStderr() const {
    const char* dir = std::getenv("TALVO_UI_STDERR_DIR");
    const std::string folder = dir && *dir ? dir : "ui-stderr";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "session";
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string kept = folder + "/" + name + "." + std::to_string(getpid()) + "." +
                             m_err.substr(m_err.find_last_of('.') + 1);
    std::filesystem::copy_file(m_err, kept, std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec) std::fprintf(stderr, "the program's standard error is kept in %s\n", kept.c_str());
}

bool UiSession::Available(std::string* why) {
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) {
        *why = "needs an X server (run through scripts/xvfb-test)";
        return false;
    }
    XDisplay* display = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    const bool xtest = display && XTestQueryExtension(display, &event, &error, &major, &minor);
    if (display) XCloseDisplay(display);
    if (!xtest) {
        *why = "the X server has no XTest extension";
        return false;
    }
    return true;
}

bool UiSession::Fail(const std::string& what) {
    m_error = what;
    return false;
}

std::string UiSession::Error() const {
    std::string e = m_error;
    const std::string err = Stderr();
    if (!err.empty()) e += "\nthe program's standard error:\n" + err;
    return e;
}

std::string UiSession::Stderr() const { return m_err.empty() ? std::string() : readFile(m_err); }

bool UiSession::Running() {
    if (m_pid <= 0 || m_status >= 0) return false;
    int st = 0;
    if (waitpid(m_pid, &st, WNOHANG) == m_pid) {
        m_status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    return true;
}

bool UiSession::WaitFor(const std::string& what, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_deadlineMs);
    // The first look makes a round trip, so it sees whatever the server did before the wait; the
    // looks after a wake go by the events taken (a change not yet told wakes the wait again).
    struct Woken {
        X& x;
        const bool was;
        explicit Woken(X& x) : x(x), was(x.woken) { x.woken = false; }
        ~Woken() { x.woken = was; }
    } woken(*m_x);
    for (;;) {
        if (done()) return true;
        // An exit between the look and this check may be what was waited for.
        if (!Running()) {
            m_x->woken = false;
            return done() ? true : Fail(what + ": the program exited with status " + std::to_string(m_status));
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Fail("no " + what + " within " + std::to_string(m_deadlineMs) + " ms");
        // An X event or the program's exit wakes the wait. What no event tells (a file written, a
        // pixel drawn) is looked at again now and then; a look at the windows or the idle answer
        // then costs nothing while no event said they changed.
        m_x->wait(static_cast<int>(std::min<long long>(left, 50)));
        m_x->woken = true;
    }
}

bool UiSession::Start(const std::string& mainName) {
    m_x = std::make_unique<X>();
    XSetErrorHandler(ignoreXError);
    m_x->dpy = XOpenDisplay(nullptr);
    if (!m_x->dpy) return Fail("no X display to open");
    m_x->xcb = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_x->xcb)) return Fail("no XCB connection to the X display");
    XDisplay* d = m_x->dpy;
    m_x->root = DefaultRootWindow(d);
    m_x->pid = XInternAtom(d, "_NET_WM_PID", False);
    m_x->name = XInternAtom(d, "_NET_WM_NAME", False);
    m_x->utf8 = XInternAtom(d, "UTF8_STRING", False);
    m_x->items = XInternAtom(d, "_TALVO_MENU_ITEMS", False);
    m_x->ping = XInternAtom(d, "_TALVO_PING", False);
    m_x->idle = XInternAtom(d, "_TALVO_IDLE", False);
    m_x->protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    m_x->deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    const uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_x->xcb, static_cast<xcb_window_t>(m_x->root), XCB_CW_EVENT_MASK, &rootEvents);

    PrepareProgramHome(m_home);
    static int sessions = 0;
    m_err = m_home + "/ui-stderr." + std::to_string(++sessions);
    std::vector<std::string> env = {"TALVO_HOME=" + m_home, "TALVO_AUDIO=virtual", "TALVO_MIDI=virtual"};
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("TALVO_", 0) == 0) continue;
        env.push_back(v);
    }
    // The program scans LV2 plug-ins at start: only those a test puts in a folder of its own,
    // never the user's.
    if (std::none_of(env.begin(), env.end(), [](const std::string& v) { return v.rfind("LV2_PATH=", 0) == 0; }))
        env.push_back("LV2_PATH=" + m_home + "/lv2");
    for (const auto& [name, value] : m_environment) {
        std::erase_if(env, [&](const std::string& v) { return v.rfind(name + "=", 0) == 0; });
        if (!value.empty()) env.push_back(name + "=" + value);
    }
    if (!SpawnProgram(m_program, m_args, env, m_err, &m_pid)) {
        m_pid = -1;
        return Fail("could not start " + m_program);
    }
    m_x->exitFd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
    return WaitMain(mainName);
}

bool UiSession::WaitMain(const std::string& mainName) {
    XDisplay* d = m_x->dpy;
    const bool shown = WaitFor("main window named \"" + mainName + "\"", [&] {
        for (const UiWindow& w : Windows(true)) {
            if (w.name.find(mainName) == std::string::npos) continue;
            XWindowAttributes a;
            if (!XGetWindowAttributes(d, w.id, &a) || a.override_redirect) continue;
            m_main = w;
            return true;
        }
        return false;
    });
    if (!shown) return false;
    m_x->main = static_cast<xcb_window_t>(m_main.id);
    return WaitIdle();
}

namespace {

// A window's text from its _NET_WM_NAME (UTF-8) or else its WM_NAME.
std::string nameOf(const xcb_get_property_reply_t* netName, const xcb_get_property_reply_t* wmName, xcb_atom_t utf8) {
    if (netName && netName->type == utf8 && netName->format == 8)
        return std::string(static_cast<const char*>(xcb_get_property_value(netName)),
                           static_cast<size_t>(xcb_get_property_value_length(netName)));
    if (wmName && wmName->type == XCB_ATOM_STRING && wmName->format == 8) {
        const char* text = static_cast<const char*>(xcb_get_property_value(wmName));
        const size_t length = static_cast<size_t>(xcb_get_property_value_length(wmName));
        return std::string(text, std::find(text, text + length, '\0'));
    }
    return {};
}

}  // namespace

// A wait looks at the windows at each wake, so they are read again only after an event says they
// changed (a window made, shown, hidden, moved or gone: the tree again; a name: that name).
std::vector<UiWindow> UiSession::Windows(bool topOnly) {
    std::vector<UiWindow> out;
    if (!m_x || !m_x->xcb) return out;
    if (m_x->woken)
        m_x->takeEvents();
    else
        m_x->sync();
    if (!m_x->treeKnown)
        ReadTree();
    else if (!m_x->renamed.empty())
        ReadNames();
    for (const X::Known& k : m_x->tree)
        if (k.top || !topOnly) out.push_back(k.w);
    return out;
}

void UiSession::ReadNames() {
    xcb_connection_t* c = m_x->xcb;
    std::vector<xcb_window_t> ids;
    ids.swap(m_x->renamed);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    struct Asked {
        X::Known* known;
        xcb_get_property_cookie_t netName, wmName;
    };
    std::vector<Asked> asked;
    for (X::Known& k : m_x->tree) {
        const xcb_window_t w = static_cast<xcb_window_t>(k.w.id);
        if (!std::binary_search(ids.begin(), ids.end(), w)) continue;
        asked.push_back({&k, xcb_get_property(c, 0, w, static_cast<xcb_atom_t>(m_x->name), static_cast<xcb_atom_t>(m_x->utf8), 0, 1 << 20),
                         xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, BUFSIZ)});
    }
    for (const Asked& a : asked) {
        xcb_get_property_reply_t* netName = xcb_get_property_reply(c, a.netName, nullptr);
        xcb_get_property_reply_t* wmName = xcb_get_property_reply(c, a.wmName, nullptr);
        a.known->w.name = nameOf(netName, wmName, static_cast<xcb_atom_t>(m_x->utf8));
        free(netName);
        free(wmName);
    }
}

// The whole tree over the XCB connection in batches: the requests for all windows of one level
// are sent at once and their replies read after, a round trip per level. Each window is asked
// for its events of change in the same batch before it is read, so no change between the two is
// missed.
void UiSession::ReadTree() {
    xcb_connection_t* c = m_x->xcb;
    m_x->treeKnown = true;  // an event from here on marks it stale again
    m_x->renamed.clear();
    m_x->tree.clear();
    xcb_query_tree_reply_t* rootTree = xcb_query_tree_reply(c, xcb_query_tree(c, m_x->root), nullptr);
    if (!rootTree) {
        m_x->treeKnown = false;
        return;
    }
    // Every top-level window tells when its _NET_WM_PID is set: the program's may get it late.
    const uint32_t topEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
    const uint32_t ownEvents = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    struct Node {
        UiWindow w;
        bool viewable = false;
        std::vector<size_t> kids;  // the topmost first
    };
    std::vector<Node> nodes;
    std::vector<size_t> level, roots;
    const uint32_t me = static_cast<uint32_t>(m_pid);
    // The program's top-level windows, bottom first: the root's children, or under a window
    // manager the windows its frames hold (a frame or two deep).
    struct Candidate {
        xcb_window_t window;
        size_t rank;  // the place of its root child in the root's stacking
    };
    std::vector<Candidate> candidates;
    for (int i = 0; i < xcb_query_tree_children_length(rootTree); ++i)
        candidates.push_back({xcb_query_tree_children(rootTree)[i], static_cast<size_t>(i)});
    free(rootTree);
    std::vector<std::pair<size_t, xcb_window_t>> found;
    for (int depth = 0; depth < 3 && !candidates.empty(); ++depth) {
        std::vector<xcb_get_property_cookie_t> pids;
        for (const Candidate& w : candidates) {
            if (depth == 0) xcb_change_window_attributes(c, w.window, XCB_CW_EVENT_MASK, &topEvents);
            pids.push_back(xcb_get_property(c, 0, w.window, static_cast<xcb_atom_t>(m_x->pid), XCB_ATOM_CARDINAL, 0, 1));
        }
        std::vector<Candidate> frames;
        for (size_t i = 0; i < candidates.size(); ++i) {
            xcb_get_property_reply_t* r = xcb_get_property_reply(c, pids[i], nullptr);
            if (r && r->format == 32 && xcb_get_property_value_length(r) == 4 &&
                *static_cast<const uint32_t*>(xcb_get_property_value(r)) == me)
                found.push_back({candidates[i].rank, candidates[i].window});
            else if (depth < 2)
                frames.push_back(candidates[i]);
            free(r);
        }
        std::vector<xcb_query_tree_cookie_t> trees;
        for (const Candidate& f : frames) trees.push_back(xcb_query_tree(c, f.window));
        candidates.clear();
        for (size_t i = 0; i < frames.size(); ++i)
            if (xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, trees[i], nullptr)) {
                for (int k = 0; k < xcb_query_tree_children_length(t); ++k)
                    candidates.push_back({xcb_query_tree_children(t)[k], frames[i].rank});
                free(t);
            }
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& f : found) {
        nodes.push_back({});
        nodes.back().w.id = f.second;
    }
    // The topmost first.
    for (size_t i = nodes.size(); i-- > 0;) roots.push_back(i);
    level = roots;
    while (!level.empty()) {
        struct Asked {
            xcb_get_window_attributes_cookie_t attributes;
            xcb_get_geometry_cookie_t geometry;
            xcb_translate_coordinates_cookie_t place;
            xcb_get_property_cookie_t netName, wmName;
            xcb_query_tree_cookie_t tree;
        };
        std::vector<Asked> asked;
        asked.reserve(level.size());
        for (size_t n : level) {
            const xcb_window_t w = static_cast<xcb_window_t>(nodes[n].w.id);
            xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &ownEvents);
            Asked a;
            a.attributes = xcb_get_window_attributes(c, w);
            a.geometry = xcb_get_geometry(c, w);
            a.place = xcb_translate_coordinates(c, w, static_cast<xcb_window_t>(m_x->root), 0, 0);
            a.netName = xcb_get_property(c, 0, w, static_cast<xcb_atom_t>(m_x->name), static_cast<xcb_atom_t>(m_x->utf8), 0, 1 << 20);
            a.wmName = xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, BUFSIZ);
            a.tree = xcb_query_tree(c, w);
            asked.push_back(a);
        }
        std::vector<size_t> next;
        for (size_t i = 0; i < level.size(); ++i) {
            const Asked& a = asked[i];
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(c, a.attributes, nullptr);
            xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, a.geometry, nullptr);
            xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(c, a.place, nullptr);
            xcb_get_property_reply_t* netName = xcb_get_property_reply(c, a.netName, nullptr);
            xcb_get_property_reply_t* wmName = xcb_get_property_reply(c, a.wmName, nullptr);
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, a.tree, nullptr);
            const size_t n = level[i];
            if (attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
                Node& node = nodes[n];
                node.viewable = true;
                node.w.name = nameOf(netName, wmName, static_cast<xcb_atom_t>(m_x->utf8));
                if (place) {
                    node.w.x = place->dst_x;
                    node.w.y = place->dst_y;
                }
                node.w.width = geometry->width;
                node.w.height = geometry->height;
                if (tree) {
                    const xcb_window_t* kids = xcb_query_tree_children(tree);
                    for (int k = xcb_query_tree_children_length(tree); k-- > 0;) {
                        nodes[n].kids.push_back(nodes.size());
                        next.push_back(nodes.size());
                        nodes.push_back({});
                        nodes.back().w.id = kids[k];
                    }
                }
            }
            free(attributes);
            free(geometry);
            free(place);
            free(netName);
            free(wmName);
            free(tree);
        }
        level = std::move(next);
    }
    // Depth first, each window before its children.
    std::function<void(size_t, bool)> walk = [&](size_t n, bool top) {
        if (!nodes[n].viewable) return;
        m_x->tree.push_back({nodes[n].w, top});
        for (size_t k : nodes[n].kids) walk(k, false);
    };
    for (size_t n : roots) walk(n, true);
}

bool UiSession::WaitIdle() {
    if (!m_main) return Fail("the program has no main window");
    const long ping = ++m_ping;
    XChangeProperty(m_x->dpy, m_main.id, m_x->ping, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&ping), 1);
    XFlush(m_x->dpy);
    // The main window was read (ReadTree), so it tells of each change of its answer: after the
    // first look the answer is read again only when it changed.
    const bool idle = WaitFor("idle answer " + std::to_string(ping), [&] {
        if (m_x->woken && !m_x->idleNews) return false;
        m_x->idleNews = false;
        long seen = 0;
        return m_x->cardinal(m_main.id, m_x->idle, &seen) && seen >= ping;
    });
    // A program that stopped answering: where its threads are says why.
    if (!idle && Running()) m_error += StuckReport();
    return idle;
}

std::string UiSession::WindowList() {
    std::string list;
    for (const UiWindow& w : FindWindows("")) list += "[" + w.name + "] ";
    return list;
}

std::vector<UiWindow> UiSession::FindWindows(const std::string& name, bool topOnly) {
    std::vector<UiWindow> out;
    for (UiWindow& w : Windows(topOnly))
        if (w.name.find(name) != std::string::npos) out.push_back(w);
    return out;
}

namespace {
UiWindow WaitNamed(UiSession& ui, const std::string& name, bool topOnly) {
    UiWindow found;
    ui.WaitFor(std::string(topOnly ? "top-level " : "") + "window named \"" + name + "\"", [&] {
        std::vector<UiWindow> all = ui.FindWindows(name, topOnly);
        if (all.empty()) return false;
        found = all.front();
        return true;
    });
    return found;
}
bool WaitNoneNamed(UiSession& ui, const std::string& name, bool topOnly) {
    return ui.WaitFor(std::string("end of the ") + (topOnly ? "top-level " : "") + "window named \"" + name + "\"",
                      [&] { return ui.FindWindows(name, topOnly).empty(); });
}
}  // namespace

UiWindow UiSession::WaitWindow(const std::string& name) { return WaitNamed(*this, name, false); }
bool UiSession::WaitNoWindow(const std::string& name) { return WaitNoneNamed(*this, name, false); }
UiWindow UiSession::WaitTopWindow(const std::string& name) { return WaitNamed(*this, name, true); }
bool UiSession::WaitNoTopWindow(const std::string& name) { return WaitNoneNamed(*this, name, true); }

std::string UiSession::WindowItems(unsigned long id) {
    std::string out;
    return m_x && m_x->text(id, m_x->items, m_x->utf8, &out) ? out : std::string();
}

std::string UiSession::WindowText(unsigned long id) {
    std::string text;
    if (!m_x || !m_x->text(id, XA_WM_NAME, XA_STRING, &text)) return {};
    return text.substr(0, text.find('\0'));
}

std::vector<UiMenuItem> UiSession::WaitMenu(const std::string& item) {
    std::vector<UiMenuItem> items;
    WaitFor(item.empty() ? std::string("an open menu") : "an open menu with \"" + item + "\"", [&] {
        for (const UiWindow& w : Windows(true)) {
            std::string list;
            if (!m_x->text(w.id, m_x->items, m_x->utf8, &list)) continue;
            std::vector<UiMenuItem> got;
            bool has = item.empty();
            for (const std::string& line : split(list, '\n')) {
                UiMenuItem it;
                if (line == "-") {
                    it.separator = true;
                    got.push_back(it);
                    continue;
                }
                std::vector<std::string> f = split(line, '\t');
                if (f.size() < 4) continue;
                it.text = f[0];
                it.accel = f[1];
                it.enabled = f[2].rfind("enabled", 0) == 0;
                it.checked = f[2].find("checked") != std::string::npos;
                it.popup = f[2].find("popup") != std::string::npos;
                std::sscanf(f[3].c_str(), "%d,%d,%d,%d", &it.left, &it.top, &it.right, &it.bottom);
                it.left += w.x;
                it.right += w.x;
                it.top += w.y;
                it.bottom += w.y;
                if (it.text == item || stripMnemonic(it.text) == item) has = true;
                got.push_back(it);
            }
            if (has) {
                items = std::move(got);
                return true;
            }
        }
        return false;
    });
    return items;
}

bool UiSession::WaitMenuClosed() {
    return WaitFor("the menus to close", [&] {
        for (const UiWindow& w : Windows(true)) {
            std::string list;
            if (m_x->text(w.id, m_x->items, m_x->utf8, &list)) return false;
        }
        return true;
    });
}

bool UiSession::SendInput() {
    X& x = *m_x;
    // xdotool ended each command by closing its connection, which waits for the server.
    XSync(x.dpy, False);
    x.pause = 0;
    if (std::exchange(x.pressQueued, false)) x.pressSent = Clock::now();
    if (!x.badKey.empty()) return Fail("no key for \"" + std::exchange(x.badKey, std::string()) + "\" on the server's keyboard");
    return true;
}

// xdotool's click: a press, 12 ms, the release.
bool UiSession::Click(int x, int y, int button) {
    m_x->motion(x, y);
    m_x->button(button, true);
    m_x->pause = 12;
    m_x->button(button, false);
    return SendInput() && WaitIdle();
}

bool UiSession::DoubleClick(int x, int y, int button) {
    m_x->motion(x, y);
    for (int i = 0; i < 2; ++i) {
        if (i) m_x->pause = 60;
        m_x->button(button, true, i == 1);
        m_x->pause = 12;
        m_x->button(button, false);
    }
    return SendInput() && WaitIdle();
}

bool UiSession::ClickIn(const UiWindow& w, int x, int y, int button) { return Click(w.x + x, w.y + y, button); }

// No window manager runs: the window goes where it is asked to, as xdotool's windowmove did.
bool UiSession::MoveWindow(const UiWindow& w, int x, int y) {
    XMoveWindow(m_x->dpy, w.id, x, y);
    return SendInput() && WaitIdle();
}

bool UiSession::ClickWith(int x, int y, const std::string& modifier, int button) {
    m_x->motion(x, y);
    m_x->chord(modifier, true, false, 12);
    m_x->button(button, true);
    m_x->pause = 12;
    m_x->button(button, false);
    // The modifier is let go once the program has handled the click: a command it starts may
    // look at the keyboard's state only after the menu or the press is done with.
    if (!SendInput() || !WaitIdle()) return false;
    m_x->chord(modifier, false, true, 12);
    return SendInput() && WaitIdle();
}

bool UiSession::Drag(int x0, int y0, int x1, int y1, int button) {
    if (!MouseDown(x0, y0, button)) return false;
    const int steps = 8;
    for (int i = 1; i <= steps; ++i) m_x->motion(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
    return SendInput() && WaitIdle() && MouseUp(button);
}

bool UiSession::MouseDown(int x, int y, int button) {
    m_x->motion(x, y);
    m_x->button(button, true);
    return SendInput() && WaitIdle();
}

bool UiSession::MouseMove(int x, int y) { return MouseMoveNoWait(x, y) && WaitIdle(); }

bool UiSession::MouseMoveNoWait(int x, int y) {
    m_x->motion(x, y);
    return SendInput();
}

bool UiSession::MouseUp(int button) {
    m_x->button(button, false);
    return SendInput() && WaitIdle();
}

bool UiSession::KeyDown(const std::string& key) {
    m_x->chord(key, true, false, 12);
    return SendInput() && WaitIdle();
}

bool UiSession::KeyUp(const std::string& key) {
    m_x->chord(key, false, true, 12);
    return SendInput() && WaitIdle();
}

// Keys go where the program's focus is once it has handled what came before: a window that was
// just shown may be on the screen before it is activated, and a key sent then reaches the window
// it replaces.
bool UiSession::Key(const std::string& keys) { return (!m_main || WaitIdle()) && KeyNoWait(keys) && WaitIdle(); }

bool UiSession::KeyNoWait(const std::string& keys) {
    for (const std::string& k : split(keys, ' '))
        if (!k.empty()) m_x->chord(k, true, true);
    return SendInput();
}

// As xdotool's type: each character a press and a release, 6 ms apart.
bool UiSession::Type(const std::string& text) {
    if (m_main && !WaitIdle()) return false;
    for (KeySym sym : typedKeysyms(text)) {
        const std::string name = XKeysymToString(sym) ? XKeysymToString(sym) : std::to_string(sym);
        m_x->key(sym, name, true, 6);
        m_x->key(sym, name, false, 6);
    }
    return SendInput() && WaitIdle();
}

bool UiSession::OpenMenu(const std::string& mnemonics) {
    if (mnemonics.empty()) return Fail("OpenMenu needs a mnemonic");
    if (!Key(std::string("alt+") + mnemonics[0])) return false;
    for (size_t i = 1; i < mnemonics.size(); ++i) {
        if (WaitMenu().empty()) return false;
        if (!Key(std::string(1, mnemonics[i]))) return false;
    }
    return mnemonics.size() > 1 || !WaitMenu().empty();
}

bool UiSession::StopTransport() {
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_deadlineMs);
    for (bool asked = false;;) {
        if (!Key("alt+t")) return false;
        const std::vector<UiMenuItem> items = WaitMenu("&Stop");
        if (items.empty()) return false;
        bool playing = false;
        for (const UiMenuItem& i : items)
            if (i.text == "&Stop") playing = i.enabled;
        if (playing && !asked) {
            if (!(Key("s") && WaitMenuClosed())) return false;
            asked = true;
            continue;  // read the menu again: the stop is seen, not assumed
        }
        // The first Escape only takes the popup back to the menu bar, which keeps the keys and the
        // next click until the second.
        if (!(Key("Escape") && WaitMenuClosed() && Key("Escape"))) return false;
        if (!playing) return true;
        if (Clock::now() >= deadline)
            return Fail("the transport still plays " + std::to_string(m_deadlineMs) + " ms after Transport > Stop");
    }
}

bool UiSession::Save() { return Key("ctrl+s"); }

bool UiSession::AnswerFileDialog(const std::string& mnemonics, const std::string& title, const std::string& path) {
    return OpenMenu(mnemonics) && WaitWindow(title) && Key("Home shift+End") && Type(path) && Key("Return") &&
           WaitNoWindow(title);
}

bool UiSession::PrintFromPreview(const std::string& mnemonics, const std::string& path, const std::string& pages) {
    if (!(OpenMenu(mnemonics) && WaitTopWindow("Print Preview") && WaitIdle() && Key("alt+p") &&
          WaitNoTopWindow("Print Preview") && WaitTopWindow("Print") && WaitIdle() && Key("Home shift+End") && Type(path)))
        return false;
    if (!pages.empty()) {
        const size_t dash = pages.find('-');
        const std::string from = pages.substr(0, dash), to = dash == std::string::npos ? from : pages.substr(dash + 1);
        if (!(Key("alt+g alt+f") && Key("Home shift+End") && Type(from) && Key("alt+t Home shift+End") && Type(to))) return false;
    }
    return Key("Return") && WaitNoTopWindow("Print");
}

bool UiSession::PaintMark(int x, int y, uint32_t rgb) {
    XDisplay* d = m_x ? m_x->dpy : nullptr;
    if (!d) return false;
    GC gc = XCreateGC(d, m_x->root, 0, nullptr);
    if (!gc) return false;
    // The program's child windows draw into their top window, so the mark goes over them all.
    XSetSubwindowMode(d, gc, IncludeInferiors);
    XSetForeground(d, gc, rgb);
    XFillRectangle(d, m_x->root, gc, x, y, 6, 6);
    XFreeGC(d, gc);
    XSync(d, False);
    return true;
}

// The whole screen through the socket, for a server without the damage extension or shared
// memory.
bool UiSession::WholeScreenshot(UiScreenshot* shot) {
    XDisplay* d = m_x->dpy;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, m_x->root, &a)) return false;
    XImage* image = XGetImage(d, m_x->root, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (!image) return false;
    shot->width = a.width;
    shot->height = a.height;
    shot->pixels.resize(static_cast<size_t>(a.width) * static_cast<size_t>(a.height));
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            shot->pixels[static_cast<size_t>(y) * static_cast<size_t>(a.width) + static_cast<size_t>(x)] =
                static_cast<uint32_t>(((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16));
        }
    XDestroyImage(image);
    return true;
}

UiScreenshot UiSession::Screenshot() { return Screenshot(0, 0, 1 << 15, 1 << 15); }

UiScreenshot UiSession::Screenshot(int x, int y, int width, int height) {
    UiScreenshot shot;
    X& s = *m_x;
    if (!s.openScreen()) {
        UiScreenshot whole;
        if (!WholeScreenshot(&whole)) return shot;
        s.screenWidth = whole.width;
        s.screenHeight = whole.height;
        s.shown = std::make_shared<std::vector<uint32_t>>(std::move(whole.pixels));
    }
    const int x0 = std::clamp(x, 0, s.screenWidth), y0 = std::clamp(y, 0, s.screenHeight);
    const int x1 = std::clamp(x + std::max(width, 0), x0, s.screenWidth);
    const int y1 = std::clamp(y + std::max(height, 0), y0, s.screenHeight);
    if (s.damageEvent && !s.refresh(x0, y0, x1, y1)) return shot;
    shot.left = x0;
    shot.top = y0;
    shot.width = x1 - x0;
    shot.height = y1 - y0;
    if (shot.width == s.screenWidth && shot.height == s.screenHeight) {
        shot.screen = s.shown;
        return shot;
    }
    shot.pixels.resize(static_cast<size_t>(shot.width) * static_cast<size_t>(shot.height));
    for (int row = y0; row < y1; ++row) {
        const auto from = s.shown->begin() + static_cast<ptrdiff_t>(row) * s.screenWidth;
        std::copy(from + x0, from + x1, shot.pixels.begin() + static_cast<ptrdiff_t>(row - y0) * shot.width);
    }
    return shot;
}

bool UiSession::SaveScreenshot(const std::string& path) {
    return onPath("import") && runCommand({"import", "-window", "root", path}) == 0;
}

// What a program that did not end was doing: its windows and each thread's stack (gdb, where
// installed), read before it is killed.
std::string UiSession::StuckReport() {
    std::string report = "\nits windows: " + WindowList();
    if (!onPath("gdb")) return report + "\n(no gdb to read its threads' stacks)";
    // Bounded: a debugger that cannot attach or hangs must not hold the test.
    const std::string cmd = "timeout 60 gdb -p " + std::to_string(m_pid) +
                            " -batch -nx -ex 'set pagination off' -ex 'thread apply all bt 30' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return report;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    // Only the stacks: gdb's own chatter about loading symbols is no news.
    std::string stacks;
    for (const std::string& line : split(out, '\n'))
        if (line.rfind("Thread ", 0) == 0 || line.rfind("#", 0) == 0) stacks += line + "\n";
    return report + "\nits threads:\n" + stacks;
}

int UiSession::WaitExit() {
    if (m_pid <= 0) return -1;
    const bool ended = WaitFor("exit", [&] { return !Running(); });
    if (!ended) {
        m_error += StuckReport();
        kill(m_pid, SIGKILL);
        int st = 0;
        waitpid(m_pid, &st, 0);
        m_status = 1000;
        return -1;
    }
    return m_status;
}

int UiSession::Quit() {
    if (m_pid <= 0) return -1;
    RequestClose();
    return WaitExit();
}

int UiSession::QuitDiscardingChanges() {
    if (!RequestClose() || !WaitWindow("Cancel")) return -1;
    // The answer ends the program, so the key may find no program left to wait on.
    if (!Key("n") && Running()) return -1;
    return WaitExit();
}

bool UiSession::RequestClose() {
    if (m_pid <= 0 || !m_main || !Running()) return false;
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = m_main.id;
    e.xclient.message_type = m_x->protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(m_x->deleteWindow);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_x->dpy, m_main.id, False, NoEventMask, &e);
    XFlush(m_x->dpy);
    return true;
}

}  // namespace talvotest
