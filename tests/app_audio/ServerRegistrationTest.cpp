// The program's start-up registers the automation server beside it; the engines then make its
// document by name.
#include <gtest/gtest.h>

#include "app/ServerRegistration.h"
#include "audio/engine/TimeStretch.h"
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
    // Unregistered again when it goes, so the store is as it was.
    RegisteredAutomationServer cleanup;
}

// The engine the program opens makes the registered time-stretch plug-in through the class
// registry, with the engine algorithms offered.
class ProgramEngineStretch : public doctest::ProgramProjectTest {};

TEST_F(ProgramEngineStretch, TheOpenEngineHoldsThePlugInWithAlgorithmSetThree) {
    IUnknown* object = GetEngineTimeStretch();
    ASSERT_NE(object, nullptr);
    ITimeStretch* stretch = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_ITimeStretch, reinterpret_cast<void**>(&stretch)), S_OK);
    LONG set = 0;
    EXPECT_EQ(stretch->get_AlgorithmSet(&set), S_OK);
    EXPECT_EQ(set, 3);
    stretch->Release();
}
