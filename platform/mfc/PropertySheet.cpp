/*
 * Runs a tabbed dialog whose pages are child dialogs, each created from its own template when
 * first needed. The sheet itself starts from an empty template built in memory, which OnInitDialog
 * fills with the tab control, the buttons and a start page. Tab clicks, page keys, removals and a
 * failed Apply all turn pages through SetActivePage, which asks the old page to leave before
 * m_nActive moves. Sheet and pages point at each other through m_pages and m_pSheet, so a page can
 * press the sheet's buttons and the sheet can ask its pages. m_pageSize only grows, and Layout
 * works outwards from it to the window's size.
 */
#include "platform/mfc/PropertySheet.h"

#include <algorithm>

#include "platform/mfc/CommonControls.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"

IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)
IMPLEMENT_DYNAMIC(CPropertySheet, CDialog)

namespace {
// Pixels, used unscaled by Layout. Four buttons with their gaps and a margin need 4 * (75 + 6) + 7
// = 331, the least client width even when fewer are shown.
constexpr int kMargin = 7;
constexpr int kButtonW = 75;
constexpr int kButtonH = 23;
constexpr int kButtonGap = 6;

// Templates store numbers low byte first, so the bytes 01 00 FF FF read as 0xFFFF0001. The top
// byte is widened before its shift because a plain int would run into its sign bit.
DWORD Read32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }
void Write32(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// The pages' room made large enough for one more page; true when it had to grow.
bool FitPage(SIZE* room, const SIZE& page) {
    // Compared before the assignments, which would hide the growth. The sides grow separately:
    // 200x100 followed by 150x120 leaves 200x120 and returns true.
    const bool grows = page.cx > room->cx || page.cy > room->cy;
    room->cx = std::max(room->cx, page.cx);
    room->cy = std::max(room->cy, page.cy);
    return grows;
}
}  // namespace

// ---- Pages ----

BEGIN_MESSAGE_MAP(CPropertyPage, CDialog)
    ON_COMMAND(IDOK, &CPropertyPage::OnEnterKey)
    ON_COMMAND(IDCANCEL, &CPropertyPage::OnEscapeKey)
END_MESSAGE_MAP()

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT nIDCaption) { Construct(nIDTemplate, nIDCaption); }

CPropertyPage::CPropertyPage(LPCWSTR name, UINT nIDCaption) {
    SetTemplateName(name);
    // With id 0 the caption stays empty, and AddPage fills it from the template.
    if (nIDCaption) m_strCaption.LoadString(nIDCaption);
}

void CPropertyPage::Construct(UINT nIDTemplate, UINT nIDCaption) {
    SetTemplateName(MAKEINTRESOURCEW(nIDTemplate));
    if (nIDCaption) m_strCaption.LoadString(nIDCaption);
}

// The style is patched in a copy, so the template's own bytes stay as they were for TemplateSize,
// TemplateCaption and the next creation.
BOOL CPropertyPage::CreatePage(CWnd* pSheet) {
    DWORD size = 0;
    const void* t = TemplateBytes(&size);
    // 18 bytes is the fixed header of a plain dialog template; anything shorter cannot be one.
    if (!t || size < 18) return FALSE;
    std::vector<BYTE> copy(static_cast<const BYTE*>(t), static_cast<const BYTE*>(t) + size);
    // An extended template opens with version 1 and the mark 0xFFFF, and keeps its style at offset
    // 12, after the help id and extended style. A plain one starts with the style.
    bool ex = copy[0] == 1 && copy[1] == 0 && copy[2] == 0xFF && copy[3] == 0xFF;
    size_t at = ex ? 12 : 0;
    if (copy.size() < at + 4) return FALSE;
    DWORD style = Read32(&copy[at]);
    // The popup and frame styles do not go with a child window. WS_VISIBLE is dropped so that the
    // page stays hidden until SetActivePage has placed it and OnSetActive has agreed.
    style &= ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | WS_VISIBLE | WS_DISABLED);
    style |= WS_CHILD | DS_CONTROL | WS_TABSTOP;
    Write32(&copy[at], style);
    return CreateIndirect(copy.data(), static_cast<DWORD>(copy.size()), pSheet);
}

// Measures without creating a window, which lets OnInitDialog size the sheet for pages that have
// not been shown.
BOOL CPropertyPage::TemplateSize(SIZE* size) const {
    DWORD bytes = 0;
    const void* t = TemplateBytes(&bytes);
    return t && DialogTemplateSize(t, bytes, size);
}

CString CPropertyPage::TemplateCaption() const {
    DWORD size = 0;
    const BYTE* t = static_cast<const BYTE*>(TemplateBytes(&size));
    if (!t || size < 18) return CString();
    const bool ex = t[0] == 1 && t[1] == 0 && t[2] == 0xFF && t[3] == 0xFF;
    size_t at = ex ? 26 : 18;
    // Past the end this reads as 0, which also ends a text, so a template cut short stops the
    // loops below instead of being overrun.
    auto word = [&](size_t i) { return i + 1 < size ? WORD(t[i] | (t[i + 1] << 8)) : WORD(0); };
    // The menu and the class, each none, an ordinal or a text; then the caption.
    for (int field = 0; field < 2 && at < size; ++field) {
        // A zero word is an empty field of 2 bytes, 0xFFFF is followed by an ordinal, and other
        // values begin a text that is skipped with its terminator. A plain template with no menu
        // and the default class goes 18, 20, 22, where the caption starts.
        const WORD first = word(at);
        if (first == 0) at += 2;
        else if (first == 0xFFFF) at += 4;
        else {
            while (at + 1 < size && word(at) != 0) at += 2;
            at += 2;
        }
    }
    CString caption;
    while (at + 1 < size && word(at) != 0) {
        caption += WCHAR(word(at));
        at += 2;
    }
    return caption;
}

BOOL CPropertyPage::OnSetActive() {
    if (m_bFirstSetActive)
        m_bFirstSetActive = FALSE;  // OnInitDialog has just loaded the controls
    else
        UpdateData(FALSE);
    return TRUE;
}

BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

BOOL CPropertyPage::OnApply() {
    OnOK();
    // Cleared directly and not through SetModified, so the sheet's Apply button is worked out
    // once, after Apply has gone through the pages.
    m_bModified = FALSE;
    return TRUE;
}

void CPropertyPage::OnReset() { OnCancel(); }

void CPropertyPage::SetModified(BOOL bChanged) {
    // Stored first, because PageModified reads the marks of the pages again. m_pSheet is null
    // before AddPage and after removal.
    m_bModified = bChanged;
    if (m_pSheet) m_pSheet->PageModified();
}

void CPropertyPage::CancelToClose() {
    if (m_pSheet) m_pSheet->CancelToClose();
}

// The message map brings the page's IDOK here, so Enter inside a page acts as the sheet's OK. It
// does nothing while that button is hidden or disabled.
void CPropertyPage::OnEnterKey() {
    if (m_pSheet) m_pSheet->PressButton(PSBTN_OK);
}

void CPropertyPage::OnEscapeKey() {
    if (m_pSheet) m_pSheet->PressButton(PSBTN_CANCEL);
}

// ---- The sheet ----

CPropertySheet::CPropertySheet(LPCWSTR caption, CWnd* parent, UINT iSelectPage) {
    m_strCaption = caption ? caption : u"";
    CommonConstruct(parent, iSelectPage);
}

CPropertySheet::CPropertySheet(UINT nIDCaption, CWnd* parent, UINT iSelectPage) {
    m_strCaption.LoadString(nIDCaption);
    CommonConstruct(parent, iSelectPage);
}

CPropertySheet::~CPropertySheet() {
    // The pages are not owned, but each must still exist here, since its back pointer is written.
    // Clearing it keeps a page that lives on from calling a sheet that is gone.
    for (CPropertyPage* p : m_pages) p->m_pSheet = nullptr;
    delete m_pTab;
}

void CPropertySheet::CommonConstruct(CWnd* parent, UINT iSelectPage) {
    m_pParentWnd = parent;
    // Not checked here, as no page has been added yet; OnInitDialog replaces an index out of range
    // with 0.
    m_psh.nStartPage = iSelectPage;
}

void CPropertySheet::AddPage(CPropertyPage* page) {
    if (!page) return;
    m_pages.push_back(page);
    page->m_pSheet = this;
    // A page without a caption of its own is titled by its template, as the tab shows it.
    if (page->m_strCaption.IsEmpty()) page->m_strCaption = page->TemplateCaption();
    // On a sheet already shown the tab goes in at once, at the index the page has just received.
    // Before that the page is only stored, and OnInitDialog inserts its tab.
    if (m_hTab) {
        CString caption = page->m_strCaption;
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<LPWSTR>(caption.GetString());
        ::SendMessageW(m_hTab, TCM_INSERTITEMW, m_pages.size() - 1, reinterpret_cast<LPARAM>(&item));
    }
}

void CPropertySheet::RemovePage(int n) {
    if (n < 0 || n >= GetPageCount()) return;
    CPropertyPage* page = m_pages[static_cast<size_t>(n)];
    if (m_hWnd && n == m_nActive) {
        // Another page takes over first; the last page cannot go while shown.
        if (GetPageCount() == 1 || !SetActivePage(n == 0 ? 1 : n - 1)) return;
    }
    m_pages.erase(m_pages.begin() + n);
    // Tab and page leave at the same index, because tab numbers are used as indexes into m_pages
    // throughout.
    if (m_hTab) ::SendMessageW(m_hTab, TCM_DELETEITEM, static_cast<WPARAM>(n), 0);
    // Keeps the index on the same page: removing page 0 while it is active first activates page 1,
    // which then becomes page 0.
    if (m_nActive > n) --m_nActive;
    if (page->m_hWnd) page->DestroyWindow();
    page->m_pSheet = nullptr;
}

// A page of another sheet, or null, gives index -1, which the overload by index ignores.
// SetActivePage by pointer relies on the same check.
void CPropertySheet::RemovePage(CPropertyPage* page) { RemovePage(GetPageIndex(page)); }

CPropertyPage* CPropertySheet::GetPage(int n) const {
    return n >= 0 && n < GetPageCount() ? m_pages[static_cast<size_t>(n)] : nullptr;
}

int CPropertySheet::GetPageIndex(CPropertyPage* page) const {
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i] == page) return static_cast<int>(i);
    return -1;
}

CPropertyPage* CPropertySheet::GetActivePage() const { return GetPage(GetActiveIndex()); }

// Without a window SetActivePage stores its choice in nStartPage, so that field answers here, also
// after DoModal has returned and reset m_nActive.
int CPropertySheet::GetActiveIndex() const {
    return m_hWnd && m_nActive >= 0 ? m_nActive : static_cast<int>(m_psh.nStartPage);
}

void CPropertySheet::SetTitle(LPCWSTR text, UINT nStyle) {
    m_strCaption = text ? text : u"";
    if (nStyle & PSH_PROPTITLE) m_strCaption += u" Properties";
    if (m_hWnd) SetWindowText(m_strCaption.GetString());
}

CTabCtrl* CPropertySheet::GetTabControl() const { return m_pTab; }

// Writes a plain template field by field, in the fixed order of its header. The style must not
// contain DS_SETFONT, because no font follows the caption.
std::vector<BYTE> CPropertySheet::SheetTemplate(DWORD style) const {
    // An empty dialog; the tab, the pages and the buttons are added when it starts.
    std::vector<BYTE> b;
    auto w16 = [&](unsigned v) {
        b.push_back(static_cast<BYTE>(v));
        b.push_back(static_cast<BYTE>(v >> 8));
    };
    auto w32 = [&](DWORD v) {
        w16(v & 0xFFFF);
        w16(v >> 16);
    };
    w32(style);
    // WS_EX_CONTROLPARENT lets the Tab key walk into the controls of the pages, which are child
    // dialogs.
    w32(WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME);
    w16(0);  // no items
    w16(0);
    w16(0);
    // A provisional width and height in dialog units; Layout gives the window its real size.
    w16(100);
    w16(50);
    w16(0);  // no menu
    w16(0);  // the dialog class
    for (WCHAR c : std::u16string(m_strCaption.GetString())) w16(c);
    w16(0);
    return b;
}

INT_PTR CPropertySheet::DoModal() {
    if (m_pages.empty()) return -1;
    std::vector<BYTE> t = SheetTemplate(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
    InitModalIndirect(t.data(), static_cast<DWORD>(t.size()), m_pParentWnd);
    m_bModeless = FALSE;
    INT_PTR r = CDialog::DoModal();
    // The window is gone, so its tab handle must not be used by AddPage or RemovePage. Were
    // m_nActive kept, a second run would find its start page already active and never create it.
    m_hTab = nullptr;
    m_nActive = -1;
    return r;
}

BOOL CPropertySheet::Create(CWnd* parent, DWORD style, DWORD) {
    if (m_pages.empty()) return FALSE;
    if (style == static_cast<DWORD>(-1)) style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
    std::vector<BYTE> t = SheetTemplate(style);
    // Set before creation, since OnOK and OnCancel choose between DestroyWindow and EndDialog by
    // it.
    m_bModeless = TRUE;
    m_psh.dwFlags |= PSH_MODELESS;
    return CreateIndirect(t.data(), static_cast<DWORD>(t.size()), parent ? parent : m_pParentWnd);
}

namespace {
bool IsPageKey(const MSG* msg) {
    return msg->message == WM_KEYDOWN && (GetKeyState(VK_CONTROL) & 0x8000) &&
           (msg->wParam == VK_TAB || msg->wParam == VK_NEXT || msg->wParam == VK_PRIOR);
}
}  // namespace

// A page's own dialog keys would take the sheet's page keys first.
BOOL CPropertyPage::PreTranslateMessage(MSG* pMsg) {
    if (m_pSheet && IsPageKey(pMsg)) return m_pSheet->PreTranslateMessage(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}

BOOL CPropertySheet::PreTranslateMessage(MSG* pMsg) {
    // Only keys aimed at the sheet or a window inside it count, and a sheet with one page leaves
    // them to the dialog.
    if (IsPageKey(pMsg) && m_hWnd && (pMsg->hwnd == m_hWnd || ::IsChild(m_hWnd, pMsg->hwnd)) && GetPageCount() > 1) {
        const bool back = pMsg->wParam == VK_PRIOR || (pMsg->wParam == VK_TAB && (GetKeyState(VK_SHIFT) & 0x8000));
        const int count = GetPageCount();
        // Going back adds count - 1 so that the sum never turns negative: with three pages, back
        // from 0 gives 2 % 3 = 2, and forward from 2 gives 3 % 3 = 0.
        const int next = ((m_nActive < 0 ? 0 : m_nActive) + (back ? count - 1 : 1)) % count;
        if (SetActivePage(next) && m_hTab) ::SendMessageW(m_hTab, TCM_SETCURSEL, static_cast<WPARAM>(next), 0);
        // Taken even when the page refuses to leave, so the dialog does not act on the same key.
        return TRUE;
    }
    return CDialog::PreTranslateMessage(pMsg);
}

BOOL CPropertySheet::OnInitDialog() {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    InitCommonControls();
    // Created before the buttons, and pages are later placed right behind it, so the Tab key goes
    // from the tabs to the page and then to the buttons. The menu argument carries the control's
    // id.
    m_hTab = ::CreateWindowExW(0, WC_TABCONTROLW, nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS, kMargin,
                               kMargin, 100, 100, m_hWnd,
                               reinterpret_cast<HMENU>(static_cast<UINT_PTR>(AFX_IDC_TAB_CONTROL)), inst, nullptr);
    if (!m_hTab) return TRUE;
    // A wrapper left from an earlier run of the same sheet object.
    delete m_pTab;
    m_pTab = new (std::nothrow) CTabCtrl;
    if (m_pTab) m_pTab->Attach(m_hTab);
    for (size_t i = 0; i < m_pages.size(); ++i) {
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<LPWSTR>(m_pages[i]->m_strCaption.GetString());
        ::SendMessageW(m_hTab, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
    }
    // The order here is the keyboard order. A button not created makes Button() return null, which
    // its users check. Positions are left at 0 for Layout.
    struct Btn {
        int id;
        LPCWSTR text;
        bool shown;
    } buttons[] = {{IDOK, u"OK", true},
                   {IDCANCEL, u"Cancel", true},
                   {ID_APPLY_NOW, u"&Apply", !(m_psh.dwFlags & PSH_NOAPPLYNOW)},
                   {IDHELP, u"Help", (m_psh.dwFlags & PSH_HASHELP) != 0}};
    for (const Btn& b : buttons) {
        if (!b.shown) continue;
        DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (b.id == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        HWND h = ::CreateWindowExW(0, u"Button", b.text, style, 0, 0, kButtonW, kButtonH, m_hWnd,
                                   reinterpret_cast<HMENU>(static_cast<UINT_PTR>(b.id)), inst, nullptr);
        if (h && b.id == ID_APPLY_NOW) ::EnableWindow(h, FALSE);  // nothing to apply yet
    }
    SetWindowText(m_strCaption.GetString());
    // Sized once for its largest page, as its templates give them: turning the pages leaves the
    // sheet as it is.
    for (CPropertyPage* p : m_pages) {
        // A page whose template cannot be measured is skipped here and counted by its window size
        // once SetActivePage creates it.
        SIZE page{};
        if (p->TemplateSize(&page)) FitPage(&m_pageSize, page);
    }
    // An index of UINT -1 becomes -1 here and, like one past the last page, turns into 0.
    int start = static_cast<int>(m_psh.nStartPage);
    if (start < 0 || start >= GetPageCount()) start = 0;
    // A start page that refuses falls back to the first that accepts.
    if (!SetActivePage(start))
        for (int i = 0; i < GetPageCount() && !SetActivePage(i); ++i) {
        }
    CDialog::OnInitDialog();
    CPropertyPage* page = GetActivePage();
    // Focus goes to the page's first control and not to the tabs; returning FALSE tells the dialog
    // manager to leave it there.
    if (page && page->m_hWnd) {
        ::SetFocus(::GetNextDlgTabItem(page->m_hWnd, nullptr, FALSE));
        return FALSE;
    }
    return TRUE;
}

void CPropertySheet::Layout() {
    if (!m_hTab) return;
    // TCM_ADJUSTRECT with TRUE turns the room the pages need into the size of the whole tab
    // control. With FALSE, below, it goes the other way and gives the pages' place inside the
    // control as positioned.
    RECT display = {0, 0, m_pageSize.cx, m_pageSize.cy};
    ::SendMessageW(m_hTab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&display));
    int tabW = display.right - display.left, tabH = display.bottom - display.top;
    ::MoveWindow(m_hTab, kMargin, kMargin, tabW, tabH, TRUE);
    RECT inner = {kMargin, kMargin, kMargin + tabW, kMargin + tabH};
    ::SendMessageW(m_hTab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&inner));
    for (CPropertyPage* p : m_pages)
        if (p->m_hWnd)
            ::SetWindowPos(p->m_hWnd, m_hTab, inner.left, inner.top, inner.right - inner.left, inner.bottom - inner.top,
                           SWP_NOACTIVATE);
    // The button row sets the lower limit: a tab control 308 wide needs 322, so the client width
    // becomes 331.
    int clientW = std::max(tabW + 2 * kMargin, 4 * (kButtonW + kButtonGap) + kMargin);
    int buttonsY = kMargin + tabH + kMargin;
    int clientH = buttonsY + kButtonH + kMargin;
    int x = clientW - kMargin;
    // Placed from the right edge, and a missing button takes no room. At a client width of 331
    // Help starts at 249, Apply at 168, Cancel at 87 and OK at 6.
    for (int id : {IDHELP, ID_APPLY_NOW, IDCANCEL, IDOK}) {
        HWND b = Button(id);
        if (!b) continue;
        x -= kButtonW;
        ::MoveWindow(b, x, buttonsY, kButtonW, kButtonH, TRUE);
        x -= kButtonGap;
    }
    RECT want = {0, 0, clientW, clientH};
    ::AdjustWindowRectEx(&want, GetStyle(), FALSE, GetExStyle());
    const int w = want.right - want.left, h = want.bottom - want.top;
    // A sheet embedded in another window keeps the position its parent gave it and changes only in
    // size.
    if (GetStyle() & WS_CHILD) {
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    // A sheet on its own grows about its middle, where it was placed, and stays on the screen.
    RECT was{}, screen{};
    ::GetWindowRect(m_hWnd, &was);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen, 0);
    // Half of left + right - w keeps the middle: a window from 300 to 500 that becomes 400 wide
    // starts at 200. The inner max keeps the limits in order when the sheet is wider than the work
    // area, which then puts it at the left edge.
    const int left = std::clamp<int>((was.left + was.right - w) / 2, screen.left, std::max<int>(screen.left, screen.right - w));
    const int top = std::clamp<int>((was.top + was.bottom - h) / 2, screen.top, std::max<int>(screen.top, screen.bottom - h));
    ::SetWindowPos(m_hWnd, nullptr, left, top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }

// Returns FALSE with m_nActive unchanged if the old page will not leave, the new one cannot be
// created or it refuses to be shown. Before the sheet has a window the choice is only remembered
// as the start page.
BOOL CPropertySheet::SetActivePage(int n) {
    if (n < 0 || n >= GetPageCount()) return FALSE;
    if (!m_hWnd) {
        m_psh.nStartPage = static_cast<UINT>(n);
        return TRUE;
    }
    if (n == m_nActive) return TRUE;
    CPropertyPage* old = GetPage(m_nActive);
    if (old && old->m_hWnd && !old->OnKillActive()) return FALSE;
    CPropertyPage* page = m_pages[static_cast<size_t>(n)];
    if (!page->m_hWnd) {
        if (!page->CreatePage(this)) return FALSE;
        // Without a caption of its own the page's tab shows the template's.
        if (page->m_strCaption.IsEmpty()) {
            page->GetWindowText(page->m_strCaption);
            TCITEMW item = {};
            item.mask = TCIF_TEXT;
            item.pszText = const_cast<LPWSTR>(page->m_strCaption.GetString());
            if (m_hTab) ::SendMessageW(m_hTab, TCM_SETITEMW, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(&item));
        }
        // The window is measured again because it can turn out larger than its template said.
        RECT rc;
        ::GetWindowRect(page->m_hWnd, &rc);
        SIZE sz = {rc.right - rc.left, rc.bottom - rc.top};
        RECT shown{};
        // A full layout is needed when the room grew or there is no earlier page to take the
        // position from.
        if (FitPage(&m_pageSize, sz) || !old || !old->m_hWnd) {
            Layout();
        } else if (::GetWindowRect(old->m_hWnd, &shown)) {
            // Where the page before it is: the sheet (and a subclass's placing of it) stays as it was.
            ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&shown), 2);
            ::SetWindowPos(page->m_hWnd, m_hTab, shown.left, shown.top, shown.right - shown.left, shown.bottom - shown.top,
                           SWP_NOACTIVATE);
        }
    }
    // Asked while the old page is still on view, so a refusal changes nothing on screen; the new
    // page stays created but hidden.
    if (!page->OnSetActive()) return FALSE;
    if (old && old->m_hWnd) old->ShowWindow(SW_HIDE);
    m_nActive = n;
    page->ShowWindow(SW_SHOW);
    // Needed when the change came from code; after a click the tab is already selected.
    if (m_hTab) ::SendMessageW(m_hTab, TCM_SETCURSEL, static_cast<WPARAM>(n), 0);
    if (HWND help = Button(IDHELP)) ::EnableWindow(help, TRUE);
    return TRUE;
}

void CPropertySheet::PageModified() {
    BOOL any = FALSE;
    // All marks are read, so clearing one page's mark leaves Apply enabled while another page is
    // still changed.
    for (CPropertyPage* p : m_pages) any = any || p->IsModified();
    if (HWND apply = Button(ID_APPLY_NOW)) ::EnableWindow(apply, any);
}

void CPropertySheet::CancelToClose() {
    if (HWND ok = Button(IDOK)) ::ShowWindow(ok, SW_HIDE);
    // Only the text changes. The button keeps its id and still runs OnCancel.
    if (HWND cancel = Button(IDCANCEL)) ::SetWindowTextW(cancel, u"Close");
}

BOOL CPropertySheet::Apply() {
    CPropertyPage* active = GetActivePage();
    // Only the page in front is asked, since a page turned away from was asked when it was left.
    if (active && active->m_hWnd && !active->OnKillActive()) return FALSE;
    for (size_t i = 0; i < m_pages.size(); ++i) {
        CPropertyPage* p = m_pages[i];
        if (!p->m_hWnd) continue;  // a page never shown has nothing to apply
        if (!p->OnApply()) {
            // Brings the refusing page to the front. Pages before it have already applied and stay
            // so.
            SetActivePage(static_cast<int>(i));
            return FALSE;
        }
    }
    PageModified();
    return TRUE;
}

void CPropertySheet::OnOK() {
    // A refusal by a page leaves the sheet open.
    if (!Apply()) return;
    if (m_bModeless)
        DestroyWindow();
    else
        EndDialog(IDOK);
}

void CPropertySheet::OnCancel() {
    CPropertyPage* active = GetActivePage();
    // Asked before any page is reset, so a refusal leaves them all untouched.
    if (active && active->m_hWnd && !active->OnQueryCancel()) return;
    for (CPropertyPage* p : m_pages)
        if (p->m_hWnd) p->OnReset();
    if (m_bModeless)
        DestroyWindow();
    else
        EndDialog(IDCANCEL);
}

BOOL CPropertySheet::PressButton(int nButton) {
    int id = nButton == PSBTN_OK ? IDOK : nButton == PSBTN_CANCEL ? IDCANCEL
                                      : nButton == PSBTN_APPLYNOW ? ID_APPLY_NOW
                                      : nButton == PSBTN_HELP     ? IDHELP
                                                                  : 0;
    HWND b = id ? Button(id) : nullptr;
    if (!b || !::IsWindowEnabled(b) || !::IsWindowVisible(b)) {
        // Cancel renamed to Close still closes.
        if (!(id == IDCANCEL && b && ::IsWindowEnabled(b))) return FALSE;
    }
    // Takes the same way as a real click. The message is handled before this returns, so after OK
    // or Cancel the sheet's window may already be gone.
    SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(b));
    return TRUE;
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam);
    // An lParam of 0 means that the command did not come from a control, as with a menu.
    if (HIWORD(wParam) == BN_CLICKED || lParam == 0) {
        if (id == ID_APPLY_NOW) {
            if (Apply()) {
                // Apply has set the button by the pages' marks; this disables it even if an
                // overridden OnApply left its mark set.
                if (HWND apply = Button(ID_APPLY_NOW)) ::EnableWindow(apply, FALSE);
            }
            return TRUE;
        }
        if (id == IDHELP) {
            // The active page answers its own help.
            if (CPropertyPage* p = GetActivePage())
                if (p->m_hWnd) p->SendMessage(WM_COMMANDHELP, 0, 0);
            return TRUE;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

BOOL CPropertySheet::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr && hdr->hwndFrom == m_hTab) {
        // Sent before the tab changes, so the active page is still the one being left.
        if (hdr->code == TCN_SELCHANGING) {
            CPropertyPage* p = GetActivePage();
            *pResult = p && p->m_hWnd && !p->OnKillActive();  // TRUE keeps the tab
            return TRUE;
        }
        if (hdr->code == TCN_SELCHANGE) {
            int sel = static_cast<int>(::SendMessageW(m_hTab, TCM_GETCURSEL, 0, 0));
            // The old page has already agreed to go: switch without asking again.
            CPropertyPage* old = GetActivePage();
            int keep = m_nActive;
            // With no active page SetActivePage finds no old one, so it neither asks it again nor
            // hides it; hiding is done below. If the new page refuses, both the index and the
            // selected tab are put back.
            m_nActive = -1;
            if (!SetActivePage(sel)) {
                m_nActive = keep;
                ::SendMessageW(m_hTab, TCM_SETCURSEL, static_cast<WPARAM>(keep), 0);
            } else if (old && old->m_hWnd && old != GetActivePage()) {
                old->ShowWindow(SW_HIDE);
            }
            *pResult = 0;
            return TRUE;
        }
    }
    return CDialog::OnNotify(wParam, lParam, pResult);
}
