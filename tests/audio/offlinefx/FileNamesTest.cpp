// How offline processing names its new files in a project: the document's new-audio-file name
// with the caller's text, else a unique name with the run's prefix in the data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "audio/dxframework/offline/AudFx.h"
#include "platform/win/NativePath.h"
#include "platform/win/Resource.h"
#include "tests/audio/offlinefx/EngineDocumentRig.h"
#include "tests/support/TempDir.h"

namespace {

class FileNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = AfxGetResourceHandle();
        document = rig.Make(44100);
        ASSERT_TRUE(document);
        document->SetDataFolder(TalvoWidePath(dir.path()).c_str());
        document->SetProjectName(u"Song");
    }
    void TearDown() override { AfxSetResourceHandle(saved); }
    std::u16string Folder() const { return TalvoWidePath(dir.path()) + u"/"; }

    talvotest::TempDir dir;
    offlinefxtest::EngineDocumentRig rig;
    std::unique_ptr<CAudDocument> document;
    HINSTANCE saved = nullptr;
};

// Without a text (or without the string table's templates) a unique name with the prefix the
// run asks for: "MX" for processed audio, "FX" for a plug-in's output; never one in use.
TEST_F(FileNamesTest, WithoutATextTheNameIsUniqueWithTheRunsPrefix) {
    CAudFxDocumentNames names(*document);
    std::u16string mx, fx, again;
    ASSERT_TRUE(names.MakeFileName(3, nullptr, u"MX", &mx));
    ASSERT_TRUE(names.MakeFileName(5, u"", u"FX", &fx));
    EXPECT_EQ(mx.rfind(Folder() + u"MX", 0), 0u) << TalvoNativePath(mx);
    EXPECT_EQ(fx.rfind(Folder() + u"FX", 0), 0u) << TalvoNativePath(fx);
    ASSERT_TRUE(std::ofstream(TalvoNativePath(mx)).good());
    ASSERT_TRUE(names.MakeFileName(3, nullptr, u"MX", &again));
    EXPECT_NE(again, mx);
    // A text the string table cannot build a name from falls back to the same.
    const HINSTANCE empty = ResourceModuleHandle(u"NoNameStrings");
    AfxSetResourceHandle(empty);
    std::u16string fallback;
    ASSERT_TRUE(names.MakeFileName(3, u"Vocals", u"MX", &fallback));
    EXPECT_EQ(fallback.rfind(Folder() + u"MX", 0), 0u) << TalvoNativePath(fallback);
}

// With the templates, the text names the file, in the data folder, numbered until free.
TEST_F(FileNamesTest, ATextNamesTheFileThroughTheProjectsTemplate) {
    const HINSTANCE m = ResourceModuleHandle(u"OfflineNameStrings");
    const ResourceString strings[] = {{27070, u"Consolidated"}, {27072, u"%s (%d).wav"}, {27079, u"%s_%d.wav"}};
    ASSERT_TRUE(ResourceRegisterStrings(m, strings, 3));
    AfxSetResourceHandle(m);
    CAudFxDocumentNames names(*document);
    std::u16string first, second;
    ASSERT_TRUE(names.MakeFileName(3, u"Vocals", u"MX", &first));
    ASSERT_TRUE(names.MakeFileName(3, u"Vocals", u"MX", &second));
    EXPECT_EQ(first.rfind(Folder(), 0), 0u);
    EXPECT_NE(first.find(u"Vocals"), std::u16string::npos) << TalvoNativePath(first);
    EXPECT_NE(first, second);
    EXPECT_FALSE(std::filesystem::exists(TalvoNativePath(first)));
}

// A project not saved yet has no folder of its own: its new files go to the engine's audio data
// folder, named either way; with no folder at all no name is made, where a bare name would be
// written in the process's working folder (there two test programs once wrote one file).
TEST_F(FileNamesTest, AProjectWithoutAFolderNamesItsFilesInTheAudioDataFolderOrNone) {
    document->SetDataFolder(u"");
    const std::string data = dir.file("audio data");
    std::filesystem::create_directories(data);
    const std::u16string dataFolder = TalvoWidePath(data);
    const HINSTANCE m = ResourceModuleHandle(u"OfflineNameStrings");
    const ResourceString strings[] = {{27070, u"Consolidated"}, {27072, u"%s (%d).wav"}, {27079, u"%s_%d.wav"}};
    ASSERT_TRUE(ResourceRegisterStrings(m, strings, 3));
    AfxSetResourceHandle(m);
    CAudFxDocumentNames names(*document, dataFolder);
    for (LPCWSTR text : {static_cast<LPCWSTR>(nullptr), static_cast<LPCWSTR>(u"Vocals")}) {
        std::u16string path;
        ASSERT_TRUE(names.MakeFileName(3, text, u"MX", &path));
        EXPECT_EQ(path.rfind(dataFolder + u"/", 0), 0u) << TalvoNativePath(path);
    }
    CAudFxDocumentNames nowhere(*document);
    std::u16string path;
    EXPECT_FALSE(nowhere.MakeFileName(3, nullptr, u"MX", &path));
    EXPECT_FALSE(nowhere.MakeFileName(3, u"Vocals", u"MX", &path));
}

}  // namespace
