// Feeds arbitrary bytes to a clip's chunk and its event store, loaded from a memory stream as a
// project body reads its clips: plain records are parsed where the load holds them, the others
// one field at a time. Any outcome but a crash, a sanitizer report or a hang is fine; a clip that
// loads saves again. Run with --write-seed=DIR to put a saved clip of every record kind there.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "tests/model/FakeStreamNeighbours.h"

#include "FuzzStreams.h"

namespace {

void EventStoreWriteSeed(const std::string& dir) {
    using namespace EventKind;
    FakeClipProject p;
    CStream* clip = p.NewClip();
    const BYTE sysx[] = {0xF0, 0x43, 0x10, 0x4C, 0xF7};
    for (int i = 0; i < 40; ++i) {
        CEvent e;
        switch (i % 8) {
        case 0: e = CEvent(NOTE, 60 + i % 12, 100); break;
        case 1: e = CEvent(CONTROL, 7, i); break;
        case 2: e = CEvent(PATCH, 0, i); break;
        case 3: e = CEvent(WHEEL, 8192 + i); break;
        case 4: e = CEvent(TEXT, u"text"); break;
        case 5: e = CEvent(SYSXDATA, sysx, static_cast<int>(sizeof sysx)); break;
        case 6: e = CEvent(RPN, 2, 64); break;
        default: e = CEvent(CHANAFT, i); break;
        }
        e.SetTicks(30 * i);
        clip->GetStore()->AppendEvent(e);
    }
    ComPtr<IStream> out = FuzzEmptyStream();
    if (!out) return;
    CStreamImp::ClearLoadRegistries();
    if (SUCCEEDED(clip->Save(out.Get(), FALSE))) {
        const std::vector<unsigned char> bytes = FuzzStreamBytes(out.Get());
        if (FILE* f = std::fopen((dir + "/clip.bin").c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    CStreamImp::ClearLoadRegistries();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i) {
        const char* arg = (*argv)[i];
        if (std::strncmp(arg, "--write-seed=", 13) == 0) {
            EventStoreWriteSeed(arg + 13);
            std::exit(0);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ComPtr<IStream> in = FuzzStreamOver(data, size);
    if (!in) return 0;
    {
        FakeClipProject p;
        CStream* clip = new CStream(&p.conv, 0);
        clip->SetParent(&p.track);
        CStreamImp::ClearLoadRegistries();
        if (clip->Load(in.Get()) == S_OK) {
            CStreamImp::ClearLoadRegistries();
            if (ComPtr<IStream> out = FuzzEmptyStream()) clip->Save(out.Get(), FALSE);
        }
        CStream::Destroy(clip);
        CStreamImp::ClearLoadRegistries();
    }
    return 0;
}
