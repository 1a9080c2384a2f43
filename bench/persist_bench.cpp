// Save and load of a million small persisted objects, as children of one root, through a memory
// stream and through a file stream with a table of contents (every child indexed). Each reports
// itself against references measured in the same run: memcpy of the same byte count for the memory
// stream; for the file stream a plain buffered write with fsync (and read) of the same bytes, and
// the memory stream's save plus that fsync.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchGoal.h"
#include "foundation/persist/FileStream.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "foundation/persist/PersistStream.h"
#include "platform/mfc/File.h"
#include "platform/win/Memory.h"
#include "platform/win/Text.h"
#include "tests/support/UnbatchedStream.h"

namespace {

constexpr DWORD kObjects = 1000000;
// A memory save or load, at its fastest, as a share of memcpy's speed on the same bytes.
constexpr double kMemoryGoal = 0.25;

// Two versions: a DWORD and a WORD, then a double.
class CSmall : public COVKPersistObject {
public:
    explicit CSmall(bool indexed) : COVKPersistObject(MakePersistTag(0x2100, 1)), m_indexed(indexed) {}
    BOOL IsInlineOnly() override { return m_indexed ? FALSE : TRUE; }
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* ar) override {
        if (PersistTagVersion(tag) == 0) {
            HRESULT hr = ar->SerializeDWord(&m_id);
            return SUCCEEDED(hr) ? ar->SerializeWord(&m_flags) : hr;
        }
        return ar->SerializeBytes(sizeof(m_level), &m_level);
    }
    DWORD m_id = 0;
    WORD m_flags = 0;
    double m_level = 0.0;
    bool m_indexed;
};

class CRoot : public COVKPersistObject {
public:
    explicit CRoot(bool indexed) : COVKPersistObject(MakePersistTag(0x1000, 0)), m_indexed(indexed) {}
    BOOL IsInlineOnly() override { return FALSE; }
    STDMETHOD(Serialize)(DWORD, CPersistArchive* ar) override {
        DWORD count = static_cast<DWORD>(m_children.size());
        HRESULT hr = ar->SerializeDWord(&count);
        if (FAILED(hr)) return hr;
        if (!ar->m_bStoring) {
            // Each child is made where it goes and read at once, while its bytes are in the cache
            // (making them all first and reading them in a second pass touches every object twice).
            hr = ar->CheckRemaining(count, 12);
            if (FAILED(hr)) return hr;
            m_children.clear();
            m_children.reserve(count);
            for (DWORD i = 0; SUCCEEDED(hr) && i < count; ++i) {
                m_children.emplace_back(m_indexed);
                hr = ar->SerializeChild(m_children.back().GetPersistStreamInitFace());
            }
            return hr;
        }
        for (size_t i = 0; SUCCEEDED(hr) && i < m_children.size(); ++i)
            hr = ar->SerializeChild(m_children[i].GetPersistStreamInitFace());
        return hr;
    }
    std::vector<CSmall> m_children;
    bool m_indexed;
};

CRoot MakeRoot(bool indexed) {
    CRoot root(indexed);
    root.m_children.reserve(kObjects);
    for (DWORD i = 0; i < kObjects; ++i) {
        root.m_children.emplace_back(indexed);
        root.m_children[i].m_id = i;
        root.m_children[i].m_level = i * 0.5;
    }
    return root;
}

void Rewind(IStream* s) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    ULARGE_INTEGER p;
    s->Seek(zero, STREAM_SEEK_SET, &p);
}

ULONGLONG Position(IStream* s) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    ULARGE_INTEGER p;
    s->Seek(zero, STREAM_SEEK_CUR, &p);
    return p.QuadPart;
}

std::u16string ScratchPath() {
    char templ[] = "/tmp/talvo-bench-XXXXXX";
    int fd = mkstemp(templ);
    if (fd >= 0) close(fd);
    return Utf8ToUtf16(templ);
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The references, measured in the same run on the same byte count: memcpy between two buffers
// already touched, and a plain buffered write (64 KB at a time) followed by fsync, and its read.
struct References {
    double memcpyBytesPerSecond = 0;
    double plainWriteSeconds = 0;  // write and fsync
    double fsyncSeconds = 0;
    double plainReadSeconds = 0;
};

References MeasureReferences(size_t bytes, bool files) {
    References r;
    std::vector<BYTE> from(bytes, 0x5A), to(bytes, 0);
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        auto t = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        best = std::min(best, Seconds(t));
    }
    r.memcpyBytesPerSecond = double(bytes) / best;
    if (!files) return r;
    const std::string scratch = Utf16ToUtf8(ScratchPath());
    std::FILE* f = std::fopen(scratch.c_str(), "w+b");
    if (!f) return r;
    constexpr size_t kPiece = 64 * 1024;
    auto t = std::chrono::steady_clock::now();
    for (size_t at = 0; at < bytes; at += kPiece)
        if (std::fwrite(from.data() + at, 1, std::min(kPiece, bytes - at), f) == 0) break;
    std::fflush(f);
    auto synced = std::chrono::steady_clock::now();
    fsync(fileno(f));
    r.fsyncSeconds = Seconds(synced);
    r.plainWriteSeconds = Seconds(t);
    std::rewind(f);
    t = std::chrono::steady_clock::now();
    for (size_t at = 0; at < bytes; at += kPiece)
        if (std::fread(to.data() + at, 1, std::min(kPiece, bytes - at), f) == 0) break;
    r.plainReadSeconds = Seconds(t);
    std::fclose(f);
    std::remove(scratch.c_str());
    return r;
}

double SaveMemorySeconds(CRoot& root, ULONGLONG* bytes) {
    IStream* s = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &s);
    auto t = std::chrono::steady_clock::now();
    root.Save(s, TRUE);
    double seconds = Seconds(t);
    *bytes = Position(s);
    s->Release();
    return seconds;
}

// The bytes a memory stream holds up to its position.
std::vector<BYTE> HeldBytes(IStream* s) {
    const ULONGLONG n = Position(s);
    HGLOBAL block = nullptr;
    if (FAILED(GetHGlobalFromStream(s, &block)) || !block || GlobalSize(block) < n) return {};
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(block));
    std::vector<BYTE> out(p, p + n);
    GlobalUnlock(block);
    return out;
}

// The tree saved as the benchmark saves it, and saved one stream call at a time (no session):
// the same bytes, or the fast paths changed what is written.
[[gnu::noinline]] bool SavesAsOneByOne(CRoot& root) {
    IStream* fast = nullptr;
    IStream* slow = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &fast);
    CreateStreamOnHGlobal(nullptr, TRUE, &slow);
    talvotest::CUnbatchedStream plain(slow);
    const bool saved = SUCCEEDED(root.Save(fast, TRUE)) && SUCCEEDED(root.Save(&plain, TRUE));
    const bool same = saved && HeldBytes(fast) == HeldBytes(slow) && !HeldBytes(fast).empty();
    fast->Release();
    slow->Release();
    return same;
}

// A loaded tree holds what MakeRoot made.
bool HoldsMadeValues(const CRoot& root) {
    if (root.m_children.size() != kObjects) return false;
    for (DWORD i = 0; i < kObjects; ++i) {
        const CSmall& c = root.m_children[i];
        if (c.m_id != i || c.m_flags != 0 || c.m_level != i * 0.5) return false;
    }
    return true;
}

// The saved tree loads back as made, read through the session and one call at a time.
[[gnu::noinline]] bool LoadsAsMade(IStream* s) {
    Rewind(s);
    CRoot fast(false), slow(false);
    talvotest::CUnbatchedStream plain(s);
    bool same = SUCCEEDED(fast.Load(s)) && HoldsMadeValues(fast);
    Rewind(s);
    return same && SUCCEEDED(slow.Load(&plain)) && HoldsMadeValues(slow);
}

void Report(benchmark::State& state, ULONGLONG bytes, double seconds) {
    state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
    state.counters["objects/s"] = benchmark::Counter(double(kObjects) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["ms"] = 1000.0 * seconds / double(state.iterations());
}

void BM_SaveMemory(benchmark::State& state) {
    CRoot root = MakeRoot(false);
    ULONGLONG bytes = 0;
    double seconds = 0, best = 1e9;
    for (auto _ : state) {
        IStream* s = nullptr;
        CreateStreamOnHGlobal(nullptr, TRUE, &s);
        auto t = std::chrono::steady_clock::now();
        if (FAILED(root.Save(s, TRUE))) state.SkipWithError("save failed");
        const double one = Seconds(t);
        seconds += one;
        best = std::min(best, one);
        bytes = Position(s);
        s->Release();
    }
    Report(state, bytes, seconds);
    const References ref = MeasureReferences(static_cast<size_t>(bytes), false);
    state.counters["memcpy_MB/s"] = ref.memcpyBytesPerSecond / 1e6;
    state.counters["share_of_memcpy"] = double(bytes) * double(state.iterations()) / seconds / ref.memcpyBytesPerSecond;
    // memcpy's figure is its best of five runs: the best save beside it, against the goal.
    benchgoal::Report(state, double(bytes) / best / ref.memcpyBytesPerSecond, kMemoryGoal);
    state.counters["same"] = SavesAsOneByOne(root) ? 1 : 0;
}

// A loaded tree's objects destroyed outside the timed part, its container's memory kept: what a
// running program's allocator hands the next load (memory it has had before, already mapped).
void Unload(CRoot& root) { root.m_children.clear(); }

void BM_LoadMemory(benchmark::State& state) {
    CRoot source = MakeRoot(false);
    IStream* s = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &s);
    source.Save(s, TRUE);
    const ULONGLONG bytes = Position(s);
    source.m_children.clear();
    // The objects' memory as a program has it after its first load (memcpy's buffers, too, are
    // touched before they are timed); the first load into fresh pages is reported beside it.
    CRoot root(false);
    Rewind(s);
    if (FAILED(root.Load(s))) state.SkipWithError("load failed");
    Unload(root);
    double seconds = 0, best = 1e9;
    for (auto _ : state) {
        Rewind(s);
        auto t = std::chrono::steady_clock::now();
        if (FAILED(root.Load(s)) || root.m_children.size() != kObjects) state.SkipWithError("load failed");
        const double one = Seconds(t);
        seconds += one;
        best = std::min(best, one);
        state.PauseTiming();
        Unload(root);
        state.ResumeTiming();
    }
    Report(state, bytes, seconds);
    state.counters["same"] = LoadsAsMade(s) ? 1 : 0;
    const References ref = MeasureReferences(static_cast<size_t>(bytes), false);
    state.counters["memcpy_MB/s"] = ref.memcpyBytesPerSecond / 1e6;
    state.counters["share_of_memcpy"] = double(bytes) * double(state.iterations()) / seconds / ref.memcpyBytesPerSecond;
    benchgoal::Report(state, double(bytes) / best / ref.memcpyBytesPerSecond, kMemoryGoal);
    const int64_t n = state.iterations();
    // The same load into a new container each time: every object on a page never touched before
    // (the kernel's page faults and zeroing, no huge pages).
    double fresh = 0;
    for (int64_t i = 0; i < n; ++i) {
        Rewind(s);
        CRoot into(false);
        auto t = std::chrono::steady_clock::now();
        if (FAILED(into.Load(s)) || into.m_children.size() != kObjects) state.SkipWithError("load failed");
        fresh += Seconds(t);
    }
    s->Release();
    state.counters["fresh_memory_ms"] = 1000.0 * fresh / double(n);
    state.counters["fresh_memory_share_of_memcpy"] = double(bytes) * double(n) / fresh / ref.memcpyBytesPerSecond;
    // Making the million objects as the load makes them, without reading, in the same memory.
    double making = 0;
    for (int64_t i = 0; i < n; ++i) {
        auto t = std::chrono::steady_clock::now();
        root.m_children.reserve(kObjects);
        for (DWORD k = 0; k < kObjects; ++k) root.m_children.emplace_back(false);
        benchmark::DoNotOptimize(root.m_children.data());
        making += Seconds(t);
        Unload(root);
    }
    state.counters["making_objects_ms"] = 1000.0 * making / double(n);
    // The time making them takes as a share of all the time the goal allows a load.
    const double allowed = double(bytes) / (kMemoryGoal * ref.memcpyBytesPerSecond);
    state.counters["making_share_of_goal_time"] = making / double(n) / allowed;
    if (seconds > making)
        state.counters["share_of_memcpy_without_making"] =
            double(bytes) * double(n) / (seconds - making) / ref.memcpyBytesPerSecond;
}

// Save through the table-of-contents file stream, fsync included. Each iteration also saves the
// same tree to a memory stream, so the reference sees the machine as the file save saw it.
void BM_SaveFileWithTable(benchmark::State& state) {
    CRoot root = MakeRoot(true);
    const std::u16string path = ScratchPath();
    ULONGLONG bytes = 0;
    double seconds = 0, syncing = 0, memory = 0;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeReadWrite);
        CFileStreamTOC stream(&file, TRUE, 0x1000, nullptr);
        if (FAILED(root.Save(&stream, TRUE)) || FAILED(stream.WriteTOC())) state.SkipWithError("save failed");
        auto synced = std::chrono::steady_clock::now();
        if (!file.Flush()) state.SkipWithError("fsync failed");
        syncing += Seconds(synced);
        seconds += Seconds(t);
        bytes = file.GetPosition();
        state.PauseTiming();
        ULONGLONG memoryBytes = 0;
        memory += SaveMemorySeconds(root, &memoryBytes);
        state.ResumeTiming();
    }
    std::remove(Utf16ToUtf8(path).c_str());
    Report(state, bytes, seconds);
    const double n = double(state.iterations());
    const References ref = MeasureReferences(static_cast<size_t>(bytes), true);
    state.counters["plain_write_fsync_MB/s"] = double(bytes) / ref.plainWriteSeconds / 1e6;
    state.counters["vs_plain_write_fsync"] = (seconds / n) / ref.plainWriteSeconds;
    state.counters["memory_save_ms"] = 1000.0 * memory / n;
    state.counters["fsync_ms"] = 1000.0 * syncing / n;
    // The goal: at most 1.5 (the memory save of the same tree plus the fsync of its bytes).
    state.counters["vs_memory_plus_fsync"] = (seconds / n) / (memory / n + ref.fsyncSeconds);
    // The same without the disk: the file save before its own fsync against the memory save.
    state.counters["unsynced_vs_memory"] = (seconds - syncing) / memory;
}

void BM_LoadFileWithTable(benchmark::State& state) {
    const std::u16string path = ScratchPath();
    ULONGLONG bytes = 0;
    CRoot source = MakeRoot(true);
    {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeReadWrite);
        CFileStreamTOC stream(&file, TRUE, 0x1000, nullptr);
        source.Save(&stream, TRUE);
        stream.WriteTOC();
        bytes = file.GetPosition();
    }
    // The memory load of the same tree (indexed children load sequentially without a table),
    // run in every iteration beside the file load.
    IStream* s = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &s);
    source.Save(s, TRUE);
    source.m_children.clear();
    // Both loads into memory they have had before, as in the memory load.
    CRoot root(true), back(true);
    Rewind(s);
    if (FAILED(root.Load(s)) || FAILED((Rewind(s), back.Load(s)))) state.SkipWithError("load failed");
    Unload(root);
    Unload(back);
    double seconds = 0, table = 0, memory = 0, untabled = 0;
    for (auto _ : state) {
        {
            auto t = std::chrono::steady_clock::now();
            CFile file(path.c_str(), CFile::modeRead);
            HRESULT opened = E_FAIL;
            CFileStreamTOC stream(&file, FALSE, 0x1000, &opened);
            table += Seconds(t);
            if (opened != S_OK || FAILED(root.Load(&stream)) || root.m_children.size() != kObjects)
                state.SkipWithError("load failed");
            seconds += Seconds(t);
        }
        state.PauseTiming();
        Unload(root);
        {
            Rewind(s);
            auto t = std::chrono::steady_clock::now();
            if (FAILED(back.Load(s)) || back.m_children.size() != kObjects) state.SkipWithError("memory load failed");
            memory += Seconds(t);
        }
        Unload(back);
        {
            // The same file through the plain file stream: the table is not read and the children
            // load where they lie, so the difference to the timed load is what the table costs.
            auto t = std::chrono::steady_clock::now();
            CFile file(path.c_str(), CFile::modeRead);
            CFileStream plain(&file);
            if (FAILED(back.Load(&plain)) || back.m_children.size() != kObjects) state.SkipWithError("plain load failed");
            untabled += Seconds(t);
        }
        Unload(back);
        state.ResumeTiming();
    }
    s->Release();
    std::remove(Utf16ToUtf8(path).c_str());
    Report(state, bytes, seconds);
    const double n = double(state.iterations());
    const References ref = MeasureReferences(static_cast<size_t>(bytes), true);
    state.counters["plain_read_MB/s"] = double(bytes) / ref.plainReadSeconds / 1e6;
    state.counters["vs_plain_read"] = (seconds / n) / ref.plainReadSeconds;
    state.counters["table_ms"] = 1000.0 * table / n;
    state.counters["memory_load_ms"] = 1000.0 * memory / n;
    // The goal: at most 1.5.
    state.counters["vs_memory"] = seconds / memory;
    state.counters["without_table_ms"] = 1000.0 * untabled / n;
    state.counters["without_table_vs_memory"] = untabled / memory;
}

}  // namespace

BENCHMARK(BM_SaveMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveFileWithTable)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadFileWithTable)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
