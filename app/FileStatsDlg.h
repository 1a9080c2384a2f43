// The file statistics of a project: a prepared text shown in one field, with OK to close.
#pragma once

#include "ui/framework/GenDialog.h"

constexpr UINT kFileStatsDialog = 884;
constexpr int kFileStatsText = 2118;
// What the field takes; a longer text is cut there.
constexpr int kFileStatsMaxText = 512;

class CFileStatsDlg : public CGenDialog {
public:
    explicit CFileStatsDlg(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;

    // Filled by the opener before the dialog runs.
    CString m_text;
};
