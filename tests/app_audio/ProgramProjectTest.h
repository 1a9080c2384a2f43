// What the tests of the program's project documents share: the program's project services as its
// start-up makes them, over an engine opened on the virtual devices of a document folder, and
// new documents over them.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "app/AudioEngineOpen.h"
#include "app/ProjectEngineObjects.h"
#include "app/ProjectHostParts.h"
#include "app/ProjectStripLink.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/LegacyBusRouting.h"
#include "app/documents/LegacyMixerCurves.h"
#include "app/documents/LoadFinishingParts.h"
#include "app/documents/OmfImportNotices.h"
#include "app/documents/ProjectMetricsGatherer.h"
#include "audio/engine/EngineRoot.h"
#include "model/engine/ProjectServices.h"
#include "projectfiles/ProjectOpen.h"
#include "tests/app_audio/DocumentFolder.h"
#include "tests/app_audio/RegisteredAutomationServer.h"

namespace doctest {

class ProgramProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(folder.SetUp());
        const std::string extra = AudSettings();
        if (!extra.empty()) std::ofstream(folder.dir.file("AUD.INI"), std::ios::app) << extra;
        ASSERT_TRUE(server.registered);
        AppAudioParts parts;
        parts.audIniPath = folder.audIni.c_str();
        audio = std::make_unique<CAppAudioEngine>(parts);
        ASSERT_EQ(audio->Open(kDriverModeMME, nullptr, nullptr), kAudioOpenOk);
        engine = std::make_unique<CProjectEngineObjects>(audio.get());
        services.engineObjects = engine.get();
        services.trackLink = &trackLink;
        services.stripLink = &stripLink;
        services.hostParts = &hostParts;
        services.projectFiles = &formats;
    }
    void TearDown() override {
        if (audio && audio->IsOpen()) audio->Close();
        engine.reset();
        audio.reset();
        folder.TearDown();
    }
    // Lines added to the engine settings' [Aud] section before the engine opens.
    virtual std::string AudSettings() const { return {}; }
    std::unique_ptr<CFenwirthMFCDoc> NewDoc() {
        auto doc = std::make_unique<CFenwirthMFCDoc>(services, audio.get(), nullptr);
        doc->m_bAutoDelete = FALSE;
        return doc;
    }

    DocumentFolder folder;
    talvotest::TempDir& dir = folder.dir;
    RegisteredAutomationServer server;
    std::unique_ptr<CAppAudioEngine> audio;
    std::unique_ptr<CProjectEngineObjects> engine;
    CProjectTrackLink trackLink;
    CProjectStripLink stripLink;
    CProjectHostParts hostParts;
    CProjectMetricsGatherer metrics{&CProjectEngineObjects::EngineDocument};
    CLegacyBusRouting routing{&CProjectEngineObjects::EngineDocument};
    CProgramLoadFinishing loadFinishing{&CProjectEngineObjects::EngineDocument};
    CProgramLegacyAudioReaders legacyAudio;
    CProgramLegacyMixer legacyMixer;
    CProgramOmfNotices omfNotices;
    CProjectFileFormats formats{&metrics, &routing, &loadFinishing, &legacyMixer, &legacyAudio, &omfNotices};
    ProjectServices services;
};

}  // namespace doctest
