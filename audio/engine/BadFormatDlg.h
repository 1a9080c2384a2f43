// The dialog that lists the devices refusing the stream format and asks whether to stop using
// them, and the device set's format messages. Both run modally on the user-interface thread.
#pragma once

#include "platform/win/Types.h"

class CWaveDevSet;

class CBadFormatDlg {
public:
    explicit CBadFormatDlg(CWaveDevSet& set) : m_set(set) {}
    // IDOK (1) or IDCANCEL (2); -1 when the dialog could not be made.
    INT_PTR DoModal();

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog(HWND dialog);

    CWaveDevSet& m_set;
};

// Message 27500 ... 27504 in an OK box without owner; 27501 takes the rate and the depth.
void ShowDeviceSetMessage(UINT stringId, LONG insert1, LONG insert2);
