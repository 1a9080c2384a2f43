// The manage-gang dialog of a ganged parameter: the project's gangs to switch between, to make,
// rename or recolour and delete at once, and how the members of the gang shown follow one
// another, with each member's mapped range in custom mode; mode and ranges are set at OK.
// The quick gang can be shown and its mapping set, but it is not renamed or deleted here.
#pragma once

#include <vector>

#include "model/engine/AutomationFwd.h"
#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "platform/mfc/String.h"
#include "ui/framework/GenDialog.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"

class CFenwirthMFCDoc;

constexpr UINT kManageGangDialog = 16051;
constexpr int kManageGangSwatch = 2195;
constexpr int kManageGangCombo = 1627, kManageGangNew = 1628, kManageGangDelete = 1629, kManageGangRename = 1190;
constexpr int kManageGangAbsolute = 16052, kManageGangRelative = 16057, kManageGangCustom = 16058;
constexpr int kManageGangMin = 16053, kManageGangMax = 16054, kManageGangInvert = 16055, kManageGangMembers = 16056;

class CManageGangDlg : public CGenDialog {
public:
    CManageGangDlg(IParamGang* gang, CFenwirthMFCDoc* document, CWnd* parent = nullptr);
    ~CManageGangDlg() override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The gang shown (null when none is left); the ids of the combo's gangs, in its order.
    IParamGang* GetGang() const { return m_gang; }
    const std::vector<GUID>& GetGangIds() const { return m_ids; }

    // One member group as edited: value and mapped range scaled (1 for a switch, else 127).
    struct CGangMember {
        double value = 0, min = 0, max = 0;
        IParamConnectionGroup* group = nullptr;
        bool boolean = false;
        double Scale() const { return boolean ? 1.0 : 127.0; }
    };
    const std::vector<CGangMember>& GetMembers() const { return m_members; }

private:
    void SetGang(IParamGang* gang);
    void FillCombo();
    void ShowMode();
    void OnSelectGang();
    void OnNewGang();
    void OnRenameGang();
    void OnDeleteGang();
    void SetMemberTabStops();
    void FillMembers();
    void ClearMembers();
    void EnableMembers();
    void OnSelectMember();
    void CommitMember();
    void OnInvert();
    void ShowRow(int row);
    void DrawGangItem(const DRAWITEMSTRUCT& item);
    void DrawPictureButton(const DRAWITEMSTRUCT& item, UINT picture);
    IUnknown* Automation() const;

    IParamGang* m_gang = nullptr;
    CFenwirthMFCDoc* m_document;
    std::vector<GUID> m_ids;
    std::vector<DWORD> m_colours;  // of the combo's gangs
    int m_mode = 0;
    // The shown gang's colour and name as last read.
    DWORD m_colour = 0;
    CString m_name;
    std::vector<CGangMember> m_members;
    int m_row = -1;
    bool m_rangeEdited = false;
    bool m_loading = false;
    COurToolTipCtrl m_tips;  // of the new and delete buttons
};
