#include <gtest/gtest.h>

#include <string>

#include "foundation/ModuleVersion.h"
#include "foundation/ResString.h"
#include "platform/win/Resource.h"
#include "resources/Resources.h"
#include "resources/StringIds.h"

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
