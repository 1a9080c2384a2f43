/*
 * Shows a plug-in's property pages in a view, under a header for its presets, and keeps track of
 * which view shows which plug-in. ShowPropertyView makes the view; BindPlugIn then takes the
 * plug-in, makes its pages, enters it in the factory's map and lays the window out. A page's edits
 * come back through OnStatusChange as a posted message, and OnPageDirty passes them to the
 * document and the owner. Closing runs through OnDestroy, which applies the page or restores the
 * snapshot while the pages still exist. SaveState and LoadState find the plug-in again by its
 * owner, place and class.
 */
#include "app/views/plugins/EffectPropsView.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/AppText.h"
#include "app/FenwirthApp.h"
#include "app/PresetAuditionPropertySheet.h"
#include "app/documents/FenwirthDoc.h"
#include "midiplugins/synth/PresetManagerHost.h"
#include "commands/undo/TonfixActions.h"
#include "model/ClipObject.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "app/views/plugins/EffectPropsState.h"
#include "app/views/plugins/ParamListPage.h"
#include "foundation/BitmapButton.h"
#include "app/views/strips/StripEffectsBin.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Accel.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Resource.h"
#include "platform/win/Text.h"
#include "ui/framework/BaseApp.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"
#include "ui/framework/views/BaseDocument.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewDefaults.h"
#include "ui/framework/views/ViewHosting.h"

namespace {

// {A4E0A5EE-AD25-40E4-ABEC-0E473F6826C4}
constexpr GUID kEffectPropsType = {0xA4E0A5EE, 0xAD25, 0x40E4, {0xAB, 0xEC, 0x0E, 0x47, 0x3F, 0x68, 0x26, 0xC4}};
// {03822560-E0CF-11D4-9B01-006008C4F4C8}: the view type of older layouts.
constexpr GUID kOldEffectPropsType = {0x03822560, 0xE0CF, 0x11D4, {0x9B, 0x01, 0x00, 0x60, 0x08, 0xC4, 0xF4, 0xC8}};
// Where the last property frames stood undocked and docked, for the next layout written.
WINDOWPLACEMENT g_propsUndocked{}, g_propsDocked{};
constexpr UINT kPresetLabelText = 17268, kPropsHintEffects = 0x18, kCancelTip = 18092, kCancelBitmap = 639;
constexpr UINT kPresetMenuTip = 17707, kPresetMenuBitmap = 714, kNoRecentPresets = 17937;
// The header's row: a margin, the label, a box and two square buttons.
constexpr int kHeaderMargin = 4, kPresetLabelWidth = 48, kComboWidth = 160, kButtonSide = 20;

// Falls back to the stock GUI font when there is no shared tooltip font, so the controls are given
// a font either way.
HFONT PropsFont() {
    HFONT shared = COurToolTipCtrl::GetSharedFont();
    return shared ? shared : reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// For a child window the menu argument of CreateWindowExW carries the control id, which is how
// OnCommand and WM_DRAWITEM tell the controls apart. A failed creation gives null, and the callers
// that need the control test for it.
HWND MakeChild(HWND parent, const char16_t* cls, const char16_t* text, DWORD style, int x, int y, int w, int h, int id) {
    HWND child = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    if (child) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(PropsFont()), FALSE);
    return child;
}

}  // namespace

IMPLEMENT_DYNCREATE(CEffectPropsView, CView)

BEGIN_MESSAGE_MAP(CEffectPropsView, CView)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_SETFOCUS()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CEffectPropsView::CEffectPropsView() : CAppView(32809) {}

// The pages go first, as they were set up over m_plugIn. m_persist and m_plugIn each own one
// reference, and either may be null when the view was never bound or the plug-in does not save its
// state.
CEffectPropsView::~CEffectPropsView() {
    ReleasePages();
    CPresetMgr::Release(m_presets, this);
    m_presets = nullptr;
    if (m_persist) m_persist->Release();
    if (m_plugIn) m_plugIn->Release();
}

CBaseAppViewFactory* CEffectPropsView::GetFactory() { return &CEffectPropsViewFactory::GetInstance(); }

CFenwirthDoc* CEffectPropsView::ProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(m_pDocument); }

BOOL CEffectPropsView::PreCreateWindow(CREATESTRUCT& cs) {
    if (!CView::PreCreateWindow(cs)) return FALSE;
    // Clipping the children keeps OnEraseBkgnd, which fills the whole client area, from painting
    // over the header and the pages.
    cs.style |= WS_CLIPCHILDREN;
    cs.dwExStyle &= ~DWORD(WS_EX_CLIENTEDGE);
    return TRUE;
}

int CEffectPropsView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    HoldThreadHook();
    if (auto* frame = dynamic_cast<CBaseAppFrame*>(GetParent())) SetHostFrame(frame);
    RegisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument));
    if (auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp())) m_accel = app->GetAccelerators();
    // Both settings are read at creation because binding comes later and depends on them: Layout
    // makes the cancel button and BindPlugIn takes the snapshot only when m_cancelEnabled is
    // already set.
    if (CBaseApp* app = GetBaseApp()) {
        m_wantSpace = app->GetIniInt(u"FXWantSpacebar", 0) != 0;
        m_cancelEnabled = app->GetIniInt(u"EnablePluginCancelButton", 0) != 0;
    }
    return 0;
}

void CEffectPropsView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    // Re-made in a frame of the other kind: the plug-in comes along.
    CEffectPropsViewFactory::Moving& moving = CEffectPropsViewFactory::GetInstance().MovingView();
    // The test for this view and for a bound plug-in makes an ordinary opening, where no move is
    // under way, fall through with nothing to do.
    if (CEffectPropsView* from = moving.from; from && from != this && from->m_plugIn) {
        // Cleared before binding, so the carried plug-in is taken over once only.
        moving.from = nullptr;
        // BindPlugIn uses up one reference whether it succeeds or not. The old view keeps its own
        // until it is destroyed, so the new one needs another.
        from->m_plugIn->AddRef();
        if (!BindPlugIn(from->m_plugIn, from->m_info, from->m_owner)) PostMessage(WM_CLOSE);
    }
}

// The order matters: the current page is applied and deactivated first, then the snapshot is put
// back, so that nothing the page does on its way out can overwrite the restored state. Only after
// that does the view leave the factory's map.
void CEffectPropsView::OnDestroy() {
    if (m_current >= 0 && size_t(m_current) < m_pages.size()) {
        // A cancelled page's edits are not applied: the state before them comes back.
        if (!m_cancelled) m_pages[size_t(m_current)].page->Apply();
        m_pages[size_t(m_current)].page->Deactivate();
    }
    // With no current page, a focus or preset notification that still arrives finds nothing to
    // show or refresh.
    m_current = -1;
    if (m_cancelled) RestoreSnapshot();
    if (m_plugIn) CEffectPropsViewFactory::GetInstance().Leave(m_plugIn, this);
    ReleaseThreadHook();
    CView::OnDestroy();
}

BOOL CEffectPropsView::OnEraseBkgnd(CDC* dc) {
    RECT client{};
    GetClientRect(&client);
    HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
    FillRect(dc->GetSafeHdc(), &client, face);
    return TRUE;
}

void CEffectPropsView::OnSetFocus(CWnd* old) {
    CView::OnSetFocus(old);
    if (m_current >= 0 && size_t(m_current) < m_pages.size()) m_pages[size_t(m_current)].page->Show(SW_SHOW);
}

// ---- Binding ----

HRESULT CEffectPropsView::CreatePage(const GUID& clsid) {
    Page record;
    const HRESULT hr = MakeHostedPropertyPage(clsid, this, m_plugIn, &record);
    if (SUCCEEDED(hr)) m_pages.push_back(record);
    return hr;
}

// Makes the one page used for a plug-in without pages of its own. It takes its automation from
// m_owner, which is why Rebind has to make it again when the owner's container changes.
HRESULT CEffectPropsView::CreateParamPage() {
    CFenwirthDoc* doc = ProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    ParamPageOwner owner;
    // Null without a document or sequence; the page is made all the same. The reference is held
    // only until CreateParamListPage has returned.
    owner.automationDoc = seq ? seq->GetAudioDocumentInterface() : nullptr;
    owner.container = m_owner.paramContainer;
    owner.containerNumber = m_owner.paramContainerNumber;
    owner.instanceId = m_info.instanceId;
    owner.classId = m_info.clsid;
    IPropertyPage* made = CreateParamListPage(owner);
    if (owner.automationDoc) owner.automationDoc->Release();
    if (!made) return E_OUTOFMEMORY;
    Page record;
    const HRESULT hr = SetUpHostedPropertyPage(made, this, m_plugIn, &record);
    if (SUCCEEDED(hr)) m_pages.push_back(record);
    return hr;
}

// Resetting m_current belongs to the clearing: an old index would point past the emptied list, and
// SelectPage(0) would take page 0 for already shown.
void CEffectPropsView::ReleasePages() {
    for (Page& p : m_pages) ReleaseHostedPropertyPage(&p);
    m_pages.clear();
    m_current = -1;
}

// Takes over the caller's reference on every path: it ends up in m_plugIn on success and is
// released on failure, so callers must not release it after the call. A view is bound once at
// most, and its window must exist because the pages and header become its children.
BOOL CEffectPropsView::BindPlugIn(IUnknown* plugIn, const PlugInInfo& info, const EffectOwner& owner) {
    if (!plugIn || m_bound || !m_hWnd) {
        if (plugIn) plugIn->Release();
        return FALSE;
    }
    const CPlugInWindowsScope scope;
    ComPtr<ISpecifyPropertyPages> specify;
    CAUUID ids{};
    // Having the interface is not enough: a plug-in that offers it but lists no page counts as
    // having none and goes on to the parameter page.
    const BOOL ownPages = SUCCEEDED(plugIn->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify))) &&
                          specify && SUCCEEDED(specify->GetPages(&ids)) && ids.cElems != 0 && ids.pElems;
    // An effect without pages of its own is shown by its parameters.
    if (!ownPages && !HasListedParams(plugIn)) {
        // The page list is allocated by the plug-in and freed by its caller; CoTaskMemFree accepts
        // null, so this also serves when GetPages gave nothing.
        CoTaskMemFree(ids.pElems);
        plugIn->Release();
        return FALSE;
    }
    // Set before any page is made, because CreatePage and CreateParamPage read the plug-in, its
    // info and its owner from these members.
    m_plugIn = plugIn;
    m_info = info;
    m_owner = owner;
    HRESULT hr = S_OK;
    m_paramPage = !ownPages;
    if (ownPages)
        for (ULONG i = 0; SUCCEEDED(hr) && i < ids.cElems; ++i) hr = CreatePage(ids.pElems[i]);
    else
        hr = CreateParamPage();
    CoTaskMemFree(ids.pElems);
    if (FAILED(hr)) {
        ReleasePages();
        // Cleared so that the destructor does not release the same reference a second time.
        m_plugIn = nullptr;
        plugIn->Release();
        return FALSE;
    }
    // A null m_persist is an allowed state: the view then has no preset header, no cancel button
    // and no snapshot.
    if (FAILED(plugIn->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&m_persist)))) m_persist = nullptr;
    CEffectPropsViewFactory::GetInstance().Enter(m_plugIn, this);
    Layout();
    // Holds the state at opening, which a later cancel gives back. It is taken only when both the
    // button and the saving interface are there.
    if (m_cancelEnabled && m_persist) TakeSnapshot();
    // Set last, so that saving, title hints and the pitch region check treat the view as bound
    // only once it is complete.
    m_bound = TRUE;
    UpdateTitle();
    return TRUE;
}

void CEffectPropsView::Rebind(const EffectOwner& owner) {
    // Has to be worked out before m_owner is replaced in the next step, while the old container
    // can still be compared.
    const BOOL automationMoved =
        owner.paramContainer != m_owner.paramContainer || owner.paramContainerNumber != m_owner.paramContainerNumber;
    m_owner = owner;
    // The page of parameters moves them through their automation at the old owner: it is made
    // again over the new one, in the same place.
    if (m_bound && m_paramPage && automationMoved && m_hWnd) {
        const CPlugInWindowsScope scope;
        if (m_current >= 0 && size_t(m_current) < m_pages.size()) {
            // Edits still held by the page go to the plug-in before the page is thrown away.
            m_pages[size_t(m_current)].page->Apply();
            m_pages[size_t(m_current)].page->Deactivate();
        }
        ReleasePages();
        if (FAILED(CreateParamPage())) {
            // A view without its page is no view.
            if (CWnd* frame = GetParentFrame()) frame->PostMessage(WM_CLOSE);
            return;
        }
        // ReleasePages left m_current at -1, so page 0 is not mistaken for the one already shown.
        // The rectangle from Layout is used again.
        SelectPage(0);
    }
    UpdateTitle();
}

// Builds the window from top to bottom: the header row, the room for the pages, the tab control
// when there is more than one page, and last the frame, sized to fit them. It creates the
// controls, so it runs once per view; Rebind reuses its result instead of calling it again.
void CEffectPropsView::Layout() {
    const HWND self = m_hWnd;
    // The header: only a plug-in that saves its state has presets.
    int top = 0;
    if (m_persist) {
        const int y = kHeaderMargin;
        m_label = MakeChild(self, u"STATIC", FxBinText(kPresetLabelText, u"Preset:").GetString(), SS_LEFT, kHeaderMargin,
                            y + 3, kPresetLabelWidth, 16, kPropsPresetLabel);
        // From here each control starts where the last one ended plus a gap: the box at 4 + 48 =
        // 52, the menu button at 52 + 160 + 4 = 216, then save at 238, delete at 260 and cancel at
        // 282.
        int x = kHeaderMargin + kPresetLabelWidth;
        // The height given to a drop-down box includes its open list, here 8 * 20 = 160 pixels;
        // the closed box is much lower.
        m_combo = MakeChild(self, u"ComboBox", u"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, x, y,
                            kComboWidth, kButtonSide * 8, kPropsPresetCombo);
        x += kComboWidth + kHeaderMargin;
        m_menu = MakeChild(self, u"Button", LoadAppText(kPresetMenuTip).GetString(), WS_TABSTOP | BS_OWNERDRAW, x, y,
                           kButtonSide, kButtonSide, kPropsPresetMenu);
        x += kButtonSide + kHeaderMargin / 2;
        m_save = MakeChild(self, u"Button", LoadAppText(17187).GetString(), WS_TABSTOP | BS_OWNERDRAW, x, y, kButtonSide,
                           kButtonSide, kPropsSavePreset);
        x += kButtonSide + kHeaderMargin / 2;
        m_delete = MakeChild(self, u"Button", LoadAppText(20006).GetString(), WS_TABSTOP | BS_OWNERDRAW, x, y, kButtonSide,
                             kButtonSide, kPropsDeletePreset);
        if (m_cancelEnabled) {
            x += kButtonSide + kHeaderMargin / 2;
            m_cancel = MakeChild(self, u"Button", LoadAppText(kCancelTip).GetString(), WS_TABSTOP | BS_OWNERDRAW, x, y,
                                 kButtonSide, kButtonSide, kPropsCancel);
        }
        // The closed box takes its height from the font, so it is measured instead of assumed. At
        // 23 pixels the pages start at 4 + 23 + 4 = 31; with no box the button's 20 count and they
        // start at 28.
        RECT combo{};
        if (m_combo) ::GetWindowRect(m_combo, &combo);
        top = y + std::max<int>(kButtonSide, combo.bottom - combo.top) + kHeaderMargin;
        CFenwirthDoc* doc = ProjectDocument();
        CSeq* seq = doc ? doc->GetSeq() : nullptr;
        // The target wraps m_persist and is handed to the preset manager here and to each later
        // load or save, so it has to be made first.
        m_target = std::make_unique<CPersistPresetTarget>(m_persist);
        m_presets = CPresetMgr::Acquire(m_info.clsid, this, m_target.get(), seq ? seq->GetPresetHost() : nullptr);
        if (m_presets) {
            m_presets->InitCurrentPresetEntry();
            m_presets->LoadPresetNames();
            // Both refreshes write into m_combo, which is why the header is built before the
            // presets are acquired.
            OnPresetListChanged();
            OnPresetNameChanged();
        }
    }
    // The pages' room: the largest page, at least as wide as the header.
    LONG width = m_persist ? 2 * kHeaderMargin + kPresetLabelWidth + kComboWidth + (m_cancelEnabled ? 4 : 3) * kButtonSide + 2 * kHeaderMargin : 100;
    LONG height = 0;
    // The area fits the largest page in each direction, so the window keeps its size when another
    // tab is chosen: pages of 300 x 200 and 250 x 260 give room for 300 x 260.
    for (const Page& p : m_pages) {
        width = std::max(width, p.size.cx);
        height = std::max(height, p.size.cy);
    }
    RECT area{0, top, width, top + height};
    // A single page gets no tab control and is placed directly below the header.
    if (m_pages.size() > 1) {
        m_tab = MakeChild(self, WC_TABCONTROLW, u"", WS_TABSTOP | WS_CLIPSIBLINGS, 0, top, int(width), int(height),
                          kPropsTabId);
        for (size_t i = 0; i < m_pages.size(); ++i) {
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            // The structure wants a writable pointer because it also serves for reading text back;
            // inserting a tab only reads it.
            item.pszText = const_cast<LPWSTR>(m_pages[i].title.GetString());
            SendMessageW(m_tab, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
        }
        // The tab control around the pages' room, its display area the room itself.
        RECT outer{0, 0, width, height};
        // TRUE turns a display area into the window rectangle that surrounds it, FALSE turns a
        // window rectangle into its display area. The first call finds the tab control's size, the
        // later one the place left for the pages.
        SendMessageW(m_tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&outer));
        // The enlarged rectangle starts at negative coordinates. Moved to 0 and top, {-4, -24,
        // 304, 204} becomes {0, top, 308, top + 228}: the size stays and the header is left free.
        OffsetRect(&outer, -outer.left, top - outer.top);
        ::MoveWindow(m_tab, outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top, FALSE);
        area = outer;
        SendMessageW(m_tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    }
    // Kept for SelectPage, which hands it to each page it activates, so it must be set before the
    // first page is selected.
    m_pageRect = area;
    // The frame around the view's client of that size.
    const int clientWidth = int(std::max(area.right, m_tab ? area.right + 2 : area.right));
    int clientHeight = int(area.bottom);
    if (m_tab) {
        // With tabs the client area has to reach the bottom edge of the tab control, which lies
        // below the page area.
        RECT tab{};
        ::GetWindowRect(m_tab, &tab);
        clientHeight = top + int(tab.bottom - tab.top);
    }
    if (CWnd* frame = GetParentFrame()) {
        RECT window{}, client{};
        frame->GetWindowRect(&window);
        GetClientRect(&client);
        // What the frame needs beyond the view's client area, such as caption and borders, is
        // measured from the present sizes. A window 320 wide around a client of 304 gives 16, so a
        // wanted client width of 400 makes the frame 416 wide.
        const int extraX = int(window.right - window.left) - int(client.right);
        const int extraY = int(window.bottom - window.top) - int(client.bottom);
        frame->SetWindowPos(nullptr, 0, 0, clientWidth + extraX, clientHeight + extraY,
                            SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    }
    SelectPage(0);
}

// Moves from one page to another, with at most one active at a time. An index out of range or the
// page already shown is ignored, so calls with an unchecked tab selection, even -1, do no harm.
void CEffectPropsView::SelectPage(int index) {
    if (index < 0 || size_t(index) >= m_pages.size() || index == m_current) return;
    const CPlugInWindowsScope scope;
    if (m_current >= 0) {
        IPropertyPage* old = m_pages[size_t(m_current)].page;
        // Applied before it is deactivated, so that changes made on the old page are not lost with
        // the switch.
        old->Apply();
        // A page that will not let go keeps the tabs where they were.
        if (old->Deactivate() != S_OK) {
            // The control has already moved its mark to the clicked tab, so it is set back.
            // TCM_SETCURSEL sends no TCN_SELCHANGE, so this does not lead back here.
            if (m_tab) SendMessageW(m_tab, TCM_SETCURSEL, WPARAM(m_current), 0);
            return;
        }
    }
    m_current = index;
    IPropertyPage* page = m_pages[size_t(index)].page;
    page->Activate(m_hWnd, &m_pageRect, FALSE);
    page->Show(SW_SHOW);
    if (m_tab) {
        // The pages are children of the view, not of the tab control, and lie over it as siblings.
        // The tab control therefore goes to the bottom of the order, or it could cover the page.
        SendMessageW(m_tab, TCM_SETCURSEL, WPARAM(index), 0);
        ::SetWindowPos(m_tab, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

// TCN_SELCHANGE arrives after the control has changed its selection, so asking for the current tab
// gives the new one. SelectPage puts the mark back if the old page refuses.
BOOL CEffectPropsView::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && m_tab && header->hwndFrom == m_tab && header->code == UINT(TCN_SELCHANGE)) {
        SelectPage(int(SendMessageW(m_tab, TCM_GETCURSEL, 0, 0)));
        if (result) *result = 0;
        return TRUE;
    }
    return CView::OnNotify(wParam, lParam, result);
}

// ---- The page site ----

STDMETHODIMP CEffectPropsView::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    // The view is its own page site, so both interfaces lead to the same pointer, and the caller
    // receives a counted reference.
    if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
        *object = static_cast<IPropertyPageSite*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CEffectPropsView::OnStatusChange(DWORD flags) {
    // Told later, outside the page's own handling.
    if ((flags & PROPPAGESTATUS_DIRTY) && m_hWnd) PostMessage(kPropsPageDirty);
    return S_OK;
}

// Pages are told US English whatever the system's language is.
STDMETHODIMP CEffectPropsView::GetLocaleID(DWORD* locale) {
    if (!locale) return E_INVALIDARG;
    *locale = 0x0409;
    return S_OK;
}

// The container is set to null besides the error, so a page that overlooks the result does not use
// a stray pointer.
STDMETHODIMP CEffectPropsView::GetPageContainer(IUnknown** container) {
    if (container) *container = nullptr;
    return E_NOTIMPL;
}

LRESULT CEffectPropsView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kPropsPageDirty) {
        OnPageDirty();
        return 0;
    }
    // The header's buttons are owner-drawn, so they stay blank unless painted here. TRUE says the
    // item was drawn; items with other ids go on to the base class.
    if (message == WM_DRAWITEM) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item && (item->CtlID == UINT(kPropsSavePreset) || item->CtlID == UINT(kPropsDeletePreset))) {
            DrawPresetButton(item, item->CtlID == UINT(kPropsSavePreset));
            return TRUE;
        }
        if (item && item->CtlID == UINT(kPropsPresetMenu)) {
            DrawBitmapButton(AfxGetResourceHandle(), kPresetMenuBitmap, item, 1);
            // The focus mark is drawn one pixel inside the edge, since an owner-drawn button gets
            // none from the system.
            if (item->itemState & ODS_FOCUS) {
                RECT focus = item->rcItem;
                ::InflateRect(&focus, -1, -1);
                ::DrawFocusRect(item->hDC, &focus);
            }
            return TRUE;
        }
        if (item && item->CtlID == UINT(kPropsCancel)) {
            DrawBitmapButton(AfxGetResourceHandle(), kCancelBitmap, item, 1);
            if (item->itemState & ODS_FOCUS) {
                RECT focus = item->rcItem;
                ::InflateRect(&focus, -1, -1);
                ::DrawFocusRect(item->hDC, &focus);
            }
            return TRUE;
        }
    }
    return CView::WindowProc(message, wParam, lParam);
}

void CEffectPropsView::TellOwner() {
    CFenwirthDoc* doc = ProjectDocument();
    if (!doc) return;
    doc->SetModifiedFlag(TRUE);
    // Only a track or bus id is passed on with the hint; for the other owner kinds the views
    // receive -1.
    const LONG id = m_owner.kind == kOwnerTrack || m_owner.kind == kOwnerBus ? m_owner.id : -1;
    doc->NotifyViews(this, kPropsHintEffects, id);
}

// Keeps the plug-in's saved state as bytes. The snapshot is emptied first and filled only after
// every step has succeeded, so a failure leaves it empty, and RestoreSnapshot then does nothing.
void CEffectPropsView::TakeSnapshot() {
    m_snapshot.clear();
    ComPtr<IStream> stream;
    ULARGE_INTEGER end{};
    // Seeking to the end gives the number of bytes written; the stream must then go back to the
    // start, or the read below would find nothing.
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) || !stream || FAILED(m_persist->Save(stream.Get(), TRUE)) ||
        FAILED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_END, &end)) || end.QuadPart == 0 ||
        FAILED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr)))
        return;
    std::vector<BYTE> bytes(size_t(end.QuadPart));
    ULONG read = 0;
    // A short read is dropped whole, as part of a state could not be loaded back.
    if (SUCCEEDED(stream->Read(bytes.data(), ULONG(bytes.size()), &read)) && read == bytes.size()) m_snapshot = std::move(bytes);
}

// Writes the bytes to a new stream and rewinds it, because Load reads from the current position.
// The document and the owner hear of it only after the plug-in has taken the state.
void CEffectPropsView::RestoreSnapshot() {
    if (!m_persist || m_snapshot.empty()) return;
    ComPtr<IStream> stream;
    ULONG written = 0;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) || !stream ||
        FAILED(stream->Write(m_snapshot.data(), ULONG(m_snapshot.size()), &written)) || written != m_snapshot.size() ||
        FAILED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr)))
        return;
    if (FAILED(m_persist->Load(stream.Get()))) return;
    // The parameters' groups take the values given back, and the project hears of it.
    TellOwner();
    // The callback is optional, so it is tested before each call.
    if (m_owner.changed) m_owner.changed();
}

// Only marks the view and asks the frame to close; the work is done in OnDestroy, which skips
// Apply and restores the snapshot. The close is posted because this runs inside the button's own
// command, whose window would otherwise vanish under it.
void CEffectPropsView::Cancel() {
    if (!m_cancelEnabled) return;
    m_cancelled = TRUE;
    if (CWnd* frame = GetParentFrame()) frame->PostMessage(WM_CLOSE);
}

void CEffectPropsView::OnPageDirty() {
    TellOwner();
    // The page set the plug-in behind its parameters' groups: they take its values, or the
    // engine would hand it theirs again.
    if (m_owner.changed) m_owner.changed();
}

// ---- Presets ----

void CEffectPropsView::OnPresetLoaded() {
    // The page shows the values the preset brought.
    if (m_current >= 0 && size_t(m_current) < m_pages.size()) {
        IUnknown* object = m_plugIn;
        m_pages[size_t(m_current)].page->SetObjects(1, &object);
    }
    // CB_SETCURSEL sends no CBN_SELCHANGE, so showing the loaded preset does not apply it a second
    // time.
    if (m_presets && m_combo) SendMessageW(m_combo, CB_SETCURSEL, WPARAM(m_presets->GetCurrentPresetIndex()), 0);
}

void CEffectPropsView::OnPresetListChanged() { FillPresetCombo(m_combo, m_presets); }

void CEffectPropsView::OnPresetNameChanged() {
    CString name;
    // The box has an edit field, so the name is set as text and need not match an entry of the
    // list.
    if (m_presets && m_combo && m_presets->GetCurrentName(&name)) ::SetWindowTextW(m_combo, name.GetString());
}

// Loads a preset by its index in the manager's list, which is also the index in the box. Only S_OK
// counts as a change: failures and other success codes go back to the caller without marking the
// project.
HRESULT CEffectPropsView::ApplyPresetAt(int index) {
    if (!m_presets || !m_target) return S_FALSE;
    const HRESULT hr = m_presets->ApplyPreset(index, m_target.get());
    if (hr != S_OK) return hr;
    // The plug-in changed: the project is modified whatever the owner makes of it.
    TellOwner();
    if (m_owner.changed) m_owner.changed();
    return S_OK;
}

void CEffectPropsView::ShowPresetMenu() {
    if (!m_presets || !m_menu) return;
    CFenwirthDoc* doc = ProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CPresetManagerHost* host = seq ? seq->GetPresetHost() : nullptr;
    std::vector<std::u16string> names;
    // Any result but S_OK empties the list, so names left by a partial answer are not offered.
    if (!host || host->GetRecentNames(&m_info.clsid, &names) != S_OK) names.clear();
    CMenu menu;
    if (!menu.CreatePopupMenu()) return;
    // The disabled entry keeps the menu from being empty and tells the user why there is nothing
    // to choose.
    if (names.empty())
        menu.AppendMenu(MF_STRING | MF_GRAYED, 0, FxBinText(kNoRecentPresets, u"(No presets used yet)").GetString());
    // Entries are numbered from 1 because TrackPopupMenu returns 0 when nothing is chosen: the
    // third name has number 3 and is read back as names[2].
    for (size_t i = 0; i < names.size(); ++i) menu.AppendMenu(MF_STRING, UINT_PTR(i + 1), CString(names[i].c_str()).GetString());
    RECT button{};
    ::GetWindowRect(m_menu, &button);
    // The choice comes back as the return value and no WM_COMMAND is sent, so these small numbers
    // cannot be confused with control ids in OnCommand.
    const UINT chosen = UINT(menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD | TPM_NONOTIFY, button.left,
                                                 button.top, this));
    if (chosen == 0 || chosen > names.size()) return;
    // A name whose preset was deleted meanwhile is no longer in the list: nothing to apply.
    const int index = m_presets->FindPresetIndex(CString(names[chosen - 1].c_str()));
    if (index >= 0) ApplyPresetAt(index);
}

BOOL CEffectPropsView::OnCommand(WPARAM wParam, LPARAM lParam) {
    // For a control's message the low word is its id and the high word the notification code.
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == kPropsPresetCombo && code == CBN_SELCHANGE) {
        const LRESULT chosen = SendMessageW(m_combo, CB_GETCURSEL, 0, 0);
        // CB_GETCURSEL gives -1 when no entry is selected, for example after a name was typed by
        // hand, and then nothing is loaded.
        if (chosen >= 0) ApplyPresetAt(int(chosen));
        return TRUE;
    }
    if (id == kPropsPresetCombo && code == CBN_DROPDOWN) {
        // An empty list is loaded once more when the box opens, so presets added since the view
        // was made can still appear.
        if (m_presets && m_presets->GetPresetCount() == 0) {
            m_presets->LoadPresetNames();
            OnPresetListChanged();
        }
        return TRUE;
    }
    if (id == kPropsPresetMenu && code == BN_CLICKED) {
        ShowPresetMenu();
        return TRUE;
    }
    if (id == kPropsCancel && code == BN_CLICKED) {
        Cancel();
        return TRUE;
    }
    if ((id == kPropsSavePreset || id == kPropsDeletePreset) && code == BN_CLICKED) {
        if (!m_presets || !m_target) return TRUE;
        // The name comes from the box and not from the current preset, so typing a new name and
        // pressing save stores under that name.
        const CString name = PresetComboText(m_combo);
        const HRESULT hr = id == kPropsSavePreset ? m_presets->SavePreset(name, TRUE, m_target.get())
                                                  : m_presets->DeletePreset(name);
        // Real failures get a message box. A name that is not accepted, or a deletion answered
        // with S_FALSE, only gives a beep.
        if (FAILED(hr) && hr != E_INVALIDARG) {
            CString text;
            text.Format(id == kPropsSavePreset ? u"The preset \"%s\" could not be saved." : u"The preset \"%s\" could not be deleted.",
                        name.GetString());
            AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
        } else if (hr == E_INVALIDARG || (id == kPropsDeletePreset && hr == S_FALSE)) {
            MessageBeep(UINT(-1));
        }
        return TRUE;
    }
    return CView::OnCommand(wParam, lParam);
}

// ---- Keys, title ----

BOOL CEffectPropsView::PreTranslateMessage(MSG* msg) {
    if (!msg) return FALSE;
    if (msg->message == WM_KEYDOWN) {
        const BOOL ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
        // The MDI area's own keys.
        if (ctrl && (msg->wParam == VK_TAB || msg->wParam == VK_F4)) return CView::PreTranslateMessage(msg);
        WCHAR cls[257] = {};
        if (HWND focus = ::GetFocus()) GetClassNameW(focus, cls, 256);
        const CString name(cls);
        CString upper = name;
        upper.MakeUpper();
        // The class of the focused window decides, which also covers controls that the plug-in's
        // pages create; a search finds the numbered rich edit classes, such as RichEdit20W. With
        // m_wantSpace a focused button counts too, so the space bar presses it and does not reach
        // the accelerators.
        const BOOL typing = upper.Find(u"RICHEDIT") >= 0 || name == u"Edit" || upper == u"EDIT" || upper == u"COMBOBOX" ||
                            (m_wantSpace && upper == u"BUTTON");
        if (typing && ::IsDialogMessageW(m_hWnd, msg)) return TRUE;
        // The four arrow keys have consecutive codes from VK_LEFT to VK_DOWN. Together with Tab
        // they move between controls whatever has the focus.
        if (msg->wParam == VK_TAB || (msg->wParam >= VK_LEFT && msg->wParam <= VK_DOWN))
            if (::IsDialogMessageW(m_hWnd, msg)) return TRUE;
        // Everything else is the program's: the transport's space bar first of all.
        CWnd* main = AfxGetMainWnd();
        // Sent to the main window, so the commands run as if the key had been pressed there and
        // not in this view.
        if (m_accel && main && TranslateAcceleratorW(main->GetSafeHwnd(), m_accel, msg)) return TRUE;
        return CView::PreTranslateMessage(msg);
    }
    // WM_KEYDOWN has been dealt with above; this serves the other keyboard messages, such as
    // characters and key releases.
    if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && ::IsDialogMessageW(m_hWnd, msg)) return TRUE;
    return CView::PreTranslateMessage(msg);
}

// Puts the title together from the plug-in, its owner and the document, as in "Reverb [Track 2] -
// Song". An empty owner name drops the brackets, and a view without a document drops the last
// part.
CString CEffectPropsView::BuildTitle() const {
    WCHAR name[kPlugInNameBytes] = {};
    // The plug-in's name is stored in the system's ANSI code page and has to be converted; the
    // buffer starts as zeros, so a failed conversion gives an empty name.
    MultiByteToWideChar(CP_ACP, 0, m_info.name, -1, name, int(kPlugInNameBytes));
    CString title(name);
    if (!m_owner.name.IsEmpty()) title += CString(u" [") + m_owner.name + u"]";
    if (m_pDocument) title += CString(u" - ") + DocumentFrameTitle(m_pDocument);
    return title;
}

void CEffectPropsView::UpdateTitle() {
    // The frame rebuilds its own title. A parent that is not a frame window, or none at all, is
    // passed over.
    if (auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame())) frame->OnUpdateFrameTitle(TRUE);
}

namespace {

// Whether the region's clip still holds the plug-in: an undo or a cut takes regions away
// without the commands that close their views.
BOOL PitchRegionHolds(CFenwirthDoc* doc, const EffectOwner& owner, IUnknown* plugIn) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CTrack* track = nullptr;
    // The owner id names the track here, and the owner GUID names the clip within it.
    if (!seq || FAILED(seq->GetTrackById(owner.id, &track)) || !track) return FALSE;
    for (LONG i = 0, n = track->GetClipCount(); i < n; ++i) {
        CClip* clip = TonfixRegionOf(track->GetClipAt(i));
        GUID id = GUID_NULL;
        if (!clip || FAILED(clip->GetId(&id)) || !(id == owner.guid)) continue;
        IUnknown* held = nullptr;
        if (FAILED(clip->GetTonfixPlugin(&held)) || !held) return FALSE;
        // The reference is given back before the comparison, which is fine because the pointer is
        // only compared and no longer used to reach the object.
        held->Release();
        return held == plugIn;
    }
    return FALSE;
}

}  // namespace

void CEffectPropsView::OnUpdate(CView*, LPARAM hint, CObject*) {
    // Names of tracks and buses, and the project's own.
    if (hint == 5 || hint == 6 || hint == 15) UpdateTitle();
    if (m_bound && !m_closing && m_owner.kind == kOwnerPitchRegion &&
        !PitchRegionHolds(ProjectDocument(), m_owner, m_plugIn)) {
        // More updates can arrive before the posted close is handled; the flag keeps each of them
        // from posting another.
        m_closing = TRUE;
        if (CWnd* frame = GetParentFrame()) frame->PostMessage(WM_CLOSE);
    }
}

// ---- The view in a layout ----

BOOL CEffectPropsView::ShouldSaveInstance() {
    // A layout finds a plug-in again by owner id and place, and LoadState does so for tracks and
    // buses only, so views of other owners are not saved.
    return m_bound && (m_owner.kind == kOwnerTrack || m_owner.kind == kOwnerBus) && IndexInOwner() >= 0;
}

// Searches the owner's effects by object identity, so two instances of the same effect are told
// apart. It gives -1 when the plug-in has left the owner, and SaveState then writes nothing.
LONG CEffectPropsView::IndexInOwner() const {
    if (m_owner.kind != kOwnerTrack && m_owner.kind != kOwnerBus) return -1;
    const CStripFxBinCore core(ProjectDocument(), m_owner.id);
    for (LONG i = 0, n = core.GetCount(); i < n; ++i) {
        IUnknown* object = core.GetPlugInObject(i);
        const bool same = object == m_plugIn;
        // Each object comes with a reference of its own, which has to go back whether or not it
        // matched.
        if (object) object->Release();
        if (same) return i;
    }
    return -1;
}

BOOL CEffectPropsView::SaveState(CFile* file, int) {
    const LONG index = IndexInOwner();
    if (!file || !m_bound || index < 0) return FALSE;
    EffectPropsRecord record;
    // Brings the two shared placements up to date for this view's frame before they are copied
    // into the record.
    record.dockedFlag = RememberDockPlacement(this, GetHostFrame(), &g_propsUndocked, &g_propsDocked);
    record.undocked = g_propsUndocked;
    record.docked = g_propsDocked;
    // 44 is the size of a WINDOWPLACEMENT, and Windows expects it in the length field. A placement
    // never filled in would still have 0 there.
    record.undocked.length = record.docked.length = 44;
    record.classId = m_info.clsid;
    record.kind = m_owner.kind;
    record.ownerId = m_owner.id;
    record.index = index;
    return WriteEffectPropsRecord(file, record);
}

BOOL CEffectPropsView::LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) {
    // Older layouts' blocks are taken and restore nothing.
    if (!blockType || *blockType != kEffectPropsType) return FALSE;
    // Moved into a frame of the other kind, the view has (or takes) the plug-in it carried.
    const CEffectPropsViewFactory::Moving& moving = CEffectPropsViewFactory::GetInstance().MovingView();
    // In both cases the plug-in does not come from the block: the view already has one, or
    // OnInitialUpdate will bring it. The block counts as accepted and is not read.
    if (m_bound || (moving.from && moving.from != this)) return TRUE;
    EffectPropsRecord record;
    const BOOL read = ReadEffectPropsRecord(file, size, &record);
    CWnd* frame = GetParentFrame();
    // A default layout, a record that does not read or an owner not found again: no view.
    if (!read || mode != 0) {
        // Posted, since the layout is still being restored and the frame is in use by the caller.
        if (frame) frame->PostMessage(WM_CLOSE);
        return read;
    }
    IUnknown* object = nullptr;
    PlugInInfo info;
    EffectOwner owner;
    if (record.kind == kOwnerTrack || record.kind == kOwnerBus) {
        const CStripFxBinCore core(ProjectDocument(), record.ownerId);
        // The place alone proves nothing, as the rack may have changed since the layout was saved.
        // The class must match too, and a placeholder is refused.
        if (record.index < core.GetCount() && core.GetInfo(record.index, &info) && !info.isPlaceholder &&
            info.clsid == record.classId)
            object = core.GetPlugInObject(record.index);
        if (object) core.DescribeOwner(object, &owner);
    }
    // BindPlugIn releases the object itself when it fails, so there is no release here. TRUE still
    // goes back, because the block was read correctly even though its plug-in could not be shown.
    if (!object || !BindPlugIn(object, info, owner)) {
        if (frame) frame->PostMessage(WM_CLOSE);
        return TRUE;
    }
    // Taken over only once the view is bound, so a record that led to no view leaves the
    // remembered placements alone.
    g_propsUndocked = record.undocked;
    g_propsDocked = record.docked;
    return TRUE;
}

// ---- The factory ----

CEffectPropsViewFactory& CEffectPropsViewFactory::GetInstance() {
    static CEffectPropsViewFactory factory;
    return factory;
}

void CEffectPropsViewFactory::GetViewType(GUID* out) { *out = kEffectPropsType; }

CRuntimeClass* CEffectPropsViewFactory::GetFrameClass(const GUID* host) {
    // No host given means the preferred one. GUID_NULL and the floating host get a floating frame,
    // and any other host a docked one.
    const GUID& h = host ? *host : GetPreferredHost();
    if (h == GUID_NULL || h == layout::kFloatingHost) return RUNTIME_CLASS(CEffectPropsViewFloatingFrame);
    return RUNTIME_CLASS(CEffectPropsViewDockedFrame);
}

CRuntimeClass* CEffectPropsViewFactory::GetViewClass() { return RUNTIME_CLASS(CEffectPropsView); }

void CEffectPropsViewFactory::GetDefaultHost(GUID* out) { *out = layout::kFloatingHost; }

BOOL CEffectPropsViewFactory::SupportsStateBlock(const GUID* type, DWORD size) {
    if (!type) return FALSE;
    // The current type passes at any size, because ReadEffectPropsRecord checks it later. The
    // older type passes only with 72 or 160 bytes.
    if (*type == kEffectPropsType) return TRUE;
    return *type == kOldEffectPropsType && (size == 72 || size == 160);
}

// A null plug-in is never found, and the out pointer is set to null on a miss, so callers may test
// either result.
BOOL CEffectPropsViewFactory::FindView(IUnknown* plugIn, CEffectPropsView** view) const {
    const auto at = plugIn ? m_views.find(plugIn) : m_views.end();
    if (view) *view = at != m_views.end() ? at->second : nullptr;
    return at != m_views.end();
}

void CEffectPropsViewFactory::Leave(IUnknown* plugIn, CEffectPropsView* view) {
    const auto at = m_views.find(plugIn);
    // The entry goes only if it still names this view. When a plug-in moves between frames, the
    // old view may leave after the new one has entered, and the new entry has to stay.
    if (at != m_views.end() && at->second == view) m_views.erase(at);
}

// Opens a view for the plug-in, or brings forward the one already open. The caller's reference is
// used up on every path with a plug-in: released here or passed on to BindPlugIn.
CEffectPropsView* CEffectPropsViewFactory::ShowPropertyView(CFenwirthDoc* doc, IUnknown* plugIn, const PlugInInfo& info,
                                                            const EffectOwner& owner) {
    if (!plugIn) return nullptr;
    CEffectPropsView* open = nullptr;
    if (FindView(plugIn, &open)) {
        // The open view holds its own reference, so the one passed in is not needed.
        plugIn->Release();
        if (CWnd* frame = open->GetParentFrame()) {
            frame->ShowWindow(SW_RESTORE);
            ::SetWindowPos(frame->GetSafeHwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            // A docked frame is an MDI child and is activated through its parent; a floating one
            // is a window of its own.
            if (auto* child = dynamic_cast<CMDIChildWnd*>(frame)) child->MDIActivate();
            else ::SetActiveWindow(frame->GetSafeHwnd());
        }
        return open;
    }
    ComPtr<ISpecifyPropertyPages> specify;
    auto* base = dynamic_cast<CBaseDocument*>(reinterpret_cast<CDocument*>(doc));
    // Tested before any window is made, so a plug-in with nothing to show does not flash up an
    // empty frame. BindPlugIn tests again, down to the list of pages.
    const BOOL pages = SUCCEEDED(plugIn->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify))) && specify;
    if (!base || (!pages && !HasListedParams(plugIn))) {
        plugIn->Release();
        return nullptr;
    }
    CBaseAppView* made = CreateFactoryView(this, base, nullptr);
    auto* view = dynamic_cast<CEffectPropsView*>(made);
    if (!view) {
        plugIn->Release();
        return nullptr;
    }
    if (!view->BindPlugIn(plugIn, info, owner)) {
        // The plug-in's reference is already gone with the failed binding, so only the empty frame
        // is left to remove.
        if (CWnd* frame = view->GetParentFrame()) frame->DestroyWindow();
        return nullptr;
    }
    // Shown after binding, when Layout has given the frame its final size.
    ShowAppView(view, 1);
    return view;
}

BOOL CEffectPropsViewFactory::CloseViewFor(IUnknown* plugIn) {
    CEffectPropsView* view = nullptr;
    if (!FindView(plugIn, &view)) return FALSE;
    // Sent and not posted, so a frame that accepts the close is gone before this returns. The view
    // pointer may be dead afterwards; Leave only compares it and never reads through it.
    if (CWnd* frame = view->GetParentFrame()) frame->SendMessage(WM_CLOSE);
    // A frame that did not go leaves the plug-in all the same.
    Leave(plugIn, view);
    return TRUE;
}

HRESULT CEffectPropsViewFactory::RebindView(IUnknown* plugIn, const EffectOwner& owner) {
    CEffectPropsView* view = nullptr;
    // S_FALSE tells the caller that no view was open, which is no failure.
    if (!FindView(plugIn, &view)) return S_FALSE;
    view->Rebind(owner);
    return S_OK;
}

void CloseEffectViewsOfNode(IEditDocument* doc, LONG nodeId) {
    auto* project = dynamic_cast<CFenwirthDoc*>(doc);
    if (!project) return;
    const CStripFxBinCore core(project, nodeId);
    for (LONG i = 0, n = core.GetCount(); i < n; ++i)
        if (IUnknown* object = core.GetPlugInObject(i)) {
            // The reference taken from the strip keeps the plug-in alive while its view closes and
            // gives up its own.
            CEffectPropsViewFactory::GetInstance().CloseViewFor(object);
            object->Release();
        }
}

BOOL FindPlugInPropertyFrame(HWND window, CWnd** frame) {
    for (HWND w = window; w; w = GetAncestor(w, GA_PARENT)) {
        // Gives null for windows without a permanent MFC object, such as those a plug-in creates
        // itself. The casts then fail quietly and the climb goes on to the next parent.
        CWnd* wnd = CWnd::FromHandlePermanent(w);
        if (dynamic_cast<CEffectPropsViewDockedFrame*>(wnd) || dynamic_cast<CEffectPropsViewFloatingFrame*>(wnd)) {
            if (frame) *frame = wnd;
            return TRUE;
        }
    }
    if (frame) *frame = nullptr;
    return FALSE;
}

// ---- The frames ----

namespace {

// The frame's view, for a move into the other kind of frame.
struct CarriedPlugIn {
    // Names the frame's view as the source of a move while this object lives; the new view picks
    // it up in OnInitialUpdate. An unbound view has nothing to carry and is left out.
    explicit CarriedPlugIn(CFrameWnd* frame) {
        auto* view = dynamic_cast<CEffectPropsView*>(frame ? frame->GetActiveView() : nullptr);
        CEffectPropsViewFactory::GetInstance().MovingView().from = view && view->IsBound() ? view : nullptr;
    }
    // Cleared even if no view took the plug-in, or the next property view opened would adopt it.
    ~CarriedPlugIn() { CEffectPropsViewFactory::GetInstance().MovingView().from = nullptr; }
};

// Made in the MDI area, a frame is sized by its view; it neither maximises nor keeps an edge.
void PropsFrameStyle(CREATESTRUCT& cs, BOOL floating) {
    cs.dwExStyle &= ~DWORD(WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE);
    if (floating) cs.style &= ~DWORD(WS_MAXIMIZEBOX | WS_MAXIMIZE);
}

}  // namespace

IMPLEMENT_DYNCREATE(CEffectPropsViewDockedFrame, CChildFrame)

CEffectPropsViewDockedFrame::CEffectPropsViewDockedFrame() : CChildFrame(TRUE, TRUE) {
    const GUID host = layout::kFloatingHost;
    SetDockPosition(&host);
}

BOOL CEffectPropsViewDockedFrame::PreCreateWindow(CREATESTRUCT& cs) {
    if (!CChildFrame::PreCreateWindow(cs)) return FALSE;
    PropsFrameStyle(cs, FALSE);
    return TRUE;
}

void CEffectPropsViewDockedFrame::RehostView(const RECT* at, BOOL dock) {
    // Has to be alive during the whole move, since the new view is created inside the call that
    // follows.
    const CarriedPlugIn carried(this);
    MoveViewToHost(&CEffectPropsViewFactory::GetInstance(), at, &layout::kFloatingHost, dock,
                   AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
}

IMPLEMENT_DYNCREATE(CEffectPropsViewFloatingFrame, CFloatingFrame)

CEffectPropsViewFloatingFrame::CEffectPropsViewFloatingFrame() : CFloatingFrame(TRUE) {
    const GUID host = layout::kFloatingHost;
    SetDockPosition(&host);
}

BOOL CEffectPropsViewFloatingFrame::PreCreateWindow(CREATESTRUCT& cs) {
    if (!CFloatingFrame::PreCreateWindow(cs)) return FALSE;
    PropsFrameStyle(cs, TRUE);
    return TRUE;
}

BOOL CEffectPropsViewFloatingFrame::RehostView(const RECT* rect, const GUID* host) {
    // The base class does the move; this only makes the plug-in available to the view it creates.
    const CarriedPlugIn carried(this);
    return CFloatingFrame::RehostView(rect, host);
}

void CEffectPropsViewFloatingFrame::Dock(const GUID* site, int how) {
    // Docking also ends in a frame of the other kind, so the plug-in is carried here in the same
    // way.
    const CarriedPlugIn carried(this);
    CFloatingFrame::Dock(site, how);
}
