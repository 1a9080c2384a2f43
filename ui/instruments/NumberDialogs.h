// The two small dialogs that ask which bank or patch a dropped name list serves; -1 means all.
#pragma once

#include "platform/mfc/Dialog.h"

class CNumberDlg : public CDialog {
public:
    CNumberDlg(UINT templateId, int fieldId, int minimum, int maximum, CWnd* parent = nullptr)
        : CDialog(templateId, parent), m_field(fieldId), m_minimum(minimum), m_maximum(maximum) {}
    int m_value = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    int m_field, m_minimum, m_maximum;
};

class CBankNumberDlg : public CNumberDlg {
public:
    explicit CBankNumberDlg(CWnd* parent = nullptr) : CNumberDlg(10426, 9612, -1, 16383, parent) {}
};

class CPatchNumberDlg : public CNumberDlg {
public:
    explicit CPatchNumberDlg(CWnd* parent = nullptr) : CNumberDlg(10427, 9611, -1, 127, parent) {}
};
