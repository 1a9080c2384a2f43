// What a soft-synth freeze asks of the engine besides its renders: the bypass of an audio
// track's effects chain, which holds the track's soft synth.
#pragma once

#include "platform/win/Types.h"

struct ISynthFreezeHost {
    virtual HRESULT GetTrackChainBypass(LONG trackId, BOOL* bypassed) = 0;
    virtual HRESULT SetTrackChainBypass(LONG trackId, BOOL bypass) = 0;

protected:
    ~ISynthFreezeHost() = default;
};
