// The program's audio engine playing a project's engine document through the render engine, the
// device set and the audio thread into a virtual device for 10 s of virtual time: after warm-up
// the audio thread allocates nothing and opens or writes no file, also in the engine root's calls
// it makes (render permission, document, stop requests). Its own program, because it replaces
// operator new and delete and the file calls (counting only on the audio thread).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <thread>

#include "app/AudioEngineOpen.h"
#include "app/ProjectEngineObjects.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineDeviceAdapters.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/drivers/WaveCore.h"
#include "model/Seq.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/NativePath.h"
#include "platform/win/Thread.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/audio/engine_root/EngineRootFakes.h"
#include "tests/support/MmPacer.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualClock.h"

// After the project's headers: fcntl.h's lock macros would clash with the stream interface's names.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {
thread_local bool t_audioThread = false;
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
std::atomic<long> g_fileCalls{0};

bool Counting() { return t_audioThread && g_counting.load(std::memory_order_relaxed); }

void* RtCountedAlloc(std::size_t size) {
    if (Counting()) g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* RtCountedAlignedAlloc(std::size_t size, std::size_t align) {
    if (Counting()) g_allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = nullptr;
    if (posix_memalign(&p, std::max(align, sizeof(void*)), size ? size : 1) != 0) return nullptr;
    return p;
}
}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    void* p = RtCountedAlloc(size);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return RtCountedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return RtCountedAlloc(size); }
void* operator new(std::size_t size, std::align_val_t align) {
    void* p = RtCountedAlignedAlloc(size, static_cast<std::size_t>(align));
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return RtCountedAlignedAlloc(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return RtCountedAlignedAlloc(size, static_cast<std::size_t>(align));
}

// The next definition of a C function (dlsym's object pointer copied into the function pointer).
template <typename Fn>
Fn AppRtNext(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    Fn fn = nullptr;
    std::memcpy(&fn, &symbol, sizeof fn);
    return fn;
}

// File and log calls: counted on the audio thread, then passed to the next definition.
extern "C" {
int open(const char* path, int flags, ...) {
    if (Counting()) g_fileCalls.fetch_add(1);
    using Fn = int (*)(const char*, int, ...);
    static Fn next = AppRtNext<Fn>("open");
    va_list ap;
    va_start(ap, flags);
    mode_t mode = (flags & O_CREAT) ? mode_t(va_arg(ap, int)) : 0;
    va_end(ap);
    return next(path, flags, mode);
}
FILE* fopen(const char* path, const char* mode) {
    if (Counting()) g_fileCalls.fetch_add(1);
    using Fn = FILE* (*)(const char*, const char*);
    static Fn next = AppRtNext<Fn>("fopen");
    return next(path, mode);
}
ssize_t write(int fd, const void* buffer, size_t count) {
    if (Counting()) g_fileCalls.fetch_add(1);
    using Fn = ssize_t (*)(int, const void*, size_t);
    static Fn next = AppRtNext<Fn>("write");
    return next(fd, buffer, count);
}
}

namespace {

// The graph output as the audio thread pulls it: the pull marks the thread that makes it.
class AppRtMarkingOutput final : public IAudioOutputPull {
public:
    explicit AppRtMarkingOutput(IAudioOutputPull& inner) : m_inner(inner) {}
    BOOL HasEnded() override {
        t_audioThread = true;
        return m_inner.HasEnded();
    }
    HRESULT Deliver() override {
        t_audioThread = true;
        return m_inner.Deliver();
    }
    BOOL HasStreamsToFeed() override { return m_inner.HasStreamsToFeed(); }

private:
    IAudioOutputPull& m_inner;
};

TEST(AppAudioRealTime, TheCountersSeeCallsOnTheMarkedThread) {
    const long before = g_fileCalls.load();
    g_counting.store(true);
    std::thread t([] {
        t_audioThread = true;
        if (FILE* f = fopen("/dev/null", "w")) fclose(f);
        ::operator delete(::operator new(16));  // an explicit call, never elided
        t_audioThread = false;
    });
    t.join();
    g_counting.store(false);
    EXPECT_GE(g_fileCalls.load() - before, 1);
    EXPECT_GE(g_allocations.load(), 1);
    g_allocations.store(0);
    g_fileCalls.store(0);
}

TEST(AppAudioRealTime, AProjectStreamsTenSecondsWithoutAllocatingOrTouchingFiles) {
    talvotest::TempDir dir;
    std::ofstream(dir.file("AUD.INI")) << "[Wave]\nProfiledMME=1\nDefaultSampleRate=44100\nBitsPerSample=16\n"
                                          "LatencyMsec=10\n[Aud]\nDataDir=" << dir.file("data") << "\nPictureDir=" << dir.file("pictures")
                                          << "\n";
    const std::u16string ini = TalvoWidePath(dir.file("AUD.INI"));
    TalvoClockUseVirtual(true);
    TalvoClockSet(1000000);
    ASSERT_TRUE(TalvoWaveSetVirtualDevices(devsettest::TwoWaySetup(dir.file("out.wav"))));
    std::vector<float> pcm(size_t(44100) * 2);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = float(0.25 * std::sin(double(i / 2) * 0.05));
    devsettest::PcmGraph graph(pcm, 2, true);
    AppRtMarkingOutput output(graph);
    enginefakes::FakeGraphs graphs;
    {
        AppAudioParts parts;
        parts.output = &output;
        parts.graphs = &graphs;
        parts.audIniPath = ini.c_str();
        CAppAudioEngine audio(parts);
        CProjectEngineObjects engine(&audio);
        SetProjectEngineObjects(&engine);
        ASSERT_EQ(audio.Open(kDriverModeMME, nullptr, nullptr), kAudioOpenOk);
        CSeq* project = CSeq::CreateProject(nullptr, TRUE, 0);
        ASSERT_NE(project, nullptr);
        ASSERT_NE(CProjectEngineObjects::EngineDocument(project->GetAudioDocument()), nullptr);
        CRenderEngine* render = GetRenderEngineObject();
        ASSERT_NE(render, nullptr);
        ASSERT_EQ(render->SetState(CRenderEngine::kRunning), S_OK);
        // Warm-up: a second of virtual time.
        for (int t = 0; t < 1000; t += 10) {
            ASSERT_TRUE(TalvoMmAdvance(10));
            Sleep(1);
        }
        const LONG pullsBefore = graph.pulls.load();
        g_counting.store(true);
        for (int t = 0; t < 10000; t += 10) {
            ASSERT_TRUE(TalvoMmAdvance(10));
            Sleep(1);
        }
        g_counting.store(false);
        // It really streamed (under the sanitizers it may fall behind the virtual clock, which
        // only costs buffers).
        EXPECT_GT(graph.pulls.load() - pullsBefore, 20);
        EXPECT_EQ(g_allocations.load(), 0);
        EXPECT_EQ(g_fileCalls.load(), 0);
        EXPECT_EQ(audio.Devices()->Hosts().EndedCount(), 0);
        EXPECT_FALSE(audio.OnIdle());  // nothing asked for a stop
        EXPECT_EQ(render->SetState(CRenderEngine::kStopped), S_OK);
        EXPECT_EQ(CSeq::Close(project), S_OK);
        audio.Close();
        SetProjectEngineObjects(nullptr);
    }
    TalvoMmWaitIdle();
    TalvoWaveResetVirtualDevices();
    TalvoClockUseVirtual(false);
}

}  // namespace
