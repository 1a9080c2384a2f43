// The linked project name and folder fields without a dialog: how the folders follow a typed name
// or folder, which texts are refused, and the folders Validate makes.
#include "app/GangedProj.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/MessageBoxScript.h"
#include "platform/win/NativePath.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/TempDir.h"
#include "tests/ui/framework/UiTestSupport.h"

namespace {

class GangedProjTest : public talvotest::FrameworkTest {
protected:
    uitest::ResourceLibrary resources;
    talvotest::TempDir dir;
};

TEST_F(GangedProjTest, TheFoldersFollowTheNameAndTheBaseFollowsATypedFolder) {
    struct Case {
        const char16_t* base;
        const char16_t* name;
        const char16_t* audioTyped;   // null: the preset
        const char16_t* folderTyped;  // null: none
        const char16_t* folder;
        const char16_t* audio;
        const char16_t* baseAfter;
    } cases[] = {
        // Typing a name moves both folders below the base, in the base's own separators.
        {u"D:\\Projects", u"Song", nullptr, nullptr, u"D:\\Projects\\Song", u"D:\\Projects\\Song\\Audio", u"D:\\Projects"},
        {u"/home/u/Projects/", u"Song", nullptr, nullptr, u"/home/u/Projects/Song", u"/home/u/Projects/Song/Audio",
         u"/home/u/Projects"},
        // An audio folder the user put elsewhere stays.
        {u"D:\\Projects", u"Song", u"E:\\Takes", nullptr, u"D:\\Projects\\Song", u"E:\\Takes", u"D:\\Projects"},
        // A folder ending in the name makes its parent the base; any other becomes the base.
        {u"D:\\Projects", u"Song", nullptr, u"D:\\Work\\Song", u"D:\\Work\\Song", u"D:\\Projects\\Song\\Audio", u"D:\\Work"},
        {u"D:\\Projects", u"Song", nullptr, u"D:\\Work\\Other", u"D:\\Work\\Other", u"D:\\Projects\\Song\\Audio",
         u"D:\\Work\\Other"},
        // Below the base: a folder inside the project's keeps the base, another one is the base.
        {u"D:\\Projects", u"Song", nullptr, u"D:\\Projects\\Song\\Mix", u"D:\\Projects\\Song\\Mix",
         u"D:\\Projects\\Song\\Audio", u"D:\\Projects"},
        {u"D:\\Projects", u"Song", nullptr, u"D:\\Projects\\2024", u"D:\\Projects\\2024", u"D:\\Projects\\Song\\Audio",
         u"D:\\Projects\\2024"},
        // An emptied folder takes base and name again.
        {u"D:\\Projects", u"Song", nullptr, u"", u"D:\\Projects\\Song", u"D:\\Projects\\Song\\Audio", u"D:\\Projects"},
    };
    for (const Case& c : cases) {
        CGangedProj fields;
        fields.InitTexts(c.base);
        if (c.audioTyped) fields.m_audioFolder = c.audioTyped;
        fields.m_name = c.name;
        fields.OnNameChange();
        if (c.folderTyped) {
            fields.m_projectFolder = c.folderTyped;
            fields.OnFolderChange();
        }
        EXPECT_EQ(fields.m_projectFolder, CString(c.folder)) << (c.folderTyped ? "typed" : "name");
        EXPECT_EQ(fields.m_audioFolder, CString(c.audio));
        EXPECT_EQ(fields.m_baseFolder, CString(c.baseAfter));
    }
    // Leaving an emptied audio folder fills it from the project folder.
    CGangedProj fields;
    fields.InitTexts(u"D:\\Projects");
    fields.m_projectFolder = u"D:\\Work\\Song";
    fields.m_audioFolder.Empty();
    fields.OnFolderKillFocus();
    EXPECT_EQ(fields.m_audioFolder, CString(u"D:\\Work\\Song\\Audio"));
}

TEST_F(GangedProjTest, BadTextsAreRefusedAndValidateMakesBothFolders) {
    const std::u16string base = TalvoWidePath(dir.path());
    struct Case {
        const char16_t* name;
        const char16_t* folderSuffix;  // after the base
        bool passes;
        const char16_t* says = nullptr;  // the start of the message, when refused
    } cases[] = {
        {u"Song", u"/Song", true},
        {u"", u"/Song", false, u"Please enter a name for the project."},
        {u"So?ng", u"/Song", false, u"Please enter a project name without"},
        {u"So\\ng", u"/Song", false, u"Please enter a project name without"},
        {u"a/b", u"/Song", false, u"Please enter a project name without"},
        {u"Song", u"/So*ng", false, u"Please enter a folder without"},
        {u"Song", u"/x\"y", false, u"Please enter a folder without"},
        {u"Song", u"/Deeper/Song", true},
    };
    for (const Case& c : cases) {
        MessageBoxClearLog();
        CGangedProj fields;
        fields.InitTexts(base.c_str());
        fields.m_name = c.name;
        fields.m_projectFolder = (base + c.folderSuffix).c_str();
        fields.m_audioFolder = (base + c.folderSuffix + u"/Audio").c_str();
        EXPECT_EQ(fields.CheckTexts() != FALSE, c.passes) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
        EXPECT_EQ(MessageBoxLog().size(), c.passes ? 0u : 1u);
        if (c.says && !MessageBoxLog().empty()) {
            EXPECT_EQ(MessageBoxLog()[0].text.rfind(c.says, 0), 0u)
                << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
        }
        if (c.passes) {
            EXPECT_EQ(fields.m_projectPath, CString((base + c.folderSuffix + u"/" + c.name + u".tvp").c_str()));
        }
    }

    // Validate makes the project folder with its parents, and the audio folder.
    CGangedProj fields;
    fields.InitTexts(base.c_str());
    fields.m_name = u"Song";
    fields.OnNameChange();
    fields.m_projectFolder = (base + u"/a/b/Song").c_str();
    fields.m_audioFolder = (base + u"/a/b/Song/Audio").c_str();
    ASSERT_TRUE(fields.CheckTexts());
    ASSERT_TRUE(fields.Validate());
    EXPECT_TRUE(fields.m_projectFolderCreated);
    EXPECT_TRUE(fields.m_audioFolderCreated);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("a/b/Song/Audio")));
    // Folders that are there are taken as they are; a project file already there is refused.
    CGangedProj again = fields;
    again.m_projectFolderCreated = again.m_audioFolderCreated = FALSE;
    ASSERT_TRUE(again.Validate());
    EXPECT_FALSE(again.m_projectFolderCreated);
    std::ofstream(dir.file("a/b/Song/Song.tvp")) << "x";
    MessageBoxClearLog();
    EXPECT_FALSE(again.CheckTexts());
    ASSERT_EQ(MessageBoxLog().size(), 1u);
    // A folder where a file is cannot be made: refused, with the path in the message.
    std::ofstream(dir.file("file")) << "x";
    CGangedProj blocked;
    blocked.InitTexts(base.c_str());
    blocked.m_projectFolder = TalvoWidePath(dir.file("file/Song")).c_str();
    blocked.m_audioFolder = TalvoWidePath(dir.file("file/Song/Audio")).c_str();
    MessageBoxClearLog();
    EXPECT_FALSE(blocked.Validate());
    ASSERT_EQ(MessageBoxLog().size(), 1u);
    EXPECT_NE(MessageBoxLog()[0].text.find(TalvoWidePath(dir.file("file/Song"))), std::u16string::npos);
}

TEST_F(GangedProjTest, AnExistingFolderLosesOneTrailingSeparator) {
    const std::u16string base = TalvoWidePath(dir.path());
    struct Case {
        std::u16string text, after;
        bool exists;
    } cases[] = {
        {base + u"/", base, true},
        {base, base, true},
        {base + u"/missing/", base + u"/missing", false},
        {u"/", u"/", true},
        {u"", u"", false},
    };
    for (const Case& c : cases) {
        CString text = c.text.c_str();
        EXPECT_EQ(IsExistingFolder(text) != FALSE, c.exists);
        EXPECT_EQ(text, CString(c.after.c_str()));
    }
}

}  // namespace
