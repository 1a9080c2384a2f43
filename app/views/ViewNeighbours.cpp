#include "app/views/ViewNeighbours.h"

#include "app/views/BigTimeView.h"

CBaseAppViewFactory* CViewNeighbours::GetViewFactory(int key) {
    if (key == BigTimeViewFactory().GetViewKey()) return &BigTimeViewFactory();
    return CNeighboursOver::GetViewFactory(key);
}
