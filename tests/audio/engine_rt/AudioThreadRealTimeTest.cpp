// The audio thread streaming a looping graph into a virtual device for 10 s of virtual time:
// after warm-up it allocates nothing and opens or writes no file. Its own program, because it
// replaces operator new and delete and the file calls (counting only on the audio thread).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

#include "audio/engine/AudioThread.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/WaveDevSet.h"
#include "platform/win/Thread.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/support/MmPacer.h"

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

// File and log calls: counted on the audio thread, then passed to the next definition.
extern "C" {
int open(const char* path, int flags, ...) {
    if (Counting()) g_fileCalls.fetch_add(1);
    using Fn = int (*)(const char*, int, ...);
    static Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "open"));
    va_list ap;
    va_start(ap, flags);
    mode_t mode = (flags & O_CREAT) ? mode_t(va_arg(ap, int)) : 0;
    va_end(ap);
    return next(path, flags, mode);
}
FILE* fopen(const char* path, const char* mode) {
    if (Counting()) g_fileCalls.fetch_add(1);
    using Fn = FILE* (*)(const char*, const char*);
    static Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fopen"));
    return next(path, mode);
}
ssize_t write(int fd, const void* buffer, size_t count) {
    if (Counting()) g_fileCalls.fetch_add(1);
    using Fn = ssize_t (*)(int, const void*, size_t);
    static Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "write"));
    return next(fd, buffer, count);
}
}

namespace {

using namespace devsettest;

// The engine's graph call marks the thread that makes it as the audio thread.
class MarkingEngine final : public TestEngine {
public:
    using TestEngine::TestEngine;
    IAudioOutputPull* GetGraphOutput() override {
        t_audioThread = true;
        return m_graph;
    }
};

// The counters see what they are meant to see: a file opened and written on a marked thread.
TEST(AudioThreadRealTime, FileCallsOnTheMarkedThreadAreCounted) {
    long before = g_fileCalls.load();
    g_counting.store(true);
    std::thread t([] {
        t_audioThread = true;
        if (FILE* f = fopen("/dev/null", "w")) fclose(f);
        int fd = open("/dev/null", O_WRONLY);
        if (fd >= 0) {
            EXPECT_EQ(write(fd, "x", 1), 1);
            close(fd);
        }
        ::operator delete(::operator new(16));  // an explicit call, never elided
        t_audioThread = false;
    });
    t.join();
    g_counting.store(false);
    EXPECT_GE(g_fileCalls.load() - before, 2);
    EXPECT_GE(g_allocations.load(), 1);
    g_allocations.store(0);
    g_fileCalls.store(0);
}

TEST(AudioThreadRealTime, StreamsTenSecondsWithoutAllocatingOrTouchingFiles) {
    DevSetFixture f;
    f.Open(TwoWaySetup(f.dir.file("out.wav")), true);
    f.config.m_latencyMsec = 10;
    CWaveDevSet& set = TheWaveDevSet();
    ASSERT_EQ(set.Initialize(), S_OK);
    std::vector<float> pcm(size_t(44100) * 2);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = float(0.25 * std::sin(double(i / 2) * 0.05));
    PcmGraph graph(pcm, 2, true);
    MarkingEngine engine(&graph);
    HRESULT hr = E_FAIL;
    {
        CAudioThread thread(&engine, &hr);
        ASSERT_EQ(hr, S_OK);
        set.Attach(&f.host, &thread);
        ASSERT_EQ(set.Prepare(TRUE), S_OK);
        ASSERT_EQ(set.Run(FALSE), S_OK);
        // Warm-up: a second of virtual time.
        for (int t = 0; t < 1000; t += 10) {
            ASSERT_TRUE(TalvoMmAdvance(10));
            Sleep(1);
        }
        LONG pullsBefore = graph.pulls.load();
        g_counting.store(true);
        for (int t = 0; t < 10000; t += 10) {
            ASSERT_TRUE(TalvoMmAdvance(10));
            Sleep(1);
        }
        g_counting.store(false);
        LONG pulls = graph.pulls.load() - pullsBefore;
        // The thread really streamed (under the sanitizers it may fall behind the virtual clock,
        // which only costs buffers, not the point of the test).
        EXPECT_GT(pulls, 20);
        EXPECT_EQ(g_allocations.load(), 0);
        EXPECT_EQ(g_fileCalls.load(), 0);
        EXPECT_EQ(engine.events.load(), 0);
        EXPECT_EQ(set.Stop(), S_OK);
        set.Attach(&f.host, nullptr);
    }
    f.Close();
}

}  // namespace
