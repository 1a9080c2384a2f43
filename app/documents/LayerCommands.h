// The clip-layer commands of a track: each is performed when it is made, and a creator that
// cannot make or perform its command returns null and changes nothing.
#pragma once

#include <memory>

#include "commands/UndoAction.h"

class CTrack;
class CStream;

// A clip onto another layer.
std::unique_ptr<CUndoAction> CreateCmdSetLayer(CTrack* track, CStream* clip, LONG layer);
// The track's layer count from one value to another (null when the track's count is not `from`,
// or `to` cannot hold the clips' layers). Layers dropped by a smaller count get their mute and
// solo state back on undo.
std::unique_ptr<CUndoAction> CreateCmdSetMaxLayers(CTrack* track, LONG from, LONG to);
// The track's layer count raised to `to`, whether or not the track shows its layers: the lanes
// a recording's takes are placed on.
std::unique_ptr<CUndoAction> CreateCmdRaiseLayers(CTrack* track, LONG to);
// A layer inserted at index: the muted and solo layers from index on move up one.
std::unique_ptr<CUndoAction> CreateCmdInsertLayer(CTrack* track, LONG index);
// The layer at index deleted: the muted and solo layers above it move down one.
std::unique_ptr<CUndoAction> CreateCmdDeleteLayer(CTrack* track, LONG index);
