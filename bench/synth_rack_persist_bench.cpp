// Saving and loading a rack of 64 synths whose states are 1 MB each, in MB/s of state, beside
// memcpy of the same bytes measured in the same run ("x_memcpy": how many times slower).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "foundation/persist/PersistArchive.h"
#include "midiplugins/synth/SynthRack.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Stream.h"
#include "platform/dshow/Filter.h"

namespace {

constexpr int kEntries = 64;
constexpr ULONG kStateBytes = 1 << 20;
const GUID kClass = {0x51A7B0C4, 0x11AA, 0x4BCD, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kKind = {0x51A7B0C5, 0x11AA, 0x4BCD, {1, 2, 3, 4, 5, 6, 7, 8}};

// A plug-in whose state is a fixed block of bytes.
class BlockSynth final : public IBaseFilter, public IPersistStream {
public:
    // The block is sized and filled here, so Save and Load move bytes to or from memory that
    // already exists and no allocation of the state falls into the timings.
    BlockSynth() : m_state(kStateBytes, 0x5A) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        // Both bases derive from IUnknown, so a bare conversion would be ambiguous. IUnknown is
        // answered through the IBaseFilter base every time, which keeps the one identity pointer
        // that COM requires of an object.
        if (riid == IID_IUnknown || riid == IID_IBaseFilter) *out = static_cast<IBaseFilter*>(this);
        else if (riid == IID_IPersistStream) *out = static_cast<IPersistStream*>(this);
        else return *out = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override {
        // The count after the decrement is kept in a local, because m_refs is gone once the object
        // has deleted itself.
        const ULONG n = --m_refs;
        if (!n) delete this;
        return n;
    }
    STDMETHOD(EnumPins)(IEnumPins**) override { return E_NOTIMPL; }
    STDMETHOD(Stop)() override { return S_OK; }
    STDMETHOD(Pause)() override { return S_OK; }
    STDMETHOD(Run)(REFERENCE_TIME) override { return S_OK; }
    STDMETHOD(GetState)(DWORD, FILTER_STATE* state) override { return *state = State_Stopped, S_OK; }
    STDMETHOD(SetSyncSource)(IReferenceClock*) override { return S_OK; }
    STDMETHOD(GetSyncSource)(IReferenceClock** clock) override { return *clock = nullptr, S_OK; }
    STDMETHOD(JoinFilterGraph)(IFilterGraph*, LPCWSTR) override { return S_OK; }
    STDMETHOD(GetClassID)(CLSID* id) override {
        *id = kClass;
        return S_OK;
    }
    STDMETHOD(IsDirty)() override { return S_OK; }
    STDMETHOD(Load)(IStream* stream) override {
        ULONG got = 0;
        return stream->Read(m_state.data(), kStateBytes, &got);
    }
    STDMETHOD(Save)(IStream* stream, BOOL) override { return stream->Write(m_state.data(), kStateBytes, nullptr); }
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override {
        size->QuadPart = kStateBytes;
        return S_OK;
    }

private:
    std::vector<BYTE> m_state;
    // Starts at 1: whoever creates the synth holds a reference and must release it.
    std::atomic<ULONG> m_refs{1};
};

LONG NoHardware() { return 0; }

void BM_RackSaveLoad(benchmark::State& state) {
    SynthRackServices services;
    services.hardwareOutputCount = &NoHardware;
    CSynthRack rack(services);
    for (int i = 0; i < kEntries; ++i) {
        auto* synth = new BlockSynth;
        GUID id = kClass;
        // The entries share one class but need ids of their own, so the first field of the id is
        // replaced by the index, 0 to 63.
        id.Data1 = static_cast<DWORD>(i);
        rack.InsertSynth(&kClass, static_cast<IBaseFilter*>(synth), nullptr, u"Block", &id, &kKind, 0, TRUE, TRUE);
        // Gives back the constructor's reference. From here the synth lives only by the references
        // the rack took, so it must not be touched through this pointer again.
        synth->Release();
    }
    // Decimal megabytes: 64 * 1,048,576 bytes is 67,108,864, or about 67.1.
    const double megabytes = double(kEntries) * kStateBytes / 1e6;
    // Both buffers are written once here, so the timed memcpy does not pay for the first touch of
    // their pages.
    std::vector<BYTE> from(size_t(kEntries) * kStateBytes, 0x5A), to(from.size());
    double saveSeconds = 0, loadSeconds = 0, copySeconds = 0;
    for (auto _ : state) {
        // A new stream for each pass makes every save grow its memory from nothing. TRUE frees
        // that memory with the stream's last reference, which goes after t3 and so is not timed.
        ComPtr<IStream> stream;
        CreateStreamOnHGlobal(nullptr, TRUE, &stream);
        auto t0 = std::chrono::steady_clock::now();
        {
            // The inner scope ends the archive before t1 is read, so work done in its destructor
            // counts as saving. The load below is scoped the same way.
            CPersistArchive archive(stream.Get(), TRUE, FALSE);
            rack.SerializeTopology(&archive);
        }
        auto t1 = std::chrono::steady_clock::now();
        // Saving left the position at the end, and loading has to start from the first byte. The
        // rewind and the making of the empty rack come after t1, so both count as loading.
        stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
        CSynthRack loaded(services);
        {
            CPersistArchive archive(stream.Get(), FALSE, FALSE);
            loaded.SerializeTopology(&archive);
        }
        auto t2 = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        auto t3 = std::chrono::steady_clock::now();
        saveSeconds += std::chrono::duration<double>(t1 - t0).count();
        loadSeconds += std::chrono::duration<double>(t2 - t1).count();
        copySeconds += std::chrono::duration<double>(t3 - t2).count();
    }
    const double n = double(state.iterations());
    // The seconds are sums over all passes, so the megabytes are multiplied by their number: 5
    // passes of 67.1 MB in 0.5 s give about 671 MB/s. The two ratios below need no such factor,
    // since it cancels out.
    state.counters["save_MBps"] = megabytes * n / saveSeconds;
    state.counters["load_MBps"] = megabytes * n / loadSeconds;
    state.counters["memcpy_MBps"] = megabytes * n / copySeconds;
    state.counters["save_x_memcpy"] = saveSeconds / copySeconds;
    state.counters["load_x_memcpy"] = loadSeconds / copySeconds;
}
BENCHMARK(BM_RackSaveLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
