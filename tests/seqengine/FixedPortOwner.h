// A port binding for the port numbering alone: the project it names, nobody told of changes.
#pragma once

#include "seqengine/MidiDevices.h"

struct FixedPortOwner final : IPortProjectOwner {
    CSeq* GetPortProject() override { return project; }
    void ApplySyncPorts(CSeq*) override {}
    CSeq* project = nullptr;
};
