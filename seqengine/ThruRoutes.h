// The routing of MIDI thru as the timer pass reads it: a table of the bound project's MIDI tracks'
// echo settings, built on the UI thread from the model and swapped in whole. The pass reads it
// through one atomic pointer and never touches a track; a table that was swapped out is freed only
// once no pass can still be reading it.
#pragma once

#include <memory>
#include <vector>

#include "model/StripEchoRoute.h"
#include "seqengine/SwappedTable.h"

class CSeq;
struct ISeqTrackServices;

struct ThruTable {
    // The project's track services: the current track and the global echo settings are its
    // atomics, read at each message; sends to hardware ports go through it.
    ISeqTrackServices* ports = nullptr;
    WORD portEchoMasks[StripEchoRoute::kInputPorts] = {};
    // The MIDI tracks by id.
    std::vector<StripEchoRoute> routes;

    bool operator==(const ThruTable& other) const;
};

// UI thread: the table of the project (null: none).
std::unique_ptr<ThruTable> BuildThruTable(CSeq* project);

class CThruRoutes {
public:
    CThruRoutes() = default;
    CThruRoutes(const CThruRoutes&) = delete;
    CThruRoutes& operator=(const CThruRoutes&) = delete;

    // UI thread: swaps the table in when it differs from the one in force; TRUE when it did.
    BOOL Publish(std::unique_ptr<ThruTable> table) { return m_table.Publish(std::move(table)); }
    // Timer pass: echoes a short message from an input device through every track that echoes
    // it. Takes no lock and allocates nothing.
    void Deliver(DWORD message, UINT device);

    // The tables swapped out and not freed yet (a pass was reading when they went).
    size_t GetRetiredCount() const { return m_table.GetRetiredCount(); }

private:
    CSwappedTable<ThruTable> m_table;
};
