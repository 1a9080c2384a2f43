/*
 * Ties one folder text to its field on the page and lets the browse button replace it through the
 * folder browser.
 */
#include "app/ProjectFoldersPropPage.h"

#include "platform/user/WindowMessages.h"
#include "ui/framework/shell/PickFolder.h"

namespace {
constexpr UINT kBrowseTitle = 18068;
}

CProjectFoldersPropPage::CProjectFoldersPropPage() : CGenPropertyPage(kTemplate), folder(CString(), 0xFFFFFFFF) {
    AddProperty(kFolderText, &folder);
}

CProjectFoldersPropPage::~CProjectFoldersPropPage() = default;

BOOL CProjectFoldersPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kBrowse && HIWORD(wParam) == BN_CLICKED) {
        // The browser starts at what the text shows now, typed or not.
        UpdateData(TRUE);
        // The field is rewritten only after a true answer; otherwise the typed text stays as it
        // stands.
        if (PickFolderIntoTextProperty(m_hWnd, kBrowseTitle, folder, folder.GetText().GetString(), TRUE))
            UpdateData(FALSE);
        return TRUE;
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}
