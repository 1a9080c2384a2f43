// Feeds arbitrary bytes to the plug-in runtime's stream loader (the 24-byte version text, then
// the plug-in's state) of the time-stretch plug-in's filter. A load must not crash; one that went
// through saves to bytes that load and save to the same bytes again. Anything else traps.
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "platform/com/Persist.h"
#include "tests/support/StretchGraph.h"

#include "FuzzStreams.h"
#include "fuzz/FuzzTemp.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    static bool once = [] {
        fuzztemp::OwnSettingsFolder();
        CoInitialize(nullptr);
        if (FAILED(stretchgraph::RegisterModule(TALVO_STRETCH_LIBRARY))) __builtin_trap();
        return true;
    }();
    (void)once;
    IPersistStream* persist = nullptr;
    if (FAILED(CoCreateInstance(CLSID_Stretch, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistStream,
                                reinterpret_cast<void**>(&persist))))
        __builtin_trap();
    ComPtr<IStream> in = FuzzStreamOver(data, size);
    if (in && SUCCEEDED(persist->Load(in.Get()))) {
        ComPtr<IStream> out = FuzzEmptyStream();
        if (FAILED(persist->Save(out.Get(), TRUE))) __builtin_trap();
        const std::vector<unsigned char> first = FuzzStreamBytes(out.Get());
        ComPtr<IStream> again = FuzzStreamOver(first.data(), first.size());
        if (FAILED(persist->Load(again.Get()))) __builtin_trap();
        ComPtr<IStream> second = FuzzEmptyStream();
        persist->Save(second.Get(), TRUE);
        if (FuzzStreamBytes(second.Get()) != first) __builtin_trap();
    }
    persist->Release();
    return 0;
}
