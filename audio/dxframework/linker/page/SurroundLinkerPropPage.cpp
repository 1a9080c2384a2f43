/*
 * Shows the surround linker's settings in two edit-in-place lists and turns the user's edits into
 * calls on the linker. SetObjects supplies the linker and Activate creates the dialog, whose
 * OnInitDialog builds the columns and fills both lists. An edit arrives through the list callbacks
 * (OnChoice, OnToggle, OnChoiceDone) or the relink button; each passes the change to the linker
 * and the lists are then read back from it, so they show what the linker accepted. Rows and sides
 * are handed over as zero-based numbers, while the lists show numbers from one. The page holds
 * counted references on its site and on the linker, and is itself deleted by its last Release.
 */
#include "audio/dxframework/linker/page/SurroundLinkerPropPage.h"

#include <algorithm>
#include <new>

#include "platform/mfc/MessageMap.h"
#include "platform/user/CommCtrlLists.h"
#include "platform/user/Dialog.h"
#include "platform/user/Window.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"

namespace {

// String resource ids; Text loads them from whatever resource module is current at the time of the
// call.
constexpr UINT kTitle = 18600;
constexpr UINT kLinkHeading = 18604;
constexpr UINT kInstanceHeading = 18605;
constexpr UINT kLeftHeading = 18607;
constexpr UINT kRightHeading = 18608;
constexpr UINT kEnabledHeading = 18609;
constexpr UINT kParamHeading = 18610;
// The dialog font's average character width in pixels at 96 DPI.
constexpr int kCharUnit = 7;
// Column kinds of the edit-in-place list.
constexpr int kChoice = 0;
constexpr int kCheck = 3;
constexpr int kThreeState = 4;
constexpr int kPlain = 5;
constexpr int kChecked = 1;
constexpr int kIndeterminate = 2;

// Gives back whatever the string holds after LoadString without checking its result, so a caller
// can't tell a missing resource from an empty text.
CString Text(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

}  // namespace

BEGIN_MESSAGE_MAP(CSurroundLinkerPropPage, CDialog)
    ON_BN_CLICKED(CSurroundLinkerPropPage::kRelinkButton, &CSurroundLinkerPropPage::OnRelink)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

HRESULT CSurroundLinkerPropPage::Create(IPropertyPage** page) {
    // The constructor starts the count at 1, so the caller owns that reference and no AddRef is
    // needed here. On failure the out pointer is set to null as well.
    if (!page) return E_POINTER;
    auto* made = new (std::nothrow) CSurroundLinkerPropPage();
    *page = made;
    return made ? S_OK : E_OUTOFMEMORY;
}

// Both lists get the page as their host; this is how their edits reach OnChoice, GetChoices,
// OnToggle and OnChoiceDone.
CSurroundLinkerPropPage::CSurroundLinkerPropPage() : m_instances(this), m_params(this) {}

CSurroundLinkerPropPage::~CSurroundLinkerPropPage() {
    m_deactivating = TRUE;
    // The window goes first, while the linker, the site and the list members still exist for
    // anything that runs during its destruction.
    if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
    ReleaseLinker();
    if (m_site) m_site->Release();
}

// Callable with no linker set. The cached names belong to the released linker's layout, so they
// are dropped with it.
void CSurroundLinkerPropPage::ReleaseLinker() {
    if (m_linker) m_linker->Release();
    m_linker = nullptr;
    m_channelNames.clear();
}

STDMETHODIMP CSurroundLinkerPropPage::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    // The page has several bases; both ids answer with the same IPropertyPage pointer, which keeps
    // the COM identity of the object stable.
    if (riid == IID_IUnknown || riid == IID_IPropertyPage) {
        *object = static_cast<IPropertyPage*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CSurroundLinkerPropPage::AddRef() { return ++m_ref; }

STDMETHODIMP_(ULONG) CSurroundLinkerPropPage::Release() {
    // The new count is kept in a local because the object may be gone by the time it is returned.
    const ULONG left = --m_ref;
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP CSurroundLinkerPropPage::SetPageSite(IPropertyPageSite* site) {
    if (!site) {
        if (m_site) m_site->Release();
        m_site = nullptr;
        return S_OK;
    }
    // A second site is refused while one is held. The host must pass null first, which releases
    // the old one.
    if (m_site) return E_UNEXPECTED;
    site->AddRef();
    m_site = site;
    return S_OK;
}

CString CSurroundLinkerPropPage::ResourceLibraryPath() {
    // The resource library's file beside the program, by its full path: nothing found through a
    // search (the current folder among others) is ever loaded in its place.
    WCHAR path[1024] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, 1024);
    CString folder(path);
    // ReverseFind gives -1 for a separator that doesn't occur, so the larger result is the last
    // separator of either kind. For "/opt/app/prog" that is 8, and Left(9) keeps "/opt/app/" with
    // its trailing slash.
    const int cut = std::max(folder.ReverseFind(u'/'), folder.ReverseFind(u'\\'));
    folder = n && cut >= 0 ? folder.Left(cut + 1) : CString();
    return folder + u"libZIZIZU14.so";
}

STDMETHODIMP CSurroundLinkerPropPage::Activate(HWND parent, LPCRECT rect, BOOL) {
    if (!rect) return E_POINTER;
    // The dialog is created once and reused by later calls; Deactivate and OnDestroy clear
    // m_created so that the next Activate builds a new one.
    if (!m_created) {
        HMODULE library = nullptr;
        HINSTANCE previous = AfxGetResourceHandle();
        // Only a program without a resource module needs the library. It has to stay current
        // throughout CDialog::Create, because the template is read there and OnInitDialog loads
        // the column headings during the same call.
        if (!previous) {
            library = LoadLibraryW(ResourceLibraryPath().GetString());
            if (library) AfxSetResourceHandle(library);
        }
        CWnd parentWnd(parent);
        const BOOL made = CDialog::Create(kTemplate, &parentWnd);
        // The wrapper only borrows the host's window. Clearing the handle before it goes out of
        // scope keeps its destructor from acting on a window it doesn't own.
        parentWnd.m_hWnd = nullptr;
        if (library) {
            // The handle is put back before the library is unloaded, so the current resource
            // module never names a freed one. This also runs when the creation failed.
            AfxSetResourceHandle(previous);
            FreeLibrary(library);
        }
        if (!made) return E_OUTOFMEMORY;
        m_created = TRUE;
    }
    if (!m_hWnd) return E_FAIL;
    // A page lives inside its site's window.
    ModifyStyle(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, WS_CHILD);
    ::SetParent(m_hWnd, parent);
    // With this style the host dialog's keyboard navigation goes into the page's controls instead
    // of treating the page as one item.
    ModifyStyleEx(0, WS_EX_CONTROLPARENT);
    Move(rect);
    Show(SW_SHOWNORMAL);
    return S_OK;
}

STDMETHODIMP CSurroundLinkerPropPage::Deactivate() {
    // Deactivating a page that has no window is not an error, only a no-op. The linker is kept in
    // either case, so a later Activate fills the new dialog from it.
    if (!m_hWnd || !::IsWindow(m_hWnd)) return S_FALSE;
    m_deactivating = TRUE;
    DestroyWindow();
    m_deactivating = FALSE;
    m_created = FALSE;
    return S_OK;
}

// Also reached when the window is destroyed from outside Deactivate, for example along with its
// parent; without the reset Activate would take the lost dialog for a live one.
void CSurroundLinkerPropPage::OnDestroy() {
    CDialog::OnDestroy();
    m_created = FALSE;
}

STDMETHODIMP CSurroundLinkerPropPage::GetPageInfo(PROPPAGEINFO* info) {
    if (!info) return E_POINTER;
    // 256 bytes hold 128 two-byte characters: at most 127 of the title and the terminator. The
    // block comes from the COM allocator because the caller frees it.
    auto* title = static_cast<WCHAR*>(CoTaskMemAlloc(256));
    if (!title) return E_OUTOFMEMORY;
    const CString text = Text(kTitle);
    const int n = std::min(text.GetLength(), 127);
    for (int i = 0; i < n; ++i) title[i] = text[i];
    title[n] = 0;
    info->cb = sizeof(PROPPAGEINFO);
    info->pszTitle = title;
    info->size = SIZE{542, 310};
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
}

STDMETHODIMP CSurroundLinkerPropPage::SetObjects(ULONG count, IUnknown** objects) {
    if (count == 0) {
        ReleaseLinker();
        return S_OK;
    }
    if (count != 1) return E_UNEXPECTED;
    if (!objects || !objects[0]) return E_POINTER;
    // The old linker goes before the new object is asked, so a failed query leaves the page with
    // no linker rather than with the previous one. The reference gained by the query is the one
    // ReleaseLinker gives back.
    ReleaseLinker();
    if (FAILED(objects[0]->QueryInterface(IID_ILinkerProperties, reinterpret_cast<void**>(&m_linker))) || !m_linker) {
        m_linker = nullptr;
        return E_FAIL;
    }
    // OnInitDialog reads this flag to choose the column types, so it must be known before the
    // dialog is created for the columns to come out right.
    m_linker->IsSingleChannel(&m_single);
    if (m_hWnd) {
        UpdateData(FALSE);
        for (int row = 0; row < m_instances.GetItemCount(); ++row) {
            // With the dialog already up the columns keep the types chosen in OnInitDialog; the
            // two channel columns are opened or closed through the cells' read-only flags instead.
            m_instances.SetCellReadOnly(row, 1, m_single);
            m_instances.SetCellReadOnly(row, 2, m_single);
        }
    }
    return S_OK;
}

STDMETHODIMP CSurroundLinkerPropPage::Show(UINT command) {
    if (!m_hWnd) return E_UNEXPECTED;
    // Other show commands, such as minimizing or maximizing, make no sense for a child page and
    // are refused before the window is touched.
    if (command != SW_SHOW && command != SW_SHOWNORMAL && command != SW_HIDE) return E_INVALIDARG;
    ShowWindow(int(command));
    if (command != SW_HIDE) {
        Invalidate();
        UpdateWindow();
    }
    return S_OK;
}

STDMETHODIMP CSurroundLinkerPropPage::Move(LPCRECT rect) {
    if (!rect) return E_POINTER;
    if (!m_hWnd) return E_UNEXPECTED;
    MoveWindow(rect, TRUE);
    return S_OK;
}

// There is nothing to commit; the result only tells whether the page has both a window and a site.
STDMETHODIMP CSurroundLinkerPropPage::Apply() { return m_hWnd && m_site ? S_OK : E_UNEXPECTED; }

STDMETHODIMP CSurroundLinkerPropPage::Help(const WCHAR*) {
    // The program has no help system to open topic kHelpContext in.
    return E_NOTIMPL;
}

BOOL CSurroundLinkerPropPage::OnInitDialog() {
    CDialog::OnInitDialog();
    // Ties the two list members to the controls made from the template. Every list call below
    // needs this, since before it the members have no window.
    m_instances.SubclassDlgItem(kInstanceList, this);
    m_params.SubclassDlgItem(kParamList, this);
    // The first argument is the mask of bits to change, so only the grid lines are switched on and
    // the other extended styles stay.
    for (CEIPListCtrl* list : {&m_instances, &m_params})
        list->SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES, LVS_EX_GRIDLINES);
    RECT client{};
    m_instances.GetClientRect(&client);
    m_instances.InsertColumn(0, Text(kInstanceHeading).GetString(), LVCFMT_LEFT, 10 * kCharUnit);
    m_instances.InsertColumn(1, Text(kLeftHeading).GetString(), LVCFMT_LEFT, 16 * kCharUnit);
    m_instances.InsertColumn(2, Text(kRightHeading).GetString(), LVCFMT_LEFT, 16 * kCharUnit);
    m_instances.InsertColumn(3, Text(kLinkHeading).GetString(), LVCFMT_LEFT, 22 * kCharUnit);
    // The last column takes what the four fixed ones leave, less room for a vertical scroll bar.
    // They take 64 units of 7 pixels, 448 in all; a client width of 530 with a 17-pixel scroll bar
    // leaves 65. The floor of 10 covers a list too narrow for them.
    const int rest = client.right - client.left - (10 + 16 + 16 + 22) * kCharUnit - GetSystemMetrics(SM_CXVSCROLL);
    m_instances.InsertColumn(4, Text(kEnabledHeading).GetString(), LVCFMT_LEFT, std::max(rest, 10));
    m_instances.SetColumnType(0, kPlain, kPlain);
    m_instances.SetColumnType(1, m_single ? kPlain : kChoice, m_single ? kPlain : kChoice);
    m_instances.SetColumnType(2, m_single ? kPlain : kChoice, m_single ? kPlain : kChoice);
    m_instances.SetColumnType(3, kThreeState, kThreeState);
    m_instances.SetColumnType(4, kCheck, kCheck);
    m_params.GetClientRect(&client);
    m_params.InsertColumn(0, Text(kInstanceHeading).GetString(), LVCFMT_LEFT, 10 * kCharUnit);
    m_params.InsertColumn(1, Text(kParamHeading).GetString(), LVCFMT_LEFT,
                          std::max(int(client.right - client.left) - 10 * kCharUnit, 10));
    m_params.SetColumnType(0, kPlain, kPlain);
    m_params.SetColumnType(1, kPlain, kPlain);
    FillInstances(-1);
    FillParams();
    return TRUE;
}

// Writes one row per channel of the layout, not per instance, so that the row after the last
// instance can be used to start a new one. With onlyRow at -1 the list is emptied and rebuilt;
// otherwise only that existing row is rewritten and the others stay untouched.
void CSurroundLinkerPropPage::FillInstances(int onlyRow) {
    if (!m_linker || !m_instances.m_hWnd) return;
    DWORD channels = 0, instances = 0;
    std::vector<CString> names;
    m_linker->GetChannelCount(&channels);
    m_linker->GetChannelNames(&names);
    // The names are indexed by channel number, so a list that doesn't match the count is not used
    // and the rows stay as they were.
    if (names.size() != channels) return;
    m_channelNames = names;
    m_linker->GetInstanceCount(&instances);
    BOOL hasParams = FALSE;
    m_linker->HasParameters(&hasParams);
    DWORD locked = 0;
    m_linker->IsLocked(&locked);
    if (onlyRow < 0) m_instances.SendMessage(LVM_DELETEALLITEMS);
    for (int row = 0; row < int(channels); ++row) {
        if (onlyRow >= 0 && row != onlyRow) continue;
        CString number;
        number.Format(u"%d", row + 1);
        if (onlyRow < 0) m_instances.InsertItem(row, number.GetString());
        // Every cell but the number is opened first, and the tests below only close cells again.
        // The order matters when a row is refreshed, as it may carry flags from an earlier state.
        for (int c = 0; c < 5; ++c) m_instances.SetCellReadOnly(row, c, c == 0);
        CString left, right;
        const bool hasLeft = SUCCEEDED(m_linker->GetInstanceChannelName(DWORD(row), 0, &left, FALSE));
        const bool hasRight = SUCCEEDED(m_linker->GetInstanceChannelName(DWORD(row), 1, &right, FALSE));
        m_instances.SetItemText(row, 1, hasLeft ? left.GetString() : u"");
        m_instances.SetItemText(row, 2, hasRight ? right.GetString() : u"");
        DWORD state = 2, disabled = 0;
        m_linker->GetInstanceLinkState(DWORD(row), &state);
        // Link state 0 shows as checked, 1 as indeterminate and anything else as unchecked. The
        // starting value 2 makes a row without an answer show as unlinked.
        m_instances.SetCheckState(row, 3, state == 0 ? kChecked : state == 1 ? kIndeterminate : 0);
        const bool enabled = SUCCEEDED(m_linker->GetInstanceDisabled(DWORD(row), &disabled)) && disabled == 0;
        m_instances.SetCheckState(row, 4, enabled ? kChecked : 0);
        if (m_single) {
            m_instances.SetCellReadOnly(row, 1, TRUE);
            m_instances.SetCellReadOnly(row, 2, TRUE);
        }
        if (!hasParams || locked) m_instances.SetCellReadOnly(row, 3, TRUE);
        // With 6 channels and 3 instances, rows 0 to 2 are live, row 3 lets only its channels be
        // chosen, and rows 4 and 5 are closed entirely. A live row that lost both channels is
        // treated like row 3.
        if (DWORD(row) > instances) {
            for (int c = 1; c < 5; ++c) m_instances.SetCellReadOnly(row, c, TRUE);
        } else if (DWORD(row) == instances || (!hasLeft && !hasRight)) {
            m_instances.SetCellReadOnly(row, 3, TRUE);
            m_instances.SetCellReadOnly(row, 4, TRUE);
        }
    }
    if (CWnd* parent = GetParent()) parent->Invalidate();
    m_instances.Invalidate();
}

void CSurroundLinkerPropPage::FillParams() {
    if (!m_params.m_hWnd) return;
    // Emptying comes before the linker test, so a page without a linker shows no leftover
    // parameters.
    m_params.SendMessage(LVM_DELETEALLITEMS);
    if (!m_linker) return;
    DWORD count = 0;
    m_linker->GetUnlinkedParamCount(&count);
    if (CWnd* button = GetDlgItem(kRelinkButton)) ::EnableWindow(button->m_hWnd, count != 0);
    DWORD index = 0;
    // Row i always shows the i-th unlinked parameter; OnRelink depends on this to turn a selected
    // row back into a parameter. The first index the linker refuses ends the loop.
    for (DWORD i = 0; SUCCEEDED(m_linker->GetUnlinkedParamIndex(i, &index)); ++i) {
        DWORD owner = 0;
        CString label, number;
        m_linker->GetUnlinkedParamInfo(index, &owner, &label);
        number.Format(u"%d", int(owner + 1));
        m_params.InsertItem(int(i), number.GetString());
        m_params.SetItemText(int(i), 1, label.GetString());
    }
}

void CSurroundLinkerPropPage::OnChoice(UINT, const CEIPListCtrl::CellRef& cell) {
    if (!m_linker || (cell.column != 1 && cell.column != 2) || cell.choice == -1) return;
    DWORD channels = 0;
    m_linker->GetChannelCount(&channels);
    if (cell.row < 0 || DWORD(cell.row) >= channels) return;
    // The choice is the position in the list that GetChoices supplied, which is the channel number
    // itself. Column 1 is side 0 and column 2 is side 1. The rows are not refreshed until
    // OnChoiceDone.
    m_linker->AssignChannel(DWORD(cell.row), cell.column == 1 ? 0 : 1, DWORD(cell.choice));
}

void CSurroundLinkerPropPage::GetChoices(UINT, CEIPListCtrl::CellRef& cell, std::vector<CString>& choices) {
    if (!m_linker || (cell.column != 1 && cell.column != 2)) return;
    DWORD channels = 0;
    std::vector<CString> names;
    m_linker->GetChannelCount(&channels);
    m_linker->GetChannelNames(&names);
    if (names.size() == channels) choices = names;
}

void CSurroundLinkerPropPage::OnToggle(UINT, const CEIPListCtrl::CellRef& cell) {
    if (!m_linker || cell.row < 0) return;
    const DWORD row = DWORD(cell.row);
    if (cell.column == 3) {
        DWORD locked = 0;
        m_linker->IsLocked(&locked);
        // Checked again here because the lock may have been set after FillInstances drew the cell
        // as editable.
        if (locked) return;
        DWORD state = 0;
        m_linker->GetInstanceLinkState(row, &state);
        // Only a fully unlinked instance is relinked. A partly linked one, state 1, goes the same
        // way as a linked one and becomes unlinked.
        if (state == 2) m_linker->RelinkInstance(row);
        else m_linker->UnlinkInstance(row);
        m_linker->RefreshUI(FALSE);
    } else if (cell.column == 4) {
        DWORD disabled = 0;
        m_linker->GetInstanceDisabled(row, &disabled);
        m_linker->SetInstanceDisabled(row, disabled == 0 ? 1 : 0);
    } else {
        return;
    }
    // One row is enough for a toggle, but unlinking or relinking also changes which parameters the
    // second list holds.
    FillInstances(cell.row);
    FillParams();
}

void CSurroundLinkerPropPage::OnChoiceDone() {
    // A new channel assignment can alter other rows and the number of instances, so everything is
    // read again.
    FillInstances(-1);
    FillParams();
    if (m_linker) m_linker->RefreshUI(TRUE);
}

void CSurroundLinkerPropPage::OnRelink() {
    if (m_linker) {
        // Goes from the last row up because a relinked parameter leaves the unlinked list and
        // moves later ones forward. With rows 1 and 3 of four selected, relinking 3 first leaves
        // row 1 in place; the other way round, index 3 would no longer exist.
        for (int row = m_params.GetItemCount() - 1; row >= 0; --row) {
            if (!m_params.IsRowSelected(row)) continue;
            DWORD index = 0;
            if (SUCCEEDED(m_linker->GetUnlinkedParamIndex(DWORD(row), &index))) m_linker->RelinkParam(index);
        }
    }
    FillInstances(-1);
    FillParams();
    if (m_linker) m_linker->RefreshUI(FALSE);
}
