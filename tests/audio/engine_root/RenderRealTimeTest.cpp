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

namespace {
thread_local bool t_renderCounting = false;
std::atomic<long> g_renderAllocations{0};

void* RenderCountedAlloc(std::size_t size) {
    if (t_renderCounting) g_renderAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* RenderCountedAlignedAlloc(std::size_t size, std::size_t align) {
    if (t_renderCounting) g_renderAllocations.fetch_add(1, std::memory_order_relaxed);
    void* p = nullptr;
    if (posix_memalign(&p, std::max(align, sizeof(void*)), size ? size : 1) != 0) return nullptr;
    return p;
}
}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    void* p = RenderCountedAlloc(size);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return RenderCountedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return RenderCountedAlloc(size); }
void* operator new(std::size_t size, std::align_val_t a) {
    void* p = RenderCountedAlignedAlloc(size, std::size_t(a));
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size, std::align_val_t a) { return operator new(size, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return RenderCountedAlignedAlloc(size, std::size_t(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return RenderCountedAlignedAlloc(size, std::size_t(a));
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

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
        t_renderCounting = true;
        for (int i = 0; i < 20000; ++i) cycle(i);
        t_renderCounting = false;
        counted = g_renderAllocations.load();
    });
    audio.join();
    EXPECT_EQ(counted, 0);
    delete doc;
    delete engine;
}
