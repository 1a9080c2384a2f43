// A Standard MIDI File dropped on the clip pane from another X client (as a file of its
// text/uri-list): its tracks are pasted onto the rows from the one under the drop, at the drop's
// time, as one undo step; a file that does not read or has more tracks than the rows from there
// on is refused with a message and nothing changes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"

#define Display XDisplay
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Display

namespace {

using talvotest::FileBytes;
using talvotest::UiSession;
using talvotest::UiWindow;

const char* kSong =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n2, 1920, Note_on_c, 0, 60, 100\n2, 2400, Note_off_c, 0, 60, 0\n"
    "2, 2400, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bravo\"\n3, 1920, Note_on_c, 0, 62, 100\n3, 2400, Note_off_c, 0, 62, 0\n"
    "3, 2400, End_track\n"
    "0, 0, End_of_file\n";

// Two tracks of notes and a tempo track.
const char* kDropped =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Note_on_c, 0, 70, 100\n2, 480, Note_off_c, 0, 70, 0\n"
    "2, 960, Note_on_c, 0, 71, 100\n2, 1440, Note_off_c, 0, 71, 0\n2, 1440, End_track\n"
    "3, 0, Start_track\n3, 0, Note_on_c, 0, 72, 100\n3, 480, Note_off_c, 0, 72, 0\n3, 480, End_track\n"
    "0, 0, End_of_file\n";

// The other client: its window owns the drag's selection and hands over one file's URI.
struct FileSource {
    XDisplay* x = nullptr;
    Window win = 0;
    Atom aware = 0, enter = 0, position = 0, status = 0, drop = 0, finished = 0, selection = 0, uriList = 0, copy = 0;
    std::string uri;
    bool accepted = false;
    ~FileSource() {
        if (x) XCloseDisplay(x);
    }
    bool Open() {
        x = XOpenDisplay(nullptr);
        if (!x) return false;
        const int screen = DefaultScreen(x);
        win = XCreateSimpleWindow(x, RootWindow(x, screen), 0, 0, 20, 20, 0, 0, WhitePixel(x, screen));
        aware = XInternAtom(x, "XdndAware", False);
        enter = XInternAtom(x, "XdndEnter", False);
        position = XInternAtom(x, "XdndPosition", False);
        status = XInternAtom(x, "XdndStatus", False);
        drop = XInternAtom(x, "XdndDrop", False);
        finished = XInternAtom(x, "XdndFinished", False);
        selection = XInternAtom(x, "XdndSelection", False);
        uriList = XInternAtom(x, "text/uri-list", False);
        copy = XInternAtom(x, "XdndActionCopy", False);
        XSetSelectionOwner(x, selection, win, CurrentTime);
        XSync(x, False);
        return XGetSelectionOwner(x, selection) == win;
    }
    Window SiteAt(int rx, int ry) {
        Window child = 0;
        int wx = 0, wy = 0;
        XTranslateCoordinates(x, DefaultRootWindow(x), DefaultRootWindow(x), rx, ry, &wx, &wy, &child);
        return child;
    }
    void Send(Window to, Atom type, long l1, long l2, long l3, long l4) {
        XEvent e = {};
        e.xclient.type = ClientMessage;
        e.xclient.window = to;
        e.xclient.message_type = type;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(win);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(x, to, False, NoEventMask, &e);
        XFlush(x);
    }
    // Answers the program's requests until the reply of the type comes.
    bool Await(Atom type) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            while (XPending(x)) {
                XEvent e;
                XNextEvent(x, &e);
                if (e.type == SelectionRequest) {
                    const XSelectionRequestEvent& r = e.xselectionrequest;
                    XEvent n = {};
                    n.xselection.type = SelectionNotify;
                    n.xselection.requestor = r.requestor;
                    n.xselection.selection = r.selection;
                    n.xselection.target = r.target;
                    n.xselection.time = r.time;
                    n.xselection.property = None;
                    if (r.selection == selection && r.target == uriList) {
                        const std::string list = uri + "\r\n";
                        XChangeProperty(x, r.requestor, r.property, uriList, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
                        n.xselection.property = r.property;
                    }
                    XSendEvent(x, r.requestor, False, NoEventMask, &n);
                    XFlush(x);
                } else if (e.type == ClientMessage && e.xclient.message_type == type) {
                    if (type == finished) accepted = (e.xclient.data.l[1] & 1) != 0;
                    if (type == status) accepted = (e.xclient.data.l[1] & 1) != 0;
                    return true;
                }
            }
            // The other client's own wait for the program's next message; bounded above.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // The whole drag of the file onto the root point: enter, one position, drop.
    bool DropAt(const std::string& path, int rx, int ry) {
        uri = "file://" + path;
        const Window site = SiteAt(rx, ry);
        if (!site) return false;
        Send(site, enter, 5L << 24, static_cast<long>(uriList), 0, 0);
        Send(site, position, 0, (long(rx) << 16) | ry, CurrentTime, static_cast<long>(copy));
        if (!Await(status)) return false;
        Send(site, drop, 0, CurrentTime, 0, 0);
        return Await(finished);
    }
};

class ClipsMidiDropUi : public talvotest::EditSongTest {
protected:
    std::map<int, std::vector<long>> Notes() {
        std::map<int, std::vector<long>> out;
        Saved();
        for (const std::string& line :
             talvotest::ToolLines("midicsv '" + song + "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 {print $1, $2, $5}'")) {
            const int track = std::atoi(line.c_str());
            out[track].push_back(std::atol(line.c_str() + line.find(' ') + 1));
        }
        return out;
    }
    std::string MidiFile(const char* csv, const std::string& name) {
        const std::string text = home.file(name + ".csv"), mid = home.file(name);
        std::ofstream(text) << csv;
        return talvotest::RunTool("csvmidi '" + text + "' '" + mid + "'").Ok() ? mid : std::string();
    }
};

TEST_F(ClipsMidiDropUi, ADroppedMidiFileIsPastedAtTheDropsRowAndTime) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "target.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiWindow pane = ui.WaitWindow("Tracks"), clips = ui.WaitWindow("Clips"), alpha = ui.WaitWindow("Alpha");
    ASSERT_TRUE(pane && clips && alpha && ui.WaitIdle()) << ui.Error();
    const std::string dropped = MidiFile(kDropped, "two.mid");
    ASSERT_FALSE(dropped.empty());
    // The same file cut short inside its first track.
    std::ofstream(home.file("cut.mid"), std::ios::binary) << FileBytes(dropped).substr(0, 20);
    const int rowY = clips.y + (alpha.y - pane.y) + alpha.height / 2;
    FileSource source;
    ASSERT_TRUE(source.Open());

    // The two tracks onto Alpha and Bravo at 100 pixels (tick 9600).
    bool ok = false;
    std::thread t([&] { ok = source.DropAt(dropped, clips.x + 100, rowY); });
    t.join();
    ASSERT_TRUE(ok) << "the program answered the drop";
    EXPECT_TRUE(source.accepted);
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    std::map<int, std::vector<long>> notes = Notes();
    EXPECT_EQ(notes[2], (std::vector<long>{1920, 9600, 10560}));
    EXPECT_EQ(notes[3], (std::vector<long>{1920, 9600}));
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), unedited) << "one undo takes the drop back";

    // Refused with a message, nothing changed: a file cut short, and two tracks onto the last row.
    const std::string cut = home.file("cut.mid");
    struct Refusal {
        const char* what;
        std::string path;
        int y;
    };
    const Refusal refusals[] = {{"a file cut short", cut, rowY}, {"more tracks than rows", dropped, rowY + alpha.height}};
    for (const Refusal& r : refusals) {
        std::thread u([&] { ok = source.DropAt(r.path, clips.x + 100, r.y); });
        u.join();
        EXPECT_TRUE(ok) << r.what;
        EXPECT_FALSE(source.accepted) << r.what;
        // The message comes once the drop is answered.
        ASSERT_TRUE(ui.WaitFor("the message", [&] {
            for (const UiWindow& w : ui.FindWindows("Talvo"))
                if (w.name == "Talvo") return true;
            return false;
        })) << r.what << ": " << ui.WindowList();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        EXPECT_EQ(Saved(), unedited) << r.what;
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
