// The drum-map folder's presets as the program lists them: shown names made from the file names,
// in ordinal order, each entry keeping its own file, and what is no preset left out.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/DrumMapPresets.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/NativePath.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/TempDir.h"
#include "tests/ui/framework/UiTestSupport.h"

namespace {

class DrumMapPresetsTest : public talvotest::FrameworkTest {
protected:
    void Touch(const std::string& name) { std::ofstream(folder.file(name)) << "x"; }
    CString Folder() { return CString(TalvoWidePath(folder.path()).c_str()); }

    uitest::ResourceLibrary resources;
    CWinApp app{u"DrumMapPresetsApp"};
    talvotest::TempDir folder;
};

TEST_F(DrumMapPresetsTest, EachFileIsListedUnderItsShownNameAndKeepsItsOwnFile) {
    for (const char* name : {"snare.map", "Kick.map", "a.b.map", "kit.one.map", "Kit.map", ".hidden.map", "old.map",
                             "notes.txt", "a.mapx"})
        Touch(name);
    std::filesystem::create_directory(folder.file("folder.map"));
    ASSERT_EQ(chmod(folder.file("old.map").c_str(), 0444), 0);  // read-only is still a preset

    CDrumMapPresets presets;
    presets.ScanFolder(Folder());
    struct Listed {
        const char16_t* name;
        const char* file;
    };
    // Upper case sorts before lower case; the two "Kit" entries each keep their own file.
    const std::vector<Listed> expected = {
        {u"A", "a.b.map"}, {u"Kick", "Kick.map"}, {u"Kit", "Kit.map"}, {u"Kit", "kit.one.map"},
        {u"Old", "old.map"}, {u"Snare", "snare.map"},
    };
    ASSERT_EQ(presets.GetCount(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        CString name, path;
        ASSERT_TRUE(presets.GetName(static_cast<int>(i), name));
        ASSERT_TRUE(presets.GetPath(static_cast<int>(i), path));
        EXPECT_EQ(std::u16string(name.GetString()), std::u16string(expected[i].name)) << i;
        path.Replace(u'\\', u'/');
        EXPECT_EQ(std::u16string(path.GetString()), TalvoWidePath(folder.file(expected[i].file))) << i;
    }
    EXPECT_EQ(presets.Find(u"Kit"), 2);
    EXPECT_EQ(presets.Find(u"kit"), -1);

    // Past the list: FALSE and the output as it was.
    CString untouched = u"keep";
    EXPECT_FALSE(presets.GetName(presets.GetCount(), untouched));
    EXPECT_FALSE(presets.GetPath(presets.GetCount(), untouched));
    EXPECT_FALSE(presets.GetPath(-1, untouched));
    EXPECT_EQ(untouched, CString(u"keep"));

    presets.Clear();
    EXPECT_EQ(presets.GetCount(), 0);
    presets.ScanFolder(CString(TalvoWidePath(folder.file("none")).c_str()));
    EXPECT_EQ(presets.GetCount(), 0) << "a folder that is not there lists nothing";
}

TEST_F(DrumMapPresetsTest, ShownNames) {
    const struct {
        const char16_t* file;
        const char16_t* shown;
    } cases[] = {
        {u"kit.one.map", u"Kit"}, {u"a.b.map", u"A"}, {u"Snare.map", u"Snare"}, {u".x.map", u".x"},
        {u"808.map", u"808"},     {u"x", u"X"},       {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::u16string(CDrumMapPresets::DisplayName(c.file).GetString()), std::u16string(c.shown));
}

}  // namespace
