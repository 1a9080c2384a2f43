// The Folder Properties dialog: a folder's name (edit 1044) and description (edit 1163), with the
// number of its members (label 1007). The opener applies the texts on OK.
#pragma once

#include "foundation/props/PropText.h"
#include "ui/framework/GenDialog.h"

class CFenwirthDoc;

class CFolderTrackPropsDlg : public CGenDialog {
public:
    enum : UINT { kTemplate = 2390, kName = 1044, kDescription = 1163, kMembers = 1007 };
    // The folder must exist when the dialog opens; otherwise it does not open.
    CFolderTrackPropsDlg(CFenwirthDoc* document, LONG folderId, CWnd* parent = nullptr);

    const CString& GetName() const { return m_name.GetText(); }
    const CString& GetDescription() const { return m_description.GetText(); }

protected:
    BOOL OnInitDialog() override;

private:
    CFenwirthDoc* m_document;
    LONG m_folderId;
    CPropText m_name{CString(), 79};
    CPropText m_description{CString(), 1023};
};
