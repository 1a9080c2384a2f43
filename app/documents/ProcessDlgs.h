// The dialogs of Length and Slide. Their values are kept by the caller between runs.
#pragma once

#include "platform/mfc/Dialog.h"

class CLengthDlg : public CDialog {
public:
    explicit CLengthDlg(CWnd* parent = nullptr) : CDialog(2412, parent) {}
    int m_percent = 100, m_startTimes = 1, m_durations = 1;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};

class CEditSlideDlg : public CDialog {
public:
    explicit CEditSlideDlg(CWnd* parent = nullptr) : CDialog(202, parent) {}
    int m_amount = 0, m_units = 0, m_events = 1, m_markers = 0;
    // What the selection holds: the boxes of what it lacks are off.
    BOOL m_hasEvents = TRUE, m_hasMarkers = FALSE;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
};
