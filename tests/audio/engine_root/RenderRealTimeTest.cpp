// What the audio thread asks of the render engine (the break check, the device-failure event in
// ASIO mode, the disk thread's priority) allocates nothing. The program's operator new counts the
// allocations of a thread that asks for it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "EngineRootFakes.h"
#include "audio/engine/AudConfig.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/RenderEngine.h"
#include "platform/win/Thread.h"
#include "tests/support/CountingAllocator.h"

using namespace enginefakes;

TEST(RenderRealTime, TheAudioThreadsCallsAllocateNothingAfterWarmUp) {
    FakeDeviceSet devices;
    FakeGraphs graphs;
    FakeNeighbours parts;
    CAudConfig aud(nullptr);
    EngineServices services;
    services.devices = &devices;
    services.graphs = &graphs;
    services.parts = &parts;
    CRenderEngine* engine = nullptr;
    ASSERT_EQ(CRenderEngine::Create(services, &aud, FALSE, 0, &engine), S_OK);
    engine->SetAsioDriver(TRUE);
    ASSERT_EQ(engine->Open(), S_OK);
    AudDocumentLinks links;
    links.renderEngine = engine;
    CAudDocument* doc = CAudDocument::Create(services, links, nullptr, 44100, 0);
    ASSERT_EQ(engine->SetDocument(doc), S_OK);
    ASSERT_EQ(engine->Start(0, TRUE, TRUE), S_OK);
    long counted = -1;
    std::thread audio([&] {
        auto cycle = [&](int i) {
            if (i % 64 == 0) doc->m_breakRequests.fetch_add(1);
            if (!engine->CanRender()) engine->SetBreak(FALSE);
            int p = engine->GetDiskThreadPriority();
            engine->SetDiskThreadPriority(p);
            if (i % 256 == 0) engine->OnEngineEvent(3, E_FAIL, 0);
            (void)engine->IsStreamIdle();
        };
        for (int i = 0; i < 100; ++i) cycle(i);  // warm-up
        talvotest::ResetCounts();
        talvotest::CountAllocationsOnThisThread(true);
        for (int i = 0; i < 20000; ++i) cycle(i);
        talvotest::CountAllocationsOnThisThread(false);
        counted = talvotest::CountedAllocations();
    });
    audio.join();
    EXPECT_EQ(counted, 0);
    delete doc;
    delete engine;
}
