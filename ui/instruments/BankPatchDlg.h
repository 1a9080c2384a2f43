// The bank and patch of one MIDI output port and channel, chosen from the names of the
// instrument the project assigns there: bank-select method, bank and patch. The patch list
// follows the bank. After OK the three values are read from the dialog.
#pragma once

#include "ui/framework/GenDialog.h"
#include "ui/instruments/BankCombo.h"
#include "ui/instruments/BankSelMethodCombo.h"
#include "ui/instruments/PatchCombo.h"

constexpr UINT kBankPatchDialog = 184;
constexpr int kBankPatchPort = 1053, kBankPatchChannel = 1054, kBankPatchMethod = 1055, kBankPatchBank = 1056,
              kBankPatchPatch = 1057, kBankPatchBrowse = 1742;

class CBankPatchDlg : public CGenDialog {
public:
    // focus: 0 the method box, 1 the bank box, else the patch box. port and channel zero-based.
    CBankPatchDlg(CSeq* project, LONG port, LONG channel, int focus = 2, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;

    CBankSelMethodCombo m_method;
    CBankCombo m_bank;
    CPatchCombo m_patch;

private:
    void RefillPatches();

    LONG m_port, m_channel;
    int m_focus;
};
