/*
 * Backs the engine-parts interface with one shared object whose recorded methods append a short
 * text to a common list and hand back answers held in namespace variables. Those variables outlive
 * a test, so a test starts with Reset, sets the answers it wants, passes Parts() to the object
 * under test and then compares the list.
 */
#include "tests/audio/engine/FakeEngineParts.h"

#include "audio/engine/AudConfig.h"
#include "audio/engine/EngineParts.h"
#include "audio/engine/WaveDevSet.h"
#include "tests/support/TestDeviceSet.h"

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
    ResetWaveDevSet(TheWaveDevSet());
    Parts()->GetAudConfig() = CAudConfig(nullptr);
}

}  // namespace fakeparts

namespace {

struct FakeParts final : IAudEngineParts {
    HRESULT ReconfigureDevices() override {
        fakeparts::calls.push_back("reconfigure");
        return fakeparts::reconfigureResult;
    }
    HRESULT EnableMixThreads(BOOL flag) override {
        // Without a render engine the call answers S_FALSE and adds nothing to calls, whatever
        // mixThreadsResult holds.
        if (!fakeparts::haveRenderEngine) return S_FALSE;
        fakeparts::calls.push_back(flag ? "mix on" : "mix off");
        return fakeparts::mixThreadsResult;
    }
    CAudConfig& GetAudConfig() override { return aud; }
    int ExchangeAudConfig(BOOL save) override {
        fakeparts::calls.push_back(save ? "aud write" : "aud read");
        return 1;
    }
    int RunWaveProfiler(BOOL askAtStart, HWND) override {
        fakeparts::calls.push_back(askAtStart ? "profile long" : "profile short");
        return fakeparts::profilerResult;
    }
    CAudConfig aud{nullptr};
};

}  // namespace

IAudEngineParts* fakeparts::Parts() {
    // Built on the first call and shared from then on, which is how Reset reaches the same aud
    // that the object under test used.
    static FakeParts parts;
    return &parts;
}
