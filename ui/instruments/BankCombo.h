// The bank box: "---" for no bank and the banks the instrument of the port and channel names,
// as "number-name"; a number may be typed too.
#pragma once

#include "platform/mfc/Controls.h"

class CSeq;

class CBankCombo : public CComboBox {
public:
    explicit CBankCombo(CSeq* project) : m_project(project) {}

    void FillBanks(LONG port, LONG channel);
    // The entry of that bank is chosen; a bank the list lacks shows as its number.
    void SetBank(LONG bank);
    // The chosen entry's (else the typed) text's leading number, at most 16383; -1 for "---" or
    // a text that does not begin with a digit. Once the box is gone, the bank it had then.
    LONG GetBank();
    void KeepBank() { m_bank = GetBank(); }

private:
    CSeq* m_project;
    LONG m_bank = -1;
};
