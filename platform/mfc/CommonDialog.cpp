/*
 * Implements CCommonDialog's runtime class and stores the parent window at construction.
 */
#include "platform/mfc/CommonDialog.h"

IMPLEMENT_DYNAMIC(CCommonDialog, CDialog)

CCommonDialog::CCommonDialog(CWnd* pParentWnd) { m_pParentWnd = pParentWnd; }
