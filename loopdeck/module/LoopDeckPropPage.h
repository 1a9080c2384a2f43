// The loop player's property page: one picture over the whole page, no settings. While it is
// attached it holds the player's media parameters, their interface callback and ILoopDeck.
#pragma once

#include <atomic>

#include "platform/com/PropertyPage.h"
#include "platform/dshow/MediaParams.h"
#include "platform/win/Types.h"

struct ILoopDeck;

namespace loopdeck {

class CLoopDeckPropPage final : public IPropertyPage {
public:
    static constexpr UINT kDialog = 200;
    static constexpr int kPicture = 1001;
    static constexpr UINT kBitmap = 203;
    static constexpr UINT kCaption = 1;

    // A new page with one reference; instance: the module whose resources it shows.
    static HRESULT Create(HINSTANCE instance, IUnknown** page);
    // Pages alive now (the module stays loaded while there are any).
    static LONG LiveCount();

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    STDMETHOD(SetPageSite)(IPropertyPageSite* site) override;
    STDMETHOD(Activate)(HWND parent, LPCRECT rect, BOOL modal) override;
    STDMETHOD(Deactivate)() override;
    STDMETHOD(GetPageInfo)(PROPPAGEINFO* info) override;
    STDMETHOD(SetObjects)(ULONG count, IUnknown** objects) override;
    STDMETHOD(Show)(UINT command) override;
    STDMETHOD(Move)(LPCRECT rect) override;
    STDMETHOD(IsPageDirty)() override { return S_FALSE; }
    STDMETHOD(Apply)() override { return S_OK; }
    STDMETHOD(Help)(const WCHAR* helpDir) override;
    STDMETHOD(TranslateAccelerator)(tagMSG*) override { return S_FALSE; }

private:
    explicit CLoopDeckPropPage(HINSTANCE instance);
    ~CLoopDeckPropPage();
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void ReleaseObjects();

    HINSTANCE m_instance;
    std::atomic<ULONG> m_refs{1};
    IPropertyPageSite* m_site = nullptr;
    HWND m_window = nullptr;
    HBITMAP m_picture = nullptr;
    IMediaParams* m_params = nullptr;
    IMediaParamsUICallback* m_callback = nullptr;
    ILoopDeck* m_deck = nullptr;
};

}  // namespace loopdeck
