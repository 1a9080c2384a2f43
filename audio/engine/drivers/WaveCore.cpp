#include "audio/engine/drivers/WaveCore.h"

#include <atomic>

namespace {
std::atomic<CWaveCore*> g_core{nullptr};
std::atomic<int> g_model{kDriverModelMME};
}  // namespace

CWaveCore* GetCurrentWaveCore() { return g_core.load(); }
int GetDriverModelIndex() { return g_model.load(); }
void SetCurrentWaveCore(CWaveCore* core, int modelIndex) {
    g_model.store(modelIndex);
    g_core.store(core);
}
