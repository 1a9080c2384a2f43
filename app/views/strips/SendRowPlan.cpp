/*
 * Pairs each existing row with the first unclaimed send of equal stream, bus and kind, then adds
 * an entry for the remaining sends and sorts the lot by bus position. The plan holds only indices
 * into the two vectors passed in, so neither may be reordered before the plan is used.
 */
#include "app/views/strips/SendRowPlan.h"

#include <algorithm>

SendRowPlan PlanSendRows(const std::vector<SendRowKey>& rows, const std::vector<SendNow>& sends) {
    SendRowPlan plan;
    struct Placed {
        LONG position;
        SendRowPlan::Entry entry;
    };
    std::vector<Placed> placed;
    std::vector<bool> covered(sends.size(), false);
    for (size_t r = 0; r < rows.size(); ++r) {
        bool kept = false;
        for (size_t s = 0; s < sends.size() && !kept; ++s) {
            const SendNow& now = sends[s];
            if (covered[s] || now.outputStream != rows[r].outputStream) continue;
            // The ! on both sides compares the flags as truth values, so 1 and 2 are the same
            // kind.
            if (now.destinationBus != rows[r].destinationBus || !now.surround != !rows[r].surround) continue;
            covered[s] = true;
            kept = true;
            placed.push_back({now.busPosition, {r, false}});
        }
        if (!kept) plan.released.push_back(r);
    }
    for (size_t s = 0; s < sends.size(); ++s) {
        if (covered[s]) continue;
        // Another send on the same stream id already placed is the graph listing one twice.
        bool duplicate = false;
        for (size_t t = 0; t < s && !duplicate; ++t) duplicate = sends[t].outputStream == sends[s].outputStream;
        if (duplicate) continue;
        covered[s] = true;
        placed.push_back({sends[s].busPosition, {s, true}});
    }
    // Kept rows come first among equals, then new ones in the graph's order.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.position < b.position; });
    // A kept row at position 2 with new sends at 0 and 2 comes out as new, kept, new.
    for (const Placed& p : placed) plan.order.push_back(p.entry);
    return plan;
}
