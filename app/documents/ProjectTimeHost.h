// The project's time format (measure:beat:tick or SMPTE) for a dialog's time fields.
#pragma once

#include "foundation/props/PropTime.h"
#include "model/Seq.h"

struct CProjectTimeHost final : ITimePropertyHostProvider {
    explicit CProjectTimeHost(CSeq* s) : seq(s) {}
    ITimePropertyHost* GetTimePropertyHost() override { return seq ? seq->GetTimePropertyHost() : nullptr; }
    CSeq* seq;
};
