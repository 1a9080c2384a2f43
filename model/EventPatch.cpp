/*
 * Reads and writes a patch event's three fields in the record's data word; the bank is
 * sign-extended, so 0xFFFF reads as -1.
 */
#include "model/EventPatch.h"

#include "model/Event.h"

int GetPatchNumber(const CEvent& patch) { return patch.data1; }
int GetPatchBankMethod(const CEvent& patch) { return patch.data2; }
int GetPatchBank(const CEvent& patch) { return static_cast<SHORT>(patch.attr); }

void SetPatchFields(CEvent& patch, int patchNumber, int method, int bank) {
    patch.data1 = static_cast<BYTE>(patchNumber);
    patch.data2 = static_cast<BYTE>(method);
    patch.attr = static_cast<WORD>(static_cast<SHORT>(bank));
}
