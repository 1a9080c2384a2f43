// A missing audio file found by the user: brought into the project's audio folder as a copy equal
// to the file (cmp) or moved there, under a free name when the folder already has one of that
// name; and a file of the same name beside the one found is taken only when the user says so.
#include "app/MissingAudio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/mfc/WinApp.h"
#include "platform/user/CommDlg.h"
#include "tests/support/CommonDialogScript.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/win/NativePath.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/ui/framework/UiTestSupport.h"

namespace {

class FolderDocument : public IFileRefDocument {
public:
    BOOL AcceptSampleRate(DWORD) override { return TRUE; }
    std::u16string GetAudioFolder() override { return folder; }
    IMissingFileHandler* GetMissingFileHandler() override { return nullptr; }
    std::u16string folder;
};

class MissingAudioTest : public talvotest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        std::error_code ec;
        cwd = std::filesystem::current_path(ec);
        if (ec) cwd = std::filesystem::temp_directory_path();  // an earlier test's folder, gone
        std::filesystem::create_directories(dir.file("audio"));
        std::filesystem::create_directories(dir.file("b"));
        MessageBoxClearLog();
        MessageBoxClearScript();
        CommonDialogClearScript();
    }
    void TearDown() override {
        MessageBoxClearScript();
        CommonDialogClearScript();
        // The file dialog moves the process into the folder it confirmed in, which goes with the test.
        std::error_code ec;
        std::filesystem::current_path(cwd, ec);
        FrameworkTest::TearDown();
    }
    void Write(const std::string& name, const std::string& bytes) { std::ofstream(dir.file(name), std::ios::binary) << bytes; }
    CString Path(const std::string& name) { return CString(TalvoWidePath(dir.file(name)).c_str()); }
    bool Same(const std::string& a, const std::string& b) {
        return talvotest::CheckPasses("cmp '" + dir.file(a) + "' '" + dir.file(b) + "'");
    }
    std::filesystem::path cwd;
    uitest::ResourceLibrary resources;
    CWinApp app{u"MissingAudioApp"};
    talvotest::TempDir dir;
};

TEST_F(MissingAudioTest, CopiesAndMovesGetAFreeNameInTheAudioFolder) {
    Write("b/x.wav", "the found x");
    Write("keep.wav", "the found x");  // what x holds, to compare after a move
    Write("audio/x.wav", "another file of that name");
    const std::string takenSum = talvotest::FileSha256(dir.file("audio/x.wav"));

    // Copy: the taken name gets "(2)", the copy equals the file, which stays where it was.
    CString got = CMissingFileHandler::BringIntoFolder(Path("audio"), Path("b/x.wav"), FALSE);
    EXPECT_EQ(got, Path("audio/x (2).wav"));
    EXPECT_TRUE(Same("b/x.wav", "audio/x (2).wav"));
    EXPECT_EQ(talvotest::FileSha256(dir.file("audio/x.wav")), takenSum);
    // Again: the next free name.
    got = CMissingFileHandler::BringIntoFolder(Path("audio"), Path("b/x.wav"), FALSE);
    EXPECT_EQ(got, Path("audio/x (3).wav"));
    EXPECT_TRUE(Same("b/x.wav", "audio/x (3).wav"));

    // Move: the file leaves its folder and arrives whole.
    got = CMissingFileHandler::BringIntoFolder(Path("audio"), Path("b/x.wav"), TRUE);
    EXPECT_EQ(got, Path("audio/x (4).wav"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("b/x.wav")));
    EXPECT_TRUE(Same("keep.wav", "audio/x (4).wav"));

    // A file already in the folder is taken as it is; nothing is copied.
    got = CMissingFileHandler::BringIntoFolder(Path("audio"), Path("audio/x.wav"), FALSE);
    EXPECT_EQ(got, Path("audio/x.wav"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("audio/x (5).wav")));
    EXPECT_TRUE(MessageBoxLog().empty());

    // A copy that cannot be made is told to the user and gives no path.
    got = CMissingFileHandler::BringIntoFolder(Path("gone"), Path("keep.wav"), FALSE);
    EXPECT_TRUE(got.IsEmpty());
    EXPECT_EQ(MessageBoxLog().size(), 1u);
}

// x.wav found in b/ by the dialog; y.wav lies beside it. Asked once per load whether such files
// are taken: No shows the dialog for y as well, Yes takes y (and a later z) without one.
TEST_F(MissingAudioTest, AFileBesideTheOneFoundIsTakenOnlyWhenTheUserSaysSo) {
    for (const char* name : {"b/x.wav", "b/y.wav", "b/z.wav"}) Write(name, name);
    FolderDocument doc;  // no audio folder: the files are used where they are
    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDYES ? "yes" : "no");
        CMissingFileHandler handler;
        std::u16string path = TalvoWidePath(dir.file("a/x.wav"));
        LONG choice = 0;
        CommonDialogScriptPath(CommonDialogKind::Open, TalvoWidePath(dir.file("b/x.wav")));
        ASSERT_EQ(handler.AskMissingFile(&doc, &path, &choice, TRUE), S_OK);
        EXPECT_EQ(path, TalvoWidePath(dir.file("b/x.wav")));
        EXPECT_EQ(choice, 3);

        MessageBoxClearLog();
        MessageBoxScriptAnswer(answer);
        CommonDialogClearLog();
        CommonDialogScriptCancel(CommonDialogKind::Open);
        path = TalvoWidePath(dir.file("a/y.wav"));
        const HRESULT hr = handler.AskMissingFile(&doc, &path, &choice, FALSE);
        EXPECT_EQ(MessageBoxLog().size(), 1u) << "one question";
        if (answer == IDYES) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(path, TalvoWidePath(dir.file("b/y.wav")));
            EXPECT_TRUE(CommonDialogLog().empty()) << "no dialog for y";
            // Asked once per load: z comes without a question.
            CommonDialogClearScript();
            path = TalvoWidePath(dir.file("a/z.wav"));
            EXPECT_EQ(handler.AskMissingFile(&doc, &path, &choice, FALSE), S_OK);
            EXPECT_EQ(path, TalvoWidePath(dir.file("b/z.wav")));
            EXPECT_EQ(MessageBoxLog().size(), 1u);
        } else {
            EXPECT_EQ(hr, S_FALSE) << "the dialog came and was cancelled";
            EXPECT_EQ(CommonDialogLog().size(), 1u);
        }
        CommonDialogClearScript();
        MessageBoxClearScript();
    }
}

// An OMF import's missing media: the file given is read where it is (action 3) and the next media
// is looked for beside it without a dialog, until the next import; a file in the missing one's
// own folder is action 4 and not remembered; Cancel skips it (1) with the missing name given back.
TEST_F(MissingAudioTest, AnOmfImportsMediaFoundIsReadWhereItIsAndTheNextLookedForBesideIt) {
    for (const char* name : {"b/x.omf", "b/y.omf", "a/w.omf"}) {
        std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
        Write(name, name);
    }
    COmfMissingFileHandler handler;
    CString path;
    LONG action = -1;
    CommonDialogScriptPath(CommonDialogKind::Open, TalvoWidePath(dir.file("b/x.omf")));
    EXPECT_EQ(handler.AskForFile(Path("a/x.omf"), &action, TRUE, &path), 0);
    EXPECT_EQ(path, Path("b/x.omf"));
    EXPECT_EQ(action, 3);

    CommonDialogClearLog();
    CommonDialogScriptCancel(CommonDialogKind::Open);  // a dialog now would be cancelled
    EXPECT_EQ(handler.AskForFile(Path("a/y.omf"), &action, FALSE, &path), 0);
    EXPECT_EQ(path, Path("b/y.omf"));
    EXPECT_EQ(action, 3);
    EXPECT_TRUE(CommonDialogLog().empty()) << "no dialog for media beside the last found";

    // The next import starts afresh: the dialog, cancelled.
    EXPECT_EQ(handler.AskForFile(Path("a/y.omf"), &action, TRUE, &path), 1);
    EXPECT_EQ(action, 1);
    EXPECT_EQ(path, Path("a/y.omf"));
    EXPECT_EQ(CommonDialogLog().size(), 1u);

    CommonDialogScriptPath(CommonDialogKind::Open, TalvoWidePath(dir.file("a/w.omf")));
    EXPECT_EQ(handler.AskForFile(Path("a/w.omf"), &action, TRUE, &path), 0);
    EXPECT_EQ(action, 4);
    CommonDialogClearLog();
    CommonDialogScriptCancel(CommonDialogKind::Open);
    EXPECT_EQ(handler.AskForFile(Path("a/y.omf"), &action, FALSE, &path), 1) << "nothing remembered";
    EXPECT_EQ(CommonDialogLog().size(), 1u);
    EXPECT_TRUE(MessageBoxLog().empty());
}

}  // namespace
