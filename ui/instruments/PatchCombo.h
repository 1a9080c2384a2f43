// The patch box: the 128 patch names of one bank of the instrument of a port and channel.
#pragma once

#include "platform/mfc/Controls.h"

class CSeq;

class CPatchCombo : public CComboBox {
public:
    explicit CPatchCombo(CSeq* project) : m_project(project) {}

    void Fill(LONG port, LONG channel, LONG bank);
    void SetSel(int index);
    // The chosen patch while the box is there, else the one it had when it went.
    int GetSel();
    void KeepSel() { m_index = GetSel(); }

private:
    CSeq* m_project;
    int m_index = 0;
};
