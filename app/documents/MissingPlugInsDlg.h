// The dialog a project load shows once when the project names plug-ins that are not installed:
// the prepared message, and a button that opens the plug-in lookup service's page in the browser
// with the program's name and versions and the missing plug-ins' class ids and names.
#pragma once

#include <map>

#include "platform/com/Guid.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/String.h"

constexpr UINT kMissingPlugInsDialog = 978;
constexpr int kMissingPlugInsMessage = 1921;
constexpr int kMissingPlugInsLookUp = 1958;

using MissingPlugIns = std::map<GUID, CString>;

// The lookup page's address for the plug-ins (at most the first 25 in map order) and the
// program's name, version and file version; empty when the map is.
CString MissingPlugInsAddress(const MissingPlugIns& plugIns, const CString& product, const CString& version,
                              const CString& fileVersion);

class CMissingPlugInsDlg : public CDialog {
public:
    // The map is the caller's and must outlive the dialog.
    CMissingPlugInsDlg(const CString& message, const MissingPlugIns* plugIns, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnLookUp();

private:
    CString m_message;
    const MissingPlugIns* m_plugIns;
};
