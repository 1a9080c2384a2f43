// A project of the program's engine objects for a benchmark: the machine's engine settings
// (BenchMachine.h) and its data folder as the project's audio folder.
#pragma once

#include <string>

#include "audio/engine/AudDocument.h"
#include "platform/win/NativePath.h"
#include "tests/app_audio/ModelSession.h"

namespace benchmachine {

struct Session {
    explicit Session(const std::string& folder) : ini(TalvoWidePath(folder + "/AUD.INI")), model(Parts(ini)) {
        if (Ok()) model.Document()->SetDataFolder(TalvoWidePath(folder + "/data").c_str());
    }
    bool Ok() { return model.project && model.Document(); }
    static AppAudioParts Parts(const std::u16string& path) {
        AppAudioParts parts;
        parts.audIniPath = path.c_str();
        return parts;
    }

    // Kept for as long as the engine may read its settings.
    const std::u16string ini;
    clipstest::ModelSession model;
};

}  // namespace benchmachine
