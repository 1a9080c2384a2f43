#include "tests/audio/engine/FakeEngineParts.h"

#include "audio/engine/AudConfig.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/WaveProfiler.h"

namespace fakeparts {

std::vector<std::string> calls;
HRESULT reconfigureResult = S_OK;
bool haveRenderEngine = false;
HRESULT mixThreadsResult = S_OK;
int profilerResult = 1;

void Reset() {
    calls.clear();
    reconfigureResult = S_OK;
    haveRenderEngine = false;
    mixThreadsResult = S_OK;
    profilerResult = 1;
    TheWaveDevSet() = CWaveDevSet{};
    CAudConfig fresh(nullptr);
    TheAudConfig() = fresh;
}

}  // namespace fakeparts

HRESULT CWaveDevSet::Reconfigure() {
    fakeparts::calls.push_back("reconfigure");
    return fakeparts::reconfigureResult;
}

HRESULT CRenderEngine::EnableMixThreads(BOOL flag) {
    fakeparts::calls.push_back(flag ? "mix on" : "mix off");
    return fakeparts::mixThreadsResult;
}

CRenderEngine* GetRenderEngine() {
    static CRenderEngine engine;
    return fakeparts::haveRenderEngine ? &engine : nullptr;
}

CAudConfig::CAudConfig(HMODULE module) : CIniFile(module) {}

int CAudConfig::Exchange(BOOL save) {
    fakeparts::calls.push_back(save ? "aud write" : "aud read");
    return 1;
}

CAudConfig& TheAudConfig() {
    static CAudConfig config(nullptr);
    return config;
}

int RunWaveProfiler(BOOL askAtStart, HWND) {
    fakeparts::calls.push_back(askAtStart ? "profile long" : "profile short");
    return fakeparts::profilerResult;
}
