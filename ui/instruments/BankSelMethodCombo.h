// The bank-select method box: normal, controller 0 only, controller 32 only, patch number; the
// method the instrument of the port and channel prefers is marked with "*".
#pragma once

#include "platform/mfc/Controls.h"

class CSeq;

// Chooses the entry whose item data is value (none when no entry has it); its index or -1.
int SelectByItemData(CComboBox* box, LONG value);

class CBankSelMethodCombo : public CComboBox {
public:
    explicit CBankSelMethodCombo(CSeq* project) : m_project(project) {}

    void FillMethods(LONG port, LONG channel);
    void SetMethod(LONG method);
    // The chosen method while the box is there, else the one it had when it went.
    LONG GetMethod();
    void KeepMethod() { m_method = GetMethod(); }

private:
    CSeq* m_project;
    LONG m_port = 0, m_channel = 0, m_method = 0;
};
