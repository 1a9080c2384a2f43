// Making a plug-in's page ready for its host: what the page answers is copied and its strings
// freed; a step that fails leaves nothing held, the page let go of its site and released.
#include <gtest/gtest.h>

#include <cstring>

#include "app/views/plugins/HostedPropertyPage.h"
#include "platform/com/Unknown.h"

namespace hosted_page_test {

// Runs a hosted page's set-up and release against fakes that keep just enough state to show what
// the host left behind. The enum names the step at which the fake page refuses, with kNone for a
// page that takes everything. The table test hands the page over with one extra reference, runs
// the set-up, releases a page that was made, and then reads the page's own count, site and object
// count. The last test asks for a class that cannot be created.
enum Step { kNone, kSite, kObjects, kInfo };

struct FakeSite final : IPropertyPageSite {
    STDMETHODIMP QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnStatusChange(DWORD) override { return S_OK; }
    STDMETHODIMP GetLocaleID(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(tagMSG*) override { return S_FALSE; }
};

// The host frees the page's strings, so they must come from the COM task allocator and not be
// literals. The length takes in the terminator: "Gain" copies five characters.
WCHAR* TaskText(const char16_t* text) {
    const size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(WCHAR);
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
    std::memcpy(copy, text, bytes);
    return copy;
}

struct FakePage final : IPropertyPage {
    Step failAt = kNone;
    ULONG refs = 1;
    IPropertyPageSite* site = nullptr;
    // The last count the page accepted, so 0 again once the host has withdrawn its objects.
    ULONG objects = 0;
    STDMETHODIMP QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The page is a local of the test and never deletes itself. The count is only recorded, so it
    // can still be read after the last Release.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP SetPageSite(IPropertyPageSite* s) override {
        // Only a real site is refused. Clearing it with null succeeds even in the kSite case, so
        // clean-up is not blocked by the fault being played.
        if (s && failAt == kSite) return E_FAIL;
        site = s;
        return S_OK;
    }
    STDMETHODIMP Activate(HWND, LPCRECT, BOOL) override { return S_OK; }
    STDMETHODIMP Deactivate() override { return S_OK; }
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override {
        // The page's strings come whether or not it then refuses: the host frees them all.
        info->pszTitle = TaskText(u"Gain");
        info->pszDocString = TaskText(u"Level of the signal");
        info->pszHelpFile = TaskText(u"gain.hlp");
        info->size = SIZE{240, 120};
        return failAt == kInfo ? E_OUTOFMEMORY : S_OK;
    }
    STDMETHODIMP SetObjects(ULONG count, IUnknown**) override {
        // As with the site, a count of 0 is taken even when kObjects is set, so withdrawing the
        // objects works in every case.
        if (count && failAt == kObjects) return E_NOINTERFACE;
        objects = count;
        return S_OK;
    }
    STDMETHODIMP Show(UINT) override { return S_OK; }
    STDMETHODIMP Move(LPCRECT) override { return S_OK; }
    STDMETHODIMP IsPageDirty() override { return S_FALSE; }
    STDMETHODIMP Apply() override { return S_OK; }
    STDMETHODIMP Help(const WCHAR*) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(tagMSG*) override { return S_FALSE; }
};

struct FakeObject final : IUnknown {
    STDMETHODIMP QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

TEST(HostedPropertyPage, AFailedStepLeavesNothingHeldAndAMadePageKeepsWhatItSaid) {
    struct Case {
        Step failAt;
        HRESULT result;
    };
    const Case cases[] = {{kNone, S_OK}, {kSite, E_FAIL}, {kObjects, E_NOINTERFACE}, {kInfo, E_OUTOFMEMORY}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.failAt));
        FakeSite site;
        FakeObject object;
        FakePage page;
        page.failAt = c.failAt;
        page.AddRef();  // the reference handed over; the test keeps the first
        HostedPropertyPage made;
        // The set-up takes over the second reference in every case, failed or not: the count is 2
        // on entry and must be back at 1 by the shared checks below.
        EXPECT_EQ(SetUpHostedPropertyPage(&page, &site, &object, &made), c.result);
        if (c.failAt == kNone) {
            EXPECT_EQ(made.page, &page);
            EXPECT_EQ(made.title, CString(u"Gain"));
            EXPECT_EQ(made.helpFile, CString(u"gain.hlp"));
            EXPECT_EQ(made.size.cx, 240);
            EXPECT_EQ(made.size.cy, 120);
            EXPECT_EQ(page.site, &site);
            EXPECT_EQ(page.objects, 1u);
            // A made page still holds its reference, site and object, so it has to be released
            // before the checks that all four cases share.
            ReleaseHostedPropertyPage(&made);
            EXPECT_EQ(made.page, nullptr);
        } else {
            EXPECT_EQ(made.page, nullptr);
            EXPECT_TRUE(made.title.IsEmpty());
        }
        // Made or not, the host holds nothing of the page afterwards.
        EXPECT_EQ(page.refs, 1u);
        // Where the site itself was refused, this pointer was never set; in the other cases it
        // proves that the host cleared it.
        EXPECT_EQ(page.site, nullptr);
        EXPECT_EQ(page.objects, 0u);
    }
}

TEST(HostedPropertyPage, AClassNobodyServesMakesNoPage) {
    // {0B1F2C3D-4E5F-4061-8273-94A5B6C7D8E9}
    constexpr GUID kNobody = {0x0B1F2C3D, 0x4E5F, 0x4061, {0x82, 0x73, 0x94, 0xA5, 0xB6, 0xC7, 0xD8, 0xE9}};
    FakeSite site;
    FakeObject object;
    HostedPropertyPage made;
    EXPECT_TRUE(FAILED(MakeHostedPropertyPage(kNobody, &site, &object, &made)));
    EXPECT_EQ(made.page, nullptr);
}

}  // namespace hosted_page_test
