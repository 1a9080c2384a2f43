#include "audio/engine/EngineParts.h"

#include "audio/engine/AudConfig.h"
#include "audio/engine/EngineError.h"
#include "foundation/DebugLog.h"

HRESULT CAbsentEngineParts::ReconfigureDevices() {
    LogAbsentOnce(m_reconfigureLogged, g_audioEngineLog, "device set reconfiguration absent");
    return EngineFail(E_NOTIMPL);
}

HRESULT CAbsentEngineParts::EnableMixThreads(BOOL) {
    LogAbsentOnce(m_renderLogged, g_audioEngineLog, "render engine absent: mix threads not switched");
    // S_FALSE is a success code, so the last error word stays untouched.
    return S_FALSE;
}

int CAbsentEngineParts::ExchangeAudConfig(BOOL save) { return m_aud.Exchange(save); }

int CAbsentEngineParts::RunWaveProfiler(BOOL, HWND) {
    LogAbsentOnce(m_profilerLogged, g_audioEngineLog, "wave profiler absent");
    EngineFail(E_NOTIMPL);
    return 0;
}
