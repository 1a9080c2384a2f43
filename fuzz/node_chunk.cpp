// Feeds arbitrary bytes to a graph node's chunk reader (0x2003 with its stream lists and
// records). A load that fails must leave the node as it was; one that succeeds must save to bytes
// that load and save to the same bytes again, with stream ids unique across both lists.
#include <set>
#include <vector>

#include "audio/graph/nodes/AudioProcessor.h"

#include "FuzzStreams.h"

namespace {

struct FuzzNode final : CAudioProcessor {
    HRESULT ProcessInput(LONG, IMediaSample*) override { return E_NOTIMPL; }
    HRESULT ProcessOutput(LONG, IMediaSample**) override { return E_NOTIMPL; }
};

std::vector<unsigned char> Saved(FuzzNode& node) {
    ComPtr<IStream> stream = FuzzEmptyStream();
    if (!stream || FAILED(node.GetPersistObject()->Save(stream.Get(), TRUE))) return {};
    return FuzzStreamBytes(stream.Get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    FuzzNode node;
    node.SetName(u"before");
    node.AddInputStream(nullptr);
    node.AddOutputStream(nullptr);
    const std::vector<unsigned char> before = Saved(node);
    ComPtr<IStream> stream = FuzzStreamOver(data, size);
    if (!stream) return 0;
    HRESULT hr = node.GetPersistObject()->Load(stream.Get());
    if (FAILED(hr)) {
        if (Saved(node) != before) __builtin_trap();
        return 0;
    }
    std::set<LONG> ids;
    for (auto* list : {&node.Inputs(), &node.Outputs()})
        for (const auto& r : *list)
            if (!ids.insert(r.streamId).second) __builtin_trap();
    const std::vector<unsigned char> first = Saved(node);
    FuzzNode again;
    ComPtr<IStream> copy = FuzzStreamOver(first.data(), first.size());
    if (!copy) return 0;
    if (FAILED(again.GetPersistObject()->Load(copy.Get()))) __builtin_trap();
    if (Saved(again) != first) __builtin_trap();
    return 0;
}
