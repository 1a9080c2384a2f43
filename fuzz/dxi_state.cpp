// Feeds arbitrary bytes to the streaming DXi filter's state loader over a plug-in that reads a
// length-prefixed block, and over the loop player. A load must not crash; a load that went
// through saves to bytes that load to the same state again. Anything else traps.
#include <memory>
#include <vector>

#include "loopdeck/dxi/Filter.h"
#include "loopdeck/plugin/LoopDeckPlugIn.h"

#include "FuzzStreams.h"

namespace {

// A plug-in whose only working part is its state, held as one length byte followed by that many
// bytes. The other overrides accept whatever they are given and do nothing, so a load or save
// through the filter comes down to ReadState and WriteState.
class StatePlugIn final : public loopdeck::CDXi {
public:
    HRESULT Initialize() override { return S_OK; }
    HRESULT CheckInputFormat(const WAVEFORMATEX*) override { return S_OK; }
    HRESULT CheckOutputFormat(const WAVEFORMATEX*) override { return S_OK; }
    HRESULT CheckTransform(const WAVEFORMATEX*, const WAVEFORMATEX*) override { return S_OK; }
    HRESULT SuggestOutputFormat(WAVEFORMATEX*) override { return S_OK; }
    HRESULT Process(LONGLONG, const loopdeck::AudioBufferDesc*, loopdeck::AudioBufferDesc*, DWORD, LONGLONG,
                    const loopdeck::SynthEvent*, DWORD) override {
        return S_FALSE;
    }
    HRESULT FilterEvent(loopdeck::SynthEvent*) override { return S_OK; }
    HRESULT OnNoteStart(loopdeck::SynthEvent*) override { return S_OK; }
    HRESULT KeepNote(loopdeck::SynthEvent*, BOOL) override { return S_OK; }
    HRESULT OnTransportStart() override { return S_OK; }
    HRESULT OnTransportStop() override { return S_OK; }
    HRESULT OnActivate() override { return S_OK; }
    HRESULT OnDeactivate() override { return S_OK; }
    // One length byte plus the block: 1 for an empty state, and at most 256, since ReadState takes
    // no more than 255 bytes.
    DWORD GetPersistSize() override { return DWORD(1 + state.size()); }
    HRESULT ReadState(IStream* stream) override {
        BYTE length = 0;
        ULONG read = 0;
        // A stream may report success yet deliver fewer bytes than asked at its end, so the count
        // is checked as well as the result.
        if (FAILED(stream->Read(&length, 1, &read)) || read != 1) return E_FAIL;
        std::vector<BYTE> block(length);
        if (length && (FAILED(stream->Read(block.data(), length, &read)) || read != length)) return E_FAIL;
        // The block replaces the state only once it has been read in full. The bytes 03 41 42
        // promise three and hold two, so they fail above and the earlier state stays.
        state = std::move(block);
        return S_OK;
    }
    HRESULT WriteState(IStream* stream) override {
        // The cast loses nothing, because ReadState is the only writer of the state and its length
        // came from a single byte.
        const BYTE length = BYTE(state.size());
        HRESULT hr = stream->Write(&length, 1, nullptr);
        if (SUCCEEDED(hr) && length) hr = stream->Write(state.data(), length, nullptr);
        return hr;
    }
    std::vector<BYTE> state;
};

struct Made {
    explicit Made(bool player = false) {
        if (player) {
            if (loopdeck::CLoopDeck::CreateFilter(nullptr, &unknown) != S_OK) __builtin_trap();
        } else {
            auto made = std::make_unique<StatePlugIn>();
            // Taken before the move, which leaves the unique_ptr empty. The filter receives
            // ownership, so this pointer is only for looking at the state and is not deleted here;
            // it stays null for the player.
            plugIn = made.get();
            if (loopdeck::CFilter::Create(std::move(made), GUID_NULL, GUID_NULL, nullptr, &unknown) != S_OK)
                __builtin_trap();
        }
        unknown->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
    }
    ~Made() {
        persist->Release();
        unknown->Release();
    }
    HRESULT Load(const BYTE* data, size_t size) {
        ComPtr<IStream> stream = FuzzStreamOver(data, size);
        return stream ? persist->Load(stream.Get()) : E_OUTOFMEMORY;
    }
    std::vector<BYTE> Save() {
        ComPtr<IStream> stream = FuzzEmptyStream();
        if (!stream || FAILED(persist->Save(stream.Get(), TRUE))) __builtin_trap();
        return FuzzStreamBytes(stream.Get());
    }
    IUnknown* unknown = nullptr;
    IPersistStream* persist = nullptr;
    StatePlugIn* plugIn = nullptr;
};

// The loop player's state: what loaded saves, loads and saves again to the same bytes.
void FuzzPlayer(const uint8_t* data, size_t size) {
    Made first(true);
    if (FAILED(first.Load(data, size))) return;
    const std::vector<BYTE> saved = first.Save();
    Made second(true);
    // The comparison is with the first save, not the input, so input that loads but is written
    // back differently is still accepted.
    if (FAILED(second.Load(saved.data(), saved.size())) || second.Save() != saved) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzPlayer(data, size);
    Made first;
    if (FAILED(first.Load(data, size))) return 0;
    const std::vector<BYTE> saved = first.Save();
    Made second;
    // Here the plug-in's state can be reached, so the two blocks are compared directly instead of
    // through a second save.
    if (FAILED(second.Load(saved.data(), saved.size())) || second.plugIn->state != first.plugIn->state)
        __builtin_trap();
    return 0;
}
