// The program's start-up and exit steps of the control surfaces: the host made once the main
// window exists and its saved list loaded, and every surface let go at exit. Every other step goes
// to the neighbours given.
#pragma once

#include <memory>

#include "app/Neighbours.h"

class CCtrlSurface;

class CSurfaceStartup final : public CNeighboursOver {
public:
    // rest must outlive this object.
    explicit CSurfaceStartup(IAppNeighbours* rest);
    ~CSurfaceStartup();

    HRESULT Step(AppStep step) override;

private:
    std::unique_ptr<CCtrlSurface> m_host;
};

// The program's host while it runs (null before start-up made it and after exit).
CCtrlSurface* ProgramSurfaceHost();

// The idle step: while a surface is loaded, the sequencer hears MIDI input with the transport
// stopped, as the surfaces' hardware talks to them all the time.
void SurfacesIdle();
