#include "seqengine/SysxBankSends.h"

#include "model/Seq.h"
#include "seqengine/SysxBank.h"

BOOL CSysxBankProjectLink::SendSysxBank(CSeq* project, int bank) {
    // The table's keys are 16-bit: a number outside them names no bank.
    if (!project || bank < -32768 || bank > 32767) return FALSE;
    CSysxBank* found = project->FindSysxBank(static_cast<SHORT>(bank));
    return found && found->Send(nullptr) == SYSX_SEND_OK ? TRUE : FALSE;
}

BOOL CSysxBankSeqServices::IsSysxBankAutoSend(CSysxBank* bank) { return bank && bank->GetAutoSend() ? TRUE : FALSE; }

LONG CSysxBankSeqServices::SendSysxBank(CSysxBank* bank) { return bank ? bank->Send(nullptr) : SYSX_SEND_NO_PORT; }
