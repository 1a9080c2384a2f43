#include "audio/engine/EngineParts.h"

#include <atomic>

#include "audio/engine/AudConfig.h"
#include "audio/engine/EngineError.h"
#include "foundation/DebugLog.h"

namespace {

class CAbsentEngineParts final : public IAudEngineParts {
public:
    HRESULT ReconfigureDevices() override {
        LogAbsentOnce(m_reconfigureLogged, g_audioEngineLog, "device set reconfiguration absent");
        return EngineFail(E_NOTIMPL);
    }
    HRESULT EnableMixThreads(BOOL) override {
        LogAbsentOnce(m_renderLogged, g_audioEngineLog, "render engine absent: mix threads not switched");
        return S_FALSE;
    }
    CAudConfig& GetAudConfig() override { return TheAudConfig(); }
    int ExchangeAudConfig(BOOL save) override { return TheAudConfig().Exchange(save); }
    int RunWaveProfiler(BOOL, HWND) override {
        LogAbsentOnce(m_profilerLogged, g_audioEngineLog, "wave profiler absent");
        EngineFail(E_NOTIMPL);
        return 0;
    }

private:
    std::atomic<bool> m_reconfigureLogged{false}, m_renderLogged{false}, m_profilerLogged{false};
};

CAbsentEngineParts g_absentParts;

}  // namespace

IAudEngineParts* GetAbsentEngineParts() { return &g_absentParts; }
