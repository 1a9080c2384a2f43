// The strip's send rows after the graph changed: kept while the send plays to the same bus of the
// same kind, released otherwise, new ones for new sends, and all in bus order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/views/strips/SendRowPlan.h"

namespace {

SendNow Send(LONG stream, LONG bus, LONG position, BOOL surround = FALSE) {
    SendNow s;
    s.outputStream = stream;
    s.destinationBus = bus;
    s.surround = surround;
    s.busPosition = position;
    return s;
}

// "k2" a kept row (existing index 2), "n0" a new row for send 0.
std::string Order(const SendRowPlan& plan) {
    std::string out;
    for (const auto& e : plan.order) out += (out.empty() ? "" : " ") + std::string(e.newRow ? "n" : "k") + std::to_string(e.index);
    return out;
}

std::string Released(const SendRowPlan& plan) {
    std::string out;
    for (size_t r : plan.released) out += (out.empty() ? "" : " ") + std::to_string(r);
    return out;
}

struct Case {
    const char* what;
    std::vector<SendRowKey> rows;
    std::vector<SendNow> sends;
    const char* order;
    const char* released;
};

TEST(SendRowPlan, FollowsTheGraphAndStandsInBusOrder) {
    const Case cases[] = {
        {"no sends, no rows", {}, {}, "", ""},
        {"sends listed against bus order", {}, {Send(5, 30, 2), Send(6, 10, 0), Send(7, 20, 1)}, "n1 n2 n0", ""},
        {"all kept, reordered by position", {{5, 30, FALSE}, {6, 10, FALSE}}, {Send(5, 30, 1), Send(6, 10, 0)}, "k1 k0", ""},
        {"a vanished send loses its row", {{5, 30, FALSE}, {6, 10, FALSE}}, {Send(6, 10, 0)}, "k1", "0"},
        {"a new send slots in by position", {{5, 30, FALSE}}, {Send(5, 30, 2), Send(9, 40, 0)}, "n1 k0", ""},
        {"destination became surround: rebuilt", {{5, 30, FALSE}}, {Send(5, 30, 0, TRUE)}, "n0", "0"},
        {"send rerouted to another bus: rebuilt", {{5, 30, FALSE}}, {Send(5, 31, 0)}, "n0", "0"},
        {"a stream listed twice gets one row", {}, {Send(5, 30, 0), Send(5, 30, 0)}, "n0", ""},
        {"two sends to one bus keep the graph's order", {}, {Send(8, 30, 0), Send(7, 30, 0)}, "n0 n1", ""},
    };
    for (const Case& c : cases) {
        const SendRowPlan plan = PlanSendRows(c.rows, c.sends);
        EXPECT_EQ(Order(plan), c.order) << c.what;
        EXPECT_EQ(Released(plan), c.released) << c.what;
    }
}

}  // namespace

#include "app/views/strips/StripSendRows.h"

namespace {

// A send row's members fill the body's width b exactly: enable 5 cw - 6, pre/post 8 cw - 2 U, and
// the level and pan L + U each, L = (b - 5 cw - 8 cw + 6) / 2; without panning the level takes
// the rest. The name line stands beside the enable column.
TEST(SendRowWidths, TheMembersOfARowFillTheBody) {
    struct Case {
        int cw, unit, body;
        BOOL panning;
        int enable, prePost, level, pan;
    };
    const Case cases[] = {
        {6, 6, 201, TRUE, 24, 36, 70, 70},   // L = (201 - 30 - 48 + 6) / 2 = 64, a pixel left over
        {7, 7, 233, TRUE, 29, 42, 81, 81},   // L = (233 - 35 - 56 + 6) / 2 = 74
        {6, 6, 201, FALSE, 24, 36, 141, 0},
        {6, 3, 202, TRUE, 24, 42, 68, 68},   // L = 65 with a unit other than the character width
    };
    for (const Case& c : cases) {
        const auto w = CTVStripSendRows::RowWidths(c.cw, c.unit, c.body, c.panning);
        EXPECT_EQ(w.enable, c.enable) << c.cw;
        EXPECT_EQ(w.prePost, c.prePost) << c.cw;
        EXPECT_EQ(w.level, c.level) << c.cw;
        EXPECT_EQ(w.pan, c.pan) << c.cw;
        EXPECT_EQ(w.name, c.body - c.enable);
        if (c.panning && (c.body - 13 * c.cw + 6) % 2 == 0) {
            EXPECT_EQ(w.enable + w.prePost + w.level + w.pan, c.body);
        }
    }
}

}  // namespace
