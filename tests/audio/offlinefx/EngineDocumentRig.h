// An engine audio document over the engine's fake neighbours, for the tests that name files or
// set bit depths through a real one.
#pragma once

#include <memory>

#include "audio/engine/AudDocument.h"
#include "tests/audio/engine_root/EngineRootFakes.h"

namespace offlinefxtest {

struct EngineDocumentRig {
    // Null when the document cannot be made.
    std::unique_ptr<CAudDocument> Make(LONG rate) {
        services.devices = &devices;
        services.graphs = &graphs;
        services.parts = &parts;
        return std::unique_ptr<CAudDocument>(CAudDocument::Create(services, links, nullptr, rate, 0));
    }
    enginefakes::FakeDeviceSet devices;
    enginefakes::FakeGraphs graphs;
    enginefakes::FakeNeighbours parts;
    EngineServices services;
    AudDocumentLinks links;
};

}  // namespace offlinefxtest
