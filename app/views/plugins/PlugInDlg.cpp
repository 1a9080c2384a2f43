/*
 * Runs a modal dialog around a plug-in's property pages, with an optional mixing page, presets and
 * an audition button. DoModal makes the plug-in's pages before the window exists; OnInitDialog
 * adds the mixing page, lays everything out and activates one page. From then on m_current is the
 * page on show, and SwitchTo applies and deactivates it before activating another. The mixing page
 * works on the dialog's m_mixing record, which has the user's choices only after an Apply. Pages
 * and presets are given back when the modal loop ends; the destructor repeats this for whatever is
 * left.
 */
#include "app/views/plugins/PlugInDlg.h"

#include <algorithm>
#include <map>

#include "app/AppText.h"
#include "app/PresetAuditionPropertySheet.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Persist.h"
#include "platform/mfc/PropertySheet.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/win/Locale.h"

namespace {

// kTabTop is the height kept for the row of tabs above a page.
constexpr int kMargin = 7, kTabTop = 26, kButtonWidth = 75, kButtonHeight = 23, kButtonGap = 6;
constexpr int kMostTracks = 256;
constexpr UINT kNewTrackText = 26755;

// The page last shown for each plug-in class, for the next time it is set up.
std::map<GUID, int>& LastPages() {
    // One map for the whole program, kept until it ends. The number is a place in m_pages, so it
    // has to be checked against the page count of the dialog that reads it.
    static std::map<GUID, int> pages;
    return pages;
}

HWND Item(HWND dialog, int id) { return ::GetDlgItem(dialog, id); }

}  // namespace

// The mixing page: a page of the program's own that the dialog hosts as it hosts a plug-in's.
class CMixingWnd final : public CPropertyPage {
public:
    // The three mode buttons must keep consecutive ids: the mode 0, 1 or 2 is added to kMono, so
    // mode 2 reaches 1455, which is kNewClips.
    enum : int { kTemplate = 135, kMono = 1453, kStereo = 1454, kNewClips = 1455, kTrackLabel = 1456, kTrack = 1021,
                 kRemove = 1457 };
    CMixingWnd() : CPropertyPage(kTemplate) {}
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        const int id = LOWORD(wParam);
        // Enter and Escape on the page are the dialog's OK and Cancel.
        if (id == IDOK || id == IDCANCEL) {
            // Posted, not sent: closing the dialog destroys this page's window, and this handler
            // has to return first.
            if (HWND dialog = ::GetParent(m_hWnd)) ::PostMessageW(dialog, WM_COMMAND, WPARAM(id), 0);
            return TRUE;
        }
        if (HIWORD(wParam) == BN_CLICKED && (id == kMono || id == kStereo || id == kNewClips)) InStep();
        return CPropertyPage::OnCommand(wParam, lParam);
    }
    // The track choice and the removal only with new clips; the removal unchecked otherwise.
    void InStep() {
        // The button itself is asked, not the click that led here, so Activate can call this too
        // once it has set the checks.
        const BOOL newClips = ::SendMessageW(Item(m_hWnd, kNewClips), BM_GETCHECK, 0, 0) == BST_CHECKED;
        for (int id : {kTrack, kTrackLabel, kRemove}) ::EnableWindow(Item(m_hWnd, id), newClips);
        if (!newClips) ::SendMessageW(Item(m_hWnd, kRemove), BM_SETCHECK, BST_UNCHECKED, 0);
    }
};

// Presents the mixing window as a property page. It works on the caller's MixingTabProps through a
// pointer: Activate fills the controls from the record and Apply writes them back, so the record
// has to outlive the page.
class CMixingPropPage final : public IPropertyPage {
public:
    CMixingPropPage(MixingTabProps* props, CSeq* project, BOOL offerNewClips)
        : m_props(props), m_project(project), m_offerNewClips(offerNewClips) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IPropertyPage) {
            *object = static_cast<IPropertyPage*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The dialog owns the page.
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    // Reaching zero deletes nothing here; the object is freed by the dialog's unique_ptr, once
    // FreePages has released the hosted reference.
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP SetPageSite(IPropertyPageSite*) override { return S_OK; }
    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL) override {
        if (!rect) return E_POINTER;
        if (m_wnd.m_hWnd) return E_UNEXPECTED;
        if (!m_wnd.CreatePage(CWnd::FromHandle(parent))) return E_OUTOFMEMORY;
        const HWND w = m_wnd.m_hWnd;
        ::SetWindowLongW(w, GWL_EXSTYLE, ::GetWindowLongW(w, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
        ::EnableWindow(Item(w, CMixingWnd::kNewClips), m_offerNewClips);
        // The controls are filled from the record first and InStep comes last, because it reads
        // the checks and may clear the removal that was just set.
        FillTracks();
        // Held to 0 .. 2 because it is added to a control id below.
        const int mode = std::clamp<int>(m_props->mode, 0, 2);
        ::SendMessageW(Item(w, CMixingWnd::kMono + mode), BM_SETCHECK, BST_CHECKED, 0);
        ::SendMessageW(Item(w, CMixingWnd::kRemove), BM_SETCHECK, m_props->removeSource ? BST_CHECKED : BST_UNCHECKED, 0);
        m_wnd.InStep();
        ::MoveWindow(w, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
        ::ShowWindow(w, SW_SHOW);
        return S_OK;
    }
    STDMETHODIMP Deactivate() override {
        if (!m_wnd.m_hWnd) return E_UNEXPECTED;
        m_wnd.DestroyWindow();
        return S_OK;
    }
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override {
        if (!info) return E_POINTER;
        // Title and size are asked for before Activate, when there is no window yet, so both are
        // read from the dialog template.
        const CString title = m_wnd.TemplateCaption();
        SIZE size{100, 100};
        m_wnd.TemplateSize(&size);
        // At most 128 characters and a terminator, from the task allocator because the host frees
        // them.
        const size_t chars = std::min<size_t>(size_t(title.GetLength()), 128);
        info->pszTitle = static_cast<WCHAR*>(CoTaskMemAlloc((chars + 1) * sizeof(WCHAR)));
        if (!info->pszTitle) return E_OUTOFMEMORY;
        std::copy(title.GetString(), title.GetString() + chars, info->pszTitle);
        info->pszTitle[chars] = 0;
        info->size = size;
        info->pszDocString = info->pszHelpFile = nullptr;
        info->dwHelpContext = 0;
        return S_OK;
    }
    STDMETHODIMP SetObjects(ULONG, IUnknown**) override { return S_OK; }
    STDMETHODIMP Show(UINT command) override {
        if (command != SW_SHOW && command != SW_SHOWNORMAL && command != SW_HIDE) return E_INVALIDARG;
        if (!m_wnd.m_hWnd) return E_UNEXPECTED;
        ::ShowWindow(m_wnd.m_hWnd, int(command));
        ::InvalidateRect(m_wnd.m_hWnd, nullptr, TRUE);
        return S_OK;
    }
    STDMETHODIMP Move(LPCRECT rect) override {
        if (!rect) return E_POINTER;
        if (!m_wnd.m_hWnd) return E_UNEXPECTED;
        ::MoveWindow(m_wnd.m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
        return S_OK;
    }
    STDMETHODIMP IsPageDirty() override { return S_OK; }
    STDMETHODIMP Apply() override {
        const HWND w = m_wnd.m_hWnd;
        // The choices live in the controls, so the page can be applied only between Activate and
        // Deactivate.
        if (!w) return E_UNEXPECTED;
        const LRESULT item = ::SendMessageW(Item(w, CMixingWnd::kTrack), CB_GETCURSEL, 0, 0);
        // A place in the combo is not a track index, as some tracks are left out of the list;
        // m_tracks translates it. With nothing selected the combo answers a negative number and
        // the record keeps its track.
        if (item >= 0 && size_t(item) < m_tracks.size()) m_props->track = m_tracks[size_t(item)];
        for (int mode = 0; mode < 3; ++mode)
            if (::SendMessageW(Item(w, CMixingWnd::kMono + mode), BM_GETCHECK, 0, 0) == BST_CHECKED) m_props->mode = mode;
        m_props->removeSource = ::SendMessageW(Item(w, CMixingWnd::kRemove), BM_GETCHECK, 0, 0) == BST_CHECKED;
        return S_OK;
    }
    STDMETHODIMP Help(const WCHAR*) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(tagMSG*) override { return E_NOTIMPL; }

private:
    // The project's audio tracks as "n: name", then a new one when the project has room.
    void FillTracks() {
        const HWND combo = Item(m_wnd.m_hWnd, CMixingWnd::kTrack);
        m_tracks.clear();
        const LONG count = m_project ? m_project->GetTrackCount(FALSE) : 0;
        CString text;
        for (LONG i = 0; i < count; ++i) {
            CTrack* track = nullptr;
            // Skipped tracks still count in the numbering: audio, other, audio is listed as "1"
            // and "3", then "4" for the new track, and m_tracks holds 0, 2 and 3.
            if (FAILED(m_project->GetTrack(i, &track)) || !track || !track->IsAudioTrack()) continue;
            text.Format(u"%d: %s", int(i + 1), track->GetName());
            ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
            m_tracks.push_back(i);
        }
        // The new track is recorded as index count, one past the last existing track. With 256
        // tracks, 257 is over the limit and no new one is offered.
        if (count + 1 <= kMostTracks) {
            text.Format(u"%d: %s", int(count + 1), LoadAppText(kNewTrackText).GetString());
            ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
            m_tracks.push_back(count);
        }
        // A wanted track that is not listed is replaced by the last entry, in the record as well
        // as in the combo. With an empty list the choice is -1, which leaves the combo without a
        // selection.
        const auto at = std::find(m_tracks.begin(), m_tracks.end(), m_props->track);
        if (at == m_tracks.end() && !m_tracks.empty()) m_props->track = m_tracks.back();
        const LRESULT chosen = at == m_tracks.end() ? LRESULT(m_tracks.size()) - 1 : LRESULT(at - m_tracks.begin());
        ::SendMessageW(combo, CB_SETCURSEL, WPARAM(chosen), 0);
    }

    MixingTabProps* m_props;
    CSeq* m_project;
    BOOL m_offerNewClips;
    CMixingWnd m_wnd;
    std::vector<LONG> m_tracks;
    // Starts at zero, unlike a page made for a caller; OnInitDialog takes the host's reference
    // itself.
    ULONG m_refs = 0;
};

CPlugInDlg::CPlugInDlg(CSeq* project, const CLSID& plugIn, IUnknown* object, const CString& caption, CWnd* parent)
    : CDialog(kTemplate, parent), m_project(project), m_class(plugIn), m_object(object), m_caption(caption) {}

CPlugInDlg::~CPlugInDlg() {
    FreePages();
    ReleasePresets();
}

// To be called before DoModal, which checks the wish before giving up on a plug-in without pages.
// Mode 2 needs the new clips, so without them a request for 2 becomes 1.
void CPlugInDlg::WantMixingPage(LONG mode, BOOL offerNewClips) {
    m_wantMixing = TRUE;
    m_offerNewClips = offerNewClips;
    m_mixing.mode = std::clamp<LONG>(mode, 0, offerNewClips ? 2 : 1);
}

STDMETHODIMP CPlugInDlg::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
        *object = static_cast<IPropertyPageSite*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CPlugInDlg::GetLocaleID(DWORD* locale) {
    if (!locale) return E_INVALIDARG;
    *locale = LOCALE_USER_DEFAULT;
    return S_OK;
}

void CPlugInDlg::FreePages() {
    // The hosted references go before m_mixingPage frees the object behind one of them; the other
    // way round, the release would touch freed memory.
    for (Page& p : m_pages) ReleaseHostedPropertyPage(&p);
    m_pages.clear();
    m_mixingPage.reset();
}

void CPlugInDlg::ReleasePresets() {
    // Taken down in the reverse of the order in OnInitDialog: the manager was given the target,
    // and the target was given m_persist, so each goes before what it was built on.
    if (m_presets) CPresetMgr::Release(m_presets, this);
    m_presets = nullptr;
    m_presetTarget.reset();
    if (m_persist) m_persist->Release();
    m_persist = nullptr;
}

INT_PTR CPlugInDlg::DoModal() {
    if (!m_object) return IDCANCEL;
    // A plug-in without pages of its own is still set up on the mixing page when there is one
    // (the machine's effects have none); without it there is nothing to show.
    ISpecifyPropertyPages* specify = nullptr;
    if (FAILED(m_object->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify)))) specify = nullptr;
    CAUUID classes{};
    const HRESULT listed = specify ? specify->GetPages(&classes) : E_NOINTERFACE;
    if (specify) specify->Release();
    if (FAILED(listed) || classes.cElems == 0) {
        // The plug-in allocates the class list and the caller frees it. CoTaskMemFree accepts
        // null, so this also holds when there was no list.
        CoTaskMemFree(classes.pElems);
        classes = CAUUID{};
        if (!m_wantMixing && !m_showBare) return IDCANCEL;
    }
    BOOL made = TRUE;
    // All or nothing: the first page that cannot be made ends the loop, the pages made so far are
    // released and the answer is IDCANCEL.
    for (ULONG i = 0; made && i < classes.cElems; ++i) {
        Page p;
        made = SUCCEEDED(MakeHostedPropertyPage(classes.pElems[i], this, m_object, &p));
        if (made) m_pages.push_back(p);
    }
    CoTaskMemFree(classes.pElems);
    if (!made) {
        FreePages();
        return IDCANCEL;
    }
    // Asked before the window exists, because OnInitDialog makes room for the presets only when
    // m_persist is set.
    if (FAILED(m_object->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&m_persist)))) m_persist = nullptr;
    // The plug-in's page windows run wrapped while the dialog is up.
    HoldThreadHook();
    const INT_PTR answer = CDialog::DoModal();
    ReleaseThreadHook();
    ReleasePresets();
    FreePages();
    return answer;
}

BOOL CPlugInDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (!m_caption.IsEmpty()) SetWindowText(m_caption.GetString());
    WCHAR text[64] = {};
    ::GetWindowTextW(Item(m_hWnd, kAudition), text, 64);
    // The template's text is kept so that SetAuditionState can put it back after the button has
    // read as Stop.
    m_auditionText = text;

    if (m_wantMixing) {
        // The new clips go at first to the first track without clips, else to the last one.
        const LONG count = m_project ? m_project->GetTrackCount(FALSE) : 0;
        // Without tracks this is 0, which is also the index FillTracks gives the new track in an
        // empty project.
        m_mixing.track = count > 0 ? count - 1 : 0;
        for (LONG i = 0; i < count; ++i) {
            CTrack* track = nullptr;
            if (SUCCEEDED(m_project->GetTrack(i, &track)) && track && track->GetClipCount() == 0) {
                m_mixing.track = i;
                break;
            }
        }
        m_mixingPage = std::make_unique<CMixingPropPage>(&m_mixing, m_project, m_offerNewClips);
        Page p;
        // SetUpHostedPropertyPage takes over one reference and the object starts with none, so it
        // is added here; on failure it has been given back there.
        m_mixingPage->AddRef();
        if (FAILED(SetUpHostedPropertyPage(m_mixingPage.get(), this, nullptr, &p))) {
            EndDialog(IDCANCEL);
            return FALSE;
        }
        // Added after the plug-in's own pages, so the mixing page is the last tab.
        m_pages.push_back(p);
    }

    // The pages' room: the largest page, inside the tabs when there are several.
    LONG width = 0, height = 0;
    for (const Page& p : m_pages) {
        width = std::max(width, p.size.cx);
        height = std::max(height, p.size.cy);
    }
    // Without pages the presets alone stand left of the buttons.
    if (m_pages.empty()) width = std::max<LONG>(width, 200);
    const BOOL tabs = m_pages.size() > 1;
    const HWND tab = Item(m_hWnd, kTabs);
    if (tabs) {
        for (size_t i = 0; i < m_pages.size(); ++i) {
            // A tab needs a title, so a page without one ends the dialog. A single page has no tab
            // and is not asked.
            if (m_pages[i].title.IsEmpty()) {
                EndDialog(IDCANCEL);
                return FALSE;
            }
            // The item only points to its text, so this copy has to live until the message has
            // been handled.
            CString title = m_pages[i].title.Left(127);
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            item.pszText = const_cast<LPWSTR>(title.GetString());
            ::SendMessageW(tab, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
        }
        ::MoveWindow(tab, kMargin, kMargin, int(width) + 2 * kMargin, int(height) + kTabTop + kMargin, FALSE);
        // The tabs lie under the page: kept below it and clipped by it, they would otherwise
        // paint over whatever of the page is not painted again (its labels).
        ::SetWindowLongW(tab, GWL_STYLE, ::GetWindowLongW(tab, GWL_STYLE) | WS_CLIPSIBLINGS);
    } else {
        ::ShowWindow(tab, SW_HIDE);
        ::EnableWindow(tab, FALSE);
    }
    // With two pages, the largest 300 by 200, the tab control spans 7 .. 321 across and 7 .. 240
    // down, the body is 14 .. 314 by 33 .. 233 and the buttons start at 328. A single such page
    // lies at 7 .. 307 by 7 .. 207, with the buttons at 314.
    const int left = tabs ? 2 * kMargin : kMargin, top = tabs ? kMargin + kTabTop : kMargin;
    m_body = RECT{left, top, left + int(width), top + int(height)};
    const int pagesRight = int(m_body.right) + (tabs ? 2 * kMargin : kMargin);
    int bottom = int(m_body.bottom) + (tabs ? 2 * kMargin : kMargin);

    // The presets below the pages, only for a plug-in that saves its state.
    const BOOL presets = m_persist != nullptr;
    if (presets) {
        ::MoveWindow(Item(m_hWnd, kPresetLabel), kMargin, bottom + 4, 50, 16, FALSE);
        // The box keeps its own height; its list drops as tall as the template made it.
        const HWND combo = Item(m_hWnd, kPresetCombo);
        RECT box{};
        ::GetWindowRect(combo, &box);
        ::MoveWindow(combo, kMargin + 56, bottom, std::max(120, pagesRight - 2 * kMargin - 56),
                     std::max(kButtonHeight, int(box.bottom - box.top)), FALSE);
        // bottom moves down only here, so a dialog without presets does not keep an empty row for
        // them.
        bottom += kButtonHeight + kMargin;
    } else {
        for (int id : {kPresetLabel, kPresetCombo}) {
            ::ShowWindow(Item(m_hWnd, id), SW_HIDE);
            ::EnableWindow(Item(m_hWnd, id), FALSE);
        }
    }

    // OK, Cancel, Audition and Help in a column right of the pages.
    const int ids[] = {IDOK, IDCANCEL, kAudition, kHelp};
    int y = kMargin;
    for (int id : ids) {
        ::MoveWindow(Item(m_hWnd, id), pagesRight, y, kButtonWidth, kButtonHeight, FALSE);
        y += kButtonHeight + kButtonGap;
    }
    const int clientWidth = pagesRight + kButtonWidth + kMargin;
    // The largest of the pages with their presets, the button column, which ends at 7 + 4 * 29 =
    // 123, and a floor of 10 * 29 / 2 = 145. The frame and caption are added below as the
    // difference between window and client size.
    const int clientHeight = std::max({bottom, y, 10 * (kButtonHeight + kButtonGap) / 2});
    RECT window{}, client{};
    ::GetWindowRect(m_hWnd, &window);
    ::GetClientRect(m_hWnd, &client);
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, clientWidth + int(window.right - window.left) - int(client.right),
                   clientHeight + int(window.bottom - window.top) - int(client.bottom), SWP_NOZORDER | SWP_NOMOVE);
    CenterWindow();

    // There must be something to run and the transport must be free. This is asked once, as the
    // dialog opens.
    if (!m_audition || (m_transportBusy && m_transportBusy())) {
        ::ShowWindow(Item(m_hWnd, kAudition), SW_HIDE);
        ::EnableWindow(Item(m_hWnd, kAudition), FALSE);
    }

    if (presets) {
        // The manager is given this target and the dialog itself, so both have to stay until
        // ReleasePresets.
        m_presetTarget = std::make_unique<CPersistPresetTarget>(m_persist);
        m_presets = CPresetMgr::Acquire(m_class, this, m_presetTarget.get(), CPresetAuditionPropertySheet::AppPresetHost());
        if (m_presets) {
            m_presets->InitCurrentPresetEntry();
            m_presets->LoadPresetNames();
            FillPresetCombo(Item(m_hWnd, kPresetCombo), m_presets);
        }
    }

    const auto last = LastPages().find(m_class);
    // The remembered page may not exist this time: a 2 left from a showing with the mixing page is
    // too high when there are only two pages now, and page 0 opens instead.
    m_current = last != LastPages().end() && last->second < int(m_pages.size()) ? last->second : 0;
    if (tabs) ::SendMessageW(tab, TCM_SETCURSEL, WPARAM(m_current), 0);
    for (size_t i = 0; i < m_pages.size(); ++i) {
        // The other pages get no window until SwitchTo. With no pages the loop does nothing and
        // m_current stays 0, which is why other methods compare it with the page count before
        // using it.
        if (int(i) != m_current) continue;
        const CPlugInWindowsScope scope;
        if (FAILED(m_pages[i].page->Activate(m_hWnd, &m_body, TRUE))) {
            EndDialog(IDCANCEL);
            return FALSE;
        }
        m_pages[i].page->Show(SW_SHOW);
        TabsUnderPage();
    }
    LastPages()[m_class] = m_current;
    return TRUE;
}

void CPlugInDlg::TabsUnderPage() {
    // A page's window is made after the tabs, so below them.
    if (m_pages.size() > 1)
        ::SetWindowPos(Item(m_hWnd, kTabs), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

HRESULT CPlugInDlg::ApplyCurrent() {
    // This is also the answer when there are no pages, so OnOK and OnAuditionButton test for that
    // before they call.
    if (m_current < 0 || m_current >= int(m_pages.size())) return E_UNEXPECTED;
    return m_pages[size_t(m_current)].page->Apply();
}

BOOL CPlugInDlg::SwitchTo(int index) {
    // The tab control has already moved its selection when it reports a change, so a refusal
    // further down sets it back to m_current. TCM_SETCURSEL sends no TCN_SELCHANGE, so that does
    // not lead back here.
    if (index == m_current || index < 0 || index >= int(m_pages.size())) return FALSE;
    const HWND tab = Item(m_hWnd, kTabs);
    // The mixing page cannot be left when its Apply fails. A plug-in's page is applied further
    // down with the answer ignored, so a failure there does not hold the user on it.
    if (IsMixingPage(m_current) && FAILED(ApplyCurrent())) {
        ::SendMessageW(tab, TCM_SETCURSEL, WPARAM(m_current), 0);
        return FALSE;
    }
    IPropertyPage* leaving = m_pages[size_t(m_current)].page;
    // A plug-in's page keeps what was typed on it when it is left: it is applied first.
    if (!IsMixingPage(m_current)) leaving->Apply();
    if (FAILED(leaving->Deactivate())) {
        ::SendMessageW(tab, TCM_SETCURSEL, WPARAM(m_current), 0);
        return FALSE;
    }
    m_current = index;
    // Stays in force through Activate and Show, while the page makes its windows.
    const CPlugInWindowsScope scope;
    if (SUCCEEDED(m_pages[size_t(index)].page->Activate(m_hWnd, &m_body, TRUE))) m_pages[size_t(index)].page->Show(SW_SHOW);
    TabsUnderPage();
    LastPages()[m_class] = index;
    return TRUE;
}

BOOL CPlugInDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->idFrom == UINT_PTR(kTabs) && header->code == UINT(TCN_SELCHANGE)) {
        SwitchTo(int(::SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0)));
        if (result) *result = 0;
        return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

BOOL CPlugInDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == kAudition && code == BN_CLICKED) {
        OnAuditionButton();
        return TRUE;
    }
    if (id == kPresetCombo) {
        // Only a changed selection applies a preset; the combo's other notifications end here
        // without effect. A negative index means that nothing is selected.
        if (code == CBN_SELCHANGE && m_presets) {
            const LRESULT index = ::SendMessageW(Item(m_hWnd, kPresetCombo), CB_GETCURSEL, 0, 0);
            if (index >= 0) m_presets->ApplyPreset(int(index));
        }
        return TRUE;
    }
    if (id == kHelp && code == BN_CLICKED) {
        if (m_current < int(m_pages.size())) m_pages[size_t(m_current)].page->Help(nullptr);
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// The one button starts and stops. m_audition has to run until the audition is over, as the state
// is reset right after it returns. m_auditioning is thus set only when a press is handled from
// inside that call, and the press then calls m_audition a second time to stop it.
void CPlugInDlg::OnAuditionButton() {
    if (!m_audition) return;
    if (m_auditioning) {
        m_audition();
        return;
    }
    // The mixing page's choice is in the record whenever another page is shown.
    if (!m_pages.empty() && ApplyCurrent() != S_OK) return;
    SetAuditionState(TRUE);
    m_audition();
    SetAuditionState(FALSE);
}

void CPlugInDlg::SetAuditionState(BOOL auditioning) {
    m_auditioning = auditioning;
    const HWND audition = Item(m_hWnd, kAudition);
    // These are the direct children, the page's window among them; disabling that one also keeps
    // mouse and keyboard from the controls on it.
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        if (child != audition) ::EnableWindow(child, !auditioning);
    if (auditioning) {
        ::SetWindowTextW(audition, LoadAppText(kStopText).GetString());
        EnableStopButton();
    } else {
        ::SetWindowTextW(audition, m_auditionText.GetString());
    }
}

// The focus moves here because the control that had it may just have been disabled, which would
// leave the keyboard without a target.
void CPlugInDlg::EnableStopButton() {
    const HWND audition = Item(m_hWnd, kAudition);
    ::EnableWindow(audition, TRUE);
    ::SetFocus(audition);
}

// There is no closing while m_audition still runs further up the stack. Apply comes before
// Deactivate because a page's controls may be gone afterwards, and any answer but S_OK keeps the
// dialog open.
void CPlugInDlg::OnOK() {
    if (m_auditioning) return;
    // Without pages there is nothing to apply.
    if (!m_pages.empty() && ApplyCurrent() != S_OK) return;
    if (m_current < int(m_pages.size())) m_pages[size_t(m_current)].page->Deactivate();
    EndDialog(IDOK);
}

// Nothing is applied, so mixing choices made since the last Apply are dropped. What a page has
// already set in the plug-in is not taken back here.
void CPlugInDlg::OnCancel() {
    if (m_auditioning) return;
    if (m_current < int(m_pages.size())) m_pages[size_t(m_current)].page->Deactivate();
    EndDialog(IDCANCEL);
}

// Handing the page the same object again makes it read the new values, as CParamListPage does for
// its rows. The mixing page shows nothing of the plug-in and is passed over.
void CPlugInDlg::OnPresetLoaded() {
    if (m_current < 0 || m_current >= int(m_pages.size()) || IsMixingPage(m_current)) return;
    IUnknown* objects[1] = {m_object};
    m_pages[size_t(m_current)].page->SetObjects(1, objects);
}

void CPlugInDlg::OnPresetListChanged() { FillPresetCombo(Item(m_hWnd, kPresetCombo), m_presets); }
