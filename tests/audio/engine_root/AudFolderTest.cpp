// Folders that cannot be made: the user is asked with the folder browser (scripted answers of the
// headless display); a cancel falls back to the module's folder with an information box.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "audio/engine/AudConfig.h"
#include "audio/engine/EngineError.h"
#include "platform/user/CommDlg.h"
#include "tests/audio/engine_root/ProgramFolderTurn.h"
#include "tests/support/CommonDialogScript.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/win/NativePath.h"
#include "platform/win/Resource.h"
#include "platform/win/Module.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

class AudFolder : public ::testing::Test {
protected:
    void SetUp() override {
        static HMODULE library = LoadLibraryW(u"ZIZIZU14.dll");
        AfxSetResourceHandle(library);
        ini = TalvoWidePath(dir.file("AUD.INI"));
        std::ofstream(dir.file("blocker")) << "a file where a folder should be";
        std::ofstream f(dir.file("AUD.INI"));
        f << "[Aud]\nDataDir=" << dir.file("blocker") << "/Audio\nPictureDir=" << dir.path() << "\n";
        CommonDialogClearScript();
        MessageBoxClearLog();
        MessageBoxClearScript();
    }
    void TearDown() override { CommonDialogClearScript(); }

    talvotest::TempDir dir;
    std::u16string ini;
};

}  // namespace

TEST_F(AudFolder, AFolderThatCannotBeMadeIsChosenByTheUser) {
    fs::create_directories(dir.file("chosen"));
    CommonDialogScriptPath(CommonDialogKind::Folder, TalvoWidePath(dir.file("chosen")));
    CAudConfig aud(nullptr);
    aud.SetPath(ini.c_str());
    ASSERT_EQ(aud.Exchange(FALSE), 1);
    EXPECT_EQ(TalvoNativePath(aud.m_dataDir), dir.file("chosen"));
    auto log = CommonDialogLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().title, u"Choose the folder for audio data");
    // Written back: the next read finds the chosen folder without asking.
    CAudConfig again(nullptr);
    again.SetPath(ini.c_str());
    ASSERT_EQ(again.Exchange(FALSE), 1);
    EXPECT_EQ(TalvoNativePath(again.m_dataDir), dir.file("chosen"));
    EXPECT_EQ(CommonDialogLog().size(), log.size());
}

TEST_F(AudFolder, ACancelledChoiceFallsBackToTheModuleFolder) {
    const ProgramFolderTurn turn;
    CommonDialogScriptCancel(CommonDialogKind::Folder);
    CAudConfig aud(nullptr);
    aud.SetPath(ini.c_str());
    ASSERT_EQ(aud.Exchange(FALSE), 1);
    const fs::path program = fs::canonical("/proc/self/exe").parent_path();
    EXPECT_EQ(TalvoNativePath(aud.m_dataDir), (program / "Audio Data").string());
    auto boxes = MessageBoxLog();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.find(TalvoWidePath((program / "Audio Data").string())), std::u16string::npos);
    EXPECT_EQ(boxes.back().caption, u"Choose the folder for audio data");
    std::error_code ec;
    fs::remove(program / "Audio Data", ec);
}

// Neither made, nor chosen, nor any module folder to fall back on: reading and saving alike
// answer 0 with E_FAIL, show no box, and leave the picture folder alone.
TEST_F(AudFolder, AFolderThatCannotBeSettledFailsReadAndSave) {
    for (BOOL save : {FALSE, TRUE}) {
        SCOPED_TRACE(save ? "save" : "read");
        CommonDialogScriptCancel(CommonDialogKind::Folder);
        MessageBoxClearLog();
        CAudConfig aud(nullptr);
        aud.SetPath(ini.c_str());
        if (save) {
            const std::u16string given = TalvoWidePath(dir.file("blocker") + "/Audio");
            std::copy(given.begin(), given.end() + 1, aud.m_dataDir);
        }
        aud.SetModule(HMODULE(&aud));  // not a module: no folder of its own
        SetLastEngineErrorWord(S_OK);
        EXPECT_EQ(aud.Exchange(save), 0);
        EXPECT_EQ(PeekLastEngineErrorWord(), E_FAIL);
        EXPECT_TRUE(MessageBoxLog().empty());
        EXPECT_FALSE(fs::exists(dir.file("blocker") + "/Audio"));
    }
}
