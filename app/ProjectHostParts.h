// What a project's per-project host makes for itself in this program: a control surface that can
// create no remote-control connections yet, an output-destinations table with no routers (so its
// patch map stays empty: it saves a count of 0 and drops what a file lists, as a table whose
// destinations no router reports does), and the project's MIDI plug-in host context from the
// engine objects, and drum maps wrapped in MIDI output routers.
#pragma once

#include "model/SeqPerProjectHost.h"

class CProjectHostParts final : public IPerProjectHostFactory {
public:
    CControlSurface* CreateSurface(CSeqPerProjectHost* host) override;
    CDestinations* CreateDestinations(CSeqPerProjectHost* host) override;
    IProjectFxContext* CreateMidiFxContext(CSeq* project) override;
    IUnknown* CreateDrumMap() override;
    IProjectRouter* CreateRouter(LPCWSTR name, IUnknown* object, const CLSID& classId) override;
};
