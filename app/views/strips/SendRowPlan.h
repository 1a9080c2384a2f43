// Which send rows a strip keeps, which it makes and in what order they stand after the audio
// graph changed. The strip's rows follow its sends: a row stays while its send still plays to the
// same bus of the same kind, a send without a row gets one, and all rows stand in the order of
// their destination buses whatever order the graph lists the sends in.
#pragma once

#include <vector>

#include "platform/win/Types.h"

struct SendRowKey {
    LONG outputStream = -1;
    LONG destinationBus = -1;
    BOOL surround = FALSE;
};

struct SendNow : SendRowKey {
    LONG busPosition = 0;  // the destination's place among the buses
};

struct SendRowPlan {
    // One entry per row of the new list, in order: an index into the existing rows when the row
    // is kept, else an index into the sends with newRow set.
    struct Entry {
        size_t index = 0;
        bool newRow = false;
    };
    std::vector<Entry> order;
    // Existing rows whose send is gone or now plays to another bus or kind of bus.
    std::vector<size_t> released;
};

SendRowPlan PlanSendRows(const std::vector<SendRowKey>& rows, const std::vector<SendNow>& sends);
