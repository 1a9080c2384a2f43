// The views this program has, as the neighbours offer their factories to the view registry.
#pragma once

#include "app/Neighbours.h"

class CViewNeighbours : public CNeighboursOver {
public:
    explicit CViewNeighbours(IAppNeighbours* rest) : CNeighboursOver(rest) {}
    // The big time view's, the overview's, the track view's and the piano roll's factories; every other kind as the neighbours given answer it.
    CBaseAppViewFactory* GetViewFactory(int key) override;
    // The record preview's peak buffer, made at start-up and freed at exit; every other step as
    // the neighbours given answer it.
    HRESULT Step(AppStep step) override;
};
