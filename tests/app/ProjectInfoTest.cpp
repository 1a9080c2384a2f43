// The project information report's text and the problem report's file naming: names are escaped
// and written as UTF-8 of whole code points (xmllint reads the report of a project whose track
// names hold markup and characters beyond the 16-bit range), and the report never takes the
// name of a file that is not a report of ours.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/report/ProjectInfo.h"
#include "app/report/ReportLog.h"
#include "app/report/ReportProblem.h"
#include "platform/com/ComPtr.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"

namespace {

using talvotest::FileBytes;
using talvotest::RunTool;
using talvotest::WideText;

TEST(ProjectInfoText, MarkupIsEscapedAndWholeCodePointsBecomeUtf8) {
    const struct {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"Lead <1> & \"Bass\"", "Lead &lt;1&gt; &amp; &quot;Bass&quot;"},
        {u"Caf\u00E9", "Caf\xC3\xA9"},
        {u"\U0001F3B9 keys", "\xF0\x9F\x8E\xB9 keys"},    // one 4-byte sequence, not two 3-byte ones
        {std::u16string(u"a") + char16_t(0xD83C) + u"b", "a\xEF\xBF\xBD" "b"},  // a lone surrogate
        {u"tab\tbell\u0007", "tab\tbell\xEF\xBF\xBD"},    // XML holds no bell
        {u"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CProjectInfo::XmlText(c.in.c_str()), c.out) << c.out;
    EXPECT_EQ(CProjectInfo::XmlText(nullptr), "");
}

constexpr char kSong[] =
    "0, 0, Header, 1, 3, 96\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Note_on_c, 0, 60, 100\n2, 96, Note_off_c, 0, 60, 0\n2, 96, End_track\n"
    "3, 0, Start_track\n3, 0, Note_on_c, 1, 64, 100\n3, 192, Note_off_c, 1, 64, 0\n3, 192, End_track\n0, 0, End_of_file\n";

class ProjectInfoReport : public talvotest::MidiDocFixture {
protected:
    ProjectInfoReport() : MidiDocFixture(kSong) {}
};

// A project without the engine's documents has no automation document: the report stops after
// the header, as a failure, and still closes its root element.
TEST_F(ProjectInfoReport, WithoutAnAutomationDocumentItFailsWithTheRootClosed) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is not installed");
    TALVO_REQUIRE_TOOL(RunTool("command -v xmllint").Ok(), "xmllint (libxml2-utils) is not installed");
    ASSERT_NO_FATAL_FAILURE(Open());
    ComPtr<IReportLog> log;
    ASSERT_EQ(CreateReportLog(&log), S_OK);
    const std::string path = dir.file("report.xml");
    ASSERT_EQ(log->Open(WideText(path).c_str(), 8), S_OK);
    log->SetLevel(0, 15);
    CProjectInfo info(doc.get());
    EXPECT_FALSE(info.WriteReport(log.Get()));
    log = nullptr;

    const std::string text = FileBytes(path);
    EXPECT_TRUE(RunTool("xmllint --noout '" + path + "'").Ok()) << text;
    // 120 BPM at the start; the last note ends two beats in (measure 1, beat 3).
    EXPECT_NE(text.find("BPM=\"120.00\""), std::string::npos) << text;
    EXPECT_NE(text.find("\t<DURATION MBT=\"1:3:0\" Ticks=\"1920\" TotalEvents=\"2\"/>\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("<TRACKS"), std::string::npos);
    ASSERT_GE(text.size(), 21u);
    EXPECT_EQ(text.substr(text.size() - 21), "</FENWIRTH-PROJECT>\r\n");
}

TEST(ReportLog, ALineBelowItsCategorysLevelIsLeftOutAndTheLevelFollowsTheDefaultCategory) {
    ComPtr<IReportLog> log;
    ASSERT_EQ(CreateReportLog(&log), S_OK);
    LONG section = -1, again = -1;
    ASSERT_EQ(log->RegisterCategory(u"TrackInfo", &section), S_OK);
    ASSERT_EQ(log->RegisterCategory(u"TrackInfo", &again), S_OK);
    EXPECT_EQ(section, again);
    EXPECT_NE(section, 0);
    EXPECT_EQ(log->IsFiltered(section, 4), S_FALSE);
    log->SetLevel(0, 15);
    EXPECT_EQ(log->IsFiltered(section, 4), S_OK);
    log->SetLevel(section, 3);
    EXPECT_EQ(log->IsFiltered(section, 4), S_FALSE);
    EXPECT_EQ(log->IsFiltered(0, 4), S_OK);
}

TEST(ProblemReportName, NeverTakesTheNameOfAFileThatIsNotOneOfOurReports) {
    talvotest::TempDir dir;
    const CString folder = WideText(dir.path()).c_str();
    const CString song = folder + u"/Song.tvp";
    EXPECT_EQ(ProblemReportPath(song, u"/elsewhere"), folder + u"/Song Problem Report.xml");
    // A project never saved: its title, in the projects folder.
    EXPECT_EQ(ProblemReportPath(u"Untitled", folder), folder + u"\\Untitled Problem Report.xml");
    EXPECT_EQ(ProblemReportPath(u"Untitled", folder + u"/"), folder + u"/Untitled Problem Report.xml");

    std::ofstream(dir.file("Song Problem Report.xml")) << "<mine/>";
    EXPECT_EQ(ProblemReportPath(song, u""), folder + u"/Song Problem Report (2).xml");
    std::ofstream(dir.file("Song Problem Report (2).xml"))
        << "<?xml version=\"1.0\" ?>\r\n<!-- TALVO XML document format, Created: Monday -->\r\n";
    EXPECT_EQ(ProblemReportPath(song, u""), folder + u"/Song Problem Report (2).xml");
    EXPECT_FALSE(IsProjectReportFile(folder + u"/Song Problem Report.xml"));
    EXPECT_FALSE(IsProjectReportFile(folder + u"/none.xml"));
}

TEST(ProblemReportName, WithoutASupportAddressTheCommandLineStartsWithTheFiles) {
    EXPECT_EQ(ProblemReporterCommandLine(u"", u"/p/S.xml", u"/prog"),
              CString(u" /FILES: \"/p/S.xml\" \"/prog\\fenwirth.ini\" \"/prog\\aud.ini\" \"/prog\\waveprof.ini\" "
                      u"\"/prog\\redozo.ini\""));
    EXPECT_EQ(ProblemReporterCommandLine(u"help@example.org", u"S.xml", u"/p").Find(u"help@example.org /FILES: "), 0);
}

}  // namespace
