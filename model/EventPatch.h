// The fields of a patch event: its patch number, bank-select method and bank.
#pragma once

#include "platform/win/Types.h"

class CEvent;

// Bank-select methods of a patch event.
enum : BYTE {
    kBankMethodMsbLsb = 0,   // controllers 0 and 32 (bank = MSB * 128 + LSB)
    kBankMethodMsbOnly = 1,  // controller 0 only
    kBankMethodLsbOnly = 2,  // controller 32 only
    kBankMethodPatch = 3,    // a program change numbered 100 + bank (at most 127)
};

int GetPatchNumber(const CEvent& patch);  // 0..254, 255 none
int GetPatchBankMethod(const CEvent& patch);
int GetPatchBank(const CEvent& patch);  // -1 none
void SetPatchFields(CEvent& patch, int patchNumber, int method, int bank);
