// The program's start-up registers the servers beside it; the engines then make the automation
// document by name, the time-stretch plug-in and the click's loop player by class.
#include <gtest/gtest.h>

#include "app/AudioEngineOpen.h"
#include "app/ServerRegistration.h"
#include "app/documents/ClipAudioStretch.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/engine/TimeStretch.h"
#include "midiplugins/host/MetronomeClickVoice.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Unknown.h"
#include "audio/engine/EngineRoot.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/app_audio/RegisteredAutomationServer.h"

TEST(ServerRegistration, TheServerBesideTheProgramRegistersAndIsMadeByName) {
    CLSID clsid{};
    // Nothing registered yet in the test's own store.
    EXPECT_NE(CLSIDFromProgID(u"Automation.AutomationDoc.5", &clsid), S_OK);
    ASSERT_EQ(RegisterBundledServers(), S_OK);
    ASSERT_EQ(CLSIDFromProgID(u"Automation.AutomationDoc.5", &clsid), S_OK);
    IUnknown* doc = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&doc)), S_OK);
    ASSERT_NE(doc, nullptr);
    doc->Release();
    // The time-stretch plug-in beside it, with the runtime it loads.
    IUnknown* stretch = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_Stretch, nullptr, CLSCTX_INPROC_SERVER, IID_ITimeStretch, reinterpret_cast<void**>(&stretch)),
              S_OK);
    stretch->Release();
    // The loop player the audio click plays through, from its module beside the program.
    ILoopDeck* player = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_LoopDeck, nullptr, CLSCTX_INPROC_SERVER, IID_ILoopDeck, reinterpret_cast<void**>(&player)),
              S_OK);
    BOOL enabled = TRUE;
    EXPECT_EQ(player->get_MetronomeEnabled(&enabled), S_OK);
    EXPECT_FALSE(enabled);
    player->Release();
    // Unregistered again when they go, so the store is as it was.
    RegisteredAutomationServer cleanup;
    RegisteredServerModule loopDeckCleanup(u"LOOPDECK.DLL");
}

// The engine the program opens makes the registered time-stretch plug-in through the class
// registry, with the engine algorithms offered.
class ProgramEngineStretch : public doctest::ProgramProjectTest {};

TEST_F(ProgramEngineStretch, TheOpenEngineHoldsThePlugInWithAlgorithmSetThree) {
    IUnknown* object = audio->TimeStretch();
    ASSERT_NE(object, nullptr);
    ITimeStretch* stretch = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_ITimeStretch, reinterpret_cast<void**>(&stretch)), S_OK);
    LONG set = 0;
    EXPECT_EQ(stretch->get_AlgorithmSet(&set), S_OK);
    EXPECT_EQ(set, 3);
    stretch->Release();
}

// A document's clip stretch asks the document's own engine: one made without an engine cannot
// stretch even while another engine holds the plug-in, and none can once that engine closed.
TEST_F(ProgramEngineStretch, AClipStretchAsksItsOwnDocumentsEngine) {
    auto doc = NewDoc();
    CFenwirthMFCDoc bare(services, nullptr, nullptr);
    bare.m_bAutoDelete = FALSE;
    CProjectClipStretch withEngine(*doc);
    CProjectClipStretch without(bare);
    EXPECT_TRUE(withEngine.CanStretchAudio());
    EXPECT_FALSE(without.CanStretchAudio());
    EXPECT_EQ(TimeStretchOf(bare.GetAudioEngine()), nullptr);
    audio->Close();
    EXPECT_EQ(audio->TimeStretch(), nullptr);
    EXPECT_FALSE(withEngine.CanStretchAudio());
}
