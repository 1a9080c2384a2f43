#include "platform/mfc/Dialog.h"

#include "platform/mfc/WinApp.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/win/Resource.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_lpszTemplateName(MAKEINTRESOURCEW(nIDTemplate)), m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::CDialog(LPCWSTR name, CWnd* pParentWnd) : m_pParentWnd(pParentWnd) { SetTemplateName(name); }

void CDialog::SetTemplateName(LPCWSTR name) {
    // A named template's name is kept as our own copy; a number is kept as it is.
    if (name && !IS_INTRESOURCE(name)) {
        m_templateName = name;
        m_lpszTemplateName = m_templateName.c_str();
    } else {
        m_lpszTemplateName = name;
    }
}

CDialog::~CDialog() {
    if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

INT_PTR CALLBACK CDialog::AfxDlgProc(HWND, UINT message, WPARAM, LPARAM) {
    // Everything goes through the message map before the dialog manager calls us; WM_INITDIALOG
    // has been answered there.
    return message == WM_INITDIALOG;
}

BOOL CDialog::InitModalIndirect(const void* t, DWORD size, CWnd* pParentWnd) {
    if (!t || size == 0) return FALSE;
    const BYTE* b = static_cast<const BYTE*>(t);
    m_indirect.assign(b, b + size);
    if (pParentWnd) m_pParentWnd = pParentWnd;
    return TRUE;
}

const void* CDialog::TemplateBytes(DWORD* size) const {
    if (!m_indirect.empty()) {
        *size = static_cast<DWORD>(m_indirect.size());
        return m_indirect.data();
    }
    if (!m_lpszTemplateName) return nullptr;
    HINSTANCE module = AfxGetResourceHandle();
    HRSRC res = ::FindResourceW(module, m_lpszTemplateName, RT_DIALOG);
    if (!res) return nullptr;
    *size = ::SizeofResource(module, res);
    return ::LockResource(::LoadResource(module, res));
}

BOOL CDialog::CreateFromTemplate(const void* bytes, DWORD size, HWND parent) {
    HookWindowCreate(this);
    HWND h = ::CreateDialogIndirectParamSizedW(nullptr, bytes, size, parent, &AfxDlgProc, 0);
    if (!UnhookWindowCreate()) PostNcDestroy();
    if (!h) {
        // A dialog that failed after it was made went through WM_NCDESTROY already.
        return FALSE;
    }
    return TRUE;
}

BOOL CDialog::Create(UINT id, CWnd* pParentWnd) { return Create(MAKEINTRESOURCEW(id), pParentWnd); }

BOOL CDialog::Create(LPCWSTR name, CWnd* pParentWnd) {
    SetTemplateName(name);
    if (pParentWnd) m_pParentWnd = pParentWnd;
    DWORD size = 0;
    const void* t = TemplateBytes(&size);
    if (!t) return FALSE;
    return CreateFromTemplate(t, size, m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr);
}

BOOL CDialog::CreateIndirect(const void* t, DWORD size, CWnd* pParentWnd) {
    if (!InitModalIndirect(t, size, pParentWnd)) return FALSE;
    return CreateFromTemplate(m_indirect.data(), size, m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr);
}

HWND CDialog::OwnerForModal() const {
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    if (!owner) {
        CWnd* main = AfxGetMainWnd();
        owner = main ? main->m_hWnd : nullptr;
    }
    if (owner) owner = ::GetAncestor(owner, GA_ROOT);
    return owner;
}

INT_PTR CDialog::DoModal() {
    DWORD size = 0;
    const void* t = TemplateBytes(&size);
    if (!t) return -1;
    std::vector<BYTE> copy(static_cast<const BYTE*>(t), static_cast<const BYTE*>(t) + size);
    HWND owner = OwnerForModal();
    bool reenable = owner && ::IsWindowEnabled(owner);
    if (reenable) ::EnableWindow(owner, FALSE);
    m_nModalResult = -1;
    m_bInModal = TRUE;
    m_bContinueModal = TRUE;
    const bool made = CreateFromTemplate(copy.data(), size, owner);
    if (made && m_bContinueModal) {
        ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
        RunModalLoop();
    }
    // The owner takes input before the box leaves the screen: the display delivers a click as it
    // comes, and one made on the owner as soon as the box is gone must not meet it disabled.
    reenable = reenable && ::IsWindow(owner);
    if (reenable) ::EnableWindow(owner, TRUE);
    if (made && m_hWnd)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (reenable && (::GetActiveWindow() == m_hWnd || !::GetActiveWindow())) ::SetActiveWindow(owner);
    m_bInModal = FALSE;
    if (m_hWnd) DestroyWindow();
    return m_nModalResult;
}

BOOL CDialog::RunModalLoop() {
    MSG msg;
    bool idle = true;
    while (m_bContinueModal) {
        // With nothing waiting the owner hears of the idle time once, then the loop sleeps in
        // GetMessage until something arrives.
        if (idle && !::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            idle = false;
            HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
            if (owner && !(GetStyle() & DS_NOIDLEMSG)) ::SendMessageW(owner, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(m_hWnd));
            if (!m_bContinueModal) break;
            ::SendMessageW(m_hWnd, WM_KICKIDLE, MSGF_DIALOGBOX, 0);
            if (!m_bContinueModal) break;
        }
        BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));  // the application's loop sees it too
            break;
        }
        if (got < 0) break;
        CWinThread* thread = AfxGetThread();
        BOOL done = thread ? thread->PumpPreTranslate(&msg) : PreTranslateMessage(&msg);
        if (!done) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        if (msg.message != WM_TIMER && msg.message != WM_MOUSEMOVE && msg.message != WM_NULL) idle = true;
        if (!::IsWindow(m_hWnd)) break;
    }
    return m_nModalResult;
}

void CDialog::EndModalLoop(int nResult) {
    m_nModalResult = nResult;
    if (m_bContinueModal) {
        m_bContinueModal = FALSE;
        ::PostMessageW(m_hWnd, WM_NULL, 0, 0);  // wake the loop
    }
}

void CDialog::EndDialog(int nResult) {
    if (m_bInModal) EndModalLoop(nResult);
    else ::EndDialog(m_hWnd, nResult);
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
    Default();  // the dialog manager's own set-up
    return OnInitDialog();
}

BOOL CDialog::OnInitDialog() {
    // Load the members into the controls; a failure here has nothing to keep open.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;  // the check put the focus on the field
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST && m_hWnd &&
        (pMsg->hwnd == m_hWnd || ::IsChild(m_hWnd, pMsg->hwnd)))
        return ::IsDialogMessageW(m_hWnd, pMsg);
    return FALSE;
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    // Commands (not control notifications) go on to the owner and the application.
    if ((nCode != CN_COMMAND && nCode != CN_UPDATE_COMMAND_UI) || !(nID & 0x8000) || nID >= 0xF000) return FALSE;
    CWnd* owner = CWnd::FromHandlePermanent(::GetParent(m_hWnd));
    if (owner && owner != this && owner->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    CWinThread* thread = AfxGetThread();
    if (thread && thread->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    return FALSE;
}

void CDialog::NextDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
void CDialog::PrevDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 1, 0); }
void CDialog::GotoDlgCtrl(CWnd* ctl) {
    if (ctl) ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(ctl->m_hWnd), 1);
}
void CDialog::SetDefID(UINT nID) { ::SendMessageW(m_hWnd, DM_SETDEFID, nID, 0); }
DWORD CDialog::GetDefID() const { return static_cast<DWORD>(::SendMessageW(m_hWnd, DM_GETDEFID, 0, 0)); }
void CDialog::MapDialogRect(LPRECT rc) const { ::MapDialogRect(m_hWnd, rc); }
