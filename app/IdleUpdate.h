// The now-time part of the idle update: the playing project's now time shown at most once per
// "NewTimeUpdateDeltaMs" while the transport runs, and a shown project other than the playing
// one told of its own now time when it changed. Documents hear hint 14, with the now time in
// ticks as the hint's object (NowTicksOfHint).
#pragma once

#include <cstdint>
#include <functional>

#include "app/KeyRouting.h"

class CBaseDocument;
class CObject;

constexpr LONG kHintNowTime = 14;
inline LONG NowTicksOfHint(const CObject* object) { return static_cast<LONG>(reinterpret_cast<intptr_t>(object)); }

class CNowTimeUpdater {
public:
    explicit CNowTimeUpdater(DWORD deltaMs) : m_throttle(deltaMs) {}
    // Shows the playing project's now time (the main frame's time display); may be empty.
    void SetShow(std::function<void(LONG)> show) { m_show = std::move(show); }
    // TRUE while running when this turn updated; while stopped, TRUE when the now time changed.
    // transportTick: where the transport plays the playing project now (null: the project's own
    // now time stands for it).
    BOOL Update(CBaseDocument* shown, CBaseDocument* playing, BOOL running, ULONGLONG clockMs,
                const LONG* transportTick = nullptr);

private:
    CNowTimeThrottle m_throttle;
    LONG m_lastShownOther = -1;
    std::function<void(LONG)> m_show;
};
