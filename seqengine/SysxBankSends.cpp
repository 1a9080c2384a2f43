#include "seqengine/SysxBankSends.h"

#include "model/Seq.h"
#include "seqengine/SysxBank.h"

namespace {

// The receive on the input thread and the edits change the bank's own memory while these sends
// wait between packets; the copy its last edit published stays as it is until the send lets go.
LONG SendPlayed(CSeq* project, const CSeq::PlayedSysxBank& played) {
    return SendSysxData(project, played.port, played.bytes.data(), static_cast<DWORD>(played.bytes.size()), nullptr);
}

}  // namespace

BOOL CSysxBankProjectLink::SendSysxBank(CSeq* project, int bank) {
    // The table's keys are 16-bit: a number outside them names no bank.
    if (!project || bank < -32768 || bank > 32767) return FALSE;
    const std::shared_ptr<const CSeq::PlayedSysxBank> played = project->GetPlayedSysxBank(static_cast<SHORT>(bank));
    return played && SendPlayed(project, *played) == SYSX_SEND_OK ? TRUE : FALSE;
}

BOOL CSysxBankSeqServices::IsSysxBankAutoSend(CSysxBank* bank) { return bank && bank->GetAutoSend() ? TRUE : FALSE; }

LONG CSysxBankSeqServices::SendSysxBank(CSysxBank* bank) {
    if (!bank) return SYSX_SEND_NO_PORT;
    CSeq* project = bank->GetProject();
    const LONG number = bank->GetNumber();
    const bool entered = project && number >= -32768 && number <= 32767 &&
                         project->FindSysxBank(static_cast<SHORT>(number)) == bank;
    // Nobody else sends a bank outside every table, so its own memory is as good as a copy.
    if (!entered) return bank->Send(nullptr);
    const std::shared_ptr<const CSeq::PlayedSysxBank> played = project->GetPlayedSysxBank(static_cast<SHORT>(number), bank);
    // Entered but nothing published since: the play thread plays nothing of it either.
    return played ? SendPlayed(project, *played) : SYSX_SEND_NO_PORT;
}
