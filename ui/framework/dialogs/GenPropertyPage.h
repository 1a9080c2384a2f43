// CGenPropertyPage: the base of option and processing pages. Controls bind to properties as in
// CGenDialog; every added property (also those added with control -1, which are not shown) is
// saved and loaded through the page's IPersistStream face, one VARIANT per property in order.
#pragma once

#include <vector>

#include "platform/com/Persist.h"
#include "platform/mfc/PropertySheet.h"

class CPropBindingTable;
class CProperty;

class CDialogPainter;

class CGenPropertyPage : public CPropertyPage, public IPersistStream {
public:
    CGenPropertyPage(UINT templateId, UINT captionId = 0);
    ~CGenPropertyPage() override;

    // The property stays the caller's; controlId -1 persists it without showing it.
    void AddProperty(int controlId, CProperty* property);
    void RestoreProperties();

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;
    void OnCancel() override;
    void OnReset() override;
    BOOL OnApply() override;

    // IUnknown: the page's lifetime is its owner's; the count is kept but never frees the page.
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    // IPersistStream. A damaged stream (short, a value of another type than the property's,
    // bytes left over) gives E_FAIL and leaves every property as it was.
    STDMETHOD(GetClassID)(CLSID* classId) override;
    STDMETHOD(IsDirty)() override;
    STDMETHOD(Load)(IStream* stream) override;
    STDMETHOD(Save)(IStream* stream, BOOL clearDirty) override;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override;

protected:
    void OnDestroy();
    // The controls' values into the properties; TRUE without a window (nothing to take).
    BOOL TakeControls();

    CPropBindingTable* m_bindings;        // owned
    CDialogPainter* m_painter = nullptr;  // owned; attached at the end of OnInitDialog
    std::vector<CProperty*> m_properties;  // not owned
    ULONG m_refs = 1;

    DECLARE_MESSAGE_MAP()
};
