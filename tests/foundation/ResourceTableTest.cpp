#include <gtest/gtest.h>

#include <string>

#include "foundation/ModuleVersion.h"
#include "foundation/ResString.h"
#include "platform/win/Resource.h"
#include "resources/Resources.h"
#include "resources/StringIds.h"
#include "tests/app_audio/ProgramVersionAs.h"

TEST(ResourceTable, StringsAndVersionOfTheProgram) {
    TalvoRegisterResources();
    TalvoRegisterResources();  // a second call changes nothing
    EXPECT_EQ(AfxGetResourceHandle(), TalvoResourceModule());
    EXPECT_EQ(std::u16string(LoadResString(IDS_APP_TITLE)), u"Talvo");
    for (UINT id = IDS_KEY_SIGNATURE_FIRST; id <= IDS_KEY_SIGNATURE_LAST; ++id)
        EXPECT_NE(std::u16string(LoadResString(id)), u"") << id;
    EXPECT_EQ(std::u16string(LoadResString(IDS_KEY_SIGNATURE_FIRST + 7)).substr(0, 7), u"C major");
    EXPECT_NE(std::u16string(LoadResString(IDS_VALUE_RANGE)).find(u"%s"), std::u16string::npos);
    for (UINT id : {IDS_TIMEBASE_CHANGE, IDS_PROGRESS_SAVING, IDS_PROGRESS_LOADING, IDS_CREATE_AUDIO_FOLDER})
        EXPECT_NE(std::u16string(LoadResString(id)), u"") << id;

    CString version(u"stale");
    ASSERT_TRUE(GetModuleVersionString(nullptr, u"FileVersion", &version));
    EXPECT_EQ(std::u16string(static_cast<LPCWSTR>(version)), u"14.0.0.0");
    EXPECT_FALSE(GetModuleVersionString(nullptr, u"Comments", &version));
    EXPECT_TRUE(version.IsEmpty());
    // A module without a version block.
    EXPECT_FALSE(GetModuleVersionString(TalvoResourceModule(), u"FileVersion", &version));
}

// A value the block holds as an empty text (its length counts only the terminating zero) is
// missing to the callers: they fall back to their own version rather than stamp an empty one.
TEST(ResourceTable, AnEmptyVersionValueIsMissing) {
    TalvoRegisterResources();
    CString version(u"stale");
    {
        doctest::ProgramVersionAs empty(u"", 14);
        ASSERT_TRUE(empty.ok);
        EXPECT_FALSE(GetModuleVersionString(nullptr, u"FileVersion", &version));
        EXPECT_TRUE(version.IsEmpty());
        ASSERT_TRUE(GetModuleVersionString(nullptr, u"ProductName", &version));
        EXPECT_EQ(std::u16string(static_cast<LPCWSTR>(version)), u"Talvo");
    }
    ASSERT_TRUE(GetModuleVersionString(nullptr, u"FileVersion", &version));
    EXPECT_EQ(std::u16string(static_cast<LPCWSTR>(version)), u"14.0.0.0");
}
