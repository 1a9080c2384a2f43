// The program's composition makes the time-stretch plug-in through the class registry once its
// server is registered, offers the high-quality engine with it, and the open engine holds it;
// without the server the engine opens without one.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include "audio/engine/EngineRoot.h"
#include "audio/engine/TimeStretch.h"
#include "audio/files/EngineComposition.h"
#include "platform/com/ClassRegistry.h"
#include "platform/win/Module.h"
#include "platform/win/NativePath.h"
#include "tests/audio/engine_join/JoinNeighbours.h"
#include "tests/support/TestDeviceSet.h"

TEST(EngineStretch, TheCompositionMakesTheRegisteredPlugInWithTheEngineAlgorithmsOffered) {
    HRESULT hr = E_FAIL;
    CEngineComposition composition(TheWaveDevSet(), nullptr, AbsentWaveFileFactory(), &hr);
    ASSERT_EQ(hr, S_OK);
    CoInitialize(nullptr);
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(composition.CreateTimeStretch(&object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);

    // The plug-in's SoundTouch turns on flush-to-zero and denormals-are-zero as it loads: the
    // engine's thread keeps its own modes through the registration and the creation.
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved & ~0x8040u);
    const unsigned modes = _mm_getcsr() & ~0x3Fu;
    HMODULE module = LoadLibraryW(TalvoWidePath(TALVO_STRETCH_LIBRARY).c_str());
    ASSERT_NE(module, nullptr);
    auto* registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);
    FreeLibrary(module);

    ASSERT_EQ(composition.CreateTimeStretch(&object), S_OK);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, modes);
    _mm_setcsr(saved);
    ITimeStretch* stretch = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_ITimeStretch, reinterpret_cast<void**>(&stretch)), S_OK);
    LONG set = 0, algorithm = 0;
    EXPECT_EQ(stretch->get_AlgorithmSet(&set), S_OK);
    EXPECT_EQ(set, 3);
    EXPECT_EQ(stretch->get_Algorithm(&algorithm), S_OK);
    EXPECT_EQ(algorithm, 3);
    stretch->Release();
    object->Release();
}

