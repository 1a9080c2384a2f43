// The window in which the user edits one hosted plug-in: the plug-in's own property pages (under
// tabs when it has more than one) below a header of its presets, in a frame of its own that
// floats or sits in the MDI area. One view per plug-in object: asked again, the open one comes
// forward. A page's change marks the project modified and tells the plug-in's bin.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/FloatingFrame.h"
#include "app/PresetMgr.h"
#include "app/views/plugins/HostedPropertyPage.h"
#include "app/views/plugins/UnicodeAnsiWndProcHook.h"
#include "app/views/strips/FxBinRecords.h"
#include "platform/com/PropertyPage.h"
#include "platform/mfc/View.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/ChildFrame.h"

class CFenwirthDoc;
struct IEditDocument;
struct IPersistStream;

// Where a plug-in lives, as the view's callers tell it.
enum EffectOwnerKind : LONG {
    kOwnerTrack = 0,
    kOwnerSynthRack = 4,
    kOwnerProjectMidiFx = 5,
    kOwnerBus = 6,
    kOwnerNode = 7,
    kOwnerClip = 8,
    kOwnerPitchRegion = 9,
};

// Who the plug-in belongs to: its kind, the track, bus or node id (-1 for none), the clip's id,
// the text the title names it by, and what tells the owner that the plug-in's state changed
// behind its parameters' backs (a preset loaded into it); may be empty.
struct EffectOwner {
    LONG kind = kOwnerTrack;
    LONG id = -1;
    GUID guid = GUID_NULL;
    CString name;
    std::function<void()> changed;
    // Where the plug-in's parameters are automated (a null container: nowhere), for the page
    // the view makes for a plug-in without pages of its own.
    GUID paramContainer = GUID_NULL;
    LONG paramContainerNumber = 0;
};

inline constexpr int kPropsTabId = 1000, kPropsPresetLabel = 1001, kPropsPresetCombo = 1002, kPropsPresetMenu = 1003,
                     kPropsSavePreset = 1004,
                     kPropsDeletePreset = 1005, kPropsCancel = 1006;
// What a page's change posts to its view.
inline constexpr UINT kPropsPageDirty = 0x8000 + 100;

class CEffectPropsView : public CView,
                         public CAppView,
                         public CUnicodeAnsiWndProcHook,
                         public IPropertyPageSite,
                         private IAdviseNewPreset {
    DECLARE_DYNCREATE(CEffectPropsView)
public:
    CEffectPropsView();
    ~CEffectPropsView() override;

    // The plug-in (one reference handed over, kept only when this succeeds) and its pages made
    // and shown; FALSE for a plug-in without pages or a page that cannot be made.
    BOOL BindPlugIn(IUnknown* plugIn, const PlugInInfo& info, const EffectOwner& owner);
    // The plug-in moved to another owner.
    void Rebind(const EffectOwner& owner);
    BOOL IsBound() const { return m_bound; }
    IUnknown* GetPlugIn() const { return m_plugIn; }
    const PlugInInfo& GetInfo() const { return m_info; }
    const EffectOwner& GetOwner() const { return m_owner; }
    int GetPageCount() const { return int(m_pages.size()); }
    int GetCurrentPage() const { return m_current; }
    const RECT& GetPageRect() const { return m_pageRect; }
    CString BuildTitle() const;
    void UpdateTitle();

    // CAppView
    CBaseAppViewFactory* GetFactory() override;
    int GetViewCommandId() override { return 32809; }
    void GetViewTitle(CString& title) override { title = BuildTitle(); }
    BOOL WantsKeyboardInput() override { return TRUE; }
    // Kept in a layout by its owner, found again there when the layout comes back; a project's
    // own MIDI effect and the built-in EQ are not.
    BOOL ShouldSaveInstance() override;
    BOOL SaveState(CFile* file, int mode) override;
    BOOL LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) override;

    // IPropertyPageSite
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_siteRefs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_siteRefs; }
    STDMETHODIMP OnStatusChange(DWORD flags) override;
    STDMETHODIMP GetLocaleID(DWORD* locale) override;
    STDMETHODIMP GetPageContainer(IUnknown** container) override;
    STDMETHODIMP TranslateAccelerator(tagMSG*) override { return S_FALSE; }

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC*) override {}
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    void OnSetFocus(CWnd* old);
    BOOL OnEraseBkgnd(CDC* dc);

    // The preset of that index into the plug-in; the project marked modified, the bin told.
    HRESULT ApplyPresetAt(int index);
    // The cancel button: the view closes and the plug-in gets back the state it was bound with.
    void Cancel();
    BOOL HasCancelSnapshot() const { return !m_snapshot.empty(); }

protected:
    DECLARE_MESSAGE_MAP()

private:
    using Page = HostedPropertyPage;
    // IAdviseNewPreset
    void OnPresetLoaded() override;
    void OnPresetListChanged() override;
    void OnPresetNameChanged() override;

    HRESULT CreatePage(const GUID& clsid);
    HRESULT CreateParamPage();
    void ReleasePages();
    void Layout();
    void SelectPage(int index);
    void OnPageDirty();
    // The menu of the presets chosen last for the plug-in's class; the one picked is applied.
    void ShowPresetMenu();
    void TellOwner();
    void TakeSnapshot();
    // The plug-in's place in its effects bin, -1 when it is in none of the owner's.
    LONG IndexInOwner() const;
    void RestoreSnapshot();
    CFenwirthDoc* ProjectDocument() const;

    IUnknown* m_plugIn = nullptr;
    PlugInInfo m_info;
    EffectOwner m_owner;
    IPersistStream* m_persist = nullptr;
    std::unique_ptr<CPersistPresetTarget> m_target;
    CPresetMgr* m_presets = nullptr;
    std::vector<Page> m_pages;
    int m_current = -1;
    RECT m_pageRect{};
    HWND m_tab = nullptr, m_label = nullptr, m_combo = nullptr, m_menu = nullptr, m_save = nullptr, m_delete = nullptr;
    BOOL m_bound = FALSE;
    // The page is the one made of the plug-in's parameters (it has none of its own).
    BOOL m_paramPage = FALSE;
    BOOL m_wantSpace = FALSE;
    // The cancel button: the plug-in's saved state as it was bound, given back when cancelled.
    BOOL m_cancelEnabled = FALSE, m_cancelled = FALSE;
    // A pitch region's view whose plug-in left the project, its close posted.
    BOOL m_closing = FALSE;
    std::vector<BYTE> m_snapshot;
    HWND m_cancel = nullptr;
    HACCEL m_accel = nullptr;
    ULONG m_siteRefs = 0;
};

class CEffectPropsViewFactory : public CAppViewFactory {
public:
    static CEffectPropsViewFactory& GetInstance();

    void GetViewType(GUID* out) override;
    CRuntimeClass* GetFrameClass(const GUID* host) override;
    CRuntimeClass* GetViewClass() override;
    void GetDefaultHost(GUID* out) override;
    UINT GetResourceId() override { return 411; }
    BOOL IsSingleInstance() override { return FALSE; }
    // The current view type at any size; the older one at its two sizes, restoring nothing.
    BOOL SupportsStateBlock(const GUID* type, DWORD size) override;

    // The plug-in's view (one reference handed over): the open one brought forward, else a new
    // one in the frame kind the user chose last. Null when the plug-in has no pages.
    CEffectPropsView* ShowPropertyView(CFenwirthDoc* doc, IUnknown* plugIn, const PlugInInfo& info,
                                       const EffectOwner& owner);
    BOOL FindView(IUnknown* plugIn, CEffectPropsView** view) const;
    // Closes the plug-in's view before the plug-in goes; FALSE when it had none.
    BOOL CloseViewFor(IUnknown* plugIn);
    // S_FALSE when the plug-in has no view.
    HRESULT RebindView(IUnknown* plugIn, const EffectOwner& owner);
    size_t ViewCount() const { return m_views.size(); }

    void Enter(IUnknown* plugIn, CEffectPropsView* view) { m_views[plugIn] = view; }
    void Leave(IUnknown* plugIn, CEffectPropsView* view);

    // A view moving into a frame of the other kind: the new view binds to what the old one had.
    struct Moving {
        CEffectPropsView* from = nullptr;
    };
    Moving& MovingView() { return m_moving; }

private:
    std::map<IUnknown*, CEffectPropsView*> m_views;
    Moving m_moving;
};

// The frames: an MDI child ("docked") and a floating one; each moves its view into the other.
class CEffectPropsViewDockedFrame : public CChildFrame {
    DECLARE_DYNCREATE(CEffectPropsViewDockedFrame)
public:
    CEffectPropsViewDockedFrame();
    void RehostView(const RECT* at, BOOL dock) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
};

class CEffectPropsViewFloatingFrame : public CFloatingFrame {
    DECLARE_DYNCREATE(CEffectPropsViewFloatingFrame)
public:
    CEffectPropsViewFloatingFrame();
    BOOL RehostView(const RECT* rect, const GUID* host) override;
    void Dock(const GUID* site, int how) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
};

// The views of every plug-in in the bin of that track or bus close (the track is frozen).
void CloseEffectViewsOfNode(IEditDocument* doc, LONG nodeId);

// The window or its nearest ancestor that is a plug-in's property frame (docked or floating);
// FALSE when none is. The program's key routing leaves such windows' keys to their view first.
BOOL FindPlugInPropertyFrame(HWND window, CWnd** frame);
