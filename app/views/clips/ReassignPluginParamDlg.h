// The list in which the user picks the plug-in parameter an envelope is to drive. The caller
// gives the two texts and the parameters' names, and reads the chosen row afterwards (-1 when
// none was chosen); the names stay the caller's.
#pragma once

#include <vector>

#include "platform/mfc/Controls.h"
#include "platform/mfc/String.h"
#include "ui/framework/GenDialog.h"

constexpr UINT kReassignPluginParamDialog = 856;
constexpr int kReassignFirstText = 1200, kReassignSecondText = 2074, kReassignList = 1268;

class CReassignPluginParamDlg : public CGenDialog {
public:
    CReassignPluginParamDlg(const CString& firstText, const CString& secondText, const std::vector<CString>* candidates,
                            CWnd* parent = nullptr);

    int GetChosen() const { return m_chosen; }

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

protected:
    void OnSelChange();
    DECLARE_MESSAGE_MAP()

private:
    CStatic m_first, m_second;
    CListBox m_list;
    int m_chosen = -1;
    const std::vector<CString>* m_candidates;
    CString m_firstText, m_secondText;
};
