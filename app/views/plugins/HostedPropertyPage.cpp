/*
 * Takes an OLE property page from creation to release: the page gets its site, then its object,
 * and only then is asked for its title and size, which are copied out for the view that hosts it.
 */
#include "app/views/plugins/HostedPropertyPage.h"

#include "platform/com/ClassRegistry.h"

// Takes over the caller's reference to page: success moves it into out, every failure releases it.
// out is written only on success, and a page already in it is overwritten without a release.
HRESULT SetUpHostedPropertyPage(IPropertyPage* page, IPropertyPageSite* site, IUnknown* object, HostedPropertyPage* out) {
    if (!page) return E_POINTER;
    if (!out) {
        page->Release();
        return E_POINTER;
    }
    HRESULT hr = page->SetPageSite(site);
    if (SUCCEEDED(hr)) hr = page->SetObjects(object ? 1 : 0, object ? &object : nullptr);
    // Zeroed so that the frees below get null, which CoTaskMemFree ignores, when an earlier step
    // failed.
    PROPPAGEINFO info{};
    info.cb = sizeof info;
    if (SUCCEEDED(hr)) hr = page->GetPageInfo(&info);
    if (SUCCEEDED(hr)) {
        out->page = page;
        out->title = info.pszTitle ? CString(info.pszTitle) : CString();
        out->size = info.size;
        out->helpFile = info.pszHelpFile ? CString(info.pszHelpFile) : CString();
    }
    // The page's strings are the caller's to free, made or not.
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
    if (FAILED(hr)) {
        page->SetObjects(0, nullptr);
        page->SetPageSite(nullptr);
        page->Release();
    }
    return hr;
}

HRESULT MakeHostedPropertyPage(const GUID& pageClass, IPropertyPageSite* site, IUnknown* object, HostedPropertyPage* out) {
    IPropertyPage* page = nullptr;
    const HRESULT hr = CoCreateInstance(pageClass, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, reinterpret_cast<void**>(&page));
    // A success code with a null page becomes E_NOINTERFACE, so success here means there is a
    // page.
    if (FAILED(hr) || !page) return FAILED(hr) ? hr : E_NOINTERFACE;
    return SetUpHostedPropertyPage(page, site, object, out);
}

void ReleaseHostedPropertyPage(HostedPropertyPage* page) {
    if (!page || !page->page) return;
    page->page->SetObjects(0, nullptr);
    page->page->SetPageSite(nullptr);
    page->page->Release();
    // Cleared so that a second call returns early; title and size stay.
    page->page = nullptr;
}
