/*
 * Turns a VideoViewState into a flat little-endian block and back. The writer lays the fields at
 * fixed offsets in the record, and the reader takes them from the same offsets, so a moved field
 * has to move in both. The file overload only fetches the bytes and passes them to the memory
 * overload, which does the parsing. Out-of-range numbers are replaced one by one, while sizes that
 * do not fit reject the whole block.
 */
#include "app/views/VideoViewState.h"

#include <algorithm>
#include <cstring>

#include "platform/mfc/File.h"
#include "platform/win/Text.h"
#include "ui/framework/views/LayoutFormat.h"

namespace {

void PutStateWord(BYTE* at, DWORD v) {
    for (int i = 0; i < 4; ++i) at[i] = BYTE(v >> (8 * i));
}

// Each byte is widened to DWORD before its shift, so a top byte of 0x80 or more never reaches the
// sign bit of an int.
DWORD GetStateWord(const BYTE* at) { return DWORD(at[0]) | DWORD(at[1]) << 8 | DWORD(at[2]) << 16 | DWORD(at[3]) << 24; }

// Replaces, does not clamp: a point size of 200 comes back as 30, not 96. A stored 0xFFFFFFFF
// turns into -1 and fails a lower bound of 0.
LONG InRange(DWORD v, LONG lo, LONG hi, LONG fallback) {
    const LONG n = LONG(v);
    return n >= lo && n <= hi ? n : fallback;
}

}  // namespace

std::vector<BYTE> WriteVideoViewState(const VideoViewState& state) {
    std::u16string face = state.face.substr(0, VideoViewState::kMaxFace);
    std::string ansi = Utf16ToAnsi(face, CP_ACP);
    // Counted after the conversion, in bytes with the ending zero, since a character may take more
    // than one byte in the ANSI code page. "Arial" gives 6 and a block of 8 + 136 + 6 = 150 bytes.
    const DWORD n = DWORD(ansi.size() + 1);
    std::vector<BYTE> block(8 + VideoViewState::kRecordSize + n, 0);
    PutStateWord(block.data(), 0);
    PutStateWord(block.data() + 4, VideoViewState::kRecordSize);
    BYTE* r = block.data() + 8;
    PutStateWord(r + 4, VideoViewState::kRecordSize);
    layout::PutPlacementBytes(r + 8, state.placement);
    PutStateWord(r + 52, state.docked ? 1 : 0);
    layout::PutPlacementBytes(r + 56, state.dockedPlacement);
    PutStateWord(r + 100, DWORD(state.timeFormat));
    PutStateWord(r + 104, DWORD(state.sizingMode));
    PutStateWord(r + 108, DWORD(state.background));
    PutStateWord(r + 112, DWORD(state.pageIndex));
    PutStateWord(r + 116, DWORD(state.videoWidth));
    PutStateWord(r + 120, DWORD(state.videoHeight));
    PutStateWord(r + 124, DWORD(state.pointSize));
    PutStateWord(r + 128, DWORD(state.colour));
    PutStateWord(r + 132, n);
    // Copies the text without its end; the zero-filled block already supplies it.
    std::memcpy(r + VideoViewState::kRecordSize, ansi.data(), ansi.size());
    return block;
}

BOOL ReadVideoViewState(const BYTE* data, size_t size, VideoViewState* out) {
    if (!out || !data || size < 8 || size > VideoViewState::kMaxBlock) return FALSE;
    // The record as saved, cut to or filled out to its present size.
    const DWORD s = GetStateWord(data + 4);
    // Must come before the face's check: it keeps size - 8 - s from wrapping below zero.
    if (s > size - 8) return FALSE;
    BYTE r[VideoViewState::kRecordSize] = {};
    std::memcpy(r, data + 8, std::min<DWORD>(s, VideoViewState::kRecordSize));
    // A shorter record has no complete length word, so it is read as having no face.
    const DWORD n = s >= VideoViewState::kRecordSize ? GetStateWord(r + 132) : 0;
    // The face follows the record as it was saved, and must end inside the block.
    if (n > size - 8 - s) return FALSE;
    VideoViewState state;
    if (n > 0) {
        // Steps by the saved size s, so a record longer than 136 bytes has its extra bytes
        // skipped.
        const BYTE* name = data + 8 + s;
        const BYTE* end = static_cast<const BYTE*>(std::memchr(name, 0, n));
        if (!end) return FALSE;
        state.face = AnsiToUtf16(std::string_view(reinterpret_cast<const char*>(name), size_t(end - name)), CP_ACP);
        if (state.face.size() > VideoViewState::kMaxFace) state.face.resize(VideoViewState::kMaxFace);
    }
    state.placement = layout::GetPlacementBytes(r + 8);
    state.docked = GetStateWord(r + 52) != 0 ? TRUE : FALSE;
    state.dockedPlacement = layout::GetPlacementBytes(r + 56);
    state.timeFormat = InRange(GetStateWord(r + 100), 0, 3, 1);
    state.sizingMode = InRange(GetStateWord(r + 104), 0, 4, 0);
    state.background = InRange(GetStateWord(r + 108), 0, 1, 0);
    state.pageIndex = InRange(GetStateWord(r + 112), 0, 2, 0);
    state.videoWidth = InRange(GetStateWord(r + 116), 0, 0x7FFF, 0);
    state.videoHeight = InRange(GetStateWord(r + 120), 0, 0x7FFF, 0);
    // The font dialog's sizes, or the fallback font's 8.
    state.pointSize = InRange(GetStateWord(r + 124), 8, 96, 30);
    state.colour = COLORREF(GetStateWord(r + 128) & 0x00FFFFFF);
    *out = std::move(state);
    return TRUE;
}

BOOL ReadVideoViewState(CFile* file, ULONGLONG size, VideoViewState* out) {
    if (!file || size < 8 || size > VideoViewState::kMaxBlock) return FALSE;
    std::vector<BYTE> block(static_cast<size_t>(size));
    // The bound above makes the cast to UINT lossless; a short read fails before anything is
    // parsed.
    if (file->Read(block.data(), UINT(size)) != UINT(size)) return FALSE;
    return ReadVideoViewState(block.data(), block.size(), out);
}
