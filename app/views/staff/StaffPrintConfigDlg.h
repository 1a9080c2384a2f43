// The staff size the score prints at: one of nine rastral sizes in a list.
#pragma once

#include "ui/framework/GenDialog.h"

class CStaffPrintConfigDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 370;
    explicit CStaffPrintConfigDlg(CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    int m_rastral = -1;
};
