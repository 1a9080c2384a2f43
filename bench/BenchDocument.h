// A project document of the program's own parts over the engine opened on the virtual devices,
// with the project services the program's start-up composes, for the benchmarks that run the
// document's commands (renders, freezes, copies). The machine (bench/BenchMachine.h) is set up
// first; the engine is closed when this goes.
#pragma once

#include <memory>
#include <string>

#include "app/AudioEngineOpen.h"
#include "app/ProjectClipEffects.h"
#include "app/ProjectEngineObjects.h"
#include "app/ProjectHostParts.h"
#include "app/ProjectStripLink.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/drivers/WaveCore.h"
#include "model/Seq.h"
#include "platform/win/NativePath.h"
#include "tests/app_audio/ProgramFileFormats.h"
#include "tests/support/TestDeviceSet.h"

namespace benchmachine {

struct ProgramDocument {
    // The engine with the settings of the folder's AUD.INI; error: empty when the document holds
    // an empty project the engine plays.
    explicit ProgramDocument(const std::string& folder)
        : ini(TalvoWidePath(folder + "/AUD.INI")), audio(TheWaveDevSet(), Parts(ini)), engine(&audio) {
        if (audio.Open(kDriverModeMME, nullptr, nullptr) != kAudioOpenOk) {
            error = "no audio engine";
            return;
        }
        services.engineObjects = &engine;
        services.trackLink = &trackLink;
        services.stripLink = &stripLink;
        services.hostParts = &hostParts;
        services.clipEffects = &clipEffects;
        services.projectFiles = &formats.formats;
        doc = std::make_unique<CFenwirthMFCDoc>(services, &audio, nullptr);
        doc->m_bAutoDelete = FALSE;
        if (!doc->InitEmptyProject()) {
            error = "no project";
            return;
        }
        engine.SetEngineSeq(doc->GetSeq());
    }
    ~ProgramDocument() {
        doc.reset();
        audio.Close();
    }
    ProgramDocument(const ProgramDocument&) = delete;
    ProgramDocument& operator=(const ProgramDocument&) = delete;
    static AppAudioParts Parts(const std::u16string& ini) {
        AppAudioParts parts;
        parts.audIniPath = ini.c_str();
        return parts;
    }

    std::u16string ini;
    CAppAudioEngine audio;
    CProjectEngineObjects engine;
    ProgramFileFormats formats;
    CProjectTrackLink trackLink;
    CProjectStripLink stripLink;
    CProjectHostParts hostParts;
    CProjectClipEffects clipEffects;
    ProjectServices services;
    std::unique_ptr<CFenwirthMFCDoc> doc;
    std::string error;
};

}  // namespace benchmachine
