#include "audio/engine/EngineParts.h"

#include <atomic>

#include "audio/engine/AudConfig.h"
#include "audio/engine/EngineError.h"
#include "foundation/DebugLog.h"

namespace {

class CAbsentEngineParts final : public IAudEngineParts {
public:
    HRESULT ReconfigureDevices() override {
        Absent(m_reconfigureLogged, "device set reconfiguration absent");
        return EngineFail(E_NOTIMPL);
    }
    HRESULT EnableMixThreads(BOOL) override {
        Absent(m_renderLogged, "render engine absent: mix threads not switched");
        return S_FALSE;
    }
    CAudConfig& GetAudConfig() override { return TheAudConfig(); }
    int ExchangeAudConfig(BOOL save) override { return TheAudConfig().Exchange(save); }
    int RunWaveProfiler(BOOL, HWND) override {
        Absent(m_profilerLogged, "wave profiler absent");
        EngineFail(E_NOTIMPL);
        return 0;
    }

private:
    static void Absent(std::atomic<bool>& logged, const char* what) {
        if (!logged.exchange(true)) LogClientPrintf(g_audioEngineLog.GetClient(), 1, "%hs", what);  // the format is widened: %s is wide
    }
    std::atomic<bool> m_reconfigureLogged{false}, m_renderLogged{false}, m_profilerLogged{false};
};

CAbsentEngineParts g_absentParts;

}  // namespace

IAudEngineParts* GetAbsentEngineParts() { return &g_absentParts; }
