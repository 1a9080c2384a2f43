// The bytes of the RIFF WAVE files the engine writes, and the reader's rules for the files it
// opens. The wave file object is the one caller in the shipping code: it builds its header page,
// tail padding and loop chunks here, and parses a file's header (or an appended wave's) into a
// WaveFileInfo.
//
// Every offset and size is 32-bit and little-endian; `pageSize` is the system page size (4096),
// the unit of every alignment: the header fills one page and the samples start one page after
// the wave's start.
#pragma once

#include <vector>

#include "platform/mm/WaveFormat.h"
#include "platform/win/Errors.h"
#include "platform/win/Types.h"

class CBroadcastWave;

// Engine codes of the audio file layer.
#define AUDERR_WAVE_UNREADABLE ((HRESULT)0x8CA00020)  // not a wave file the engine can read
#define AUDERR_WAVE_OPEN ((HRESULT)0x8CA00103)        // the file cannot be opened or created
#define AUDERR_WAVE_HEADER ((HRESULT)0x8CA00105)      // header or embedded wave not found, read or rewritten
#define AUDERR_WAVE_WRITE ((HRESULT)0x8CA00106)       // a write failed
#define AUDERR_WAVE_SEEK ((HRESULT)0x8CA00107)        // a seek failed

// Identifiers of the chunks a wave file is read by, as four characters in file order.
constexpr DWORD WaveChunkId(const char (&id)[5]) {
    return DWORD(BYTE(id[0])) | DWORD(BYTE(id[1])) << 8 | DWORD(BYTE(id[2])) << 16 | DWORD(BYTE(id[3])) << 24;
}
constexpr DWORD kWaveChunkWave = WaveChunkId("WAVE");
constexpr DWORD kWaveChunkFmt = WaveChunkId("fmt ");
constexpr DWORD kWaveChunkData = WaveChunkId("data");
constexpr DWORD kWaveChunkAcid = WaveChunkId("acid");
constexpr DWORD kWaveChunkStrc = WaveChunkId("strc");

constexpr DWORD kBextRecordSize = 858;
constexpr DWORD kAcidRecordSize = 24;  // as written; read records keep at least this many bytes
constexpr DWORD kStrcHeadSize = 28;    // read records keep at least this many bytes
constexpr DWORD kStrcEntrySize = 32;
// Rates the reader accepts: 1 to this many frames per second.
constexpr DWORD kWaveMaxSampleRate = 10000000;

// ---- Writing -------------------------------------------------------------------------------

// Bytes of the "fmt " contents written for a format: 40 for the extensible tag, else 18.
DWORD WaveFormatChunkSize(const WAVEFORMATEX* format);

// In memory a format is always the platform's WAVEFORMATEX, or for the tag 0xFFFE with cbSize
// 22 or more the WAVEFORMATEXTENSIBLE whose head it is; only the file's "fmt " chunk holds the
// packed form, written and read field by field. The bytes such a block occupies:
DWORD WaveFormatMemorySize(const WAVEFORMATEX* format);
// A copy of a format in an extensible block: the extensible fields zero behind a plain head,
// whose cbSize becomes 0 (only the 18-byte head is ever written for it).
WAVEFORMATEXTENSIBLE WaveFormatCopy(const WAVEFORMATEX& format);

// Builds the header page in page[0 .. pageSize): "RIFF" (or "LIST" for a wave appended to another
// RIFF file), size 0, "WAVE", "bext" when `bext` is given, "fmt ", "PAD " up to pageSize - 8,
// "data" with size 0. The format is written field by field: 18 bytes with cbSize 0, or for the
// tag 0xFFFE 40 bytes with cbSize 22, taken from the WAVEFORMATEXTENSIBLE whose head `format` is.
// E_INVALIDARG for a null format or page, an extensible format whose cbSize is below 22, or a
// page too small to hold the chunks.
HRESULT BuildWaveHeaderPage(const WAVEFORMATEX* format, const CBroadcastWave* bext, bool appended, DWORD pageSize,
                            BYTE* page);

// Sets the two size fields of a header page: the RIFF (or LIST) size at offset 4 and the "data"
// size at pageSize - 4.
void PatchWaveHeaderSizes(BYTE* page, DWORD pageSize, DWORD riffSize, DWORD dataSize);
// The container's RIFF size at offset 4 of its first bytes.
void PatchRiffSize(BYTE* firstBytes, DWORD riffSize);

// Bytes that follow `dataBytes` sample bytes (a wave's data starts on a page boundary) so that the
// next chunk starts on a page boundary: 0 when the samples end on one; else the gap g to the next
// boundary, one pad byte first when the data size is odd so that the "PAD " chunk starts at an
// even offset, and a whole page more when the chunk header would not fit in g. The pad always
// ends exactly on a page boundary.
DWORD WaveTailPadLength(DWORD dataBytes, DWORD pageSize);
// Writes those `padLength` bytes: the pad byte for odd data, then "PAD ", its size and zeros.
// Nothing for a length of 0.
void BuildWaveTailPad(DWORD dataBytes, DWORD padLength, BYTE* out);

// Padding that brings a container file of `containerBytes` to a page boundary before a wave is
// appended: 0 when it is on one; else the gap, with the pad byte and the extra page of the tail
// pad's rule.
DWORD WaveAppendPadLength(DWORD containerBytes, DWORD pageSize);
// Writes those bytes into out[0 .. padLength): like the tail pad, a zero byte first when the
// container's size is odd, then "PAD ", its size and zeros.
void BuildWaveAppendPad(DWORD containerBytes, DWORD padLength, BYTE* out);

// The offset at which the loop chunks follow data (or padding) ending at `end`: the next even one.
inline DWORD WaveLoopChunksOffset(DWORD end) { return end + (end & 1u); }
// "acid" header and record, then "strc" header and record, each record followed by a zero pad
// byte when its size is odd (so "strc" starts at an even offset).
std::vector<BYTE> BuildWaveLoopChunks(const std::vector<BYTE>& acid, const std::vector<BYTE>& strc);

// The loop record: flags (bit 0 one-shot, bit 1 root note set, bit 2 stretch), root note 0 to 11
// above C, beats and tempo; 0x8000 at offset 6 and a 4/4 meter.
std::vector<BYTE> BuildAcidRecord(DWORD flags, WORD rootNote, DWORD beats, float tempo);
// The slice record: the head and one entry per slice plus the first, holding frame positions.
std::vector<BYTE> BuildStrcRecord(const LONGLONG* slicePositions, DWORD sliceCount);
// Beats of a loop record (0 when it is too short).
DWORD AcidRecordBeats(const std::vector<BYTE>& acid);

// ---- Reading -------------------------------------------------------------------------------

struct WaveFileInfo {
    DWORD waveStart = 0;  // file offset of the wave's "RIFF" or "LIST" identifier
    DWORD riffSize = 0;   // the size that chunk states
    // The "fmt " contents as stored, max(chunk size, 40) bytes (at most 18 + 65535 are read),
    // zero-filled behind the chunk; block alignment filled in for PCM and extensible formats
    // that state 0.
    std::vector<BYTE> formatBytes;
    // The same decoded into the memory form (the extensible fields are zero for a plain format).
    WAVEFORMATEXTENSIBLE format{};
    DWORD dataOffset = 0;       // file offset of the first sample byte
    DWORD dataSize = 0;         // sample bytes, clamped to what the file holds
    DWORD statedDataSize = 0;   // the size the "data" chunk states
    // A file that was never closed states 0 with samples behind the header: the bytes there.
    DWORD unclosedBytes = 0;
    bool hasBext = false;
    std::vector<BYTE> bext;     // kBextRecordSize bytes when hasBext (zeros behind a short chunk)
    bool hasLoop = false;       // a loop record with beats was found after "data"
    std::vector<BYTE> acid;     // max(size, 24) bytes (at most 64 KiB are read)
    std::vector<BYTE> strc;     // max(size, 28) bytes (at most 16 MiB), empty when absent
    // For E_OUTOFMEMORY: what could not be allocated ("WAVEFORMATEX", "ACIDHEADERSIZE",
    // "ACIDSTRETCHHEADERSIZE").
    const char* failedAllocation = nullptr;

    const WAVEFORMATEX* Format() const { return &format.Format; }
};

// Parses the wave at `byteOffset` of a file (0 for a stand-alone file). Errors:
// AUDERR_WAVE_OPEN when the file cannot be opened, AUDERR_WAVE_SEEK when the offset lies beyond
// the file, AUDERR_WAVE_UNREADABLE for a file that is not a readable wave, E_OUTOFMEMORY.
// Readable means: "RIFF" "WAVE" at the offset, "fmt " of at least 16 bytes with channels, a rate
// of 1 to 10^7 and (for PCM, float and extensible) a block alignment of channels x whole bytes
// per sample; "data" after it. "bext" may stand anywhere, "acid" and "strc" after "data".
HRESULT ParseWaveFile(LPCWSTR fileName, DWORD byteOffset, WaveFileInfo* info);
// The same over bytes in memory.
HRESULT ParseWaveBytes(const BYTE* bytes, DWORD length, DWORD byteOffset, WaveFileInfo* info);

// Finds the index-th wave (from 0) appended as a "LIST" "WAVE" chunk behind the data of the
// file's own wave, and parses its "fmt " and "data". AUDERR_WAVE_HEADER when a wave or chunk is
// missing or not readable, AUDERR_WAVE_SEEK when the walk over an odd-sized data chunk fails.
HRESULT FindEmbeddedWave(LPCWSTR fileName, DWORD index, WaveFileInfo* info);
HRESULT FindEmbeddedWaveBytes(const BYTE* bytes, DWORD length, DWORD index, WaveFileInfo* info);
