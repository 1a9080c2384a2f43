// The modal dialog in which a plug-in is set up before it processes the selection offline: the
// plug-in's own property pages (a tab each when there are several), its presets when it can save
// its state, an audition of the setup on the current selection and, for audio, the mixing page
// that says how the processed audio goes back into the project. OK applies the pages (a page that
// refuses keeps the dialog open); Cancel applies nothing. User-interface thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/PresetMgr.h"
#include "app/views/plugins/HostedPropertyPage.h"
#include "app/views/plugins/UnicodeAnsiWndProcHook.h"
#include "platform/com/PropertyPage.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/String.h"

class CSeq;
class CMixingPropPage;

// How the processed audio goes back (the mixing page's settings).
struct MixingTabProps {
    enum : LONG { kMono = 0, kStereo = 1, kNewClips = 2 };
    LONG mode = kStereo;
    // The track index the new clips go to (mode 2); one past the last track makes a new one.
    LONG track = 0;
    // Mode 2: the processed range is taken out of the source clips.
    BOOL removeSource = FALSE;
};

class CPlugInDlg : public CDialog,
                   public CUnicodeAnsiWndProcHook,
                   public IPropertyPageSite,
                   private IAdviseNewPreset {
public:
    enum : int { kTemplate = 327, kPresetLabel = 1447, kPresetCombo = 1448, kTabs = 1451, kAudition = 1452,
                 kHelp = 57670 };
    enum : UINT { kStopText = 17185 };

    // The plug-in object stays the caller's; project gives the mixing page its tracks.
    CPlugInDlg(CSeq* project, const CLSID& plugIn, IUnknown* object, const CString& caption, CWnd* parent = nullptr);
    ~CPlugInDlg() override;
    CPlugInDlg(const CPlugInDlg&) = delete;
    CPlugInDlg& operator=(const CPlugInDlg&) = delete;

    // Before DoModal: the mixing page is added as the last page, at the given mode; without
    // offerNewClips mode 2 is not offered.
    void WantMixingPage(LONG mode, BOOL offerNewClips);
    const MixingTabProps& Mixing() const { return m_mixing; }
    // Before DoModal: shown even when the plug-in has no pages (an effect set up by its presets
    // alone, or by nothing, is still applied from here).
    void ShowWithoutPages() { m_showBare = TRUE; }

    // The pages made, then the dialog; IDCANCEL without showing anything when a page cannot be
    // made, or when the plug-in has no pages and no mixing page is wanted.
    INT_PTR DoModal() override;

    // The trial with the setup as the pages show it now: it returns once it has played, and a
    // call while it plays stops it. Without it (or while the transport runs) there is no button.
    std::function<void()> m_audition;
    std::function<BOOL()> m_transportBusy;

    // While auditioning every control but the audition button is off and the button reads Stop.
    void SetAuditionState(BOOL auditioning);
    void EnableStopButton();
    BOOL IsAuditioning() const { return m_auditioning; }
    int GetPageCount() const { return int(m_pages.size()); }
    int GetCurrentPage() const { return m_current; }

    // The page's site.
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_siteRefs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_siteRefs; }
    STDMETHODIMP OnStatusChange(DWORD) override { return S_OK; }
    STDMETHODIMP GetLocaleID(DWORD* locale) override;
    STDMETHODIMP GetPageContainer(IUnknown** container) override {
        if (container) *container = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP TranslateAccelerator(tagMSG*) override { return S_FALSE; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnOK() override;
    void OnCancel() override;

private:
    using Page = HostedPropertyPage;
    void OnPresetLoaded() override;
    void OnPresetListChanged() override;
    void OnPresetNameChanged() override {}
    HRESULT ApplyCurrent();
    BOOL SwitchTo(int index);
    void TabsUnderPage();
    void OnAuditionButton();
    void FreePages();
    void ReleasePresets();
    BOOL IsMixingPage(int index) const { return m_mixingPage && index == int(m_pages.size()) - 1; }

    CSeq* m_project;
    CLSID m_class;
    IUnknown* m_object;
    CString m_caption;
    MixingTabProps m_mixing;
    BOOL m_wantMixing = FALSE;
    BOOL m_offerNewClips = FALSE;
    BOOL m_showBare = FALSE;
    std::unique_ptr<CMixingPropPage> m_mixingPage;
    std::vector<Page> m_pages;
    int m_current = 0;
    BOOL m_auditioning = FALSE;
    CString m_auditionText;
    IPersistStream* m_persist = nullptr;
    std::unique_ptr<CPersistPresetTarget> m_presetTarget;
    CPresetMgr* m_presets = nullptr;
    ULONG m_siteRefs = 1;
    RECT m_body{};
};
