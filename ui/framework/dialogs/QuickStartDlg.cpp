/*
 * Offers the start-up choices and passes the chosen one to the main window as a posted message,
 * after posting itself the IDOK that closes the dialog. No project is opened here; the main window
 * does that work once the dialog is out of the way. The recent files fill the combo in list order,
 * so a row number doubles as an index into the list. The check box travels through the data
 * exchange into m_showAtStartUp, which the caller reads afterwards.
 */
#include "ui/framework/dialogs/QuickStartDlg.h"

#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/RecentFileList.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/MessageBox.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Resource.h"

CQuickStartDlg::CQuickStartDlg(UINT newProjectCommand, UINT helpContext, CWnd* parent)
    : CGenDialog(kQuickStartTemplate, parent), m_newProjectCommand(newProjectCommand), m_helpContext(helpContext) {}

BOOL CQuickStartDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    const struct {
        int button;
        UINT bitmap;
    } faces[] = {{kQuickStartOpen, 16047}, {kQuickStartOpenRecent, 16048}, {kQuickStartNew, 16049}, {kQuickStartHelp, 16050}};
    for (const auto& f : faces) {
        HANDLE image = LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(f.bitmap), IMAGE_BITMAP, 0, 0,
                                  LR_LOADMAP3DCOLORS);
        // A button whose picture fails to load keeps its text, because the style changes only
        // after this test.
        if (!image) continue;
        // The big buttons show their picture alone (the label beside them says what they do; their
        // text stays their name); Help keeps its word beside the picture.
        if (f.button != kQuickStartHelp)
            if (CWnd* button = GetDlgItem(f.button)) button->ModifyStyle(0, BS_BITMAP);
        SendDlgItemMessage(f.button, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(image));
    }
    CWnd* combo = GetDlgItem(kQuickStartRecentCombo);
    CRecentFileList* recent = AfxGetApp() ? AfxGetApp()->m_pRecentFileList : nullptr;
    int count = 0;
    if (combo && recent) {
        for (int i = 0; i < recent->GetSize(); ++i) {
            CString name = (*recent)[i];
            // The first empty entry ends the list, so no gap can shift the rows: with three files
            // in four slots, rows 0 to 2 are entries 0 to 2. OnCommand relies on this match, so
            // the combo must not sort.
            if (name.IsEmpty()) break;
            combo->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
            ++count;
        }
    }
    if (count > 0) {
        combo->SendMessage(CB_SETCURSEL, 0);
    } else {
        if (CWnd* b = GetDlgItem(kQuickStartOpenRecent)) b->EnableWindow(FALSE);
        if (combo) combo->EnableWindow(FALSE);
    }
    return TRUE;
}

void CQuickStartDlg::OnCancel() {
    // The check box is read while the controls still exist.
    UpdateData(TRUE);
    CGenDialog::OnCancel();
}

void CQuickStartDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    DDX_Check(pDX, kQuickStartShowCheck, m_showAtStartUp);
}

void CQuickStartDlg::CloseAndSend(UINT message, WPARAM wParam, LPARAM lParam) {
    // IDOK with a zero high word and the button's handle looks like a click on OK. It is posted
    // before the main window's message, so the dialog takes its closing command first.
    PostMessage(WM_COMMAND, IDOK, reinterpret_cast<LPARAM>(::GetDlgItem(m_hWnd, IDOK)));
    if (CWnd* main = AfxGetMainWnd()) main->PostMessage(message, wParam, lParam);
}

BOOL CQuickStartDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        // A high word of 1 with lParam 0 is the form in which an accelerator sends a command.
        case kQuickStartNew: CloseAndSend(WM_COMMAND, MAKEWPARAM(m_newProjectCommand, 1), 0); return TRUE;
        case kQuickStartOpen: CloseAndSend(WM_COMMAND, MAKEWPARAM(ID_FILE_OPEN, 1), 0); return TRUE;
        case kQuickStartHelp: CloseAndSend(WM_COMMANDHELP, 0, LPARAM(m_helpContext)); return TRUE;
        case kQuickStartOpenRecent: {
            UpdateData(TRUE);
            CRecentFileList* recent = AfxGetApp() ? AfxGetApp()->m_pRecentFileList : nullptr;
            const int sel = int(SendDlgItemMessage(kQuickStartRecentCombo, CB_GETCURSEL));
            // CB_GETCURSEL gives -1 when nothing is selected; then nothing is posted and the
            // dialog stays open.
            if (recent && sel >= 0 && sel < recent->GetSize() && !(*recent)[sel].IsEmpty()) {
                // The path is copied to the heap because it must outlive this dialog. Ownership
                // passes to the main window only if the post succeeds; otherwise the copy is
                // deleted here.
                auto* path = new CString((*recent)[sel]);
                PostMessage(WM_COMMAND, IDOK, reinterpret_cast<LPARAM>(::GetDlgItem(m_hWnd, IDOK)));
                CWnd* main = AfxGetMainWnd();
                if (!main || !main->PostMessage(kQuickStartOpenRecentMessage, 0, reinterpret_cast<LPARAM>(path)))
                    delete path;
            }
            return TRUE;
        }
        default: break;
        }
    }
    return CGenDialog::OnCommand(wParam, lParam);
}
