// Save and load of a million small persisted objects, as children of one root, through a memory
// stream and through a file stream with a table of contents (every child indexed).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/persist/FileStream.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "foundation/persist/PersistStream.h"
#include "platform/mfc/File.h"
#include "platform/win/Text.h"

namespace {

constexpr DWORD kObjects = 1000000;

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
        if (SUCCEEDED(hr) && !ar->m_bStoring) {
            hr = ar->CheckRemaining(count, 12);
            if (SUCCEEDED(hr)) {
                m_children.clear();
                m_children.reserve(count);
                for (DWORD i = 0; i < count; ++i) m_children.emplace_back(m_indexed);
            }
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

void BM_SaveMemory(benchmark::State& state) {
    CRoot root = MakeRoot(false);
    ULONGLONG bytes = 0;
    for (auto _ : state) {
        IStream* s = nullptr;
        CreateStreamOnHGlobal(nullptr, TRUE, &s);
        if (FAILED(root.Save(s, TRUE))) state.SkipWithError("save failed");
        bytes = Position(s);
        s->Release();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
    state.counters["objects/s"] = benchmark::Counter(double(kObjects) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_LoadMemory(benchmark::State& state) {
    CRoot source = MakeRoot(false);
    IStream* s = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &s);
    source.Save(s, TRUE);
    const ULONGLONG bytes = Position(s);
    source.m_children.clear();
    for (auto _ : state) {
        Rewind(s);
        CRoot root(false);
        if (FAILED(root.Load(s)) || root.m_children.size() != kObjects) state.SkipWithError("load failed");
    }
    s->Release();
    state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
    state.counters["objects/s"] = benchmark::Counter(double(kObjects) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_SaveFileWithTable(benchmark::State& state) {
    CRoot root = MakeRoot(true);
    const std::u16string path = ScratchPath();
    ULONGLONG bytes = 0;
    for (auto _ : state) {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeReadWrite);
        CFileStreamTOC stream(&file, TRUE, 0x1000, nullptr);
        if (FAILED(root.Save(&stream, TRUE)) || FAILED(stream.WriteTOC())) state.SkipWithError("save failed");
        bytes = file.GetPosition();
    }
    std::remove(Utf16ToUtf8(path).c_str());
    state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
    state.counters["objects/s"] = benchmark::Counter(double(kObjects) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_LoadFileWithTable(benchmark::State& state) {
    const std::u16string path = ScratchPath();
    ULONGLONG bytes = 0;
    {
        CRoot source = MakeRoot(true);
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeReadWrite);
        CFileStreamTOC stream(&file, TRUE, 0x1000, nullptr);
        source.Save(&stream, TRUE);
        stream.WriteTOC();
        bytes = file.GetPosition();
    }
    for (auto _ : state) {
        CFile file(path.c_str(), CFile::modeRead);
        HRESULT opened = E_FAIL;
        CFileStreamTOC stream(&file, FALSE, 0x1000, &opened);
        CRoot root(true);
        if (opened != S_OK || FAILED(root.Load(&stream)) || root.m_children.size() != kObjects)
            state.SkipWithError("load failed");
    }
    std::remove(Utf16ToUtf8(path).c_str());
    state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
    state.counters["objects/s"] = benchmark::Counter(double(kObjects) * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_SaveMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFileWithTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFileWithTable)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
