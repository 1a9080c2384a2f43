// The absolute times of a stream's events in whole ticks, for comparing with hand-made lists.
#pragma once

#include <vector>

#include "model/Stream.h"

inline std::vector<LONGLONG> AbsTickTimes(CStream* s) {
    std::vector<LONGLONG> out;
    for (LONG i = 0; i < s->GetEventCount(); ++i) {
        LONGLONG t = 0;
        s->GetEventAt(i, &t);
        out.push_back(t / 65536);
    }
    return out;
}
