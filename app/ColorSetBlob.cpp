/*
 * Packs the colour table into a versioned little-endian blob and unpacks it again, with a stream
 * form that puts a length word in front. Loading reads the whole blob into memory first and hands
 * it to ReadColorSet, which checks version and count before it sets a word, so a failed load
 * leaves the caller's table as it was.
 */
#include "app/ColorSetBlob.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/com/Stream.h"

namespace {

// Far beyond any set the program writes; a longer length is taken for damage.
constexpr DWORD kLongestSet = 1u << 20;

// Each byte is widened before its shift; a byte of 128 or more shifted by 24 as an int would not
// fit.
DWORD Word(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

void PutWord(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i) p[i] = BYTE(v >> (8 * i));
}

}  // namespace

void WriteColorSet(const DWORD* words, BYTE* out) {
    PutWord(out, kColorSetVersion);
    PutWord(out + 4, DWORD(kColorSetEntries));
    for (int i = 0; i < kColorSetEntries; ++i) PutWord(out + 8 + 4 * i, words[i]);
}

BOOL ReadColorSet(const BYTE* data, size_t size, DWORD* words, int* taken) {
    if (taken) *taken = 0;
    // The 8-byte minimum covers the version and count words and keeps size - 8 below from wrapping
    // round.
    if (!data || !words || size < 8) return FALSE;
    const DWORD version = Word(data), count = Word(data + 4);
    if (version > kColorSetVersion) return FALSE;
    // The count must be what the blob holds: a lying count would read past its end.
    if (count > (size - 8) / 4) return FALSE;
    // A count of 300 sets 237 words and ignores the rest; a count of 10 sets entries 0 to 9 and
    // leaves the others alone.
    const int n = int(std::min<DWORD>(count, DWORD(kColorSetEntries)));
    for (int i = 0; i < n; ++i) words[i] = Word(data + 8 + 4 * i);
    if (taken) *taken = n;
    return TRUE;
}

HRESULT LoadColorSet(IStream* stream, DWORD* words) {
    if (!stream || !words) return E_POINTER;
    BYTE head[4] = {};
    ULONG got = 0;
    if (FAILED(stream->Read(head, 4, &got)) || got != 4) return E_FAIL;
    const DWORD length = Word(head);
    if (length > kLongestSet) return E_FAIL;
    std::vector<BYTE> blob;
    try {
        blob.resize(length);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    got = 0;
    // A short read fails even when the stream reports success. A length of 0 skips the read and is
    // then refused by ReadColorSet as shorter than 8 bytes.
    if (length && (FAILED(stream->Read(blob.data(), length, &got)) || got != length)) return E_FAIL;
    return ReadColorSet(blob.data(), blob.size(), words) ? S_OK : E_FAIL;
}

HRESULT SaveColorSet(IStream* stream, const DWORD* words) {
    if (!stream || !words) return E_POINTER;
    BYTE out[4 + kColorSetBytes];
    // The length word does not count itself: it says 956, and 960 bytes go out in a single write.
    PutWord(out, kColorSetBytes);
    WriteColorSet(words, out + 4);
    ULONG written = 0;
    if (FAILED(stream->Write(out, sizeof out, &written)) || written != sizeof out) return E_FAIL;
    return S_OK;
}
