// Feeds arbitrary bytes to a panel as the block a panel file or layout brings into an open panel
// view (the view's own tracks bound first, kept as the block loads), and to a fresh panel as a
// project brings it. Any outcome but a crash, a sanitizer report or a hang is fine; a block that
// loads must save, its saved form must load, and once saved by a panel of the same tracks it
// must come back the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "panels/Panel.h"
#include "platform/mfc/MemFile.h"

namespace {

std::vector<BYTE> Saved(CPanel& panel) {
    CMemFile out;
    if (!panel.SaveState(&out)) __builtin_trap();
    std::vector<BYTE> bytes(static_cast<size_t>(out.GetLength()));
    out.SeekToBegin();
    if (!bytes.empty() && out.Read(bytes.data(), static_cast<UINT>(bytes.size())) != bytes.size()) __builtin_trap();
    return bytes;
}

void LoadAndCheck(const std::vector<BYTE>& block, BOOL asDocument) {
    auto tracks = [](int index) { return index < 16 ? TRUE : FALSE; };
    CPanel panel;
    panel.SetTrackSource(tracks);
    // An open view's panel has its tracks bound already; a file's block keeps them.
    panel.BindTrack(0);
    panel.BindTrack(3);
    std::vector<BYTE> copy(block);
    CMemFile file(copy.data(), static_cast<UINT>(copy.size()));
    if (!panel.LoadState(&file, static_cast<DWORD>(copy.size()), asDocument)) return;
    if (asDocument && (panel.BoundTracks().size() != 2 || panel.BoundTracks()[0] != 0)) __builtin_trap();
    // What a load leaves depends on the tracks around it; once saved by a panel of these tracks,
    // a block comes back as it went.
    std::vector<BYTE> saved = Saved(panel), previous;
    for (int generation = 0; generation < 2; ++generation) {
        CPanel again;
        again.SetTrackSource(tracks);
        CMemFile in(saved.data(), static_cast<UINT>(saved.size()));
        if (!again.LoadState(&in, static_cast<DWORD>(saved.size()), FALSE)) __builtin_trap();
        previous.swap(saved);
        saved = Saved(again);
    }
    if (saved != previous) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size < 1) return 0;
    const std::vector<BYTE> block(data + 1, data + size);
    LoadAndCheck(block, (data[0] & 1) ? TRUE : FALSE);
    return 0;
}
