// The property frame over pages of the test's own: each page is given the objects and activated
// in the frame; the pages say, when activated, which of the frame's buttons the "user" presses.
// OK applies the pages that changed and closes, a refused Apply keeps the frame open, Cancel
// applies nothing, and every page is let go (deactivated, objects and site taken back).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/com/StaticClassFactory.h"
#include "platform/user/Dialog.h"
#include "platform/user/Message.h"
#include "platform/user/PropertyFrame.h"
#include "tests/platform/user/WindowFixture.h"

namespace {

// {7E5A0C11-3B2D-4C55-9D1A-6F0E2B4C8A01}, {7E5A0C12-...}
constexpr CLSID kPageA = {0x7E5A0C11, 0x3B2D, 0x4C55, {0x9D, 0x1A, 0x6F, 0x0E, 0x2B, 0x4C, 0x8A, 0x01}};
constexpr CLSID kPageB = {0x7E5A0C12, 0x3B2D, 0x4C55, {0x9D, 0x1A, 0x6F, 0x0E, 0x2B, 0x4C, 0x8A, 0x01}};

struct PageScript {
    // Both pages answer IsPageDirty from this one flag, and a successful Apply does not clear it.
    bool dirty = false;
    std::vector<HRESULT> applies;  // what the first page's Applies answer in turn (then S_OK)
    std::vector<int> presses;      // the frame's buttons, posted when the first page is activated
};
// Global because the pages are created through their class ids, which leaves the test no way to
// pass anything to a constructor.
PageScript g_pageScript;

// Kept outside the page, since a page deletes itself on its last release and the test reads the
// record afterwards. The object pointer is stored without a reference and serves for identity
// alone.
struct PageCalls {
    std::vector<std::string> calls;
    ULONG objects = 0;
    IUnknown* object = nullptr;
    RECT body{};
};
PageCalls g_pageCalls[2];

class CFakePage final : public IPropertyPage {
public:
    explicit CFakePage(int which) : m_which(which) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IPropertyPage) {
            *object = static_cast<IPropertyPage*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        // The new count is copied first because the member no longer exists after the delete. The
        // release is logged while the page is still alive.
        const ULONG n = --m_refs;
        if (n == 0) {
            Log("released");
            delete this;
        }
        return n;
    }
    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override {
        Log(site ? "site" : "no site");
        return S_OK;
    }
    // The presses are posted, not sent, so they wait in the queue until messages are next
    // retrieved and cannot close the frame in the middle of activation. Page 0 alone posts them,
    // or each press would arrive twice.
    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL) override {
        Log("activate");
        g_pageCalls[m_which].body = *rect;
        if (m_which == 0)
            for (int id : g_pageScript.presses) PostMessageW(parent, WM_COMMAND, WPARAM(id), 0);
        return S_OK;
    }
    STDMETHODIMP Deactivate() override {
        Log("deactivate");
        return S_OK;
    }
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override {
        static const char16_t kTitle[] = u"Page";
        // The title comes from the COM task allocator because the caller frees it. The array is 5
        // units with its terminator, which matches the 5 copied below.
        info->pszTitle = static_cast<WCHAR*>(CoTaskMemAlloc(sizeof kTitle));
        std::copy(kTitle, kTitle + 5, info->pszTitle);
        // Page 0 asks for a width of 200 and page 1 for 240, so the test can tell whether the
        // frame fits its body to the larger one.
        info->size = SIZE{200 + 40 * m_which, 100};
        return S_OK;
    }
    // A count of zero is the call that takes the objects back. It resets both recorded values, so
    // a zero count after closing shows that the page was let go.
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override {
        g_pageCalls[m_which].objects = count;
        g_pageCalls[m_which].object = count ? objects[0] : nullptr;
        Log(count ? "objects" : "no objects");
        return S_OK;
    }
    STDMETHODIMP Show(UINT) override { return S_OK; }
    STDMETHODIMP Move(LPCRECT) override { return S_OK; }
    // S_FALSE is itself a success code, so a caller has to compare with S_OK to learn whether the
    // page changed.
    STDMETHODIMP IsPageDirty() override { return g_pageScript.dirty ? S_OK : S_FALSE; }
    // The call is logged before the answer is chosen, so a refused attempt is recorded too. With
    // one scripted E_INVALIDARG, the first call returns it and the second returns S_OK.
    STDMETHODIMP Apply() override {
        Log("apply");
        if (m_which == 0 && m_applies < g_pageScript.applies.size()) return g_pageScript.applies[m_applies++];
        return S_OK;
    }
    STDMETHODIMP Help(const WCHAR*) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(tagMSG*) override { return S_FALSE; }

private:
    void Log(const char* call) { g_pageCalls[m_which].calls.push_back(call); }
    int m_which;
    ULONG m_refs = 1;
    size_t m_applies = 0;
};

// The page number is a template argument because the class factory takes a plain function, which
// has no room for extra data. A new page starts at one reference, the query adds the caller's, and
// the release drops the first. If the query fails, that release deletes the page.
template <int Which>
HRESULT MakePage(REFIID riid, void** object) {
    auto* p = new CFakePage(Which);
    const HRESULT hr = p->QueryInterface(riid, object);
    p->Release();
    return hr;
}

class PropertyFrame : public talvotest::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // Static, so the factories outlive the registrations that point to them. TearDown revokes
        // those after each test.
        static CStaticClassFactory<&MakePage<0>> a;
        static CStaticClassFactory<&MakePage<1>> b;
        ASSERT_EQ(S_OK, CoRegisterClassObject(kPageA, &a, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookies[0]));
        ASSERT_EQ(S_OK, CoRegisterClassObject(kPageB, &b, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookies[1]));
        owner = make(kPlainClass, u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200);
        g_pageCalls[0] = g_pageCalls[1] = PageCalls{};
    }
    void TearDown() override {
        for (DWORD c : m_cookies) CoRevokeClassObject(c);
        WindowFixture::TearDown();
    }
    HWND owner = nullptr;
    // Any distinct non-null address would do here, but it must never be dereferenced as an
    // interface.
    IUnknown* object = reinterpret_cast<IUnknown*>(&m_cookies);  // never called by the fakes

private:
    DWORD m_cookies[2] = {};
};

TEST_F(PropertyFrame, OkAppliesWhatChangedARefusalKeepsTheFrameAndCancelAppliesNothing) {
    const CLSID both[] = {kPageA, kPageB};
    // The full life of a page that is never applied. Letting go mirrors the setup: the page is
    // deactivated, then loses its objects, then its site, and is released last.
    const std::vector<std::string> kept = {"site", "objects", "activate", "deactivate", "no objects", "no site", "released"};
    const struct {
        const char* name;
        PageScript script;
        std::vector<std::string> firstCalls;
    } cases[] = {
        {"OK on unchanged pages applies nothing", {false, {}, {IDOK}}, kept},
        {"OK on changed pages applies each", {true, {}, {IDOK}},
         {"site", "objects", "activate", "apply", "deactivate", "no objects", "no site", "released"}},
        {"a refused Apply keeps the frame open; the next OK applies again",
         {true, {E_INVALIDARG}, {IDOK, IDOK}},
         {"site", "objects", "activate", "apply", "apply", "deactivate", "no objects", "no site", "released"}},
        {"Apply applies, the OK after it has nothing left to apply", {true, {}, {kPropertyFrameApply, IDCANCEL}},
         {"site", "objects", "activate", "apply", "deactivate", "no objects", "no site", "released"}},
        {"Cancel applies nothing", {true, {}, {IDCANCEL}}, kept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_pageScript = c.script;
        g_pageCalls[0] = g_pageCalls[1] = PageCalls{};
        ASSERT_EQ(S_OK, OleCreatePropertyFrame(owner, 10, 10, u"Settings", 1, &object, 2, both, 0, 0, nullptr));
        // In the refused case two OK presses are queued. The first Apply fails and the frame stays
        // open, the second succeeds and closes it, which gives two applies but a single
        // deactivation.
        EXPECT_EQ(g_pageCalls[0].calls, c.firstCalls);
        EXPECT_EQ(g_pageCalls[0].objects, 0u);
        EXPECT_EQ(g_pageCalls[1].calls.front(), "site");
        EXPECT_EQ(g_pageCalls[1].calls.back(), "released");
    }
    // Both pages had the one object; the body fits the larger page and lies below the tabs.
    g_pageScript = PageScript{false, {}, {IDOK}};
    g_pageCalls[0] = g_pageCalls[1] = PageCalls{};
    ASSERT_EQ(S_OK, OleCreatePropertyFrame(owner, 10, 10, u"Settings", 1, &object, 2, both, 0, 0, nullptr));
    // Page 1's width is 200 + 40 * 1, which is the larger of the two.
    EXPECT_EQ(g_pageCalls[1].body.right - g_pageCalls[1].body.left, 240);
    EXPECT_EQ(g_pageCalls[1].body.bottom - g_pageCalls[1].body.top, 100);
    EXPECT_GT(g_pageCalls[1].body.top, g_pageCalls[0].body.left);
}

// The first page is made and given its site and objects before the second class fails. It must
// then be taken down completely, and as it was never activated, its scripted OK is never posted.
TEST_F(PropertyFrame, APageClassThatCannotBeMadeShowsNothing) {
    constexpr CLSID kNone = {0x7E5A0C19, 0x3B2D, 0x4C55, {0x9D, 0x1A, 0x6F, 0x0E, 0x2B, 0x4C, 0x8A, 0x01}};
    const CLSID pages[] = {kPageA, kNone};
    g_pageScript = PageScript{false, {}, {IDOK}};
    EXPECT_EQ(REGDB_E_CLASSNOTREG, OleCreatePropertyFrame(owner, 0, 0, u"x", 1, &object, 2, pages, 0, 0, nullptr));
    EXPECT_EQ(g_pageCalls[0].calls, (std::vector<std::string>{"site", "objects", "deactivate", "no objects", "no site", "released"}));
    // One object is announced but no array is given. The page count of 1 leaves just the
    // registered class, so the error can come only from the null pointer.
    EXPECT_EQ(E_POINTER, OleCreatePropertyFrame(owner, 0, 0, u"x", 1, nullptr, 1, pages, 0, 0, nullptr));
}

}  // namespace
