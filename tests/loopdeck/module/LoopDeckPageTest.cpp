// The loop player's property page on the headless display, made through the class registry from
// the filter's own page list as a property frame makes it: its picture over the whole page, the
// focus going to the picture on a press, and the player's faces held only while attached.
#include <gtest/gtest.h>

#include <string>

#include "midiplugins/host/MetronomeClickVoice.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/PropertyPage.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/MediaParams.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "tests/loopdeck/module/ModuleCalls.h"

namespace {

constexpr CLSID kPageClass = {0x28085140, 0xB1EC, 0x4ADA, {0xA6, 0xEB, 0x3B, 0x9E, 0x22, 0x23, 0x40, 0x2C}};
constexpr int kPicture = 1001;

using loopdecktest::CallExport;

void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// The references an object holds now (one taken and given back to read them).
ULONG Refs(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// An object that is no loop player: the page opens on it all the same.
struct Plain final : IUnknown {
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (riid != IID_IUnknown) return *object = nullptr, E_NOINTERFACE;
        *object = this;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

class LoopDeckPage : public ::testing::Test {
protected:
    void SetUp() override {
        DisplayResetInput();
        ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_LoopDeck, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&filter)),
                  S_OK);
        host = CreateWindowExW(0, u"static", u"Site", WS_OVERLAPPED | WS_VISIBLE, 20, 20, 800, 240, nullptr, nullptr,
                               nullptr, nullptr);
        ASSERT_NE(host, nullptr);
    }
    void TearDown() override {
        if (page) page->Release();
        if (filter) filter->Release();
        if (host) DestroyWindow(host);
        Pump();
        DisplayResetInput();
        CoFreeUnusedLibraries();
        EXPECT_EQ(CallExport("DllUnregisterServer"), S_OK);
    }
    // The page the filter names, active in the host on the object.
    void Open(IUnknown* object, const RECT& r) {
        ISpecifyPropertyPages* specify = nullptr;
        ASSERT_EQ(filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify)), S_OK);
        CAUUID pages{};
        ASSERT_EQ(specify->GetPages(&pages), S_OK);
        specify->Release();
        ASSERT_EQ(pages.cElems, 1u);
        const CLSID named = pages.pElems[0];
        CoTaskMemFree(pages.pElems);
        EXPECT_TRUE(named == kPageClass);
        ASSERT_EQ(CoCreateInstance(named, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, reinterpret_cast<void**>(&page)),
                  S_OK);
        ASSERT_EQ(page->SetObjects(1, &object), S_OK);
        ASSERT_EQ(page->Activate(host, &r, TRUE), S_OK);
        dialog = GetWindow(host, GW_CHILD);
        ASSERT_NE(dialog, nullptr);
        Pump();
    }
    // The picture as the page shows it: 713 x 135 pixels of 24 bits over the whole page, drawn
    // top to bottom from 0x3c6e9a to 0x101c28, each pixel as the picture's own.
    void ExpectThePicture() {
        HWND picture = GetDlgItem(dialog, kPicture);
        ASSERT_NE(picture, nullptr);
        const DWORD style = DWORD(GetWindowLongW(picture, GWL_STYLE));
        EXPECT_EQ(style & SS_TYPEMASK, DWORD(SS_BITMAP));
        EXPECT_TRUE(style & WS_TABSTOP);
        auto bitmap = reinterpret_cast<HBITMAP>(SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0));
        ASSERT_NE(bitmap, nullptr);
        BITMAP bm{};
        ASSERT_NE(GetObjectW(bitmap, sizeof bm, &bm), 0);
        EXPECT_EQ(bm.bmWidth, 713);
        EXPECT_EQ(bm.bmHeight, 135);
        // The module's picture is stored with 24 bits a pixel.
        HMODULE module = LoadLibraryW(u"" TALVO_LOOPDECK_PATH);
        HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(203), RT_BITMAP);
        ASSERT_NE(found, nullptr);
        const auto* header = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header[14] | header[15] << 8, 24) << "biBitCount";
        FreeLibrary(module);
        RECT page{}, shown{};
        GetClientRect(dialog, &page);
        GetWindowRect(picture, &shown);
        EXPECT_EQ(shown.right - shown.left, page.right) << "the picture control spans the page";
        EXPECT_EQ(shown.bottom - shown.top, page.bottom);
        EXPECT_EQ(DisplayGetPixel(picture, 0, 0), RGB(0x3c, 0x6e, 0x9a));
        EXPECT_EQ(DisplayGetPixel(picture, 712, 134), RGB(0x10, 0x1c, 0x28));
        // Row 67 of 135 lies half way: each channel rounded from the middle of its two ends.
        EXPECT_EQ(DisplayGetPixel(picture, 356, 67), RGB(0x26, 0x45, 0x61));
    }

    IBaseFilter* filter = nullptr;
    IPropertyPage* page = nullptr;
    HWND host = nullptr, dialog = nullptr;
};

// The caption and size before a window is shown, the picture in place, and a press anywhere on
// the page handing the focus to the picture.
TEST_F(LoopDeckPage, ShowsItsPictureAndAPressFocusesIt) {
    const RECT r{0, 0, 713, 135};
    ASSERT_NO_FATAL_FAILURE(Open(filter, r));
    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.pszTitle), u"LoopDeck");
    CoTaskMemFree(info.pszTitle);
    RECT units{0, 0, 475, 83};
    MapDialogRect(dialog, &units);
    EXPECT_EQ(info.size.cx, units.right) << "the template is 475 x 83 dialog units";
    EXPECT_EQ(info.size.cy, units.bottom);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE) << "nothing on the page changes a setting";
    EXPECT_EQ(page->Apply(), S_OK);
    ASSERT_NO_FATAL_FAILURE(ExpectThePicture());

    // The picture lets the mouse through: the press lands on the page.
    SetFocus(host);
    POINT at{400, 100};
    ClientToScreen(dialog, &at);
    ASSERT_TRUE(DisplayClick(MouseButton::Left, at.x, at.y));
    Pump();
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kPicture));

    EXPECT_EQ(page->Help(u"C:\\Help\\"), E_NOTIMPL) << "no help viewer";
    EXPECT_EQ(page->Deactivate(), S_OK);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(page->Deactivate(), E_UNEXPECTED);
}

// The page holds the player's media parameters, their callback and ILoopDeck while it has the
// player as its object, and none of them once it is given no objects or goes.
TEST_F(LoopDeckPage, HoldsThePlayersFacesOnlyWhileAttached) {
    struct Face {
        const IID* iid;
        const char* name;
        IUnknown* pointer = nullptr;
        ULONG alone = 0;
    };
    Face faces[] = {{&IID_IMediaParams, "IMediaParams"}, {&IID_IMediaParamsUICallback, "IMediaParamsUICallback"},
                    {&IID_ILoopDeck, "ILoopDeck"}};
    for (Face& f : faces)
        ASSERT_EQ(filter->QueryInterface(*f.iid, reinterpret_cast<void**>(&f.pointer)), S_OK) << f.name;
    // Read once every face is taken: the parameters and their callback are one object.
    for (Face& f : faces) f.alone = Refs(f.pointer);
    auto held = [&](const Face& f) { return Refs(f.pointer) > f.alone; };
    const RECT r{0, 0, 713, 135};
    ASSERT_NO_FATAL_FAILURE(Open(filter, r));
    for (const Face& f : faces) EXPECT_TRUE(held(f)) << f.name;
    const ULONG attached = Refs(faces[2].pointer);
    IUnknown* twice[2] = {filter, filter};
    ASSERT_EQ(page->SetObjects(2, twice), S_OK);
    EXPECT_EQ(Refs(faces[2].pointer), attached) << "the first object that answers gives each face, once";
    ASSERT_EQ(page->SetObjects(0, nullptr), S_OK);
    for (const Face& f : faces) EXPECT_EQ(Refs(f.pointer), f.alone) << f.name;
    ASSERT_EQ(page->SetObjects(1, twice), S_OK);
    ASSERT_EQ(page->Deactivate(), S_OK);
    page->Release();
    page = nullptr;
    for (const Face& f : faces) EXPECT_EQ(Refs(f.pointer), f.alone) << f.name << ": the page's end lets it go";
    for (Face& f : faces) f.pointer->Release();

    // An object with none of the faces: the page still opens and shows its picture.
    Plain plain;
    ASSERT_NO_FATAL_FAILURE(Open(&plain, r));
    ASSERT_NO_FATAL_FAILURE(ExpectThePicture());
}

// The module stays loaded while a page lives.
TEST_F(LoopDeckPage, APageKeepsTheModuleLoaded) {
    IUnknown* made = nullptr;
    ASSERT_EQ(CoCreateInstance(kPageClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&made)),
              S_OK);
    filter->Release();
    filter = nullptr;
    EXPECT_EQ(CallExport("DllCanUnloadNow"), S_FALSE);
    made->Release();
    EXPECT_EQ(CallExport("DllCanUnloadNow"), S_OK);
}

}  // namespace
