// A test fixture with the program's project services as its start-up makes them, over the
// program's audio engine opened on the virtual devices of a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/AudioEngineOpen.h"
#include "app/ProjectEngineObjects.h"
#include "app/ProjectHostParts.h"
#include "app/ProjectStripLink.h"
#include "model/engine/ProjectServices.h"
#include "tests/app_audio/DocumentFolder.h"
#include "tests/app_audio/RegisteredAutomationServer.h"

class ProgramEngineTest : public ::testing::Test {
protected:
    // services.projectFiles stays what the fixture set before.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(folder.SetUp());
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
    }
    // The fixture's documents go first.
    void TearDown() override {
        if (audio && audio->IsOpen()) audio->Close();
        engine.reset();
        audio.reset();
        folder.TearDown();
    }

    doctest::DocumentFolder folder;
    RegisteredAutomationServer server;
    std::unique_ptr<CAppAudioEngine> audio;
    std::unique_ptr<CProjectEngineObjects> engine;
    CProjectTrackLink trackLink;
    CProjectStripLink stripLink;
    CProjectHostParts hostParts;
    ProjectServices services;
};
