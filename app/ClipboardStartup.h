// The program's start-up and exit steps of the clipboard: its formats registered at start, the
// clipboard holder emptied at exit (its project closed while the program still runs). Every other
// step goes to the neighbours given.
#pragma once

#include "app/Neighbours.h"

class CClipboardStartup final : public CNeighboursOver {
public:
    // rest must outlive this object.
    explicit CClipboardStartup(IAppNeighbours* rest) : CNeighboursOver(rest) {}

    HRESULT Step(AppStep step) override;
};
