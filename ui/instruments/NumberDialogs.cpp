/*
 * Moves the number between its edit box and m_value, holding it to the dialog's limits.
 */
#include "ui/instruments/NumberDialogs.h"

#include "platform/mfc/DataExchange.h"

void CNumberDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, m_field, m_value);
    DDV_MinMaxInt(pDX, m_value, m_minimum, m_maximum);
}
