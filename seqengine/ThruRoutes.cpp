/*
 * Flattens the echo settings of a project's non-audio tracks into a table, then tests each short
 * message against that table and sends on what passes. Only building touches the tracks; delivery
 * works from the copied routes and masks and asks the track services for the rest.
 */
#include "seqengine/ThruRoutes.h"

#include <cstring>

#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "model/engine/ProjectServices.h"
#include "model/engine/SeqTrackServices.h"

// Route order counts: the same routes in another order compare unequal.
bool ThruTable::operator==(const ThruTable& other) const {
    return ports == other.ports && std::memcmp(portEchoMasks, other.portEchoMasks, sizeof portEchoMasks) == 0 &&
           routes == other.routes;
}

// Found by id, not through the display order: the order the thru path always echoed in.
std::unique_ptr<ThruTable> BuildThruTable(CSeq* project) {
    if (!project) return nullptr;
    auto table = std::make_unique<ThruTable>();
    table->ports = project->GetServices().seqTracks;
    for (LONG port = 0; port < StripEchoRoute::kInputPorts; ++port)
        table->portEchoMasks[port] = table->ports->GetInputPortEchoMask(port);
    // Ids may have gaps, so an id without a track is skipped; the system track's id ends the walk
    // and gets no route.
    for (LONG id = 0; id < CSeq::kSystemTrackId; ++id) {
        CTrack* track = nullptr;
        if (!project->HasTrackId(id) || FAILED(project->GetTrackById(id, &track)) || !track || track->IsAudioTrack())
            continue;
        StripEchoRoute route;
        track->GetStrip().GetEchoRoute(&route);
        table->routes.push_back(route);
    }
    return table;
}

void CThruRoutes::Deliver(DWORD message, UINT device) {
    // Held to the end of the function, so the table cannot be freed while the loop sends from it.
    const CSwappedTable<ThruTable>::Reader table(m_table);
    if (table) {
        ISeqTrackServices* ports = table->ports;
        const LONG port = static_cast<LONG>(device);
        StripEchoContext context;
        context.portEchoMask = port < StripEchoRoute::kInputPorts ? table->portEchoMasks[port] : 0xFFFF;
        // Read once before the loop, so one message meets the same settings on every route.
        context.reservedChannel = ports->GetReservedInputChannel();
        context.echoCurrentOn = ports->IsEchoCurrentTrackOn();
        context.currentTrackId = ports->GetCurrentTrackId();
        for (const StripEchoRoute& route : table->routes) {
            // Each route starts from the original message, so two passing routes send two separate
            // echoes.
            DWORD echoed = 0;
            if (RouteEcho(route, route.FilterMask(port), context, message, &echoed))
                ports->SendShortMsgToPort(route.output, echoed);
        }
    }
}
