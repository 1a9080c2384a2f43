// The dialogs of Length, Slide and Fit to Time. Their values are kept by the caller between runs.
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

class CMeterMap;

// Fit to Time: the new end of the range as measure:beat:tick, and whether the tempo map changes
// (0) or the events' times are scaled (1). A selection holding a pattern clip changes the tempo
// map only.
class CFitToTimeDlg : public CDialog {
public:
    CFitToTimeDlg(const CMeterMap* meters, LONGLONG from, LONGLONG thru, BOOL hasPattern, CWnd* parent = nullptr);
    LONGLONG m_newEnd;
    int m_fit = 1;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    // A text that is no time is refused with a message; the dialog stays open.
    void OnOK() override;

private:
    const CMeterMap* m_meters;
    LONGLONG m_from, m_thru;
    BOOL m_hasPattern;
};
