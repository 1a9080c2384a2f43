// What a panel writes into its tracks: the events its widgets' actions send during gestures made
// while the transport plays (takes, committed when it stops), and every widget's value at once.
#pragma once

#include <vector>

#include "panels/PanelEvent.h"
#include "platform/win/Types.h"

class CAction;
class CPanel;

// One event an action sent to a track during a gesture; the action tells the track's older
// events of its kind, which the take replaces.
struct PanelRecordItem {
    CAction* action = nullptr;
    int track = -1;
    PanelEvent event;
};

// One gesture: its events and the span of project time (whole ticks) it lasted.
struct PanelRecordTake {
    DWORD start = 0x7FFFFFFF, end = 0x7FFFFFFF;
    std::vector<PanelRecordItem> items;
};

// Newest take first.
using PanelRecordTakes = std::vector<PanelRecordTake>;

// Every widget bound to a track with an event action, as one take of span now ... now: the event
// each would send for its value. At time 0 a volume or pan controller sets its track's mixer
// instead, and gives no event.
PanelRecordTake CollectPanelSnapshot(CPanel* panel, DWORD now);
