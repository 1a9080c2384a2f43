// The surround linker's own property page: per channel group the instance's channels, whether
// its parameters are linked and whether it is enabled, and the parameters instances unlinked.
// Every change goes straight to the linker; the page keeps no settings and is never dirty.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "audio/dxframework/linker/Interfaces.h"
#include "platform/com/PropertyPage.h"
#include "platform/mfc/Dialog.h"
#include "ui/framework/shell/EIPListCtrl.h"

class CSurroundLinkerPropPage final : public CDialog, public IPropertyPage, public CEIPListCtrl::IHost {
public:
    static constexpr UINT kTemplate = 993;
    static constexpr UINT kInstanceList = 2278;
    static constexpr UINT kRelinkButton = 2279;
    static constexpr UINT kParamList = 2280;
    static constexpr DWORD kHelpContext = 0x203E1;

    // A new page with one reference.
    static HRESULT Create(IPropertyPage** page);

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
    STDMETHOD(Apply)() override;
    STDMETHOD(Help)(const WCHAR* helpDir) override;
    STDMETHOD(TranslateAccelerator)(tagMSG*) override { return E_NOTIMPL; }

    // CEIPListCtrl::IHost
    void OnChoice(UINT id, const CEIPListCtrl::CellRef& cell) override;
    void GetChoices(UINT id, CEIPListCtrl::CellRef& cell, std::vector<CString>& choices) override;
    void OnCellButton(UINT, const CEIPListCtrl::CellRef&) override {}
    void OnMoveRow(UINT, int, int) override {}
    void OnKeyDown(UINT, UINT, const CEIPListCtrl::CellRef&) override {}
    void OnKeyUp(UINT, UINT, const CEIPListCtrl::CellRef&) override {}
    void OnToggle(UINT id, const CEIPListCtrl::CellRef& cell) override;
    void OnChoiceDone() override;

    BOOL OnInitDialog() override;
    void OnRelink();
    void OnDestroy();

    CEIPListCtrl& InstanceList() { return m_instances; }
    CEIPListCtrl& ParamList() { return m_params; }
    // The library file that supplied the dialog when the program had no resource module.
    static CString ResourceLibraryPath();

private:
    CSurroundLinkerPropPage();
    ~CSurroundLinkerPropPage() override;
    void FillInstances(int onlyRow);
    void FillParams();
    void ReleaseLinker();

    CEIPListCtrl m_instances;
    CEIPListCtrl m_params;
    ILinkerProperties* m_linker = nullptr;
    std::atomic<ULONG> m_ref{1};
    BOOL m_created = FALSE;
    IPropertyPageSite* m_site = nullptr;
    BOOL m_dirty = FALSE;
    BOOL m_single = FALSE;
    std::vector<CString> m_channelNames;
    BOOL m_deactivating = FALSE;

    DECLARE_MESSAGE_MAP()
};
