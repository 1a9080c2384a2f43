// A new project from the new-project dialog with a folder of its own, made through the program's
// command: the dialog's fields name the folders, the project's audio document records into the
// chosen audio folder, and the first save writes the project into its folder without asking (Save As
// offers that folder).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/AppRegKey.h"
#include "app/FenwirthApp.h"
#include "app/FileNewDlg.h"
#include "app/MainFrame.h"
#include "app/StartupTrace.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/FenwirthDocTemplate.h"
#include "audio/engine/AudDocument.h"
#include "model/Seq.h"
#include "platform/user/CommDlg.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "tests/support/CommonDialogScript.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Module.h"
#include "platform/win/NativePath.h"
#include "platform/win/Resource.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/support/ModalScript.h"

namespace {

class NewProjectFolders : public doctest::ProgramWindowsTest {
protected:
    void SetUp() override {
        ProgramWindowsTest::SetUp();
        if (HasFatalFailure()) return;
        CommonDialogClearScript();
        std::filesystem::create_directories(projects);
        std::filesystem::create_directories(templates);
        {
            // The user's default template: an empty project.
            std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
            ASSERT_TRUE(doc->InitEmptyProject());
            ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(templates + "/Default.tvt").c_str()));
        }
        CAppRegKey paths(u"UserPaths", TRUE);
        paths.WriteString(u"WrkFolder", TalvoWidePath(projects).c_str());
        paths.WriteString(u"TplFolder", TalvoWidePath(templates).c_str());
    }
    void TearDown() override {
        CommonDialogClearScript();
        ProgramWindowsTest::TearDown();
    }
    const std::string projects = dir.file("projects"), templates = dir.file("templates");
};

TEST_F(NewProjectFolders, TheNewProjectRecordsIntoItsAudioFolderAndIsFirstSavedInItsFolder) {
    CNewProjectDialogNeighbours dialogs(GetAbsentNeighbours());
    CStartupTrace trace;
    CFenwirthApp app(&dialogs, &trace, audio.get(), services);
    app.InitUserPaths();
    auto* frame = new CMainFrame;
    app.m_pMainWnd = frame;
    ASSERT_TRUE(frame->LoadFrame(156, 0x00CF8000));
    auto* projectTemplate = new CFenwirthDocTemplate;
    app.AddDocTemplate(projectTemplate);

    const std::u16string base = TalvoWidePath(projects);
    talvotest::ModalScript script;
    script.steps = {[&] {
        HWND d = GetActiveWindow();
        HWND name = GetDlgItem(d, kUnpackNameEdit);
        SetFocus(name);
        for (char16_t c : std::u16string(u"Song")) SendMessageW(name, WM_CHAR, c, 1);
        // An audio folder of the user's own, outside the project's.
        SetWindowTextW(GetDlgItem(d, kUnpackAudioFolderEdit), (base + u"/Takes/Song").c_str());
        SendMessageW(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
    }};
    script.Run([&] { return frame->SendMessage(WM_COMMAND, 32947); });
    EXPECT_TRUE(MessageBoxLog().empty());

    CFenwirthMFCDoc* doc = nullptr;
    for (POSITION pos = projectTemplate->GetFirstDocPosition(); pos;)
        doc = dynamic_cast<CFenwirthMFCDoc*>(projectTemplate->GetNextDoc(pos));
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->GetSeq(), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(projects + "/Song"));
    EXPECT_TRUE(std::filesystem::is_directory(projects + "/Takes/Song"));
    // Recordings go where the dialog said.
    CAudDocument* engineDocument = CProjectEngineObjects::EngineDocument(doc->GetSeq()->GetAudioDocument());
    ASSERT_NE(engineDocument, nullptr);
    EXPECT_EQ(std::u16string(engineDocument->GetDataFolder()), base + u"/Takes/Song");
    const std::u16string path = base + u"/Song/Song.tvp";
    EXPECT_EQ(doc->GetPathName(), CString(path.c_str()));
    EXPECT_EQ(app.GetUserPathCurrent(kWrkFolder), CString(base.c_str()));

    // Save asks no name: a save dialog would be cancelled here.
    CommonDialogClearLog();
    CommonDialogScriptCancel(CommonDialogKind::Save);
    EXPECT_TRUE(doc->DoFileSave()) << doc->GetLastFileResult();
    EXPECT_TRUE(std::filesystem::is_regular_file(projects + "/Song/Song.tvp"));
    EXPECT_TRUE(CommonDialogLog().empty());
    // Save As offers the project's folder.
    CommonDialogScriptCancel(CommonDialogKind::Save);
    EXPECT_FALSE(doc->DoSave(nullptr));
    ASSERT_EQ(CommonDialogLog().size(), 1u);
    EXPECT_EQ(CommonDialogLog()[0].folder, base + u"/Song");
    app.CloseAllDocuments(TRUE);
    frame->DestroyWindow();
}

}  // namespace
