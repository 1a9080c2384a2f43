#include "seqengine/ThruRoutes.h"

#include <cstring>
#include <thread>

#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "model/engine/ProjectServices.h"
#include "model/engine/SeqTrackServices.h"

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

CThruRoutes::~CThruRoutes() {
    Publish(nullptr);
    while (!m_retired.empty()) {
        std::this_thread::yield();
        FreeRetired();
    }
}

BOOL CThruRoutes::Publish(std::unique_ptr<ThruTable> table) {
    ThruTable* current = m_table.load(std::memory_order_acquire);
    if (current == table.get() || (current && table && *current == *table)) {
        FreeRetired();
        return FALSE;
    }
    ThruTable* old = m_table.exchange(table.release(), std::memory_order_seq_cst);
    if (old) m_retired.push_back(old);
    FreeRetired();
    return TRUE;
}

void CThruRoutes::FreeRetired() {
    if (m_retired.empty() || m_readers.load(std::memory_order_seq_cst) != 0) return;
    for (ThruTable* t : m_retired) delete t;
    m_retired.clear();
}

void CThruRoutes::Deliver(DWORD message, UINT device) {
    m_readers.fetch_add(1, std::memory_order_seq_cst);
    if (const ThruTable* table = m_table.load(std::memory_order_seq_cst)) {
        ISeqTrackServices* ports = table->ports;
        const LONG port = static_cast<LONG>(device);
        StripEchoContext context;
        context.portEchoMask = port < StripEchoRoute::kInputPorts ? table->portEchoMasks[port] : 0xFFFF;
        context.reservedChannel = ports->GetReservedInputChannel();
        context.echoCurrentOn = ports->IsEchoCurrentTrackOn();
        context.currentTrackId = ports->GetCurrentTrackId();
        for (const StripEchoRoute& route : table->routes) {
            DWORD echoed = 0;
            if (RouteEcho(route, route.FilterMask(port), context, message, &echoed))
                ports->SendShortMsgToPort(route.output, echoed);
        }
    }
    m_readers.fetch_sub(1, std::memory_order_seq_cst);
}
