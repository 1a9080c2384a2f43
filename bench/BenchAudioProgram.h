// The program with an open audio engine for the window benchmarks whose projects need an audio
// graph: the settings in a folder of the run's own (the automation server registered in it, so
// strip and bus parameters come from the automation document), the engine on the virtual sound
// card, and a one-note song to open.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

#include "app/AudioEngineOpen.h"
#include "app/documents/AudioFileImport.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/drivers/WaveCore.h"
#include "bench/BenchProgram.h"
#include "commands/undo/UndoComposite.h"
#include "model/Seq.h"
#include "model/XTime.h"
#include "tests/app_audio/RegisteredAutomationServer.h"
#include "tests/support/TestDeviceSet.h"

namespace benchui {

inline bool WriteOneNoteSong(const std::string& path) {
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(smf, 1, sizeof smf, f) == sizeof smf;
    return std::fclose(f) == 0 && ok;
}

// The settings folder (/tmp/<name>_XXXXXX, removed at the end) as TALVO_HOME, the virtual sound
// card unless the run names another.
struct ScratchSettings {
    explicit ScratchSettings(const std::string& name) {
        std::string pattern = "/tmp/" + name + "_XXXXXX";
        if (const char* made = mkdtemp(pattern.data())) {
            home = made;
            setenv("TALVO_HOME", made, 1);
        }
        if (!getenv("TALVO_AUDIO")) setenv("TALVO_AUDIO", "virtual", 1);
    }
    ~ScratchSettings() {
        std::error_code ignored;
        if (!home.empty()) std::filesystem::remove_all(home, ignored);
    }
    std::string home;
};

// Members go in the reverse order: the program's scene before the engine, the engine before the
// settings it reads.
struct AudioProgram {
    explicit AudioProgram(const std::string& name) : settings(name) {}
    ScratchSettings settings;
    RegisteredAutomationServer server;
    struct OpenEngine {
        std::unique_ptr<CAppAudioEngine> engine;
        ~OpenEngine() {
            if (engine && engine->IsOpen()) engine->Close();
        }
    } audio;
    std::u16string audIni;
    ProgramScene program;
    std::string why = "no automation server";

    // The engine opened and the song (write's, else one note) open in the program; registered as
    // for ProgramScene::Open.
    bool Open(const std::string& name, const std::function<void(CFenwirthApp&)>& registered = {},
              const std::function<bool(const std::string&)>& write = {}) {
        if (!server.registered) return false;
        const std::u16string ini(settings.home.begin(), settings.home.end());
        audIni = ini + u"/AUD.INI";
        AppAudioParts parts;
        parts.audIniPath = audIni.c_str();
        audio.engine = std::make_unique<CAppAudioEngine>(TheWaveDevSet(), parts);
        why = "no audio engine";
        if (audio.engine->Open(kDriverModeMME, nullptr, nullptr) != kAudioOpenOk) return false;
        program.audio = audio.engine.get();
        const bool open = program.Open(name, write ? write : std::function<bool(const std::string&)>(WriteOneNoteSong),
                                       registered);
        why = program.why;
        return open;
    }
};

// The wave file imported at time 0 onto count new tracks after the last, each import's undo step
// kept in imports; false at the first import that fails.
inline bool ImportOnNewTracks(CSeq* seq, const std::u16string& path, int count,
                              std::vector<std::unique_ptr<CUndoComposite>>* imports) {
    for (int i = 0; i < count; ++i) {
        auto group = std::make_unique<CUndoComposite>(kImportAudioUndoName);
        LONG index = seq->GetTrackCount(FALSE);
        CXTime start(seq->GetTimeServer(), 0);
        if (!ImportAudioFile(group.get(), seq, nullptr, &index, &start, FALSE, 0, path.c_str(), FALSE, nullptr))
            return false;
        imports->push_back(std::move(group));
    }
    return true;
}

}  // namespace benchui
