// The system-exclusive librarian as a user meets it: View > System Exclusive lists the 8192 bank
// slots; an identity request loaded from a file into bank 0 and sent reaches the MIDI output
// byte for byte (cmp against the file); files without F7, empty or past the size cap are refused
// with their message and the bank as it was; Enter edits the bytes as text ("F0 7G F7" refused
// with the G selected), Delete asks first. A project whose banks go out at load asks, and the
// "ask every time" switch is stored the moment it is clicked. A receive without MIDI input says so;
// with one, it sends the dump request picked and keeps what the input brings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::FileBytes;
using talvotest::RunTool;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr const char* kSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 3840, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Note_on_c, 0, 60, 100\n"
    "2, 480, Note_off_c, 0, 60, 0\n"
    "2, 480, End_track\n"
    "0, 0, End_of_file\n";

using Lines = std::vector<std::string>;

// Where each of the bar's buttons sits: 30 pixels a button (its 23-pixel picture and the
// frame), 8 a separator, the first centred 17 in.
enum Button { kSend, kSendAll, kEdit, kLoad, kReceive, kRename, kPort, kAutoSend, kDelete };
int ButtonCentre(Button b) {
    const int separators = b >= kRename ? 2 : b >= kEdit ? 1 : 0;
    return 17 + 30 * int(b) + 8 * separators;
}

std::string Row(int n, const std::string& name, unsigned size, const std::string& port) {
    char text[160];
    std::snprintf(text, sizeof text, "%3d\t%s\t%7u\t--\t%s", n, name.c_str(), size, port.c_str());
    return text;
}

class SysxViewUi : public talvotest::EditSongTest {
protected:
    void SetUp() override {
        capture = home.file("capture.txt");
        environment.push_back({"TALVO_MIDI_CAPTURE", capture});
        environment.push_back({"TALVO_MIDI_INPUTS", ";"});
        // Port 1 is the first virtual output (output 0 of the capture).
        std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n";
        ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "sysx.mid"));
        if (!Ready()) return;
        UiSession& ui = Ui();
        ASSERT_TRUE(ui.OpenMenu("vx")) << ui.Error();
        list = ui.WaitWindow("System Exclusive List");
        bar = ui.WaitWindow("System Exclusive Tools");
        ASSERT_TRUE(list && bar && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    }
    Lines Shown() { return talvotest::SplitLines(Ui().WindowItems(list.id)); }
    std::string ShownRow(size_t n) {
        const Lines lines = Shown();
        return n < lines.size() ? lines[n] : "(no row " + std::to_string(n) + ")";
    }
    bool WaitRow(size_t n, const std::string& row) {
        return Ui().WaitFor("row " + std::to_string(n) + " shown", [&] { return ShownRow(n) == row; });
    }
    // The row clicked: the list's lines are as high as its font's lines.
    bool ClickRow(int n) {
        const int height = rowHeight > 0 ? rowHeight : 14;
        return Ui().Click(list.x + 40, list.y + 3 + n * height + height / 2) && Ui().WaitIdle();
    }
    bool Press(Button b) { return Ui().Click(bar.x + ButtonCentre(b), bar.y + 2 + 11) && Ui().WaitIdle(); }
    // Load on the selected row with the file named.
    bool LoadFile(const std::string& path) {
        UiSession& ui = Ui();
        return Press(kLoad) && ui.WaitWindow("Open") && ui.Key("Home shift+End") && ui.Type(path) && ui.Key("Return") &&
               ui.WaitNoWindow("Open");
    }
    bool Answer(const std::string& text, const std::string& key) {
        UiSession& ui = Ui();
        return ui.WaitWindow(text) && ui.Key(key) && ui.WaitNoWindow(text) && ui.WaitIdle();
    }
    void Shot(const std::string& name) {
        if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) Ui().SaveScreenshot(std::string(folder) + "/" + name);
    }
    // The bytes of the capture's long messages to output 0, as binary.
    std::string CapturedSysx() {
        std::ifstream in(capture);
        std::string line, bytes;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            int port = -1;
            long long ms = 0;
            std::string first;
            if (!(words >> port >> ms >> first) || port != 0 || first != "F0") continue;
            bytes += char(0xF0);
            for (std::string b; words >> b;) bytes += char(std::stoi(b, nullptr, 16));
        }
        return bytes;
    }

    std::string capture;
    UiWindow list, bar;
    int rowHeight = 0;
};

TEST_F(SysxViewUi, LoadsAFileIntoABankAndSendsItsBytes) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const Lines rows = Shown();
    ASSERT_EQ(rows.size(), 8192u) << ui.WindowItems(list.id).substr(0, 400);
    EXPECT_EQ(rows[0], Row(0, "(empty)", 0, ""));
    EXPECT_EQ(rows[8191], Row(8191, "(empty)", 0, ""));

    const std::string request = home.file("identity.syx");
    // The identity request (F0 7E 7F 06 01 F7), written by the shell's printf in octal.
    ASSERT_TRUE(RunTool("printf '\\360\\176\\177\\006\\001\\367' > '" + request + "'").Ok());
    ASSERT_TRUE(ClickRow(0) && LoadFile(request)) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(WaitRow(0, Row(0, "identity", 6, "1"))) << ShownRow(0) << ui.WindowList();
    Shot("sysx-librarian.png");

    ASSERT_TRUE(Press(kSend)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the bank sent", [&] { return CapturedSysx().size() >= 6; })) << FileBytes(capture);
    const std::string sent = home.file("sent.syx");
    { std::ofstream(sent, std::ios::binary) << CapturedSysx(); }
    EXPECT_TRUE(RunTool("cmp '" + request + "' '" + sent + "'").Ok()) << FileBytes(capture);

    Saved();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(SysxViewUi, BadFilesAreRefusedWithTheirMessageAndTheBankKept) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::string good = home.file("good.syx"), noF7 = home.file("nof7.syx"), empty = home.file("empty.syx"),
                      huge = home.file("huge.syx");
    ASSERT_TRUE(RunTool("printf '\\360\\001\\367' > '" + good + "' && printf '\\360\\176\\177\\006\\001' > '" + noF7 +
                        "' && : > '" + empty + "' && printf '\\360' > '" + huge + "' && truncate -s 16777217 '" + huge +
                        "'")
                    .Ok());
    // An empty slot keeps no bank behind after a refused file.
    ASSERT_TRUE(ClickRow(1) && LoadFile(noF7)) << ui.Error();
    ASSERT_TRUE(Answer("holds no complete system-exclusive", "Return")) << ui.Error() << ui.WindowList();
    EXPECT_EQ(ShownRow(1), Row(1, "(empty)", 0, ""));
    ASSERT_TRUE(LoadFile(empty)) << ui.Error();
    ASSERT_TRUE(Answer("holds no complete system-exclusive", "Return")) << ui.Error() << ui.WindowList();
    EXPECT_EQ(ShownRow(1), Row(1, "(empty)", 0, ""));
    ASSERT_TRUE(LoadFile(huge)) << ui.Error();
    ASSERT_TRUE(Answer("larger than 16 MB", "Return")) << ui.Error() << ui.WindowList();
    EXPECT_EQ(ShownRow(1), Row(1, "(empty)", 0, ""));

    // A bank with data: the bad file is to be added after it (Yes), and it stays as it was.
    ASSERT_TRUE(LoadFile(good) && WaitRow(1, Row(1, "good", 3, "1"))) << ui.Error() << ShownRow(1);
    ASSERT_TRUE(Press(kLoad) && Answer("already holds data", "y")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitWindow("Open") && ui.Key("Home shift+End") && ui.Type(noF7) && ui.Key("Return") &&
                ui.WaitNoWindow("Open"))
        << ui.Error();
    ASSERT_TRUE(Answer("holds no complete system-exclusive", "Return")) << ui.Error() << ui.WindowList();
    EXPECT_EQ(ShownRow(1), Row(1, "good", 3, "1"));
    Saved();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(SysxViewUi, EnterEditsTheBytesAndDeleteAsksFirst) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ClickRow(2) && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Edit System Exclusive Bank") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Type("F0 7G F7") && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("not a hexadecimal digit")) << ui.Error() << ui.WindowList();
    Shot("sysx-edit-refused.png");
    ASSERT_TRUE(Answer("not a hexadecimal digit", "Return")) << ui.Error();
    // The G is selected: what is typed takes its place.
    ASSERT_TRUE(ui.Type("F") && ui.WaitIdle()) << ui.Error();
    Shot("sysx-edit.png");
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Edit System Exclusive Bank")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(WaitRow(2, Row(2, "", 3, "1"))) << ShownRow(2);

    // Delete asks; Cancel keeps the bank, OK takes it away.
    ASSERT_TRUE(ui.Key("Delete") && ui.WaitWindow("Delete this bank?")) << ui.Error() << ui.WindowList();
    Shot("sysx-delete.png");
    ASSERT_TRUE(Answer("Delete this bank?", "Escape")) << ui.Error();
    EXPECT_EQ(ShownRow(2), Row(2, "", 3, "1"));
    ASSERT_TRUE(ui.Key("Delete") && Answer("Delete this bank?", "Return")) << ui.Error();
    ASSERT_TRUE(WaitRow(2, Row(2, "(empty)", 0, ""))) << ShownRow(2);

    // No MIDI input is open: a receive says so.
    ASSERT_TRUE(Press(kReceive)) << ui.Error();
    ASSERT_TRUE(Answer("No MIDI input is open", "Return")) << ui.Error() << ui.WindowList();
    Saved();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The librarian's own keys, with the list in front: each runs its command on the selected slot
// (a load into a bank holding data asks first), and a key whose command cannot act on an empty
// slot opens nothing.
TEST_F(SysxViewUi, EachOfTheLibrariansKeysRunsItsCommand) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::string request = home.file("identity.syx");
    ASSERT_TRUE(RunTool("printf '\\360\\176\\177\\006\\001\\367' > '" + request + "'").Ok());
    ASSERT_TRUE(ClickRow(0) && LoadFile(request) && WaitRow(0, Row(0, "identity", 6, "1"))) << ui.Error() << ShownRow(0);

    // S sends the bank, Shift+S all of them (the one bank again).
    ASSERT_TRUE(ui.Key("s")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the bank sent", [&] { return CapturedSysx().size() == 6; })) << FileBytes(capture);
    ASSERT_TRUE(ui.Key("shift+s")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("all banks sent", [&] { return CapturedSysx().size() == 12; })) << FileBytes(capture);
    // A turns the send-at-load mark on and off.
    ASSERT_TRUE(ui.Key("a")) << ui.Error();
    EXPECT_TRUE(WaitRow(0, "  0\tidentity\t      6\tyes\t1")) << ShownRow(0);
    ASSERT_TRUE(ui.Key("a")) << ui.Error();
    EXPECT_TRUE(WaitRow(0, Row(0, "identity", 6, "1"))) << ShownRow(0);

    // The keys whose commands open a window, and the key that leaves it.
    struct Case {
        const char* key;
        const char* window;
        const char* leave;
    };
    const Case cases[] = {
        {"p", "Output port", "Escape"},
        {"F2", "Bank name", "Escape"},
        {"e", "Edit System Exclusive Bank", "Escape"},
        {"l", "already holds data", "Escape"},
        {"ctrl+r", "No MIDI input is open", "Return"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ui.Key(c.key)) << c.key << ui.Error();
        EXPECT_TRUE(Answer(c.window, c.leave)) << c.key << ": " << ui.Error() << ui.WindowList();
    }
    EXPECT_EQ(ShownRow(0), Row(0, "identity", 6, "1"));

    // On an empty slot the port and the name have nothing to act on; Edit still opens.
    ASSERT_TRUE(ClickRow(1) && ui.Key("p") && ui.Key("F2") && ui.Key("e")) << ui.Error();
    EXPECT_TRUE(Answer("Edit System Exclusive Bank", "Escape")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.FindWindows("Output port").empty() && ui.FindWindows("Bank name").empty()) << ui.WindowList();
    Saved();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The edit field holds banks up to 10531 bytes (32764 characters of text); one byte more is
// refused before the dialog opens.
TEST_F(SysxViewUi, BanksTooLongForTheTextAreNotEdited) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    auto write = [&](const std::string& name, size_t bytes) {
        std::string data(bytes, char(0x11));
        data.front() = char(0xF0);
        data.back() = char(0xF7);
        const std::string path = home.file(name);
        std::ofstream(path, std::ios::binary) << data;
        return path;
    };
    const std::string fits = write("fits.syx", 10531), over = write("over.syx", 10532);
    ASSERT_TRUE(ClickRow(3) && LoadFile(over) && WaitRow(3, Row(3, "over", 10532, "1"))) << ui.Error() << ShownRow(3);
    ASSERT_TRUE(ui.Key("Return") && Answer("too large to edit as text", "Return")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.FindWindows("Edit System Exclusive Bank").empty());
    ASSERT_TRUE(ClickRow(4) && LoadFile(fits) && WaitRow(4, Row(4, "fits", 10531, "1"))) << ui.Error() << ShownRow(4);
    ASSERT_TRUE(ui.Key("Return") && ui.WaitWindow("Edit System Exclusive Bank")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Edit System Exclusive Bank")) << ui.Error();
    EXPECT_EQ(ShownRow(4), Row(4, "fits", 10531, "1"));
    Saved();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A song whose system-exclusive message becomes a bank sent at load: the question comes as the
// file opens, and its switch is in the user's store before the question is answered.
TEST(SysxAutoSendUi, TheAskAgainSwitchIsStoredWhenClicked) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("sysex.mid"), capture = home.file("capture.txt");
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 18,
                                 0, 0xF0, 3, 0x43, 0x10, 0xF7, 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
    { std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf); }
    UiSession ui(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
    ui.SetEnvironment("TALVO_MIDI_CAPTURE", capture);
    // The question comes as the file opens, before the main window shows: it is the first window.
    ASSERT_TRUE(ui.Start("Send System Exclusive")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Send System Exclusive") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/sysx-autosend.png");
    const std::string store = home.file("HKEY_CURRENT_USER.registry");
    auto stored = [&]() -> std::string {
        const std::string text = FileBytes(store);
        const size_t at = text.find("\"AskSysxAutoSend\"");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    ASSERT_TRUE(ui.Key("alt+a") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the switch stored off", [&] { return stored().find("dword 0x00000000") != std::string::npos; }))
        << stored();
    ASSERT_TRUE(ui.Key("alt+a") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the switch stored on", [&] { return stored().find("dword 0x00000001") != std::string::npos; }))
        << stored();
    // Don't Send: nothing goes out.
    ASSERT_TRUE(ui.KeyNoWait("Escape") && ui.WaitNoWindow("Send System Exclusive") && ui.WaitMain("Talvo"))
        << ui.Error();
    EXPECT_EQ(FileBytes(capture).find(" F0 "), std::string::npos) << FileBytes(capture);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// Receive on an empty slot with a MIDI input open: the dump-request dialog lists "(send no
// request)" and the settings file's macros; "Ask channel" (F0 43 FC 20 FD 00 F7) answered 3
// sends F0 43 22 00 F7 to the output; the dump played into the input then shows in the prompt,
// Done keeps it, the bank takes the macro's name, and the saved project holds the dump's bytes
// (xxd), the transport never having played. Received again with no request and Discard, a slot
// stays empty.
TEST(SysxReceiveUi, ADumpFromTheMidiInputFillsTheBankAfterTheChosenRequest) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("xxd");
    talvotest::TempDir home;
    const std::string song = home.file("plain.mid"), project = home.file("received.tvp"),
                      capture = home.file("capture.txt"), arrivals = home.file("midi-arrivals.txt");
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0,    0,  0,  1, 0, 96, 'M', 'T', 'r', 'k', 0,
                                 0,   0,   12,  0,   0x90, 60, 100, 96, 0x80, 60, 0, 0,  0xFF, 0x2F, 0};
    { std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf); }
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n"
                                           << "[MIDI Input Devices]\n0=Virtual MIDI In 2\nMaxInPort=0\n";
    std::ofstream(home.file("FENWIRTH.INI")) << "[Dump Request Macros]\nIdentity=F0 7E 7F 06 01 F7\n"
                                             << "Ask channel=F0 43 FC 20 FD 00 F7 ; bulk dump of the voice\n";
    std::ofstream(arrivals).flush();
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_MIDI_CAPTURE", capture);
    ui.SetEnvironment("TALVO_MIDI_ARRIVALS", arrivals);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vx")) << ui.Error();
    const UiWindow list = ui.WaitWindow("System Exclusive List"), bar = ui.WaitWindow("System Exclusive Tools");
    ASSERT_TRUE(list && bar && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    const auto row = [&](int n) {
        const std::vector<std::string> lines = talvotest::SplitLines(ui.WindowItems(list.id));
        return size_t(n) < lines.size() ? lines[size_t(n)] : std::string();
    };
    const auto receive = [&](int n) {
        return ui.Click(list.x + 40, list.y + 3 + n * 14 + 7) && ui.WaitIdle() &&
               ui.Click(bar.x + ButtonCentre(kReceive), bar.y + 2 + 11) && ui.WaitWindow("Dump Request");
    };
    const auto sentRequests = [&] {
        std::ifstream in(capture);
        std::string line, sent;
        while (std::getline(in, line))
            if (line.find(" F0 ") != std::string::npos) sent += line.substr(line.find(" F0 ") + 1) + "\n";
        return sent;
    };

    ASSERT_TRUE(receive(0)) << ui.Error() << ui.WindowList();
    const UiWindow macros = ui.WaitWindow("Dump Request");
    bool listed = false;
    for (const UiWindow& w : ui.FindWindows(""))
        if (talvotest::SplitLines(ui.WindowItems(w.id)) ==
            std::vector<std::string>{"(send no request)", "Identity", "Ask channel"})
            listed = true;
    EXPECT_TRUE(listed) << ui.WindowList();
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/sysx-dump-request.png");
    ASSERT_TRUE(macros && ui.Key("Home Down Down") && ui.Key("Return") && ui.WaitWindow("Dump Request Value") &&
                ui.Key("Home shift+End") && ui.Type("3") && ui.Key("Return") &&
                ui.WaitWindow("Receiving System Exclusive"))
        << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.WaitFor("the request sent", [&] { return sentRequests() == "F0 43 22 00 F7\n"; })) << FileBytes(capture);
    std::ofstream(arrivals, std::ios::app) << "play 1 F0 43 00 09 01 02 03 F7\nplay 1 F0 43 00 09 04 F7\n";
    ASSERT_TRUE(ui.WaitWindow("14 bytes received")) << ui.WindowList();
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/sysx-receiving.png");
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Receiving System Exclusive") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the bank listed", [&] { return row(0) == Row(0, "Ask channel", 14, "1"); })) << row(0);

    // No request, the dump discarded: the slot stays empty and nothing more goes out.
    ASSERT_TRUE(receive(1) && ui.Key("Home") && ui.Key("Return") && ui.WaitWindow("Receiving System Exclusive"))
        << ui.Error() << ui.WindowList();
    std::ofstream(arrivals, std::ios::app) << "play 1 F0 7D 01 F7\n";
    ASSERT_TRUE(ui.WaitWindow("4 bytes received")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Receiving System Exclusive") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(row(1), Row(1, "(empty)", 0, ""));
    EXPECT_EQ(sentRequests(), "F0 43 22 00 F7\n");

    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    const std::string hex = talvotest::ToolOutput("xxd -p '" + project + "' | tr -d '\\n'");
    EXPECT_NE(hex.find("f0430009010203f7f043000904f7"), std::string::npos) << hex.substr(0, 400);
    EXPECT_EQ(hex.find("f07d01f7"), std::string::npos);
}

// Send All over a bank whose port is no longer open: the other banks still go out and the one
// that failed is named. The project is saved with two outputs open (bank 1 on the second) and
// opened again with one.
TEST(SysxSendAllUi, NamesTheBankThatDidNotGoOut) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("plain.mid"), project = home.file("banks.tvp"), capture = home.file("capture.txt"),
                      first = home.file("first.syx"), second = home.file("second.syx"), ini = home.file("REDOZO.INI");
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0,    0,  0,  1, 0, 96, 'M', 'T', 'r', 'k', 0,
                                 0,   0,   12,  0,   0x90, 60, 100, 96, 0x80, 60, 0, 0,  0xFF, 0x2F, 0};
    { std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf); }
    ASSERT_TRUE(RunTool("printf '\\360\\176\\177\\006\\001\\367' > '" + first + "' && printf '\\360\\001\\367' > '" +
                        second + "'")
                    .Ok());
    auto session = [&](const std::string& file, int outputs) {
        std::ofstream(ini) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\n"
                           << (outputs > 1 ? "1=Virtual MIDI Out 2\n" : "") << "MaxOutPort=" << outputs - 1 << "\n";
        auto ui = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{file});
        ui->SetEnvironment("TALVO_MIDI_CAPTURE", capture);
        return ui;
    };
    auto openLibrarian = [](UiSession& ui, UiWindow* list, UiWindow* bar) {
        if (!(ui.OpenMenu("vx") && (*list = ui.WaitWindow("System Exclusive List")) &&
              (*bar = ui.WaitWindow("System Exclusive Tools")) && ui.WaitIdle()))
            return false;
        return true;
    };
    auto press = [](UiSession& ui, const UiWindow& bar, Button b) {
        return ui.Click(bar.x + ButtonCentre(b), bar.y + 2 + 11) && ui.WaitIdle();
    };
    auto row = [](UiSession& ui, const UiWindow& list, int n) {
        const std::vector<std::string> lines = talvotest::SplitLines(ui.WindowItems(list.id));
        return size_t(n) < lines.size() ? lines[size_t(n)] : std::string();
    };
    {
        auto ui = session(song, 2);
        ASSERT_TRUE(ui->Start()) << ui->Error();
        UiWindow list, bar;
        ASSERT_TRUE(openLibrarian(*ui, &list, &bar)) << ui->Error();
        for (int n : {0, 1}) {
            ASSERT_TRUE(ui->Click(list.x + 40, list.y + 3 + n * 14 + 7) && ui->WaitIdle() && press(*ui, bar, kLoad) &&
                        ui->WaitWindow("Open") && ui->Key("Home shift+End") && ui->Type(n ? second : first) &&
                        ui->Key("Return") && ui->WaitNoWindow("Open"))
                << ui->Error() << ui->WindowList();
        }
        ASSERT_TRUE(press(*ui, bar, kPort) && ui->WaitWindow("Output port") && ui->Key("Home shift+End") &&
                    ui->Type("2") && ui->Key("Return") && ui->WaitNoWindow("Output port"))
            << ui->Error() << ui->WindowList();
        ASSERT_TRUE(ui->WaitFor("bank 1 on port 2", [&] { return row(*ui, list, 1) == Row(1, "second", 3, "2"); }))
            << row(*ui, list, 1);
        ASSERT_TRUE(ui->AnswerFileDialog("fa", "Save As", project)) << ui->Error();
        EXPECT_EQ(ui->Quit(), 0) << ui->Error();
    }
    auto ui = session(project, 1);
    ASSERT_TRUE(ui->Start()) << ui->Error();
    UiWindow list, bar;
    ASSERT_TRUE(openLibrarian(*ui, &list, &bar)) << ui->Error();
    ASSERT_EQ(row(*ui, list, 1), Row(1, "second", 3, "2"));
    ASSERT_TRUE(press(*ui, bar, kSendAll) && ui->WaitWindow("Bank 1 could not be sent")) << ui->Error() << ui->WindowList();
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui->SaveScreenshot(std::string(folder) + "/sysx-send-failed.png");
    ASSERT_TRUE(ui->Key("Return") && ui->WaitNoWindow("Bank 1 could not be sent")) << ui->Error();
    std::ifstream in(capture);
    std::string line, sent;
    while (std::getline(in, line))
        if (line.find(" F0 ") != std::string::npos) sent += line.substr(line.find(" F0 ") + 1) + "\n";
    EXPECT_EQ(sent, "F0 7E 7F 06 01 F7\n") << FileBytes(capture);
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}

}  // namespace
