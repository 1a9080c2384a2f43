// CGenDialog: the base of the program's dialogs. A dialog binds its controls to properties and
// gets their loading, validation, saving and undo-on-cancel from the binding table; a modal
// dialog is refused while the same template is already the outermost modal dialog; and a
// double-click on a list entry, combo entry or radio button confirms the dialog.
#pragma once

#include "platform/mfc/Dialog.h"

class CDialogPainter;
class CPropBindingTable;
class CProperty;

// CGenDialog modal loops running now (changed with interlocked operations), and the template
// of the outermost one (0 when none). Other parts read the depth to know a modal dialog is up.
extern LONG volatile g_modalDialogDepth;
extern UINT g_outerModalTemplateId;

// The double-click rule of dialogs and pages: a double-click notification from a list box or
// combo box, or from a radio button, posts the dialog an IDOK command.
void ConfirmOnDoubleClick(CWnd* dialog, WPARAM wParam, LPARAM lParam);

class CGenDialog : public CDialog {
public:
    explicit CGenDialog(UINT templateId, CWnd* parent = nullptr);
    ~CGenDialog() override;

    // The property stays the caller's.
    BOOL BindProperty(UINT controlId, CProperty* property);
    // Every bound property gets back its value from when the dialog opened.
    void RestoreProperties();

    // IDCANCEL at once when this template is already the outermost modal dialog.
    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnCancel() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    UINT GetTemplateId() const { return m_templateId; }

protected:
    void OnDestroy();

    CPropBindingTable* m_bindings;  // owned
    CDialogPainter* m_painter = nullptr;  // owned; attached at the end of OnInitDialog
    UINT m_templateId;

    DECLARE_MESSAGE_MAP()
};
