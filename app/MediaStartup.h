// The program's start-up steps for the Windows Media layer: loaded at start, so Windows Media
// exports can be made, and let go at exit. Every other step goes to the neighbours given.
#pragma once

#include "app/Neighbours.h"

class CMediaStartup final : public CNeighboursOver {
public:
    // rest must outlive this object.
    explicit CMediaStartup(IAppNeighbours* rest) : CNeighboursOver(rest) {}

    HRESULT Step(AppStep step) override;
};
