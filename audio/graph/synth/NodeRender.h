// One buffer of a soft synth's node as the track streams hear it: the node is given one silent
// sample of the buffer's length, which its synth answers with as many rendered frames on each of
// its outputs, read back as 32-bit floats. The rack's synths and the audio click render so.
// Streaming threads: no allocation once the allocator is committed.
#pragma once

#include "platform/win/Types.h"

class CAudMemAllocator;
class CDxFilterCapsule;

namespace synthnode {

// An allocator of silent samples for buffers of that many frames (editing thread).
HRESULT MakeSilence(LPCWSTR name, LONG frames, CAudMemAllocator** made);
void ReleaseSilence(CAudMemAllocator* silence);
// The node's next frames pushed in as silence. start: the timeline position the sample stands
// for, in 100 ns units, marked as a new start (null: the node counts on from its last sample).
HRESULT PushSilence(CAudMemAllocator* silence, CDxFilterCapsule* node, LONG frames, const LONGLONG* start);
// The node's output after a push, as floats of its channels in out (room for frames stereo),
// zero past what it gave: its channel count (1 or 2), 0 when it gave nothing.
LONG ReadOutput(CDxFilterCapsule* node, int output, LONG frames, float* out);
// The time stamp of a timeline frame at the rate that a filter takes back to the same frame
// (frame = stamp * rate / 10^7, rounded toward zero).
LONGLONG FrameStamp(LONGLONG frame, LONG rate);

}  // namespace synthnode
