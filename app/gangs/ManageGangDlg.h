// The manage-gang dialog of a ganged parameter: the project's gangs to switch between, to make,
// rename and delete at once, and how the members of the gang shown follow one another, set at OK.
// The quick gang can be shown and its mapping set, but it is not renamed or deleted here.
#pragma once

#include <vector>

#include "model/engine/AutomationFwd.h"
#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "ui/framework/GenDialog.h"

class CFenwirthMFCDoc;

constexpr UINT kManageGangDialog = 16051;
constexpr int kManageGangCombo = 1627, kManageGangNew = 1628, kManageGangDelete = 1629, kManageGangRename = 1190;
constexpr int kManageGangAbsolute = 16052, kManageGangRelative = 16057, kManageGangCustom = 16058;

class CManageGangDlg : public CGenDialog {
public:
    CManageGangDlg(IParamGang* gang, CFenwirthMFCDoc* document, CWnd* parent = nullptr);
    ~CManageGangDlg() override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // The gang shown (null when none is left); the ids of the combo's gangs, in its order.
    IParamGang* GetGang() const { return m_gang; }
    const std::vector<GUID>& GetGangIds() const { return m_ids; }

private:
    void SetGang(IParamGang* gang);
    void FillCombo();
    void ShowMode();
    void OnSelectGang();
    void OnNewGang();
    void OnRenameGang();
    void OnDeleteGang();
    IUnknown* Automation() const;

    IParamGang* m_gang = nullptr;
    CFenwirthMFCDoc* m_document;
    std::vector<GUID> m_ids;
    int m_mode = 0;
};
