// Feeds arbitrary bytes to a graph node's chunk reader (0x2003 with its stream lists and
// records). A load that fails must leave the node as it was; one that succeeds must save to bytes
// that load and save to the same bytes again, with stream ids unique across both lists.
#include <set>
#include <vector>

#include "audio/graph/nodes/AudioProcessor.h"
#include "platform/com/Stream.h"

namespace {

struct FuzzNode final : CAudioProcessor {
    HRESULT ProcessInput(LONG, IMediaSample*) override { return E_NOTIMPL; }
    HRESULT ProcessOutput(LONG, IMediaSample**) override { return E_NOTIMPL; }
};

IStream* StreamOver(const unsigned char* data, size_t size) {
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return nullptr;
    ULONG n = 0;
    if (size) stream->Write(data, ULONG(size), &n);
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return stream;
}

std::vector<unsigned char> Saved(FuzzNode& node) {
    std::vector<unsigned char> out;
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return out;
    if (SUCCEEDED(node.GetPersistObject()->Save(stream, TRUE))) {
        STATSTG stat = {};
        stream->Stat(&stat, STATFLAG_NONAME);
        out.resize(size_t(stat.cbSize.QuadPart));
        LARGE_INTEGER zero;
        zero.QuadPart = 0;
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        ULONG n = 0;
        if (!out.empty()) stream->Read(out.data(), ULONG(out.size()), &n);
    }
    stream->Release();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    FuzzNode node;
    node.SetName(u"before");
    node.AddInputStream(nullptr);
    node.AddOutputStream(nullptr);
    const std::vector<unsigned char> before = Saved(node);
    IStream* stream = StreamOver(data, size);
    if (!stream) return 0;
    HRESULT hr = node.GetPersistObject()->Load(stream);
    stream->Release();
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
    IStream* copy = StreamOver(first.data(), first.size());
    if (!copy) return 0;
    if (FAILED(again.GetPersistObject()->Load(copy))) __builtin_trap();
    copy->Release();
    if (Saved(again) != first) __builtin_trap();
    return 0;
}
