// Feeds arbitrary bytes to the video file list's reader. A load either fails with the list empty
// or gives a list whose save loads again to the same bytes.
#include <vector>

#include "audio/engine/VideoFileList.h"

namespace {

// Opens nothing: every saved file reads as missing, kept with its path.
struct NoMedia : IVideoMediaOpener {
    HRESULT Open(CVideoFileEntry*) override { return E_FAIL; }
    BOOL IsValid(const CVideoFileEntry&) override { return TRUE; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    NoMedia media;
    CVideoFileList list(media);
    size_t used = 0;
    const HRESULT hr = list.Load(data, size, TRUE, &used);
    if (FAILED(hr)) {
        if (list.GetCount() != 0) __builtin_trap();
        return 0;
    }
    if (used > size) __builtin_trap();
    std::vector<BYTE> first;
    if (FAILED(list.Save(&first))) __builtin_trap();
    CVideoFileList again(media);
    if (FAILED(again.Load(first.data(), first.size(), TRUE))) __builtin_trap();
    std::vector<BYTE> second;
    again.Save(&second);
    if (first != second) __builtin_trap();
    return 0;
}
