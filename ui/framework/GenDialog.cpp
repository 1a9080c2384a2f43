#include "ui/framework/GenDialog.h"

#include "foundation/PropBindingTable.h"
#include "ui/framework/skins/DialogPainter.h"
#include "foundation/WindowUtil.h"
#include "platform/user/Controls.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/win/Sync.h"

LONG volatile g_modalDialogDepth = 0;
UINT g_outerModalTemplateId = 0;

namespace {

const UINT kDoubleClick = 2;  // LBN_DBLCLK and CBN_DBLCLK

}  // namespace

void ConfirmOnDoubleClick(CWnd* dialog, WPARAM wParam, LPARAM lParam) {
    HWND control = reinterpret_cast<HWND>(lParam);
    if (!dialog || !control) return;
    const UINT code = HIWORD(wParam);
    BOOL confirm = FALSE;
    if (code == kDoubleClick) {
        confirm = IsWindowClass(control, u"LISTBOX") || IsWindowClass(control, u"COMBOBOX");
    } else if (code == BN_DOUBLECLICKED && IsWindowClass(control, u"BUTTON")) {
        const DWORD type = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE)) & BS_TYPEMASK;
        confirm = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
    }
    if (confirm)
        dialog->PostMessage(WM_COMMAND, IDOK, reinterpret_cast<LPARAM>(::GetDlgItem(dialog->m_hWnd, IDOK)));
}

BEGIN_MESSAGE_MAP(CGenDialog, CDialog)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CGenDialog::CGenDialog(UINT templateId, CWnd* parent)
    : CDialog(templateId, parent), m_bindings(new CPropBindingTable), m_templateId(templateId) {}

CGenDialog::~CGenDialog() {
    // The items go before the window: a derived dialog's properties are already gone here, and
    // an edit losing the focus would reformat from its property.
    m_bindings->DeleteItems();
    if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
    delete m_painter;
    delete m_bindings;
}

BOOL CGenDialog::BindProperty(UINT controlId, CProperty* property) {
    return m_bindings->Bind(this, static_cast<int>(controlId), property);
}

void CGenDialog::RestoreProperties() { m_bindings->RestoreProperties(); }

INT_PTR CGenDialog::DoModal() {
    const LONG depth = InterlockedIncrement(&g_modalDialogDepth);
    if (depth == 1) {
        if (g_modalDialogDepth == 1) g_outerModalTemplateId = m_templateId;
    } else if (m_templateId != 0 && m_templateId == g_outerModalTemplateId) {
        // Already open as the outermost dialog: refused as if the user had cancelled.
        InterlockedDecrement(&g_modalDialogDepth);
        return IDCANCEL;
    }
    const INT_PTR result = CDialog::DoModal();
    if (InterlockedDecrement(&g_modalDialogDepth) == 0) g_outerModalTemplateId = 0;
    return result;
}

BOOL CGenDialog::OnInitDialog() {
    m_bindings->AttachControls(this);
    CDialog::OnInitDialog();
    // Once per window: a painter already hooked here may be in this message's call chain.
    if (!m_painter) m_painter = new CDialogPainter;
    if (m_painter->GetHwnd() != m_hWnd) m_painter->Attach(this);
    return TRUE;
}

void CGenDialog::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    m_bindings->Exchange(this, pDX);
}

void CGenDialog::OnCancel() {
    CDialog::OnCancel();
    RestoreProperties();
}

BOOL CGenDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    ConfirmOnDoubleClick(this, wParam, lParam);
    return CDialog::OnCommand(wParam, lParam);
}

void CGenDialog::OnDestroy() {
    // The painter stays until the dialog object goes: it is in this message's call chain, and
    // its hook leaves with the window.
    m_bindings->DeleteItems();
    CDialog::OnDestroy();
}
