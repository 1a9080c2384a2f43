// Feeds arbitrary bytes as a MIDI effect chain's chunk, into a chain without a project, then saves
// what it made and loads that again. Effects whose classes are not installed become placeholders.
#include <vector>

#include "midiplugins/events/MidiFxChain.h"
#include "platform/com/Stream.h"

namespace {

void LoadBytes(CMidiFxChain* chain, const BYTE* data, size_t size) {
    IStream* s = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &s))) return;
    ULONG put = 0;
    s->Write(data, static_cast<ULONG>(size), &put);
    LARGE_INTEGER zero{};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    chain->Load(s, nullptr);
    s->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    CMidiFxChain chain(nullptr, {});
    LoadBytes(&chain, data, size);
    IStream* s = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &s))) return 0;
    if (SUCCEEDED(chain.Save(s))) {
        STATSTG st{};
        s->Stat(&st, 1);
        std::vector<BYTE> saved(static_cast<size_t>(st.cbSize.QuadPart));
        LARGE_INTEGER zero{};
        s->Seek(zero, STREAM_SEEK_SET, nullptr);
        ULONG got = 0;
        s->Read(saved.data(), static_cast<ULONG>(saved.size()), &got);
        CMidiFxChain again(nullptr, {});
        LoadBytes(&again, saved.data(), got);
    }
    s->Release();
    return 0;
}
