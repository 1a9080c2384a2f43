// Buffers through an effects bin with the allocations of the later ones counted.
#pragma once

#include "tests/audio/fx/BinRig.h"
#include "tests/support/CountingAllocator.h"

namespace binrig {

// The same source of values samples through the bin warmUp + buffers times; before each,
// between(i) runs outside the count. What the last buffers allocated (the counts are reset when
// counting starts, so CountedFileCalls() is theirs too); -1 when a buffer fails or comes back with
// another length.
template <class Between>
long CountedBuffers(Bin& rig, IMediaSample* source, size_t values, int warmUp, int buffers, Between between) {
    long before = 0;
    bool failed = false;
    for (int i = 0; i < warmUp + buffers && !failed; ++i) {
        talvotest::CountAllocationsOnThisThread(false);
        between(i);
        if (i == warmUp) {
            talvotest::ResetCounts();
            before = talvotest::CountedAllocations();
        }
        talvotest::CountAllocationsOnThisThread(i >= warmUp);
        source->SetActualDataLength(LONG(values * MixSampleBytes(rig.bin.MixWidth())));
        IMediaSample* out = nullptr;
        failed = rig.bin.Processor()->ProcessInput(0, source) != S_OK || rig.bin.Processor()->ProcessOutput(0, &out) != S_OK ||
                 !out || out->GetActualDataLength() != LONG(values * MixSampleBytes(rig.bin.MixWidth()));
        if (out) out->Release();
    }
    talvotest::CountAllocationsOnThisThread(false);
    return failed ? -1 : talvotest::CountedAllocations() - before;
}

}  // namespace binrig
