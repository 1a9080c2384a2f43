// What a soft-synth freeze asks of the engine besides its renders: the bypass of an audio
// track's effects chain, which holds the track's soft synth, and whether a frozen synth's plug-in
// is let go; and of the track view, the strips of the MIDI tracks that play a frozen synth hidden
// or shown.
#pragma once

#include <set>

#include "platform/win/Types.h"

struct ISynthFreezeHost {
    virtual HRESULT GetTrackChainBypass(LONG trackId, BOOL* bypassed) = 0;
    virtual HRESULT SetTrackChainBypass(LONG trackId, BOOL bypass) = 0;
    // TRUE when the engine keeps every device open, so that a frozen synth's plug-in is let go;
    // FALSE without an open engine.
    virtual BOOL ReleasesFrozenSynths() = 0;
    // Without a track view nothing happens.
    virtual void ShowTrackStrips(const std::set<LONG>& trackIds, BOOL show) = 0;

protected:
    ~ISynthFreezeHost() = default;
};
