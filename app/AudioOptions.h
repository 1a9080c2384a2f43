// The audio options sheet: the engine's devices, rate, depth, buffers and latency, and its
// disk, dither and driver switches, edited through the engine's settings object.
#pragma once

#include "platform/win/Types.h"

class CMainFrame;
class CSeq;
struct IAudConfig;

constexpr UINT kCmdAudioOptions = 32935;

// The sheet at a start page (-1: the page it was left on after the last -1 opening). E_FAIL
// without an open engine, 0 after OK, 1 after Cancel.
HRESULT ShowAudioOptions(CMainFrame* frame, int startPage);

// The sheet's settings into the audio engine (its transport stopped around it, with the project's),
// then the sequencer engine's lookahead follows the latency the devices now have. The engine's
// commit result.
HRESULT CommitAudioSettings(IAudConfig* config, CSeq* project);

// The latency slider's 0..200 positions: a millisecond a step over the first 100, the rest of
// the range spread over the second 100.
LONG LatencyFromSliderPosition(LONG position, LONG minimum, LONG maximum);
LONG SliderPositionFromLatency(LONG latency, LONG minimum, LONG maximum);
