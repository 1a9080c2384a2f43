// The event filter dialog of Select by Filter and Interpolate: it edits one of the program's
// event filter slots in place. This form offers the note ranges (key, velocity, duration), the
// controller ranges and the channel; the other kinds keep what the slot holds.
#pragma once

#include "platform/mfc/Dialog.h"
#include "platform/mfc/String.h"

struct EventFilterSlot;

class CEventFilterDlg : public CDialog {
public:
    // title: the step the dialog serves ("Select by Filter", "Interpolate: Source Range", ...).
    CEventFilterDlg(int slot, const CString& title, CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

private:
    EventFilterSlot* m_slot;
    int m_number;
    CString m_title;
};
