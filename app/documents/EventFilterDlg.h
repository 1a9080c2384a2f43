// The event filter dialog of Select by Filter and Interpolate: it edits one of the program's
// event filter slots in place. This form offers the note ranges (key, velocity, duration), the
// controller ranges and the channel; the other kinds keep what the slot holds.
#pragma once

#include "platform/mfc/Dialog.h"
#include "platform/mfc/String.h"

class CMeterMap;
struct EventFilterSlot;

class CEventFilterDlg : public CDialog {
public:
    // title: the step the dialog serves ("Select by Filter", "Interpolate: Source Range", ...).
    // meters: the project's, whose largest numerator bounds the beat range the page opens with.
    CEventFilterDlg(int slot, const CString& title, const CMeterMap* meters, CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

private:
    EventFilterSlot* m_slot;
    const CMeterMap* m_meters;
    int m_number;
    CString m_title;
};
