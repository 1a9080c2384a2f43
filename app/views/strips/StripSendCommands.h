// What the strips' send menus do to the project: a send to a bus for a set of audio tracks (a
// new bus made for it first when asked), a send taken away, a send played to another bus. Each
// works in the audio graph under one edit and tells the views what changed: hint 21 for a new
// bus, 22 for the routing.
#pragma once

#include <vector>

#include "platform/win/Types.h"

class CFenwirthDoc;
class CUndoComposite;

// Each of the three below is one step of the project's undo history ("Insert Send", "Delete
// Send", "Send Destination"), whose undo leaves the graph as it was, a bus made for the send gone
// with it. destination: a bus id, or -1 / -2 for a new stereo / surround bus. tracks: the audio
// tracks that get the send (the strip's own when the selection holds none). A failure takes back
// every send already made and the new bus and files no step; S_FALSE while routing is locked
// (recording).
HRESULT InsertSendToBus(CFenwirthDoc* doc, LONG destination, const std::vector<LONG>& tracks);
// The tracks a strip's insert-send works on: the selected audio tracks, else the strip's track.
std::vector<LONG> SendTargetTracks(CFenwirthDoc* doc, LONG stripTrack);
HRESULT DeleteSend(CFenwirthDoc* doc, LONG owner, LONG sendStream);
// destination as for InsertSendToBus.
HRESULT RerouteSend(CFenwirthDoc* doc, LONG owner, LONG sendStream, LONG destination);
// A strip's main output played to a bus as one step of the project's undo history ("Track
// Output"); destination as for InsertSendToBus. S_FALSE while routing is locked or when it plays
// there already; a failure takes the new bus back and files no step.
HRESULT RouteOutputStep(CFenwirthDoc* doc, LONG node, LONG destination);
// The same step made into the caller's group (a bus id for destination); a failure leaves
// nothing in the group.
HRESULT RouteOutputInGroup(CFenwirthDoc* doc, LONG node, LONG destination, CUndoComposite* group);
// A send to a bus (its id) for each of the audio tracks, as one step made into the caller's group;
// a failure leaves nothing in the group.
HRESULT InsertSendsInGroup(CFenwirthDoc* doc, LONG destination, const std::vector<LONG>& tracks,
                           CUndoComposite* group);
// A track's input set as one step of the undo history ("Track Input"); S_FALSE while routing is
// locked or when the track records from it already.
HRESULT SetTrackInputStep(CFenwirthDoc* doc, LONG track, LONG input);
// An audio track's phase (0 inverted, other values normal) or channel mode (1 mono, 2 stereo)
// set as one step of the undo history ("Track Phase", "Track Interleave"). S_FALSE when the
// track has it already (and for the mode while recording); a mode the engine refuses changes
// nothing and files no step.
HRESULT SetTrackPhaseStep(CFenwirthDoc* doc, LONG track, LONG phase);
HRESULT SetTrackChannelModeStep(CFenwirthDoc* doc, LONG track, LONG mode);
// A send switched on or off, or tapped before (pre) or after the fader, as one step of the
// project's undo history. S_FALSE while routing is locked or when the send already is so; a
// failure of the graph changes nothing and files no step.
HRESULT SetSendEnabled(CFenwirthDoc* doc, LONG owner, LONG sendStream, BOOL enable);
HRESULT SetSendPreFader(CFenwirthDoc* doc, LONG owner, LONG sendStream, BOOL pre);
// The send's pan following its owner's pan (after the fader) switched, the same way; the state
// now: S_OK following, S_FALSE not.
HRESULT SetSendPanFollows(CFenwirthDoc* doc, LONG owner, LONG sendStream, BOOL follow);
HRESULT IsSendPanFollowing(CFenwirthDoc* doc, LONG owner, LONG sendStream);
// A clone's copy routed like its source (an audio track): its main output to the source's
// destination and, with sends, a send like each of the source's (on or off, tap, pan link, level
// and pan), each a step joining the group. S_OK when routing changed, S_FALSE when nothing did;
// a failure leaves the steps made so far in the group for its revert.
HRESULT CopyCloneRouting(CFenwirthDoc* doc, LONG copy, LONG source, BOOL sends, CUndoComposite* group);
