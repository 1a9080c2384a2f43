// The application base: the settings root, the private profile file, the display fonts, the
// language, the single-instance guard, and the base document template's class swap.
#include <gtest/gtest.h>

#include "platform/mfc/Document.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/View.h"
#include "platform/user/Message.h"
#include "platform/user/SingleInstance.h"
#include "platform/win/Module.h"
#include "platform/win/Registry.h"
#include "platform/win/Resource.h"
#include "ui/framework/BaseApp.h"
#include "ui/framework/dialogs/SettingsRoot.h"
#include "ui/framework/views/BaseDocument.h"

namespace {

// Sets product and version once and checks that every path is built from them, first as strings
// and then by a real key.
TEST(SettingsRoot, BothPlaceholdersAreReplaced) {
    SetSettingsRoot(u"Q", u"5.0");
    EXPECT_EQ(GetSettingsKeyPath(), CString(u"Software\\Fenwirth Music Software\\Q\\5.0"));
    EXPECT_EQ(GetProductKeyPath(), CString(u"Software\\Fenwirth Music Software\\Q"));
    EXPECT_EQ(GetProductKeyPathNoSoftware(), CString(u"Fenwirth Music Software\\Q"));
    EXPECT_EQ(GetSettingsProductName(), CString(u"Q"));
    CVantaRegKey key(u"Sub", TRUE);
    EXPECT_EQ(key.WriteDWord(u"v", 7), ERROR_SUCCESS);
    // Opened by its full path with the plain registry call, so the test does not rely on
    // CVantaRegKey to confirm its own location.
    HKEY raw = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Fenwirth Music Software\\Q\\5.0\\Sub", 0, KEY_READ, &raw),
              ERROR_SUCCESS);
    RegCloseKey(raw);
}

// Calls that name no section use MAIN, the one given to SetIniFile; a section named as the last
// argument replaces it for that call only.
TEST(BaseApp, ProfileFileWithItsDefaultSection) {
    CBaseApp app(u"T", u"5.0");
    EXPECT_EQ(GetBaseApp(), &app);
    app.SetIniFile(u"TEST.INI", u"MAIN");
    EXPECT_EQ(app.GetIniInt(u"Missing", 42), 42);
    EXPECT_TRUE(app.WriteIniString(u"Count", u"7"));
    EXPECT_TRUE(app.WriteIniString(u"Name", u"x y", u"Other"));
    EXPECT_EQ(app.GetIniInt(u"Count", 0), 7);
    CString s;
    app.GetIniString(s, u"Name", nullptr, u"Other");
    EXPECT_EQ(s, CString(u"x y"));
    app.GetIniString(s, u"Name", nullptr);  // not in the default section
    EXPECT_TRUE(s.IsEmpty());
    WCHAR names[64] = {};
    app.WriteIniString(u"Second", u"2");
    EXPECT_GT(app.GetIniKeyNames(nullptr, names, 64), 0);
    EXPECT_EQ(std::u16string(names), u"Count");
    // The names come as one run of zero-terminated strings. "Count" takes five characters and its
    // zero, so the next name starts at 6. Name is not among them, since it was written to Other.
    EXPECT_EQ(std::u16string(names + 6), u"Second");
}

TEST(BaseApp, TheLanguageDecidesTheUserInterfaceQueries) {
    {
        CBaseApp app(u"L", u"5.0");
        EXPECT_TRUE(app.IsEnglishUI());
        EXPECT_FALSE(app.IsJapaneseUI());
        EXPECT_EQ(app.GetFontCharset(), 1);
    }
    {
        CVantaRegKey key(u"", TRUE);
        key.WriteString(u"Language", u"japanese");
    }
    // A new object is built after the value is written, so the test does not depend on whether a
    // running one would notice the change.
    CBaseApp app(u"L", u"5.0");
    EXPECT_TRUE(app.IsJapaneseUI());
    EXPECT_FALSE(app.IsEnglishUI());
}

TEST(BaseApp, DisplayFontsTakeTheResourceFacesWhenNoneIsGiven) {
    HMODULE library = LoadLibraryW(u"ZIZIZU14.dll");
    ASSERT_NE(library, nullptr);
    // Null faces are looked up in the resources, so the library has to be the resource module
    // before the fonts are created.
    AfxSetResourceHandle(library);
    CBaseApp app(u"F", u"5.0");
    app.CreateDisplayFonts(8, 1, 600, nullptr, nullptr);
    EXPECT_EQ(app.GetNormalFace(), CString(u"Liberation Sans"));
    EXPECT_EQ(app.GetSmallFace(), CString(u"Liberation Sans"));
    EXPECT_EQ(app.GetFontPointSize(), 8);
    EXPECT_NE(g_fontBold.GetSafeHandle(), nullptr);
    EXPECT_NE(g_fontSmallBold96.GetSafeHandle(), nullptr);
    EXPECT_GE(g_lineHeight, 8);
    EXPECT_GT(g_charWidth, 0);
    EXPECT_NE(g_wmSpinCtrlDropped, 0u);
    // Windows gives the same number for the same message name, so equality shows which name the
    // global was registered under.
    EXPECT_EQ(g_wmSpinCtrlDropped, RegisterWindowMessageW(u"spinctrl_dropped"));
    FreeLibrary(library);
}

TEST(BaseApp, OnlyTheFirstInstanceOfANameRuns) {
    CBaseApp app(u"S", u"5.0");
    app.SetIniFile(u"S.INI", u"MAIN");
    ASSERT_TRUE(app.CheckSingleInstance(u"Single Test"));
    // Another holder of the name in the same settings folder cannot have it.
    talvo::InstanceChannel other(u"Single Test");
    // The name is refused while the application holds it. The same object succeeds after the
    // release, so a failed attempt does not spoil it for later use.
    EXPECT_FALSE(other.Acquire());
    app.ReleaseInstanceChannel();
    EXPECT_TRUE(other.Acquire());
}

// SwapDoc and SwapView exist only to have runtime classes of their own. The template is asked
// about those class pointers, and the test opens no document or view.
class SwapDoc : public CDocument {
    DECLARE_DYNCREATE(SwapDoc)
};
IMPLEMENT_DYNCREATE(SwapDoc, CDocument)
class SwapView : public CView {
    DECLARE_DYNCREATE(SwapView)
public:
    // CView declares OnDraw pure virtual, so it needs a body before the class can be created
    // dynamically.
    void OnDraw(CDC*) override {}
};
IMPLEMENT_DYNCREATE(SwapView, CView)

TEST(BaseDocTemplate, SwapReturnsTheOldClassesWhenAsked) {
    CBaseDocTemplate t(1, RUNTIME_CLASS(SwapDoc), RUNTIME_CLASS(CFrameWnd), RUNTIME_CLASS(SwapView));
    // Null for both results is allowed when the caller does not want the old classes.
    t.SwapFrameAndViewClass(RUNTIME_CLASS(CFrameWnd), RUNTIME_CLASS(CView), nullptr, nullptr);
    EXPECT_EQ(t.m_pViewClass, RUNTIME_CLASS(CView));
    CRuntimeClass *oldFrame = nullptr, *oldView = nullptr;
    t.SwapFrameAndViewClass(RUNTIME_CLASS(CFrameWnd), RUNTIME_CLASS(SwapView), &oldFrame, &oldView);
    EXPECT_EQ(oldFrame, RUNTIME_CLASS(CFrameWnd));
    // The old class is the one set by the swap before, CView, and not the SwapView given to the
    // constructor.
    EXPECT_EQ(oldView, RUNTIME_CLASS(CView));
    EXPECT_EQ(t.m_pViewClass, RUNTIME_CLASS(SwapView));
}

}  // namespace
