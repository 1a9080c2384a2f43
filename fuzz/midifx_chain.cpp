// Feeds arbitrary bytes as a MIDI effect chain's chunk, into a chain without a project, then saves
// what it made and loads that again. Effects whose classes are not installed become placeholders.
#include <vector>

#include "midiplugins/events/MidiFxChain.h"

#include "FuzzStreams.h"

namespace {

void LoadBytes(CMidiFxChain* chain, const BYTE* data, size_t size) {
    if (ComPtr<IStream> s = FuzzStreamOver(data, size)) chain->Load(s.Get(), nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    CMidiFxChain chain(nullptr, {});
    LoadBytes(&chain, data, size);
    ComPtr<IStream> s = FuzzEmptyStream();
    if (!s) return 0;
    if (SUCCEEDED(chain.Save(s.Get()))) {
        const std::vector<unsigned char> saved = FuzzStreamBytes(s.Get());
        CMidiFxChain again(nullptr, {});
        LoadBytes(&again, saved.data(), saved.size());
    }
    return 0;
}
