// Tip of the day: the tip file's format read case by case, the wrap that can no longer loop on a
// file without tips, the remembered position, the restart after the file changed, and the
// start-up box written by OK only.
#include "ui/framework/dialogs/TipDlg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/win/NativePath.h"
#include "resources/Resources.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/ui/framework/UiTestSupport.h"

namespace {

// Makes a new folder on each call, under TALVO_HOME or else /tmp. mkdtemp replaces the X's in
// place, hence the writable, zero-terminated copy of the name.
std::string TipTestFolder() {
    const char* home = std::getenv("TALVO_HOME");
    std::string dir = std::string(home ? home : "/tmp") + "/tips-XXXXXX";
    std::vector<char> buf(dir.begin(), dir.end());
    buf.push_back(0);
    EXPECT_NE(mkdtemp(buf.data()), nullptr);
    return buf.data();
}

// The stream is a temporary, so the file is closed when the statement ends; WriteTips can then set
// the file time without a late write changing it. Binary mode keeps line ends as given.
void WriteTipBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// UTF-16LE with signature, plus optional trailing bytes.
std::string Utf16(const std::u16string& s, const std::string& tail = "") {
    std::string b = "\xFF\xFE";
    for (char16_t c : s) {
        // Low byte first. The high byte of plain ASCII is zero, which std::string carries like any
        // other byte.
        b += char(c & 0xFF);
        b += char(c >> 8);
    }
    return b + tail;
}

// Reads up to count tips and stops at the first result other than kTip. last receives the result
// of the latest read, including the one that stopped the loop.
std::vector<std::u16string> ReadTips(const std::string& bytes, int count, CTipFileReader::Result* last = nullptr) {
    const std::string dir = TipTestFolder();
    WriteTipBytes(dir + "/TipOfTheDay.txt", bytes);
    CTipFileReader r;
    EXPECT_TRUE(r.Open(CString(TalvoWidePath(dir + "/TipOfTheDay.txt").c_str())));
    std::vector<std::u16string> out;
    for (int i = 0; i < count; ++i) {
        CString t;
        CTipFileReader::Result res = r.NextTip(t);
        if (last) *last = res;
        if (res != CTipFileReader::kTip) break;
        out.push_back(t.GetString());
    }
    return out;
}

// No file here holds more than two tips, so three reads also cross the end of the file and show
// the wrap: the UTF-16 case gives Hi, Two and Hi again.
TEST(TipFileReader, FormatCases) {
    using V = std::vector<std::u16string>;
    // What the rows pin down: a plain line break inside a tip becomes one space, the escape n one
    // CRLF and the escape p two. A < ends the tip before a line break or at the end of the file
    // and is dropped elsewhere. White space before the closing < is trimmed, but a tip that runs
    // into the end of the file keeps its breaks.
    struct Case {
        const char* name;
        std::string bytes;
        V want;  // three reads; fewer when the file has no tip
    } cases[] = {
        {"lines join, paragraphs, wrap", "intro\n>First tip\nsecond line<\n>Second\\ptip<\n",
         V{u"First tip second line", u"Second\r\n\r\ntip", u"First tip second line"}},
        {"crlf file", ">\r\nline one\r\nline two<\r\n>next<\r\n", V{u"line one line two", u"next", u"line one line two"}},
        {"escape n swallows breaks", ">one\\n\n\r\ntwo<\n", V{u"one\r\ntwo", u"one\r\ntwo", u"one\r\ntwo"}},
        {"lt before other char dropped", ">a<b c<\n", V{u"ab c", u"ab c", u"ab c"}},
        {"gt inside dropped", ">a>b<\n", V{u"ab", u"ab", u"ab"}},
        {"other backslash kept", ">a\\b<\n", V{u"a\\b", u"a\\b", u"a\\b"}},
        {"trailing white space trimmed", ">a  \t\n\n<\n", V{u"a", u"a", u"a"}},
        {"lone lt at the end", ">A tip<", V{u"A tip", u"A tip", u"A tip"}},
        {"tip into the end keeps its tail", ">Tip\\p", V{u"Tip\r\n\r\n", u"Tip\r\n\r\n", u"Tip\r\n\r\n"}},
        {"backslash at the very end", ">x\\", V{u"x\\", u"x\\", u"x\\"}},
        {"utf-8", ">caf\xC3\xA9<\n", V{u"caf\u00E9", u"caf\u00E9", u"caf\u00E9"}},
        {"latin-1 byte", ">caf\xE9<\n", V{u"caf\u00E9", u"caf\u00E9", u"caf\u00E9"}},
        {"utf-16 odd byte count", Utf16(u">Hi<\r\n>Two<\r\n", "\x41"), V{u"Hi", u"Two", u"Hi"}},
        {"empty tips skipped", ">\n<\n>real<\n>  <\n", V{u"real", u"real", u"real"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadTips(c.bytes, 3), c.want) << c.name;
    }
}

TEST(TipFileReader, FilesWithoutATipEndAfterOneWrap) {
    // Text outside a tip does not count, nor does a tip holding only white space or breaks: the p
    // escape alone gives nothing, though after the word Tip it is kept.
    const std::string noTip[] = {
        "",
        "no tips here\njust text\n",
        "<\n<<\\p\n",
        "\\p",
        ">\\p",
        ">   \n<",
        Utf16(u"text only", "\x41"),
        "\xFF\xFE\x3E",  // signature, then half a character
    };
    for (const std::string& bytes : noTip) {
        // Starts as kTip, so the check below passes only if the reader really reported kNoTips.
        // The byte count in the messages tells which file failed.
        CTipFileReader::Result last = CTipFileReader::kTip;
        EXPECT_TRUE(ReadTips(bytes, 2, &last).empty()) << bytes.size();
        EXPECT_EQ(last, CTipFileReader::kNoTips) << bytes.size();
    }
}

class TipDlgTest : public talvotest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();

        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's own name goes into the registry key, so a position or start-up setting stored
        // by one test is not picked up by another.
        key = CString(u"TipTest") + CString(TalvoWidePath(info->name()).c_str());
        app.SetRegistryKey(key);
        dir = TipTestFolder();
        folder = CString(TalvoWidePath(dir).c_str());
    }
    // The time is set by hand because a changed time stamp is what restarts the tips; two quick
    // writes could otherwise carry the same one.
    void WriteTips(const std::string& bytes, time_t mtime) {
        const std::string path = dir + "/TipOfTheDay.txt";
        WriteTipBytes(path, bytes);
        struct utimbuf t{mtime, mtime};
        ASSERT_EQ(utime(path.c_str(), &t), 0);
    }
    uitest::ResourceLibrary resources;
    CWinApp app{u"TipApp"};
    CString key;
    std::string dir;
    CString folder;
};

CString NoTipsText() {
    CString s;
    s.LoadString(kTipNoTipsString);
    return s;
}

TEST_F(TipDlgTest, MissingFileShowsTheNoTipsText) {
    CTipDlg dlg(nullptr, folder);
    EXPECT_FALSE(dlg.HasFile());
    // If the string failed to load, both sides of the next comparison could be empty and it would
    // prove nothing.
    EXPECT_FALSE(NoTipsText().IsEmpty());
    // The constructor already picks the tip, so the text can be checked without creating a window.
    EXPECT_EQ(dlg.m_tipText, NoTipsText());
}

TEST_F(TipDlgTest, FileWithoutTipsShowsTheNoTipsText) {
    WriteTips("nothing to see\n", 1000000);
    CTipDlg dlg(nullptr, folder);
    EXPECT_TRUE(dlg.HasFile());
    EXPECT_EQ(dlg.m_tipText, NoTipsText());
}

TEST_F(TipDlgTest, EachShowingContinuesAndANewTimeStampRestarts) {
    WriteTips(">one<\n>two<\n>three<\n", 1000000);
    std::vector<std::u16string> seen;
    for (int i = 0; i < 4; ++i) {
        // Built and destroyed on each pass: the position has to travel through the profile, not
        // through the object. The fourth pass wraps.
        CTipDlg dlg(nullptr, folder);
        seen.push_back(dlg.m_tipText.GetString());
    }
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"one", u"two", u"three", u"one"}));
    // The first tip with its marks and line break takes 6 bytes. The default of -1 would show that
    // nothing was stored.
    EXPECT_EQ(app.GetProfileInt(u"Tip", u"FilePos", -1), 6u);  // just after the first tip
    EXPECT_FALSE(app.GetProfileString(u"Tip", u"TimeStamp").IsEmpty());
    {
        CTipDlg dlg(nullptr, folder);
        EXPECT_EQ(dlg.m_tipText, CString(u"two"));
    }
    // The file is edited: the next showing starts from the top.
    WriteTips(">new first<\n>new second<\n", 2000000);
    {
        // The showing of "two" ended at byte 12, and the new first tip is also 12 bytes long, so
        // going on from the old position would show "new second". Getting "new first" proves the
        // restart.
        CTipDlg dlg(nullptr, folder);
        EXPECT_EQ(dlg.m_tipText, CString(u"new first"));
        CString next;
        dlg.GetNextTip(next);
        EXPECT_EQ(next, CString(u"new second"));
    }
}

TEST_F(TipDlgTest, AStoredPositionPastTheEndWrapsToTheFirstTip) {
    WriteTips(">one<\n>two<\n", 1000000);
    { CTipDlg first(nullptr, folder); }
    // The dialog above has stored the file's time stamp, so this position counts as belonging to
    // the same file, which is only 12 bytes long.
    app.WriteProfileInt(u"Tip", u"FilePos", 5000);
    CTipDlg dlg(nullptr, folder);
    EXPECT_EQ(dlg.m_tipText, CString(u"one"));
}

// Runs the dialog: the steps run one per idle turn of its loop.
class SteppedTipDlg : public CTipDlg, public uitest::IdleSteps<SteppedTipDlg> {
public:
    explicit SteppedTipDlg(const CString& folder) : CTipDlg(nullptr, folder) {}
    // Returning 0 reports no further idle work, so the loop goes back to its messages. Steps
    // therefore click in one turn and check the effect in the next.
    LRESULT OnKickIdle(WPARAM, LPARAM) {
        RunNext(*this);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SteppedTipDlg, CTipDlg)
    ON_MESSAGE(WM_KICKIDLE, &SteppedTipDlg::OnKickIdle)
END_MESSAGE_MAP()

void ClickItem(CWnd& w, int id) {
    // Clicks through the display at the item's centre, so the click takes the way of a real mouse
    // and needs the item to be visible there.
    POINT p = talvotest::centreOf(::GetDlgItem(w.m_hWnd, id));
    DisplayClick(MouseButton::Left, p.x, p.y);
}

TEST_F(TipDlgTest, NextTipButtonAndTheStartUpBox) {
    WriteTips(">one<\n>two<\n", 1000000);
    {
        SteppedTipDlg dlg(folder);
        // Declared outside the steps because they capture it by reference and run later, inside
        // DoModal.
        CString shown;
        dlg.steps = {
            [&](SteppedTipDlg& d) {
                d.GetDlgItemText(kTipTextItem, shown);
                EXPECT_EQ(shown, CString(u"one"));
                EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(d.m_hWnd, kTipNextButton)));
                ClickItem(d, kTipNextButton);
            },
            [&](SteppedTipDlg& d) {
                d.GetDlgItemText(kTipTextItem, shown);
                EXPECT_EQ(shown, CString(u"two"));
                ClickItem(d, kTipStartUpCheck);  // untick
            },
            // The dialog has no Cancel button: Escape or the close box cancel it.
            [&](SteppedTipDlg& d) { ::PostMessageW(d.m_hWnd, WM_COMMAND, IDCANCEL, 0); },
        };
        dlg.DoModal();
    }
    // 7 is neither of the values a check box stores, so getting it back means the entry was never
    // written.
    EXPECT_EQ(app.GetProfileInt(u"Tip", u"StartUp", 7), 7u);  // Cancel writes nothing
    {
        SteppedTipDlg dlg(folder);
        dlg.steps = {
            [&](SteppedTipDlg& d) {
                // Ticked again, since the untick in the cancelled dialog was not kept. This click
                // unticks it and OK in the next step stores 0.
                EXPECT_EQ(::SendMessageW(::GetDlgItem(d.m_hWnd, kTipStartUpCheck), BM_GETCHECK, 0, 0), BST_CHECKED);
                ClickItem(d, kTipStartUpCheck);
            },
            [&](SteppedTipDlg& d) { ClickItem(d, IDOK); },
        };
        EXPECT_EQ(dlg.DoModal(), IDOK);
    }
    EXPECT_EQ(app.GetProfileInt(u"Tip", u"StartUp", 7), 0u);
}

TEST_F(TipDlgTest, WithoutAFileTheNextButtonIsOff) {
    SteppedTipDlg dlg(folder);
    dlg.steps = {[&](SteppedTipDlg& d) {
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(d.m_hWnd, kTipNextButton)));
        CString shown;
        d.GetDlgItemText(kTipTextItem, shown);
        EXPECT_EQ(shown, NoTipsText());
        // The only step must close the dialog itself, or DoModal would not return.
        d.EndDialog(IDCANCEL);
    }};
    dlg.DoModal();
}

}  // namespace
