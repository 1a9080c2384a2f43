// CDialogBar: a control bar made from a dialog template, its controls updated at idle time
// through the frame's command handlers (UpdateDialogControls). Its size is the template's.
#pragma once

#include "platform/mfc/ControlBar.h"

class CDialogBar : public CControlBar {
    DECLARE_DYNAMIC(CDialogBar)
public:
    CDialogBar() = default;

    BOOL Create(CWnd* pParentWnd, UINT nIDTemplate, UINT nStyle, UINT nID);
    BOOL Create(CWnd* pParentWnd, LPCWSTR lpszTemplateName, UINT nStyle, UINT nID);
    // The template from memory (copied).
    BOOL CreateIndirect(CWnd* pParentWnd, const void* lpTemplate, DWORD size, UINT nStyle, UINT nID);

    CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;
    void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;

    CSize m_sizeDefault;
};
