/*
 * The default sequentially consistent stores keep their order across threads: whoever sees the
 * flag set finds indexes already stored, though a stop may since have reset them to -1.
 */
#include "model/PlayPositionCache.h"

std::atomic<BOOL> g_playCacheActive{FALSE};
std::atomic<LONG> g_playTempoIndex{-1};
std::atomic<LONG> g_playMeterIndex{-1};

void PublishPlayPositionCache(LONG tempoIndex, LONG meterIndex) {
    g_playTempoIndex.store(tempoIndex);
    g_playMeterIndex.store(meterIndex);
    g_playCacheActive.store(TRUE);
}

void ClearPlayPositionCache() {
    g_playCacheActive.store(FALSE);
    g_playTempoIndex.store(-1);
    g_playMeterIndex.store(-1);
}
