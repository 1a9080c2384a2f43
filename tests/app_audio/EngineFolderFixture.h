// A test of the program's audio engine over the virtual wave devices, with settings of its own
// folder (44.1 kHz, 16 bits, 20 ms, the data folder beside them); the engine must be closed again
// by the end, and the devices are reset.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/AudioEngineOpen.h"
#include "audio/engine/EngineRoot.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/NativePath.h"
#include "tests/support/TempDir.h"

class EngineFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ini = TalvoWidePath(dir.file("AUD.INI"));
        std::filesystem::create_directories(dir.file("data"));
        std::ofstream(dir.file("AUD.INI")) << "[Wave]\nProfiledMME=1\nDefaultSampleRate=44100\nBitsPerSample=16\n"
                                              "LatencyMsec=20\n[Aud]\nDataDir=" << dir.file("data") << "\n";
    }
    void TearDown() override {
        EXPECT_EQ(GetAudioEngineOpenCount(), 0);
        while (GetAudioEngineOpenCount() > 0) CloseAudioEngine();
        TalvoWaveResetVirtualDevices();
    }
    AppAudioParts Parts() {
        AppAudioParts parts;
        parts.audIniPath = ini.c_str();
        return parts;
    }

    talvotest::TempDir dir;
    std::u16string ini;
};
