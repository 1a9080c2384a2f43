// Help > Report a Problem as a user runs it: the project information report of a project whose
// track names hold markup characters is written beside the project as well-formed XML, under a
// name of its own (the user's files beside the project are left alone) with the buses added in the
// program, the outside reporter is said to be absent with the report's place, and a second run
// replaces the report it wrote.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A format 1 file whose tracks carry these names (single-byte text) and one note each.
std::string MidiWithTrackNames(const std::vector<std::string>& names) {
    auto word = [](std::string* out, unsigned v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) *out += char((v >> (8 * i)) & 0xFF);
    };
    std::string file = "MThd";
    word(&file, 6, 4);
    word(&file, 1, 2);
    word(&file, unsigned(names.size()), 2);
    word(&file, 96, 2);
    for (const std::string& name : names) {
        std::string body;
        body += '\0';
        body += "\xFF\x03";
        if (name.size() >= 128) body += char(0x80 | (name.size() >> 7));
        body += char(name.size() & 0x7F);
        body += name;
        body += std::string("\x00\x90\x3C\x64\x60\x80\x3C\x00\x00\xFF\x2F\x00", 12);
        file += "MTrk";
        word(&file, unsigned(body.size()), 4);
        file += body;
    }
    return file;
}

// Report a Problem, confirmed; the text of the dialog that says where the report went.
std::string RunReport(UiSession& ui) {
    if (!ui.OpenMenu("hr") || !ui.WaitWindow("Report a Problem")) return "no confirmation: " + ui.Error();
    // Without a support address the program has none to offer.
    if (!ui.FindWindows("Include the support address").empty()) return "the support box shows";
    if (!ui.Key("Return")) return ui.Error();
    UiWindow shown = ui.WaitWindow("Problem Report (2).xml");
    if (!shown) return "no place shown: " + ui.WindowList();
    const std::string text = shown.name;
    if (ui.FindWindows("problem reporter is not installed").empty()) return "the reporter is not said to be absent";
    if (!ui.Key("Return") || !ui.WaitNoWindow("problem reporter is not installed")) return ui.Error();
    return text;
}

TEST(ProblemReportUi, TheReportIsWellFormedXmlBesideTheProjectAndNeverOverTheUsersFiles) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_TOOL(talvotest::RunTool("command -v xmllint").Ok(), "xmllint (libxml2-utils) is not installed");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid");
    // The first track's name is the file's title; the others name their tracks.
    const std::vector<std::string> names = {"Title", "Lead <1> & \"Bass\"", "Caf\xE9 'Keys'", std::string(600, 'x')};
    std::ofstream(song, std::ios::binary) << MidiWithTrackNames(names);
    // Files of the user's own beside the project: the project's name with ".xml", and the report's.
    const std::string own = home.file("song.xml"), taken = home.file("song Problem Report.xml");
    std::ofstream(own, std::ios::binary) << "<notes>the user's own</notes>\n";
    std::ofstream(taken, std::ios::binary) << "<notes>also the user's</notes>\n";

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
    // Two buses, from the bus pane's menu below its strips.
    const UiWindow buses = ui.WaitWindow("Buses");
    ASSERT_TRUE(buses) << ui.Error();
    for (const char* name : {"Bus 1", "Bus 2"}) {
        ASSERT_TRUE(ui.Click(buses.x + buses.width / 2, buses.y + buses.height - 6, 3) && !ui.WaitMenu("Add &Bus").empty() &&
                    ui.Key("b") && ui.WaitMenuClosed())
            << ui.Error();
        ASSERT_TRUE(ui.WaitWindow(name)) << ui.Error() << ui.WindowList();
    }
    const std::string shown = RunReport(ui);
    const std::string report = home.file("song Problem Report (2).xml");
    ASSERT_NE(shown.find(report), std::string::npos) << shown;

    const std::string text = Bytes(report);
    EXPECT_TRUE(talvotest::RunTool("xmllint --noout '" + report + "'").Ok()) << text.substr(0, 2000);
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" ?>\r\n<!-- TALVO XML document format, Created: ", 0), 0u);
    EXPECT_EQ(Count(text, "<TRACK "), names.size());
    EXPECT_NE(text.find("<TRACKS Count=\"4\">"), std::string::npos);
    EXPECT_NE(text.find("Name=\"Lead &lt;1&gt; &amp; &quot;Bass&quot;\""), std::string::npos);
    // The file's single-byte é as UTF-8.
    EXPECT_NE(text.find("Name=\"Caf\xC3\xA9 'Keys'\""), std::string::npos);
    // A name longer than a log line is written whole, its element closed.
    EXPECT_NE(text.find("Name=\"" + std::string(600, 'x') + "\""), std::string::npos);
    EXPECT_NE(text.find("\t<NAME>" + song + "</NAME>\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 21), "</FENWIRTH-PROJECT>\r\n");
    // The two buses added, in their order, as plain buses.
    EXPECT_NE(text.find("\t<BUSSES BusType=\"Bus\" MediaType=\"Audio\" Count=\"2\">\r\n"), std::string::npos);
    const size_t first = text.find("\t\t<BUS Number=\"1\" Name=\"Bus 1\" Type=\"Normal(0)\" ");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(text.find("\t\t<BUS Number=\"2\" Name=\"Bus 2\" Type=\"Normal(0)\" ", first), std::string::npos);
    EXPECT_EQ(Count(text, "<BUS "), 2u);

    EXPECT_EQ(Bytes(own), "<notes>the user's own</notes>\n");
    EXPECT_EQ(Bytes(taken), "<notes>also the user's</notes>\n");

    // The second run replaces its own report and takes no further name.
    std::ofstream(report, std::ios::binary | std::ios::app) << "stale tail";
    EXPECT_NE(RunReport(ui).find(report), std::string::npos);
    EXPECT_EQ(Bytes(report).find("stale tail"), std::string::npos);
    EXPECT_FALSE(std::ifstream(home.file("song Problem Report (3).xml")).good());
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
