#include "audio/engine/AudConfig.h"

#include <atomic>

#include "audio/engine/EngineError.h"
#include "foundation/DebugLog.h"
#include "platform/win/Module.h"

std::u16string AudIniPath(HMODULE module) {
    WCHAR path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return u"AUD.INI";
    std::u16string p(path, n);
    size_t slash = p.find_last_of(u"\\/");
    p.resize(slash == std::u16string::npos ? 0 : slash + 1);
    return p + u"AUD.INI";
}

CAudConfig::CAudConfig(HMODULE module) : CIniFile(module) { m_path = AudIniPath(module); }

// The exchange settles the data and picture folders, which asks the user through the folder
// browser; until that is built the section is neither read nor written and the values stay.
int CAudConfig::Exchange(BOOL) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        LogClientPrintf(g_audioEngineLog.GetClient(), 1, "\"Aud\" section exchange absent: defaults kept");
    EngineFail(E_NOTIMPL);
    return 0;
}

CAudConfig& TheAudConfig() {
    static CAudConfig config(nullptr);
    return config;
}
