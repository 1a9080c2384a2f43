// The mixer of a legacy song of revision below 10 kept audio track gain and pan in MIDI-style
// values, its mixer moves as controller events (on the special track and inside audio clips) and
// several audio events in one audio clip, each with a velocity as its gain; after the song is read
// they are re-mapped onto the current strips, envelopes and clips.
#pragma once

#include "platform/win/Types.h"

class CSeq;

// What the upgrade asks of the engine: its value curves and the progress question.
struct ILegacyMixerServices {
    // A 0..127 velocity as a linear gain, by the engine's velocity curve.
    virtual double VelocityToGain(LONG velocity) = 0;
    // A 0..127 MIDI volume as a fader position 0..1.
    virtual double MidiVolumeToFaderPosition(LONG volume) = 0;
    // Two 0..127 side levels (left, right) as a fader position and a pan 0..1; equal sides give
    // the fader position of their gain and pan 0.5.
    virtual void PairToLevelAndPan(LONG left, LONG right, double* level, double* pan) = 0;
    // The mixer value (0..127) the project's audio document keeps for a legacy channel and
    // controller; -1 when it has none.
    virtual LONG GetLegacyMixerValue(CSeq* project, LONG channel, LONG controller) = 0;
    // Asked before each step (0-based) of total; FALSE cancels.
    virtual BOOL AskProgress(LONG step, LONG total) = 0;

protected:
    ~ILegacyMixerServices() = default;
};

// The load warning of mixer moves of an older song that could not be made envelopes (the
// project's load notes say which).
inline constexpr LONG kLoadWarningMixerMovesLeft = 24;

// Every audio track's strip pan (0..1 in the old model: a velocity-like level around 103) becomes
// the pan of the level it gave, +-18 dB across the range, and its volume (a MIDI volume) the
// matching fader position. Tracks beyond the 256 the older program showed are kept and upgraded
// like the others. The special track's mixer controllers (bus volume, pan and aux levels, aux
// pairs) become envelopes on it; the controller clips of audio tracks become track envelopes; a
// clip of several audio events becomes one clip per event, each with a gain envelope when its
// velocity was not unity; a track's pan envelopes merge into its last. Controllers that have no
// envelope to go to are listed in warning 24. A declined progress question sets *status to 2;
// what was upgraded stays. Without services (null) nothing is re-mapped (logged once).
void UpgradeLegacyMixer(CSeq* project, LONG* status, ILegacyMixerServices* services);

// The clip envelopes an older song's clip records left for the upgrade (the project's map of them)
// are let go, with the scratch project that held them.
void DropLegacyClipEnvelopes(CSeq* project);
