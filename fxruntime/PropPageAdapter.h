// The property page the runtime serves for each page factory: the page window, the frame's site
// and the dirty state around a small handler that knows only its dialog.
#pragma once

#include "fxruntime/PlugIn.h"
#include "platform/dshow/BaseUnknown.h"

class CPropPageAdapter final : public CUnknown, public IPropertyPage, public IPropPageChangeSink {
public:
    // *hr: E_OUTOFMEMORY when the factory made no handler, else the handler's answer for
    // IPropPageHandler.
    CPropPageAdapter(IPropPageFactory* factory, HRESULT* hr);
    ~CPropPageAdapter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override;
    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL modal) override;
    STDMETHODIMP Deactivate() override;
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override;
    STDMETHODIMP Show(UINT command) override;
    STDMETHODIMP Move(LPCRECT rect) override;
    STDMETHODIMP IsPageDirty() override { return m_dirty ? S_OK : S_FALSE; }
    STDMETHODIMP Apply() override;
    STDMETHODIMP Help(const WCHAR*) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(tagMSG*) override { return E_NOTIMPL; }

    void OnChanged() override;

    HWND Window() const { return m_window; }
    static LONG LiveCount();

private:
    HWND MakeWindow(HWND parent, bool measuring);
    void DropWindow(HWND window);

    IPropPageFactory* m_factory;
    IPropPageHandler* m_handler = nullptr;
    IPropPageWindow* m_windowFace = nullptr;
    IPropertyPageSite* m_site = nullptr;
    HWND m_window = nullptr;
    bool m_dirty = false;
};
