// Panel events and the sequencer's: what a performed action sends goes out through the
// sequencer's immediate sends, and events that come in are offered to the panel in its own form.
#pragma once

#include <functional>

#include "panels/Panel.h"
#include "panels/PanelEvent.h"

class CEvent;
class CTrack;

// FALSE for a kind the sequencer has no event for.
BOOL PanelEventToEvent(const PanelEvent& in, CEvent* out);
BOOL EventToPanelEvent(const CEvent& in, PanelEvent* out);

// Sends to an output port as given, and to a track (by index) through the track's own port and
// channel when trackAt finds it. MCI command lines go to the MCI interface at once; the first one
// it refuses is logged, once per output made (one per panel).
CPanel::Output MakeSequencerOutput(std::function<CTrack*(int index)> trackAt);
