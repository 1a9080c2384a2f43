// A project saved with an audio folder of its own opens again with it: a folder below the
// project's is stored relative to the file and follows the project when its folder moves; one
// elsewhere is taken again only when the user agrees, else the project records beside its file; a
// project without a folder of its own opens with none, and one made from a template takes none.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "app/documents/FenwirthDoc.h"
#include "audio/engine/AudDocument.h"
#include "model/Seq.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/win/NativePath.h"
#include "tests/app_audio/ProgramProjectTest.h"

namespace {

class ProjectAudioFolder : public doctest::ProgramProjectTest {
protected:
    void SetUp() override {
        ProgramProjectTest::SetUp();
        if (HasFatalFailure()) return;
        MessageBoxClearLog();
    }
    void TearDown() override {
        MessageBoxClearLog();
        ProgramProjectTest::TearDown();
    }
    static CAudDocument* EngineOf(CFenwirthMFCDoc& doc) {
        return doc.GetSeq() ? CProjectEngineObjects::EngineDocument(doc.GetSeq()->GetAudioDocument()) : nullptr;
    }
    // A new project whose audio goes to folder (none when empty), saved at path.
    void SaveWithFolder(const std::string& folder, const std::string& path) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
        ASSERT_TRUE(doc->InitEmptyProject());
        CSeq* seq = doc->GetSeq();
        if (!folder.empty()) {
            std::filesystem::create_directories(folder);
            ASSERT_EQ(seq->GetServices().fileParts->SetAudioDataFolder(seq, CString(TalvoWidePath(folder).c_str())), S_OK);
        }
        ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
    }
    // The audio folder of the project opened from path, with the platform's separators.
    std::u16string OpenedFolder(const std::string& path) {
        std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
        EXPECT_TRUE(doc->OnOpenDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
        CAudDocument* engineDocument = EngineOf(*doc);
        EXPECT_NE(engineDocument, nullptr);
        std::u16string folder = engineDocument ? engineDocument->GetDataFolder() : u"?";
        std::replace(folder.begin(), folder.end(), u'\\', u'/');
        return folder;
    }
};

TEST_F(ProjectAudioFolder, AFolderBelowTheProjectsFollowsTheProjectWhenItsFolderMoves) {
    const std::string song = dir.file("songs/Song");
    ASSERT_NO_FATAL_FAILURE(SaveWithFolder(song + "/Audio/Takes", song + "/Song.tvp"));
    EXPECT_EQ(OpenedFolder(song + "/Song.tvp"), TalvoWidePath(song + "/Audio/Takes"));
    // Moved elsewhere, the project records into the folder that moved with it.
    const std::string moved = dir.file("moved");
    std::filesystem::rename(song, moved);
    EXPECT_EQ(OpenedFolder(moved + "/Song.tvp"), TalvoWidePath(moved + "/Audio/Takes"));
    EXPECT_TRUE(MessageBoxLog().empty());
}

TEST_F(ProjectAudioFolder, AFolderElsewhereIsTakenAgainOnlyWhenTheUserAgrees) {
    const std::string takes = dir.file("takes/Song"), project = dir.file("songs/Song/Song.tvp");
    ASSERT_NO_FATAL_FAILURE(SaveWithFolder(takes, project));
    MessageBoxScriptAnswer(IDYES);
    EXPECT_EQ(OpenedFolder(project), TalvoWidePath(takes));
    ASSERT_EQ(MessageBoxLog().size(), 1u);
    EXPECT_NE(MessageBoxLog()[0].text.find(TalvoWidePath(takes)), std::u16string::npos);
    // Declined, the project records beside its file.
    MessageBoxScriptAnswer(IDNO);
    EXPECT_EQ(OpenedFolder(project), TalvoWidePath(dir.file("songs/Song")));
    EXPECT_EQ(MessageBoxLog().size(), 2u);
}

TEST_F(ProjectAudioFolder, AProjectWithoutAFolderOfItsOwnOpensWithNone) {
    const std::string project = dir.file("songs/Plain.tvp");
    ASSERT_NO_FATAL_FAILURE(SaveWithFolder("", project));
    EXPECT_EQ(OpenedFolder(project), u"");
    EXPECT_TRUE(MessageBoxLog().empty());
}

// A new project from a template keeps the folder it has: the template's is not its own.
TEST_F(ProjectAudioFolder, AProjectMadeFromATemplateTakesNoFolderOfTheTemplates) {
    const std::string templ = dir.file("templates/Band.tvt");
    ASSERT_NO_FATAL_FAILURE(SaveWithFolder(dir.file("takes/Band"), templ));
    std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
    ASSERT_TRUE(doc->OpenFromTemplate(TalvoWidePath(templ).c_str()));
    CAudDocument* engineDocument = EngineOf(*doc);
    ASSERT_NE(engineDocument, nullptr);
    EXPECT_EQ(std::u16string(engineDocument->GetDataFolder()), u"");
    EXPECT_TRUE(MessageBoxLog().empty());
}

}  // namespace
