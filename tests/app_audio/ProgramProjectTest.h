// What the tests of the program's project documents share: the program's project services as its
// start-up makes them, over an engine opened on the virtual devices of a document folder, and
// new documents over them.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/AudioEngineOpen.h"
#include "app/ProjectClipEffects.h"
#include "app/ProjectEngineObjects.h"
#include "app/ProjectHostParts.h"
#include "app/ProjectStripLink.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/engine/EngineRoot.h"
#include "model/engine/ProjectServices.h"
#include "platform/user/Message.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/win/Module.h"
#include "platform/win/NativePath.h"
#include "platform/win/Resource.h"
#include "projectfiles/ProjectOpen.h"
#include "tests/app_audio/DocumentFolder.h"
#include "tests/app_audio/ProgramFileFormats.h"
#include "tests/app_audio/RegisteredAutomationServer.h"
#include "tests/support/RunTool.h"
#include "tests/support/TestDeviceSet.h"

namespace doctest {

class ProgramProjectTest : public ::testing::Test, protected ProgramFileFormats {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(folder.SetUp());
        const std::string extra = AudSettings();
        if (!extra.empty()) std::ofstream(folder.dir.file("AUD.INI"), std::ios::app) << extra;
        ASSERT_TRUE(server.registered);
        if (WithStretch()) {
            stretchServer.emplace();
            ASSERT_TRUE(stretchServer->registered);
        }
        AppAudioParts parts;
        parts.audIniPath = folder.audIni.c_str();
        parts.progress = ProgressSink();
        audio = std::make_unique<CAppAudioEngine>(TheWaveDevSet(), parts);
        ASSERT_EQ(audio->Open(kDriverModeMME, nullptr, nullptr), kAudioOpenOk);
        engine = std::make_unique<CProjectEngineObjects>(audio.get());
        services.engineObjects = engine.get();
        services.trackLink = &trackLink;
        services.stripLink = &stripLink;
        services.hostParts = &hostParts;
        services.clipEffects = &clipEffects;
        services.projectFiles = &formats;
    }
    void TearDown() override {
        if (audio && audio->IsOpen()) audio->Close();
        engine.reset();
        audio.reset();
        stretchServer.reset();
        folder.TearDown();
    }
    // Whether the time-stretch plug-in is registered before the engine opens.
    virtual bool WithStretch() const { return true; }
    // Lines added to the engine settings' [Aud] section before the engine opens.
    virtual std::string AudSettings() const { return {}; }
    // The engine's progress sink (null: the program's progress dialog).
    virtual CAudProgressAdvise* ProgressSink() { return nullptr; }
    std::unique_ptr<CFenwirthMFCDoc> NewDoc() {
        auto doc = std::make_unique<CFenwirthMFCDoc>(services, audio.get(), nullptr);
        doc->m_bAutoDelete = FALSE;
        return doc;
    }
    // A document opened on the song csvmidi makes of csv (song.mid in the folder), the engine's
    // project; null, with the failure recorded, when csvmidi or the open fails.
    std::unique_ptr<CFenwirthMFCDoc> OpenCsvSong(const std::string& csv) {
        std::ofstream(dir.file("song.csv")) << csv;
        const std::string song = dir.file("song.mid");
        if (!talvotest::CheckPasses("csvmidi '" + dir.file("song.csv") + "' '" + song + "'")) {
            ADD_FAILURE() << "csvmidi refused the song";
            return nullptr;
        }
        auto doc = NewDoc();
        if (!doc->OnOpenDocument(TalvoWidePath(song).c_str())) {
            ADD_FAILURE() << "the song did not open: " << doc->GetLastFileResult();
            return nullptr;
        }
        engine->SetEngineSeq(doc->GetSeq());
        return doc;
    }

    DocumentFolder folder;
    talvotest::TempDir& dir = folder.dir;
    RegisteredAutomationServer server;
    // The engine makes the time-stretch plug-in as it opens, as in the program.
    std::optional<RegisteredStretchServer> stretchServer;
    std::unique_ptr<CAppAudioEngine> audio;
    std::unique_ptr<CProjectEngineObjects> engine;
    CProjectTrackLink trackLink;
    CProjectStripLink stripLink;
    CProjectHostParts hostParts;
    CProjectClipEffects clipEffects;
    ProjectServices services;
};

// The same with the program's resource library loaded, for tests that make its windows.
class ProgramWindowsTest : public ProgramProjectTest {
protected:
    void SetUp() override {
        ProgramProjectTest::SetUp();
        if (HasFatalFailure()) return;
        library = LoadLibraryW(u"ZIZIZU14.dll");
        ASSERT_NE(library, nullptr);
        AfxSetResourceHandle(library);
        MessageBoxClearLog();
    }
    void TearDown() override {
        // A main window a test destroyed asked the thread to quit, as it ends the program; the
        // next test runs on this thread, and a quit left waiting would end its first modal loop.
        MSG quit;
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        if (library) FreeLibrary(library);
        ProgramProjectTest::TearDown();
    }
    HMODULE library = nullptr;
};

}  // namespace doctest
